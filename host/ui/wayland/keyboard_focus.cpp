// On Wayland a window has the keys while a keyboard is in its surface: from
// the keyboard's enter to its leave. Nothing else tells it: a compositor
// gives the keyboard to a window it shows and focuses, and to none it keeps
// out of sight or unfocused (one on a workspace not shown, or a window a
// rule keeps from the focus); and SDL 2.26 also takes the toplevel's
// activated state for its focus, which a compositor gives a window that the
// seat's keyboard may not be in (sway activates the focused window of a seat
// with no keyboard). So the host follows the keyboards' enters and leaves,
// which every keyboard's guard sees (keyboard.cpp), and a seat may have
// several: a window has the keys while any keyboard is in it.
#include "host/ui/wayland/keyboard_focus.h"

#include "host/ui/wayland/keyboard.h"

#include <SDL.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

// Last: SDL's window system header brings Xlib's macros (None, Bool).
#include <SDL_syswm.h>

namespace host::ui::detail {
namespace {

std::mutex g_mutex;
// The surface each keyboard is in, for those in one.
std::unordered_map<wl_keyboard*, wl_surface*> g_entered;
std::atomic<std::uint32_t> g_eventType{0};

// Whether a keyboard is in `surface`; g_mutex held.
bool enteredLocked(wl_surface* surface) {
  for (const auto& [keyboard, in] : g_entered)
    if (in == surface) return true;
  return false;
}

// Moves `keyboard` into `surface` (null: out of any); true where a surface
// gained its first keyboard or lost its last.
bool move(wl_keyboard* keyboard, wl_surface* surface) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto found = g_entered.find(keyboard);
  wl_surface* const was = found == g_entered.end() ? nullptr : found->second;
  if (was == surface) return false;
  if (found != g_entered.end()) g_entered.erase(found);
  const bool left = was && !enteredLocked(was);
  const bool arrived = surface && !enteredLocked(surface);
  if (surface) g_entered.emplace(keyboard, surface);
  return left || arrived;
}

// Tells SDL's queue that the keyboards moved.
void pushEntryEvent() {
  std::uint32_t type = g_eventType.load();
  if (type == 0) {
    const Uint32 registered = SDL_RegisterEvents(1);
    if (registered == static_cast<Uint32>(-1)) return;  // none left: the pump's look still follows
    std::uint32_t none = 0;
    type = g_eventType.compare_exchange_strong(none, registered) ? registered : none;
  }
  SDL_Event event{};
  event.type = type;
  SDL_PushEvent(&event);
}

}  // namespace

void noteKeyboardEntered(wl_keyboard* keyboard, wl_surface* surface) {
  if (move(keyboard, surface)) pushEntryEvent();
}

void noteKeyboardLeft(wl_keyboard* keyboard) {
  if (move(keyboard, nullptr)) pushEntryEvent();
}

std::uint32_t waylandKeyboardEntryEvent() { return g_eventType.load(); }

bool waylandKeyboardIn(SDL_Window* window) {
  if (!window) return false;
  if (!keyboardGuardMade()) return SDL_GetKeyboardFocus() == window;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND || !info.info.wl.surface)
    return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  return enteredLocked(info.info.wl.surface);
}

}  // namespace host::ui::detail
