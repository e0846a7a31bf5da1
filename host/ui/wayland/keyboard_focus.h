// Inside the host layer only: which surfaces the Wayland keyboards are in,
// as their guard (keyboard.cpp) sees each keyboard's enter and leave, and
// the game windows' focus that follows from it (keyboard_focus.cpp).
#pragma once
#include <cstdint>

struct SDL_Window;
struct wl_keyboard;
struct wl_surface;

namespace host::ui::detail {

// The keyboard is in `surface` from its enter (null: a surface the client
// has destroyed since), out of any from its leave, and gone with its
// destruction. Where a surface gains its first keyboard or loses its last,
// an event of waylandKeyboardEntryEvent's type is pushed on SDL's queue, in
// order with the events SDL makes of the same enter or leave, and waking a
// wait for events. On the thread that dispatches the connection's events.
void noteKeyboardEntered(wl_keyboard* keyboard, wl_surface* surface);
void noteKeyboardLeft(wl_keyboard* keyboard);

// The type of the event pushed when a surface's keyboards change; 0 before
// the first is pushed.
std::uint32_t waylandKeyboardEntryEvent();

// Whether a keyboard is in the surface of `window` (a Wayland window): one
// has entered it and not left. Where no keyboard's events pass the guard (an
// SDL that loads the client library itself), SDL's own keyboard focus.
bool waylandKeyboardIn(SDL_Window* window);

}  // namespace host::ui::detail
