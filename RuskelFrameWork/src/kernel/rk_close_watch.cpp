#include "kernel/rk_close_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "host/debug.h"
#include "host/text.h"
#include "host/thread_figures.h"
#include "host/thread_name.h"
#include "host/thread_start.h"
#include "host/ui/close_request.h"
#include "host/ui/display_loss.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_given_time.h"
#include "kernel/rk_helper_wait.h"

namespace rk {

namespace {

constexpr const char* kSource = "src/kernel/rk_close_watch";
constexpr std::chrono::milliseconds kLookEvery{50};
// A bound on the processes walked, against a table that changes underfoot.
constexpr std::size_t kMostProcesses = 256;
// Bounds of their own, in limits: a close during start-up waits for the frame
// loop at most this long, saves being written at most this long.
constexpr int kBootLimits = 10;
constexpr int kSaveLimits = 5;
// A game held back this long on the clock's time is ended however little the
// machine gave it: a bound for a machine so busy that the game barely runs.
// A stop of the whole process does not count in it either.
constexpr int kBackstopLimits = 30;
// For tests only: a shorter backstop, in milliseconds, so that a stop longer
// than it takes a test seconds, not minutes.
constexpr char kBackstopVariable[] = "QUORVANDEL_CLOSE_BACKSTOP_MS";
constexpr std::int64_t kNsPerMs = 1000000;
constexpr char kNothingSaved[] = "; no save was written: the files on disk are the ones from before";

std::atomic<SaveProgress> g_saveProgress{SaveProgress::NotStarted};
// CLOCK_MONOTONIC milliseconds (the clock of the close under way); -1: not yet.
std::atomic<std::int64_t> g_savesBegan{-1};
std::atomic<std::int64_t> g_savesEnded{-1};
std::atomic<std::int64_t> g_frameLoopSince{-1};
// The run's end that no close asked for began (noteRunEnding), or the run
// returned with its watch kept on (CLOCK_MONOTONIC milliseconds); -1: not yet.
std::atomic<std::int64_t> g_endSince{-1};
// Asked by the game's entry: the next run's watch stays until the process ends.
std::atomic<bool> g_keepThroughExit{false};

std::int64_t monotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The processes below the game, read into storage of their own with raw
// opens and reads: a look during a close allocates nothing, so memory that
// has run out never keeps the watch from looking, nor from ending the game.
struct ProcessList {
  pid_t pids[kMostProcesses];
  std::size_t count = 0;

