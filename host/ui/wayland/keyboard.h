// What the host's windows ask of the Wayland keyboard's guard (keyboard.cpp).
#pragma once

struct SDL_Window;

namespace host::ui::detail {

// Says once on standard error, for the process, when SDL's keyboard reaches
// the game while no keyboard's events pass a guard: an SDL that calls the
// Wayland client library by its own means (one that loads the library
// itself) goes round the guard. A key event, or the keyboard's focus given
// to a window (to `window` already, or later), tells. For Wayland windows
// only. Main thread.
void watchForUnguardedKeyboard(SDL_Window* window);

// Whether any keyboard's listener was put behind a guard in the process:
// then every keyboard's enter and leave is seen (keyboard_focus.h).
bool keyboardGuardMade();

}  // namespace host::ui::detail
