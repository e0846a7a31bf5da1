#include "host/sdl_hints.h"

#include <SDL.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <utility>

namespace host::sdl {
namespace {

std::mutex g_mutex;

// A watcher that only notes that it was called: SDL calls a new watcher once
// it has linked it to the hint's entry, so the call says the entry is there.
void SDLCALL noteEntry(void* called, const char*, const char*, const char*) { *static_cast<bool*>(called) = true; }

// SDL 2.26 recurses without end when the first error of a thread meets its
// allocator failing: the thread's storage for its error is allocated through
// that allocator, and the failure is an error again. SDL_AddHintCallback says
// a failed allocation as an error, so the thread's storage is made first,
// from a block allocated beforehand: while SDL_GetError makes it, SDL's
// allocator is one that hands this thread's first request the block. Other
// threads, and blocks SDL frees, go to SDL's own functions.
constexpr std::size_t kReserveBytes = 1024;  // more than SDL's storage for a thread takes
thread_local void* t_reserve = nullptr;
std::atomic<SDL_malloc_func> g_sdlMalloc{nullptr};
std::atomic<SDL_calloc_func> g_sdlCalloc{nullptr};
std::atomic<SDL_realloc_func> g_sdlRealloc{nullptr};

void* takeReserve(std::size_t size) {
  if (!t_reserve || size > kReserveBytes) return nullptr;
  return std::exchange(t_reserve, nullptr);
}
void* SDLCALL reserveMalloc(std::size_t size) {
  if (void* block = takeReserve(size)) return block;
  return g_sdlMalloc.load()(size);
}
void* SDLCALL reserveCalloc(std::size_t count, std::size_t size) {
  if (count != 0 && size <= kReserveBytes / count)
    if (void* block = takeReserve(count * size)) return std::memset(block, 0, count * size);
  return g_sdlCalloc.load()(count, size);
}
void* SDLCALL reserveRealloc(void* block, std::size_t size) {
  if (!block)
    if (void* reserve = takeReserve(size)) return reserve;
  return g_sdlRealloc.load()(block, size);
}

// Makes SDL's storage for this thread's error where it has none; false when
// memory for it ran out (SDL was not asked).
bool makeErrorStorage() {
  SDL_malloc_func sdlMalloc;
  SDL_calloc_func sdlCalloc;
  SDL_realloc_func sdlRealloc;
  SDL_free_func sdlFree;
  SDL_GetMemoryFunctions(&sdlMalloc, &sdlCalloc, &sdlRealloc, &sdlFree);
  t_reserve = sdlMalloc(kReserveBytes);
  if (!t_reserve) return false;
  g_sdlMalloc.store(sdlMalloc);
  g_sdlCalloc.store(sdlCalloc);
  g_sdlRealloc.store(sdlRealloc);
  SDL_SetMemoryFunctions(reserveMalloc, reserveCalloc, reserveRealloc, sdlFree);
  SDL_GetError();
  SDL_SetMemoryFunctions(sdlMalloc, sdlCalloc, sdlRealloc, sdlFree);
  if (t_reserve) sdlFree(std::exchange(t_reserve, nullptr));  // the storage was there
  return true;
}

// Makes SDL's entry for the hint where there is none, through
// SDL_AddHintCallback, which drops an entry whose name it could not copy
// (SDL_SetHintWithPriority would link it in). True when the entry is there.
bool ensureEntry(const char* name) {
  if (!makeErrorStorage()) return false;
  bool called = false;
  SDL_AddHintCallback(name, noteEntry, &called);
  if (called) SDL_DelHintCallback(name, noteEntry, &called);
  return called;
}

// What one set did.
enum class Outcome {
  Done,       // the hint holds the value, or SDL refused it for its priority
  Unchanged,  // no entry could be made: SDL was not asked
  Lost,       // SDL dropped the old value, and its copy of the new one failed
};

// One set on a whole entry. There SDL only copies the value, and a copy that
// failed leaves the value null, which the hint read back shows (errno says
// nothing: a call that succeeded may leave ENOMEM in it).
Outcome setOnce(const char* name, const char* value, bool override) {
  if (!ensureEntry(name)) return Outcome::Unchanged;
  // Refused for its priority (an environment variable, a set of higher
  // priority): no failure.
  if (!SDL_SetHintWithPriority(name, value, override ? SDL_HINT_OVERRIDE : SDL_HINT_NORMAL)) return Outcome::Done;
  const char* now = SDL_GetHint(name);
  return now && std::strcmp(now, value) == 0 ? Outcome::Done : Outcome::Lost;
}

}  // namespace

bool setHint(const char* name, const char* value, bool override) {
  if (!name) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!value) {
    SDL_ResetHint(name);
    return true;
  }
  // A second try: the failure may have been passing.
  const Outcome first = setOnce(name, value, override);
  if (first == Outcome::Done) return true;
  const Outcome second = setOnce(name, value, override);
  if (second == Outcome::Done) return true;
  // A lost value is null at the set's priority, which would hide the
  // environment's value; SDL_ResetHint allocates nothing.
  if (first == Outcome::Lost || second == Outcome::Lost) SDL_ResetHint(name);
  return false;
}

void resetHint(const char* name) {
  if (!name) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  SDL_ResetHint(name);
}

}  // namespace host::sdl