  bool holds(pid_t pid) const { return std::find(pids, pids + count, pid) != pids + count; }
  void add(pid_t pid) {
    if (pid > 0 && count < kMostProcesses && !holds(pid)) pids[count++] = pid;
  }
};

// Adds the numbers in the file `name` under the folder `folder` (a thread's
// "children": numbers separated by spaces) to `into`.
void addNumbersIn(int folder, const char* name, ProcessList& into) {
  const int fd = openat(folder, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char text[1024];
  pid_t number = 0;
  bool inNumber = false;
  for (;;) {
    const ssize_t got = read(fd, text, sizeof text);
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (text[i] >= '0' && text[i] <= '9') {
        number = number * 10 + (text[i] - '0');
        inNumber = true;
      } else if (inNumber) {
        into.add(number);
        number = 0;
        inNumber = false;
      }
    }
  }
  if (inNumber) into.add(number);
  close(fd);
}

// Adds the child processes of `pid`, from every one of its threads, to `into`.
void addChildrenOf(pid_t pid, ProcessList& into) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  struct Walk {
    int folder;
    ProcessList& into;
  } walk{folder, into};
  host::threads::forEachThread(
      folder,
      [](pid_t tid, void* context) {
        const Walk& w = *static_cast<Walk*>(context);
        char children[40];
        std::snprintf(children, sizeof children, "%d/children", static_cast<int>(tid));
        addNumbersIn(w.folder, children, w.into);
      },
      &walk);
  close(folder);
}

// Every process below this one, children before their own children.
void readDescendants(ProcessList& all) {
  all.count = 0;
  addChildrenOf(getpid(), all);
  for (std::size_t i = 0; i < all.count; ++i) addChildrenOf(all.pids[i], all);
}

// Writes `text` and a line break to standard error in one call.
void writeLine(const char* text) noexcept {
  iovec parts[2] = {{const_cast<char*>(text), std::strlen(text)}, {const_cast<char*>("\n"), 1}};
  const ssize_t written = writev(2, parts, 2);
  (void)written;
}

// The same from the watch itself, for when no helper could be made to write
// it (memory ran out): only when standard error takes it without waiting (a
// pipe with room for it, a terminal, a file), else it is lost.
void writeLineUnlessItWaits(const char* text) noexcept {
  pollfd out{2, POLLOUT, 0};
  if (poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0) writeLine(text);
}

// The report's two helpers (standard error, the error log) and their wait,
// owned by the watch from its start.
struct ReportHelpers {
  std::mutex mutex;
  std::condition_variable changed;
  HelperThread helpers[2];
};

// Writes the report to standard error and to the error log, each from a
// helper thread, and waits for them until each has been given `wait` (or the
// clock's `backstop` has passed): either can block for good (a pipe nobody
// reads, a save folder whose storage stalls, the log's lock held by a game
// thread that is stuck), and the process is ended regardless. `text` and
// `report` outlive the helpers: the process ends right after. Only the
// helpers' threads are allocated here; a part whose thread cannot be made is
// told on standard error by the watch itself, when that does not wait.
void reportWithin(ReportHelpers& report, const char* text, void (*logWriter)(const char*),
                  std::chrono::milliseconds wait, std::chrono::milliseconds backstop) noexcept {
  auto launch = [&report, text](int which, void (*work)(const char*)) {
    HelperThread& helper = report.helpers[which];
    try {
      std::thread([&report, &helper, work, text]() noexcept {
        host::threads::nameThisThread("rk-close-report");
        helper.begin();
        work(text);
        std::lock_guard<std::mutex> lock(report.mutex);
        helper.done = true;
        report.changed.notify_all();
      }).detach();
      return true;
    } catch (...) {
      std::lock_guard<std::mutex> lock(report.mutex);
      helper.done = true;  // no thread: the watch tells it below
      return false;
    }
  };
  if (!launch(0, writeLine)) writeLineUnlessItWaits(text);
  if (!launch(1, logWriter))
    writeLineUnlessItWaits("the close watch's report could not be written to the error log: no thread to write it");
  HelperThread* const helpers[] = {&report.helpers[0], &report.helpers[1]};
  std::unique_lock<std::mutex> lock(report.mutex);
  waitForHelpers(lock, report.changed, helpers, 2, wait, backstop);
}

// The error log's entry of a display lost during start-up, written by a
// thread made with the watch and parked until then, and without a stack
// trace. The main thread may be loading a GL driver when the display goes
// (its constructors alone take seconds on a busy machine), and the dynamic
// loader holds its locks all that time: a thread made only then waits for
// them to be created, and so does the naming of a trace's functions.
class StartUpLossEntry {
 public:
  StartUpLossEntry() : thread_(host::startThread([this] { return std::thread([this] { run(); }); })) {}
  ~StartUpLossEntry() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  StartUpLossEntry(const StartUpLossEntry&) = delete;
  StartUpLossEntry& operator=(const StartUpLossEntry&) = delete;

  // Has `text` written, and waits for it until the writer has been given
  // `wait` (or the clock's `backstop` has passed): the log can block
  // (storage that stalls), and the process is ended regardless. Allocates
  // nothing: the text is copied into storage of the entry's own.
  void writeWithin(const char* text, std::chrono::milliseconds wait, std::chrono::milliseconds backstop) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::snprintf(text_, sizeof text_, "%s", text);
    asked_ = true;
    changed_.notify_all();
    HelperThread* const writer[] = {&writer_};
    waitForHelpers(lock, changed_, writer, 1, wait, backstop);
  }

 private:
  void run() noexcept {
    host::threads::nameThisThread("rk-loss-entry");
    writer_.begin();
    // A thread's first use of thread-local data (the text converters that
    // file names pass through, both ways) registers its clean-up under the
    // dynamic loader's lock too: that is done now, while no library loads.
    // Without memory for it now, the entry's own conversions do it later.
    try {
      host::text::cp932ToUtf8(host::text::utf8ToCp932("error_log.txt"));
    } catch (...) {
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stop_ || asked_; });
    if (!asked_) return;
    lock.unlock();
    // The text stays as it is: it is written once, and the process ends.
    debug::writeErrorLogUntraced(kSource, __LINE__, text_);
    lock.lock();
    writer_.done = true;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  char text_[512] = {};
  bool asked_ = false;
  HelperThread writer_;
  bool stop_ = false;
  std::thread thread_;  // last: it runs once the rest is made
};

