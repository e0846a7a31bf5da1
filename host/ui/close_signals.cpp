// Termination signals and the time a close has been under way. The signal
// handler only stores into lock-free atomics (async-signal-safe); the event
// pump turns the signal into WM_CLOSE on the main thread.
#include <SDL.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <iterator>

#include "host/sdl_hints.h"
#include "host/ui/close_internal.h"
#include "host/ui/close_request.h"

namespace host::ui {
namespace {

std::atomic<bool> g_signalWaiting{false};
// CLOCK_MONOTONIC milliseconds of the first close under way; -1: none.
std::atomic<std::int64_t> g_closeSince{-1};
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "the signal handler stores it");

// The signals a run turns into a close, what was there before it took them,
// and which of them it holds now.
constexpr int kCloseSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_previous[std::size(kCloseSignals)];
bool g_taken[std::size(kCloseSignals)] = {};

std::int64_t monotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);  // async-signal-safe
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void onTerminationSignal(int) {
  g_signalWaiting.store(true);
  noteCloseUnderWay();
}

// A write to a pipe whose reader has gone (standard output to a launcher or
// logger that ended) then fails with EPIPE and the game plays on. A handler
// that does nothing rather than SIG_IGN: an ignored signal would stay ignored
// in the commands the game starts, a handled one is reset to the default when
// they start.
void onBrokenPipe(int) {}

// Ignored at the start, the player asked the game to outlive what sends it:
// SIGHUP under nohup, SIGINT in a shell's background job. It stays ignored.
bool staysIgnored(int signal, const struct sigaction& found) {
  return (signal == SIGHUP || signal == SIGINT) && !(found.sa_flags & SA_SIGINFO) && found.sa_handler == SIG_IGN;
}

// SIGPIPE does nothing (onBrokenPipe) from now until the process ends.
void keepBrokenPipesHarmless() {
  struct sigaction found{};
  sigaction(SIGPIPE, nullptr, &found);
  // A handler already there (this one, or a test process's own) stays.
  if ((found.sa_flags & SA_SIGINFO) || (found.sa_handler != SIG_DFL && found.sa_handler != SIG_IGN)) return;
  struct sigaction action{};
  action.sa_handler = onBrokenPipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace

void catchTerminationSignals() {
  keepBrokenPipesHarmless();
  // SDL would make its own SDL_QUIT of them, seen only when the main thread
  // reads its events; ours is seen by every thread at once.
  // Without memory for the hint SDL still leaves ours: it takes a signal only
  // while its handling is the default.
  host::sdl::setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  for (std::size_t i = 0; i < std::size(kCloseSignals); ++i) {
    const int signal = kCloseSignals[i];
    struct sigaction found{};
    sigaction(signal, nullptr, &found);
    // Ours already (an earlier run's): what was there before it stays noted.
    if (!(found.sa_flags & SA_SIGINFO) && found.sa_handler == onTerminationSignal) continue;
    if (staysIgnored(signal, found)) continue;
    g_previous[i] = found;
    g_taken[i] = true;
    struct sigaction action{};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
  }
}

void releaseTerminationSignals() {
  for (std::size_t i = 0; i < std::size(kCloseSignals); ++i) {
    if (!g_taken[i]) continue;
    g_taken[i] = false;
    sigaction(kCloseSignals[i], &g_previous[i], nullptr);
  }
}

void noteCloseUnderWay() {
  std::int64_t none = -1;
  g_closeSince.compare_exchange_strong(none, std::max<std::int64_t>(monotonicMs(), 0));
}

std::int64_t msSinceCloseUnderWay() {
  const std::int64_t since = g_closeSince.load();
  return since < 0 ? -1 : std::max<std::int64_t>(monotonicMs() - since, 0);
}

bool closeUnderWay() { return g_closeSince.load() >= 0; }

void resetCloseUnderWay() {
  g_signalWaiting.store(false);
  g_closeSince.store(-1);
}

namespace detail {

bool takeTerminationSignal() { return g_signalWaiting.exchange(false); }

}  // namespace detail
}  // namespace host::ui
