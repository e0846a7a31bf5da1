#include "host/sdl_hints.h"

#include <SDL.h>

#include <cstring>
#include <mutex>

namespace host::sdl {
namespace {

std::mutex g_mutex;

// A watcher that only notes that it was called: SDL calls a new watcher once
// it has linked it to the hint's entry, so the call says the entry is there.
void SDLCALL noteEntry(void* called, const char*, const char*, const char*) { *static_cast<bool*>(called) = true; }

// Makes SDL's entry for the hint where there is none, through
// SDL_AddHintCallback, which drops an entry whose name it could not copy
// (SDL_SetHintWithPriority would link it in). True when the entry is there.
bool ensureEntry(const char* name) {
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