// The report's entry in the error log, during the run.
void writeLogEntry(const char* entry) { debug::writeErrorLog(kSource, __LINE__, entry); }

// The same once the run has returned: static destructors may have taken the
// error log's writer (its folder's name, its lock), so the entry goes by raw
// calls to the place the crash report fixed at start.
void writeLogEntryAtExit(const char* entry) {
  char source[64];
  std::snprintf(source, sizeof source, "%s(%d)", kSource, __LINE__);
  host::debug::appendToCrashLog(source, entry);
}

}  // namespace

void setSaveProgress(SaveProgress progress) {
  const std::int64_t now = monotonicMs();
  if (progress == SaveProgress::Writing) {
    g_savesEnded.store(-1);
    g_savesBegan.store(now);
  } else if (progress == SaveProgress::NotStarted) {
    g_savesBegan.store(-1);
    g_savesEnded.store(-1);
  } else if (g_saveProgress.load() == SaveProgress::Writing) {
    g_savesEnded.store(now);
  }
  g_saveProgress.store(progress);
}

SaveProgress saveProgress() { return g_saveProgress.load(); }

std::chrono::milliseconds closeWatchLimit() {
#if defined(__SANITIZE_ADDRESS__)
  return std::chrono::milliseconds(8000);
#else
  return std::chrono::milliseconds(2000);
#endif
}

void noteFrameLoopRunning() {
  // A display lost before now ends the start-up here, as it would have
  // anywhere before: the close it noted may have been taken by an event pump
  // while no window was there to close, and the frame loop would run on.
  host::ui::holdAtStartUpLoss();
  g_frameLoopSince.store(monotonicMs());
  // From here on a lost display is a close, with the saves.
  host::ui::setStartingUp(false);
}

void noteRunEnding() {
  if (host::ui::closeUnderWay()) return;
  std::int64_t none = -1;
  g_endSince.compare_exchange_strong(none, monotonicMs());
}

void watchUntilTheProcessEnds() { g_keepThroughExit.store(true); }

// The backstop for a watch of `limit`: kBackstopLimits limits, or a shorter
// one a test asked for.
std::int64_t backstopFor(std::chrono::milliseconds limit) {
  const std::int64_t usual = kBackstopLimits * static_cast<std::int64_t>(limit.count());
  const char* asked = std::getenv(kBackstopVariable);
  if (!asked || !*asked) return usual;
  char* end = nullptr;
  const long long value = std::strtoll(asked, &end, 10);
  return *end == '\0' && value > 0 ? std::min<std::int64_t>(value, usual) : usual;
}

struct CloseWatch::Impl {
  std::chrono::milliseconds limit;
  std::int64_t backstopMs = 0;
  // Made on the thread that runs the game: the thread whose progress counts.
  pid_t mainThread = static_cast<pid_t>(syscall(SYS_gettid));
  // When the close began, and the start of the stretch of it being timed
  // (CLOCK_MONOTONIC milliseconds); -1: not yet.
  std::int64_t closeSince = -1;
  std::int64_t timedSince = -1;
  // During start-up: the look that first found the main thread blocked on
  // the display (msBlockedOnDisplay) in the call it is in now, told by how
  // often it had given up its core then; -1: not so. The time the machine
  // gave the game since then is timed on a clock of its own.
  std::int64_t blockedSince = -1;
  std::int64_t blockedAt = -1;
  std::int64_t blockedTimedSince = -1;
  // After start-up: the stretch of the close whose waits on the display are
  // summed (its start, as timedSince), their sum in the time the machine gave
  // the game, and that time at the last look that found the main thread
  // waiting there (-1: the last look did not).
  std::int64_t displayStretch = -1;
  std::int64_t displayWaitMs = 0;
  std::int64_t displayWaitSeenAt = -1;
  // The run has returned and the watch stays for the process's end: it then
  // touches nothing of the run's (set under `mutex`).
  bool afterRun = false;
  // Processes that were there before the run (a test's own helpers): not the game's.
  ProcessList before;
  // Each look's list of the processes below the game.
  ProcessList now;
  // The report, formatted when the process must be ended.
  char report[1024] = {};
  ReportHelpers reportHelpers;
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::optional<StartUpLossEntry> startUpLossEntry{std::in_place};
  std::thread thread;

  Impl() { readDescendants(before); }

