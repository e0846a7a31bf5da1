/*
 * Keeps one process-wide switch, seeded from the environment at its first use and afterwards read
 * or replaced through the two functions at the end.
 */
#include "host/gpu/replay_mode.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace host::gpu {
namespace {

std::atomic<bool>& referenceReplay() {
  static std::atomic<bool> on = [] {
    // A variable that is unset, empty or exactly "0" leaves the switch off; other text, even "00",
    // turns it on.
    const char* value = std::getenv("QUORVANDEL_GL_REFERENCE");
    return value && *value && std::strcmp(value, "0") != 0;
  }();
  return on;
}

}  // namespace

bool glReferenceReplay() { return referenceReplay().load(std::memory_order_relaxed); }
void setGlReferenceReplay(bool on) { referenceReplay().store(on, std::memory_order_relaxed); }

}  // namespace host::gpu
