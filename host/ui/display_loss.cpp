// The state of a display loss, shared by the watches of each window system.
#include "host/ui/display_loss.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "host/ui/close_request.h"

namespace host::ui {
namespace {

std::atomic<const char*> g_reason{nullptr};
// The reason of a connection the close let go: none to tell, and no room for
// one told later.
constexpr char kLetGo[] = "";
std::atomic<bool> g_connectionLost{false};
std::atomic<bool> g_lossWaiting{false};

}  // namespace

const char* displayLossReason() {
  const char* reason = g_reason.load();
  return reason ? reason : "";
}

bool displayConnectionLost() { return g_connectionLost.load(); }

bool displayConnectionHolds() {
  if (!g_connectionLost.load()) detail::lookAtWaylandConnection();
  // SDL's own connections too: there may be no window, nor its watch (a
  // window that could not be made as the display went).
  if (!g_connectionLost.load()) lookAtDisplayConnections();
  return !g_connectionLost.load();
}

bool displayLost() { return g_connectionLost.load() || g_reason.load() != nullptr; }

void letGoOfDisplay() {
  if (g_connectionLost.load()) return;
  // Noted first: the thread the shut-down lets go finds the loss there.
  detail::noteDisplayLoss(detail::DisplayLoss::Connection,
                          "The display server held up the close: the game let go of it.",
                          "The display server held up the close: the game lets go of it and closes.");
  detail::shutDownSdlConnections();
}

namespace detail {

void noteDisplayLoss(DisplayLoss kind, const char* reason, const char* said) {
  if (kind == DisplayLoss::Connection) g_connectionLost.store(true);
  const char* none = nullptr;
  if (!g_reason.compare_exchange_strong(none, reason)) return;
  // One write of the whole line, which a signal handler may make too. It goes
  // out before the close is noted: during start-up the close watch ends the
  // process as soon as it sees the close, and this thread may be preempted
  // between the two.
  char line[256];
  const std::size_t length = std::min(std::strlen(said), sizeof line - 1);
  std::memcpy(line, said, length);
  line[length] = '\n';
  const ssize_t written = write(2, line, length + 1);
  (void)written;
  noteCloseUnderWay();
  g_lossWaiting.store(true);
}

void noteDisplayLetGo() {
  const char* none = nullptr;
  g_reason.compare_exchange_strong(none, kLetGo);
  g_connectionLost.store(true);
}

bool takeDisplayLoss() { return g_lossWaiting.exchange(false); }

}  // namespace detail
}  // namespace host::ui