  // Ends the processes the game started, as the last look found them (`now`).
  void endStartedProcesses() {
    for (std::size_t i = 0; i < now.count; ++i)
      if (!before.holds(now.pids[i])) kill(now.pids[i], SIGKILL);
  }

  // Adds the figures of the threads of the processes the game started to
  // `threads` (`count` of `capacity` taken); the new count. A close that
  // waits on one of them (a command of os.execute, which the close ends) is
  // held back by its waits for a core as by the game's own threads': on a
  // busy machine such a command, or its end, waited for a core for seconds.
  int addStartedProcesses(ThreadTimes* threads, int count, int capacity) {
    readDescendants(now);
    for (std::size_t i = 0; i < now.count && count >= 0 && count < capacity; ++i) {
      if (before.holds(now.pids[i])) continue;
      const int added = readThreadTimes(threads + count, capacity - count, now.pids[i]);
      if (added > 0) count += added;
    }
    return count;
  }

  // Whether the process must be ended now, `pendingMs` into the close or the
  // end (`endOnly`: an end no close asked for), the main thread given
  // `waitingGivenMs` in one call blocked on the display during start-up (-1:
  // none), and found by this look waiting on the display without end or not
  // (`onDisplay`), as of the look at `nowMs`; if so, the report is in
  // `report`. Each stretch of the close (the start-up, the saves, the rest,
  // the process's end after the run) is timed from its start in the time
  // the machine gave the game (`clock`), and on the clock's time only past
  // the backstop. A stop of the whole process counts in no bound: the game
  // could do nothing meanwhile; nor does a message box waiting for the
  // player during an end.
  bool mustEnd(std::int64_t pendingMs, bool endOnly, std::int64_t waitingGivenMs, bool onDisplay, std::int64_t nowMs,
               GivenTime& clock) {
    const std::int64_t limitMs = limit.count();
    // The clock's time since `sinceMs`, less the time the process was stopped.
    auto unstoppedSince = [&](std::int64_t sinceMs) {
      return std::max<std::int64_t>(nowMs - sinceMs - clock.stoppedSinceNs(sinceMs * kNsPerMs) / kNsPerMs, 0);
    };
    std::int64_t since = 0;
    std::int64_t boundMs = limitMs;
    if (saveProgress() == SaveProgress::Writing) {
      since = g_savesBegan.load();
      boundMs = kSaveLimits * limitMs;
    } else if (startingUp()) {
      // A display that does not answer holds the start-up where no close
      // reaches it: there the close gets the ordinary limit.
      if (waitingGivenMs >= limitMs) {
        char wait[256];
        startUpWait(wait, sizeof wait);
        writeReport(pendingMs, endOnly, "%s%s", wait, kNothingSaved);
        return true;
      }
      since = closeSince;
      boundMs = kBootLimits * limitMs;
    } else {
      // A box waiting for the player's answer during an end is not the
      // game's time (during a close none waits: the close answers it).
      if (endOnly && host::ui::messageBoxWaiting()) {
        timedSince = -1;
        return false;
      }
      // The latest of the close, the start of the frame loop, the end of
      // saves written during the close, the end's start and the answer of
      // the last box.
      since = std::max({closeSince, g_frameLoopSince.load(), g_savesEnded.load(), g_endSince.load(),
                        endOnly ? host::ui::lastMessageBoxAnsweredMs() : std::int64_t{-1}});
    }
    if (since != timedSince) {
      clock.restart(since * kNsPerMs);
      timedSince = since;
    }
    const std::int64_t wallMs = std::max<std::int64_t>(nowMs - since, 0);
    const std::int64_t givenMs = std::min(clock.givenNs() / kNsPerMs, wallMs);
    if (!startingUp() && !afterRun) letGoOfAHoldingDisplay(onDisplay, since, givenMs);
    const std::int64_t unstoppedMs = unstoppedSince(since);
    if (givenMs < boundMs && unstoppedMs < backstopMs) return false;
    char state[320];
    const char* const at = afterRun ? "the run had returned and the process's end (the rest of main, static "
                                      "destructors, the libraries' teardown) did not finish; "
                                    : "";
    if (saveProgress() == SaveProgress::Writing) {
      std::snprintf(state, sizeof state,
                    "the saves were still being written after %lld ms: a file not yet replaced is the one from before",
                    static_cast<long long>(wallMs));
    } else if (startingUp()) {
      std::snprintf(state, sizeof state, "the start-up never reached the frame loop%s", kNothingSaved);
    } else {
      std::snprintf(state, sizeof state, "%s%s", at,
                    saveProgress() == SaveProgress::Written
                        ? "the saves had been written"
                        : "no save was written: the files on disk are the ones from before");
    }
    char stopped[64] = "";
    if (unstoppedMs < wallMs)
      std::snprintf(stopped, sizeof stopped, ", in which it was stopped for %lld ms",
                    static_cast<long long>(wallMs - unstoppedMs));
    writeReport(pendingMs, endOnly, "%s; the machine had given it %lld ms of the last %lld%s", state,
                static_cast<long long>(givenMs), static_cast<long long>(wallMs), stopped);
    return true;
  }

