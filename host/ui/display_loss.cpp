// The state of a display loss, shared by the watches of each window system.
#include "host/ui/display_loss.h"

#include <atomic>
#include <cstdio>

#include "host/ui/close_request.h"

namespace host::ui {
namespace {

std::atomic<const char*> g_reason{nullptr};
std::atomic<bool> g_connectionLost{false};
std::atomic<bool> g_lossWaiting{false};

}  // namespace

std::string displayLossReason() {
  const char* reason = g_reason.load();
  return reason ? reason : "";
}

bool displayConnectionLost() { return g_connectionLost.load(); }

bool displayConnectionHolds() {
  if (!g_connectionLost.load()) detail::lookAtWaylandConnection();
  return !g_connectionLost.load();
}

bool displayLost() { return g_connectionLost.load() || g_reason.load() != nullptr; }

namespace detail {

void noteDisplayLoss(DisplayLoss kind, const char* reason, const char* said) {
  if (kind == DisplayLoss::Connection) g_connectionLost.store(true);
  const char* none = nullptr;
  if (!g_reason.compare_exchange_strong(none, reason)) return;
  noteCloseUnderWay();
  g_lossWaiting.store(true);
  std::fprintf(stderr, "%s\n", said);
  std::fflush(stderr);
}

bool takeDisplayLoss() { return g_lossWaiting.exchange(false); }

}  // namespace detail
}  // namespace host::ui
