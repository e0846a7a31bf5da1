// How long the main thread has been waiting on the display server: a server
// that does not answer (stopped, or stuck) keeps it inside one call for good,
// where no close can reach it, and the close watch acts on that.
#include <atomic>
#include <cstdint>

#include "host/ui/close_request.h"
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

namespace detail {

DisplayWait::DisplayWait() {
  if (g_depth++ == 0) g_waitingSince.store(static_cast<std::int64_t>(nowMs()));
}

DisplayWait::~DisplayWait() {
  if (--g_depth == 0) g_waitingSince.store(-1);
}

}  // namespace detail
}  // namespace host::ui
