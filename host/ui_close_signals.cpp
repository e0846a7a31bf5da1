// Termination signals and the time a close has been under way. The signal
// handler only stores into lock-free atomics (async-signal-safe); the event
// pump turns the signal into WM_CLOSE on the main thread.
#include <SDL.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <iterator>

#include "host/ui_close_internal.h"
#include "host/ui_close_request.h"

namespace host::ui {
namespace {

std::atomic<bool> g_signalWaiting{false};
// CLOCK_MONOTONIC milliseconds of the first close under way; -1: none.
std::atomic<std::int64_t> g_closeSince{-1};
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "the signal handler stores it");

// The signals a run handles, and what was there before it took them.
constexpr int kCloseSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kHandled[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};
struct sigaction g_previous[std::size(kHandled)];
bool g_installed = false;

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

}  // namespace

void catchTerminationSignals() {
  if (g_installed) return;
  g_installed = true;
  // SDL would make its own SDL_QUIT of them, seen only when the main thread
  // reads its events; ours is seen by every thread at once.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  for (std::size_t i = 0; i < std::size(kHandled); ++i) {
    const int signal = kHandled[i];
    sigaction(signal, nullptr, &g_previous[i]);
    // Started with hang-ups ignored (nohup): the player asked to outlive the
    // terminal, so a hang-up stays ignored.
    if (signal == SIGHUP && g_previous[i].sa_handler == SIG_IGN) continue;
    struct sigaction action{};
    const bool closes = std::find(std::begin(kCloseSignals), std::end(kCloseSignals), signal) != std::end(kCloseSignals);
    action.sa_handler = closes ? onTerminationSignal : onBrokenPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
  }
}

void releaseTerminationSignals() {
  if (!g_installed) return;
  g_installed = false;
  for (std::size_t i = 0; i < std::size(kHandled); ++i) sigaction(kHandled[i], &g_previous[i], nullptr);
}

void noteCloseUnderWay() {
  std::int64_t none = -1;
  g_closeSince.compare_exchange_strong(none, std::max<std::int64_t>(monotonicMs(), 0));
}

std::int64_t msSinceCloseUnderWay() {
  const std::int64_t since = g_closeSince.load();
  return since < 0 ? -1 : std::max<std::int64_t>(monotonicMs() - since, 0);
}

void resetCloseUnderWay() {
  g_signalWaiting.store(false);
  g_closeSince.store(-1);
}

namespace detail {

bool takeTerminationSignal() { return g_signalWaiting.exchange(false); }

}  // namespace detail
}  // namespace host::ui
