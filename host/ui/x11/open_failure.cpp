// The last failed open of an X display, its error and the name it was opened
// by, for the start's message (display_loss.h). Written by the thread that
// opens (SDL's video start, a message box's), read after it. SDL opens its
// message box's display in a child it forks from the threaded game, so the
// note takes no lock (one that another thread held at the fork would never
// be given back in the child) and allocates nothing.
// A sequence count guards the pair: odd while a writer writes. A reader keeps
// what it copied only when the count was even and the same before and after.
#include "host/ui/display_loss.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace host::ui::detail {
namespace {

// The name's room, its end included: a longer name is cut.
constexpr std::size_t kNameRoom = 256;
// How often a reader looks again at a pair being written before it gives up
// the name.
constexpr int kReadTries = 64;

// The count in the low half; while it is odd, the writer's process in the
// high half. A child forked while a thread of its parent wrote finds the
// count odd and the writer in another process: nothing in the child will
// finish that write, and the child's own write takes it over.
std::atomic<std::uint64_t> g_sequence{0};
std::atomic<int> g_error{0};
std::atomic<char> g_name[kNameRoom];
std::atomic<char> g_reason[kNameRoom];
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<char>::is_always_lock_free);

std::uint64_t countOf(std::uint64_t word) { return word & 0xffffffffu; }
bool beingWritten(std::uint64_t word) { return (word & 1) != 0; }
pid_t writerOf(std::uint64_t word) { return static_cast<pid_t>(word >> 32); }
std::uint64_t wordOf(pid_t writer, std::uint64_t count) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(writer)) << 32 | countOf(count);
}

}  // namespace

void noteX11Open(const char* name, int error, const char* reason) {
  if (!name || !*name) name = std::getenv("DISPLAY");
  const pid_t self = getpid();
  std::uint64_t seen = g_sequence.load(std::memory_order_relaxed);
  // Another thread of this process is writing: its note overlaps this one,
  // and stands as the later of the two. Nothing waits for it.
  if (beingWritten(seen) && writerOf(seen) == self) return;
  // A write of another process (left half done by a fork) is taken over: the
  // count stays odd until this one ends.
  const std::uint64_t writing = wordOf(self, countOf(seen) + (beingWritten(seen) ? 2 : 1));
  // A write begun or ended since the look overlaps this one too.
  if (!g_sequence.compare_exchange_strong(seen, writing, std::memory_order_relaxed)) return;
  // The count is odd before any of the pair changes.
  std::atomic_thread_fence(std::memory_order_release);
  g_error.store(error, std::memory_order_relaxed);
  std::size_t length = 0;
  for (; name && length + 1 < kNameRoom && name[length]; ++length)
    g_name[length].store(name[length], std::memory_order_relaxed);
  g_name[length].store('\0', std::memory_order_relaxed);
  length = 0;
  for (; reason && length + 1 < kNameRoom && reason[length]; ++length)
    g_reason[length].store(reason[length], std::memory_order_relaxed);
  g_reason[length].store('\0', std::memory_order_relaxed);
  g_sequence.store(wordOf(0, countOf(writing) + 1), std::memory_order_release);
}

int lastX11OpenError() { return g_error.load(std::memory_order_relaxed); }

std::string lastX11OpenFailure() {
  char name[kNameRoom] = {};
  char reason[kNameRoom] = {};
  int error = 0;
  bool whole = false;
  for (int tries = 0; tries < kReadTries && !whole; ++tries) {
    const std::uint64_t before = g_sequence.load(std::memory_order_acquire);
    if (beingWritten(before)) {
      sched_yield();
      continue;
    }
    error = g_error.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < kNameRoom; ++i)
      if ((name[i] = g_name[i].load(std::memory_order_relaxed)) == '\0') break;
    for (std::size_t i = 0; i < kNameRoom; ++i)
      if ((reason[i] = g_reason[i].load(std::memory_order_relaxed)) == '\0') break;
    std::atomic_thread_fence(std::memory_order_acquire);
    whole = g_sequence.load(std::memory_order_relaxed) == before;
  }
  name[kNameRoom - 1] = '\0';
  reason[kNameRoom - 1] = '\0';
  // The failure's name says more than an error number.
  if (whole && reason[0]) return std::string("X display \"") + name + "\": " + reason;
  // A pair never seen whole (a writer still at it, or one a fork left half
  // done): its error alone, naming no display.
  if (!whole) error = g_error.load(std::memory_order_relaxed);
  if (error == 0) return {};
  char text[128];
  // The GNU form answers the text, which may or may not be `text` itself.
  const char* said = strerror_r(error, text, sizeof text);
  if (!whole) return std::string("X display: ") + said;
  return std::string("X display \"") + name + "\": " + said;
}

}  // namespace host::ui::detail
