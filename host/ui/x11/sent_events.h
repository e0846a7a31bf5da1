// Inside the host layer only: the events of the X server's screens taken from
// the server alone, never from another client that sent them.
#pragma once
#include <SDL.h>

namespace host::ui::detail {

// Drops, on the X display of `window`, every RandR event (a screen's or an
// output's change) that a client sent rather than the server: SDL takes an
// output's disconnection for the loss of its display, and with no display
// left it reads one that is not there as the window is hidden or destroyed.
// Once per display, after SDL's video has started (SDL's RandR set up); nothing
// off X11 or without RandR. Main thread.
void refuseSentScreenEvents(SDL_Window* window);

}  // namespace host::ui::detail