  // A display server that does not take the game's requests, or takes them
  // slowly (a stopped server; Xwayland taking a large picture for minutes),
  // holds the main thread inside a call that has no end of its own, where
  // no close reaches it. Once the main thread has spent half the limit of
  // the stretch being timed (since `since`, `givenMs` of the machine's time
  // so far) in such waits, the game lets go of the display: the call
  // returns, and the close goes on as for a lost display, saves first,
  // within the limit. The time between two looks that both found it
  // waiting counts; a look that finds it elsewhere ends a wait, not the sum.
  void letGoOfAHoldingDisplay(bool onDisplay, std::int64_t since, std::int64_t givenMs) {
    if (since != displayStretch) {
      displayStretch = since;
      displayWaitMs = 0;
      displayWaitSeenAt = -1;
    }
    if (!onDisplay) {
      displayWaitSeenAt = -1;
      return;
    }
    if (displayWaitSeenAt >= 0) displayWaitMs += std::max<std::int64_t>(givenMs - displayWaitSeenAt, 0);
    displayWaitSeenAt = givenMs;
    if (displayWaitMs >= limit.count() / 2 && !host::ui::displayConnectionLost()) host::ui::letGoOfDisplay();
  }

  // Whether the main thread is blocked (not running, nor waiting for a core)
  // in a call on the display that has no end of its own.
  bool mainWaitsOnDisplay(const ThreadTimes* threads, int count) const {
    for (int i = 0; i < count; ++i)
      if (threads[i].tid == mainThread)
        return (threads[i].state == 'S' || threads[i].state == 'D') && host::ui::waitsOnDisplayWithoutEnd(mainThread);
    return false;
  }

  // What the start-up was held by inside a call into the window system: the
  // display, or something SDL's video start waits on beside it (a session
  // bus that takes the connection and never answers); into `out`.
  // A thread blocked for seconds can still be caught between two calls (a
  // signal's handler, a wait that times out and waits again): a few looks a
  // few milliseconds apart, until one sees the call.
  void startUpWait(char* out, std::size_t size) const {
    constexpr int kLooks = 10;
    constexpr timespec kApart{0, 5 * 1000 * 1000};
    host::ui::DisplayWaitLook look = lookAtDisplayWait();
    for (int i = 1; i < kLooks && look.on == host::ui::DisplayWaitLook::On::Unknown; ++i) {
      nanosleep(&kApart, nullptr);
      look = lookAtDisplayWait();
    }
    switch (look.on) {
      case host::ui::DisplayWaitLook::On::Display:
        std::snprintf(out, size, "the start-up was waiting on a display that did not answer");
        return;
      case host::ui::DisplayWaitLook::On::Other:
        std::snprintf(out, size, "the start-up was waiting on %s that did not answer, not on the display",
                      look.what.c_str());
        return;
      case host::ui::DisplayWaitLook::On::Unknown:
        break;
    }
    std::snprintf(out, size, "the start-up did not come back from a call into the window system");
  }

  // What the main thread is blocked on. Reading it allocates (during
  // start-up only); without memory for it, it is not known.
  host::ui::DisplayWaitLook lookAtDisplayWait() const noexcept {
    try {
      return host::ui::lookAtDisplayWait(mainThread);
    } catch (...) {
      return {};
    }
  }

