// How long the main thread has been waiting on the display server: a server
// that does not answer (stopped, or stuck) keeps it inside one call for good,
// where no close can reach it, and the close watch acts on that. What a
// thread waits on is looked at only then: SDL's video start waits on the
// session bus too.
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
int g_depth = 0;  // main thread only

}  // namespace

std::int64_t msWaitingOnDisplay() {
  const std::int64_t since = g_waitingSince.load();
  return since < 0 ? -1 : static_cast<std::int64_t>(detail::nowMs()) - since;
}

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
  g_waitingSince.store(static_cast<std::int64_t>(nowMs()));
}

DisplayWait::~DisplayWait() {
  if (--g_depth != 0) return;
  g_waitingSince.store(-1);
}

}  // namespace detail
}  // namespace host::ui
