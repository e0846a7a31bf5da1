// How long the main thread has been waiting on the display server: a server
// that does not answer (stopped, or stuck) keeps it inside one call for good,
// where no close can reach it, and the close watch acts on that. What it
// waits on is looked at only then: SDL's video start waits on the session
// bus too.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "host/ui/blocked_call.h"
#include "host/ui/close_request.h"
#include "host/ui/display_loss.h"
#include "host/ui/window_internal.h"

namespace host::ui {
namespace {

// detail::nowMs() at the outermost wait's start; -1 outside one.
std::atomic<std::int64_t> g_waitingSince{-1};
// The waiting thread's kernel id; 0 outside a wait.
std::atomic<pid_t> g_waitingThread{0};
int g_depth = 0;  // main thread only

}  // namespace

std::int64_t msWaitingOnDisplay() {
  const std::int64_t since = g_waitingSince.load();
  return since < 0 ? -1 : static_cast<std::int64_t>(detail::nowMs()) - since;
}

DisplayWaitLook lookAtDisplayWait() {
  DisplayWaitLook look;
  const pid_t thread = g_waitingThread.load();
  if (thread == 0) return look;
  if (detail::openingDisplay(thread)) {
    look.on = DisplayWaitLook::On::Display;
    return look;
  }
  const std::vector<int> descriptors = detail::descriptorsWaitedOn(thread);
  if (descriptors.empty()) return look;
  for (const int descriptor : descriptors) {
    if (detail::isSdlConnection(descriptor)) {
      look.on = DisplayWaitLook::On::Display;
      return look;
    }
  }
  look.on = DisplayWaitLook::On::Other;
  look.what = detail::describeDescriptor(descriptors.front());
  return look;
}

namespace detail {

DisplayWait::DisplayWait() {
  if (g_depth++ != 0) return;
  g_waitingThread.store(static_cast<pid_t>(syscall(SYS_gettid)));
  g_waitingSince.store(static_cast<std::int64_t>(nowMs()));
}

DisplayWait::~DisplayWait() {
  if (--g_depth != 0) return;
  g_waitingSince.store(-1);
  g_waitingThread.store(0);
}

}  // namespace detail
}  // namespace host::ui
