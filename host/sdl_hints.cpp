#include "host/sdl_hints.h"

#include <SDL.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace host::sdl {
namespace {

// The hints set through here, in fixed storage: nothing is allocated to keep
// them, so they can be set again when memory has run out.
struct KeptHint {
  const char* name = nullptr;  // SDL's own names are string literals
  char value[96] = {};
  bool override = false;
};
constexpr int kKeptHints = 16;
KeptHint g_kept[kKeptHints];
// SDL's list was cleared and could not be set again: the next set does that.
bool g_listCleared = false;
std::mutex g_mutex;

KeptHint* slotOf(const char* name) {
  KeptHint* free = nullptr;
  for (KeptHint& hint : g_kept) {
    if (hint.name && std::strcmp(hint.name, name) == 0) return &hint;
    if (!hint.name && !free) free = &hint;
  }
  return free;
}

// One SDL set; true when no allocation failed along it. SDL refuses a hint of
// normal priority that the environment sets: that is no failure.
bool setOnce(const char* name, const char* value, bool override) {
  errno = 0;
  SDL_SetHintWithPriority(name, value, override ? SDL_HINT_OVERRIDE : SDL_HINT_NORMAL);
  return errno != ENOMEM;
}

void forget(const char* name) {
  for (KeptHint& hint : g_kept)
    if (hint.name && std::strcmp(hint.name, name) == 0) hint = KeptHint{};
  SDL_ResetHint(name);
}

// SDL's list after a failed allocation may hold a hint without a name: it
// goes, and the hints kept here are set again. False when memory still fails.
bool rebuild() {
  SDL_ClearHints();
  g_listCleared = true;
  for (const KeptHint& hint : g_kept)
    if (hint.name && !setOnce(hint.name, hint.value, hint.override)) {
      SDL_ClearHints();
      return false;
    }
  g_listCleared = false;
  return true;
}

}  // namespace

bool setHint(const char* name, const char* value, bool override) {
  if (!name) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!value) {
    forget(name);
    return true;
  }
  KeptHint* slot = slotOf(name);
  if (!slot || std::strlen(value) >= sizeof slot->value) return false;
  const KeptHint before = *slot;
  slot->name = name;
  std::strcpy(slot->value, value);
  slot->override = override;
  if (!g_listCleared && setOnce(name, value, override)) return true;
  // A second try with the list rebuilt: the failure may have been passing.
  if (rebuild()) return true;
  *slot = before;
  rebuild();
  return false;
}

void resetHint(const char* name) {
  if (!name) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  forget(name);
}

}  // namespace host::sdl