  // The report: "the game did not end within ... ms of being asked to close;
  // the close watch ended it (<state>)" (of its end beginning, for an end no
  // close asked for), the state formatted as printf does.
  __attribute__((format(printf, 4, 5))) void writeReport(std::int64_t pendingMs, bool endOnly, const char* state, ...) {
    int at = std::snprintf(report, sizeof report, "the game did not end within %lld ms of %s; the close watch ended it (",
                           static_cast<long long>(pendingMs), endOnly ? "its end beginning" : "being asked to close");
    at = std::clamp(at, 0, static_cast<int>(sizeof report) - 1);
    va_list rest;
    va_start(rest, state);
    const int more = std::vsnprintf(report + at, sizeof report - at, state, rest);
    va_end(rest);
    at = std::clamp(at + std::max(more, 0), 0, static_cast<int>(sizeof report) - 2);
    report[at] = ')';
    report[at + 1] = '\0';
  }

  // Every call of the start-up into the window system can wait on a display
  // that does not answer (the window's size set, its properties, a round
  // trip of the GL driver's), not only those that say so: how long the main
  // thread has been blocked on a connection to the display in one call,
  // as of the look at `nowMs`; -1 when it is not. Inside the calls marked as
  // waiting on the display, blocked on anything else counts too (SDL's video
  // start waits on the session bus). One call: it has not given up its core
  // again since it was first found so. Each call is timed on its own: a
  // display that is slow but answers holds the start-up in many short waits,
  // which may add up to more than the limit, and is still answering.
  std::int64_t msBlockedOnDisplay(const ThreadTimes* threads, int count, std::int64_t nowMs) {
    const ThreadTimes* main = nullptr;
    for (int i = 0; i < count; ++i)
      if (threads[i].tid == mainThread) main = &threads[i];
    using On = host::ui::DisplayWaitLook::On;
    const bool marked = host::ui::waitingOnDisplay();
    const bool blocked = main && main->blocks >= 0 && (main->state == 'S' || main->state == 'D') &&
                         (marked || lookAtDisplayWait().on == On::Display);
    if (!blocked) {
      blockedSince = -1;
      return -1;
    }
    if (blockedSince < 0 || main->blocks != blockedAt) {
      blockedSince = nowMs;
      blockedAt = main->blocks;
    }
    return nowMs - blockedSince;
  }

  // The start-up has not reached the frame loop, nor ended otherwise.
  bool startingUp() const { return g_frameLoopSince.load() < 0 && g_endSince.load() < 0 && !afterRun; }

  [[noreturn]] void endProcess() {
    reportWithin(reportHelpers, report, afterRun ? writeLogEntryAtExit : writeLogEntry, limit / 2,
                 std::chrono::milliseconds(backstopMs));
    std::_Exit(EXIT_FAILURE);
  }

  // Watches until the run ends or the process is ended. Nothing leaves it:
  // a look allocates nothing once the close is under way (during start-up
  // the look at what the main thread waits on does, and does without), and
  // a look that failed all the same is taken again 50 ms on.
  void run() noexcept {
    const pid_t watchThread = static_cast<pid_t>(syscall(SYS_gettid));
    // The stretch being timed, and a call of the start-up's blocked on the display.
    GivenTime clock(mainThread, watchThread, kLookEvery.count() * kNsPerMs);
    GivenTime waitClock(mainThread, watchThread, kLookEvery.count() * kNsPerMs);
    std::unique_lock<std::mutex> lock(mutex);
    while (!wake.wait_for(lock, kLookEvery, [this] { return stop; })) {
      try {
        look(watchThread, clock, waitClock);
      } catch (...) {
      }
    }
  }

