// The window system going away under a running game: the X display connection
// lost, or the game window destroyed by another program. Xlib's own handlers
// would end the process from inside Xlib, with the load and audio threads
// still running and nothing saved; ours make either a close of the game,
// which then ends with a failure status.
#pragma once
#include <string>

struct SDL_Window;

namespace host::ui {

// What went away, for the error log ("" while nothing has). Any thread.
std::string displayLossReason();

namespace detail {

// Installs our X error and I/O error handlers for the display of `window` and
// watches that window being destroyed from outside. Nothing on a video driver
// other than X11. Called for every window the host makes.
void watchX11Window(SDL_Window* window);
// True once after a loss was noticed: the event pump makes it a close of the
// game window, as it does a termination signal.
bool takeDisplayLoss();

}  // namespace detail
}  // namespace host::ui
