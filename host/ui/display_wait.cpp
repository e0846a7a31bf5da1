// Whether the main thread is inside a call that waits on the display server,
// and what a thread is blocked on: a server that does not answer (stopped, or
// stuck) keeps the main thread in one blocked call for good, where no close
// can reach it, and the close watch acts on that. Inside the marked calls the
// wait may be on something else (SDL's video start waits on the session bus
// too).
#include <atomic>
#include <vector>

#include "host/ui/blocked_call.h"
#include "host/ui/close_request.h"
#include "host/ui/display_loss.h"
#include "host/ui/window_internal.h"

namespace host::ui {
namespace {

std::atomic<bool> g_waiting{false};
int g_depth = 0;  // main thread only

}  // namespace

bool waitingOnDisplay() { return g_waiting.load(); }

DisplayWaitLook lookAtDisplayWait(pid_t thread) {
  DisplayWaitLook look;
  if (thread == 0) return look;
  if (detail::openingDisplay(thread)) {
    look.on = DisplayWaitLook::On::Display;
    return look;
  }
  const std::vector<int> descriptors = detail::descriptorsWaitedOn(thread);
  if (descriptors.empty()) return look;
  for (const int descriptor : descriptors) {
    if (detail::isDisplayConnection(descriptor)) {
      look.on = DisplayWaitLook::On::Display;
      return look;
    }
  }
  look.on = DisplayWaitLook::On::Other;
  look.what = detail::describeDescriptor(descriptors.front());
  return look;
}

bool waitsOnDisplayWithoutEnd(pid_t thread) {
  if (thread == 0) return false;
  constexpr std::size_t kMost = 16;
  int descriptors[kMost];
  const std::size_t count = detail::descriptorsWaitedOnWithoutEnd(thread, descriptors, kMost);
  for (std::size_t i = 0; i < count; ++i)
    if (detail::isDisplayConnection(descriptors[i])) return true;
  return false;
}

namespace detail {

DisplayWait::DisplayWait() {
  if (g_depth++ == 0) g_waiting.store(true);
}

DisplayWait::~DisplayWait() {
  if (--g_depth == 0) g_waiting.store(false);
}

}  // namespace detail
}  // namespace host::ui
