#include "script/rk_script_watch.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>

#include "host/clock.h"
#include "host/ui.h"
#include "host/ui/close_request.h"
#include "kernel/rk_device_context.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_instance_table.h"

namespace rk::script {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Instructions between two looks at the clock while all is well.
constexpr int kHookCount = 1000;
// A run this long starts looking for a close of the window, this often (the
// look takes in the system's events, too dear for every hook call).
constexpr milliseconds kCloseCheckAfter{200};
constexpr milliseconds kCloseCheckEvery{50};
// How often an overlong run's processor time is read.
constexpr milliseconds kCpuCheckEvery{100};
// After a stop, what runs during the shut-down (the Destructers) gets this long.
constexpr milliseconds kShutdownGrace{1000};

const char kStopMessage[] = "the game is closing";
constexpr const char* kSource = "src/script/rk_script_watch";

struct Watch {
  milliseconds limit{10000};
  int depth = 0;  // nested ScriptRuns
  // The outermost run's start, by the clock and by the main thread's processor
  // time: the limit counts the latter, so a box waiting for its answer or a
  // script's sleeping wait for a load does not use it up.
  Clock::time_point start;
  nanoseconds cpuStart{0};
  Clock::time_point nextCpuCheck;
  Clock::time_point lastCloseCheck;
  bool overtime = false;   // the run's time is up: raised at every instruction
  bool stopping = false;   // a stop is unwinding to the host
  bool stopTaken = false;  // a stop ended a run; later runs get the grace only
  Clock::time_point stopTime;
  int exitStatus = 0;
  bool failed = false;  // a script's failure was reported
};

Watch& watch() {
  static Watch w;
  return w;
}

nanoseconds threadCpuTime() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + nanoseconds(t.tv_nsec);
}

void hook(lua_State* L, lua_Debug*);

void setCount(lua_State* L, int count) {
  if (lua_gethookcount(L) != count || lua_gethook(L) != hook) lua_sethook(L, hook, LUA_MASKCOUNT, count);
}

// Raises the stop on L, and at its every instruction until it is unwound.
int raiseStop(lua_State* L) {
  setCount(L, 1);
  return luaL_error(L, kStopMessage);
}

void beginStop(Watch& w) {
  if (w.stopping) return;
  w.stopping = true;
  w.stopTime = Clock::now();
}

bool runIsOvertime(Watch& w, Clock::time_point now) {
  if (w.overtime) return true;
  if (now < w.start + w.limit || now < w.nextCpuCheck) return false;
  w.nextCpuCheck = now + kCpuCheckEvery;
  return threadCpuTime() - w.cpuStart >= w.limit;
}

void hook(lua_State* L, lua_Debug*) {
  Watch& w = watch();
  if (w.depth == 0) {
    setCount(L, kHookCount);
    return;
  }
  if (w.stopping) {
    raiseStop(L);
    return;
  }
  const Clock::time_point now = Clock::now();
  if (w.stopTaken) {
    // Shutting down after a stop: a Destructer that does not end is stopped too.
    if (now >= w.stopTime + kShutdownGrace) {
      beginStop(w);
      raiseStop(L);
    }
    return;
  }
  if (runIsOvertime(w, now)) {
    const bool first = !w.overtime;
    w.overtime = true;
    setCount(L, 1);
    const lua_Number seconds = static_cast<lua_Number>(w.limit.count()) / 1000;
    // The position of the function that was running, not of its caller (the
    // level luaL_error names), so that the report says where the script is stuck.
    luaL_where(L, 0);
    lua_pushfstring(L, "script ran for more than %f seconds without yielding", seconds);
    lua_concat(L, 2);
    // The log's entry for the failed run names no place: this one does.
    if (first) debug::writeErrorLog(kSource, __LINE__, lua_tostring(L, -1));
    lua_error(L);
    return;
  }
  setCount(L, kHookCount);
  if (now - w.start >= kCloseCheckAfter && now - w.lastCloseCheck >= kCloseCheckEvery) {
    w.lastCloseCheck = now;
    if (host::ui::closeRequested()) {
      beginStop(w);
      raiseStop(L);
    }
  }
}

}  // namespace

const char* ScriptStopped::what() const noexcept { return kStopMessage; }

void setScriptTimeLimit(std::chrono::milliseconds limit) { watch().limit = limit; }
std::chrono::milliseconds scriptTimeLimit() { return watch().limit; }

ScriptRun::ScriptRun() {
  Watch& w = watch();
  if (w.depth++ == 0) {
    w.start = Clock::now();
    w.cpuStart = threadCpuTime();
    w.nextCpuCheck = w.start;
    w.lastCloseCheck = w.start;
    w.overtime = false;
  }
}

ScriptRun::~ScriptRun() {
  Watch& w = watch();
  if (--w.depth > 0) return;
  w.overtime = false;
  if (w.stopping) {
    w.stopping = false;
    w.stopTaken = true;
  }
}

bool ScriptRun::isStopping() { return watch().stopping; }

void watchScriptState(lua_State* L) { lua_sethook(L, hook, LUA_MASKCOUNT, kHookCount); }

int stopScriptsForExit(lua_State* L, int exitStatus) {
  Watch& w = watch();
  w.exitStatus = exitStatus;
  host::ui::noteCloseUnderWay();
  if (singletonExists(InstanceSlot::DeviceContext))
    host::ui::postMessage(DeviceContext::getInstance()->getWindowHandle(), host::ui::WM_CLOSE, 0, 0);
  if (w.depth == 0) return 0;  // no host call to return to: the close does the rest
  beginStop(w);
  return raiseStop(L);
}

void noteFailedReport() { watch().failed = true; }

int requestedExitStatus() {
  const Watch& w = watch();
  if (w.exitStatus != 0) return w.exitStatus;
  return w.failed ? EXIT_FAILURE : 0;
}

void beginShutdownGrace() {
  Watch& w = watch();
  if (w.stopTaken) return;  // the grace already runs from the stop
  w.stopTaken = true;
  w.stopTime = Clock::now();
}

bool sleepUnlessClosing(unsigned ms) {
  constexpr unsigned kSliceMs = 20;
  const Watch& w = watch();
  while (ms > 0) {
    if (w.stopping || w.stopTaken || host::ui::closeRequested()) return false;
    const unsigned slice = std::min(ms, kSliceMs);
    host::clock::sleepMs(slice);
    ms -= slice;
  }
  return true;
}

void resetScriptWatch() {
  Watch& w = watch();
  const milliseconds limit = w.limit;
  w = Watch();
  w.limit = limit;
}

}  // namespace rk::script