  void look(pid_t watchThread, GivenTime& clock, GivenTime& waitClock) {
    const pid_t lookedAtAlways[] = {mainThread, watchThread};
    ThreadTimes threads[GivenTime::kMostThreads];
    // During start-up the display is looked at from here too: the main
    // thread can be seconds in work of its own (a GL driver setting up on
    // a busy machine) before it would meet a display that has gone.
    const bool startUp = startingUp();
    if (startUp) host::ui::lookAtDisplayConnections();
    // A close, else an end that no close asked for.
    std::int64_t pending = host::ui::msSinceCloseUnderWay();
    const bool endOnly = pending < 0 && g_endSince.load() >= 0;
    if (endOnly) pending = std::max<std::int64_t>(monotonicMs() - g_endSince.load(), 0);
    // None, or one forgotten (a new run in the process); else, once: the
    // two clocks read a millisecond apart would move it.
    if (pending < 0) closeSince = -1;
    if (pending >= 0 && closeSince < 0) closeSince = monotonicMs() - pending;
    // Every step, so that a stop just before a close is seen too; every
    // thread's figures only while a close is timed, the two that tell a
    // stop otherwise (they cost little).
    int count = pending >= 0 ? readThreadTimes(threads, GivenTime::kMostThreads)
                             : readThreadTimesOf(lookedAtAlways, 2, threads);
    if (pending >= 0) count = addStartedProcesses(threads, count, GivenTime::kMostThreads);
    // During start-up the game waits on the display server in most of its
    // calls: a server on this machine that waits for a core holds the game
    // back as its own threads would.
    if (pending >= 0 && startUp && count >= 0) {
      const pid_t server = host::ui::displayServerProcess();
      if (server > 0 && server != getpid() && count < GivenTime::kMostThreads) {
        const int added = readThreadTimes(threads + count, GivenTime::kMostThreads - count, server);
        if (added > 0) count += added;
      }
    }
    // How often the two gave up their cores: which of their waits a stop
    // may hide in.
    for (int i = 0; i < count; ++i)
      if (threads[i].tid == mainThread || threads[i].tid == watchThread) readThreadBlocks(&threads[i]);
    const std::int64_t now = monotonicMs();
    clock.look(now * kNsPerMs, threads, count, pending >= 0);
    waitClock.look(now * kNsPerMs, threads, count, pending >= 0);
    if (pending < 0) {
      blockedSince = -1;
      return;
    }
    const std::int64_t waiting = startUp ? msBlockedOnDisplay(threads, count, now) : -1;
    // The time the machine gave the game since the close found the main
    // thread in that call: a display that answers, slowly on a busy
    // machine, is not one that does not answer.
    std::int64_t waitingGiven = -1;
    if (waiting >= 0) {
      const std::int64_t from = std::max(now - waiting, closeSince);
      if (from != blockedTimedSince) {
        waitClock.restart(from * kNsPerMs);
        blockedTimedSince = from;
      }
      waitingGiven = std::min(waitClock.givenNs() / kNsPerMs, now - from);
    }
    // A close ends them (the process a box is shown in answers Cancel); an end
    // no close asked for leaves them: its error box waits for the player.
    // After the run the game has none left, and a signal that notes a close
    // then must not end what exit starts (the leak checker's tracer of a
    // sanitized build, which leaves the process stopped for good without it).
    if (!endOnly && !afterRun) endStartedProcesses();
    // The display lost during start-up: its line is said, and the start-up
    // waits for this end (host/ui/display_loss.h).
    if (startUp && host::ui::displayLost() && startUpLossEntry) {
      startUpLossEntry->writeWithin(host::ui::displayLossReason(), limit / 2, std::chrono::milliseconds(backstopMs));
      std::_Exit(EXIT_FAILURE);
    }
    const bool onDisplay = !startUp && !afterRun && mainWaitsOnDisplay(threads, count);
    if (mustEnd(pending, endOnly, waitingGiven, onDisplay, now, clock)) endProcess();
  }
};

// The watch kept for the process's end: never freed, and held here so that a
// leak checker sees it as reachable.
void* g_keptWatch = nullptr;

CloseWatch::CloseWatch(std::chrono::milliseconds limit) : impl_(std::make_unique<Impl>()) {
  // A new run forgets the last one's frame loop and end. After the run of a
  // process whose watch is kept to its end (a box after the run has a watch
  // of its own), the end's clock goes on: the kept watch times the rest of
  // the process's end from it.
  if (!g_keptWatch) {
    g_frameLoopSince.store(-1);
    g_endSince.store(-1);
  }
  impl_->limit = limit;
  impl_->backstopMs = backstopFor(limit);
  impl_->thread = host::startThread([impl = impl_.get()] { return std::thread([impl] { impl->run(); }); });
  // Named, so that it can be told apart among the process's threads.
  pthread_setname_np(impl_->thread.native_handle(), "rk-close-watch");
  host::ui::setStartingUp(true);
}

CloseWatch::~CloseWatch() {
  host::ui::setStartingUp(false);
  if (g_keepThroughExit.exchange(false)) {
    // The run is over: the rest of the process's end is timed from here. A
    // look is never under way meanwhile (each runs under the lock).
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      impl_->afterRun = true;
      g_endSince.store(monotonicMs());
    }
    // Its thread waits only for a loss during start-up, which is over.
    impl_->startUpLossEntry.reset();
    g_keptWatch = impl_.release();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stop = true;
  }
  impl_->wake.notify_all();
  impl_->thread.join();
}

}  // namespace rk
