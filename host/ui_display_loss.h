// The window system going away under a running game: the display connection
// lost (the X server or the Wayland compositor ended), or the game window
// destroyed by another program. Either becomes a close of the game, which then
// ends with a failure status; once the connection is lost nothing more is
// asked of it (no present, no window teardown): the process's end drops it.
#pragma once
#include <string>

struct SDL_Window;

namespace host::ui {

// What went away, for the error log ("" while nothing has). Any thread.
std::string displayLossReason();
// True once the connection to the display is gone (not for a window
// destroyed from outside, whose display still answers). Any thread.
bool displayConnectionLost();
// Looks at the connection once more right before a call that would wait on
// it (a buffer swap): a Wayland connection found ended is noted as lost there
// and then, without waiting for its watch. False once the connection is lost.
// Main thread.
bool displayConnectionHolds();

namespace detail {

enum class DisplayLoss { Connection, Window };

// Notes a loss (the first one only): a close under way, one line on standard
// error, and a close of the game window at the event pump's next look. Any
// thread; `reason` is the error log's text, `said` the standard error line
// without its newline. Both must outlive the process (string literals).
void noteDisplayLoss(DisplayLoss kind, const char* reason, const char* said);

// Installs our X error and I/O error handlers for the display of `window` and
// watches that window being destroyed from outside. Nothing on a video driver
// other than X11. Called for every window the host makes.
void watchX11Window(SDL_Window* window);
// Watches the Wayland connection of `window` from a thread of its own: the
// compositor's end of it closing is a lost display. Nothing on a video driver
// other than Wayland. The watch ends with the window (unwatch) or the process.
void watchWaylandWindow(SDL_Window* window);
void unwatchWaylandWindow(SDL_Window* window);
// Notes the watched Wayland connection as lost when it has ended, at once;
// nothing without one. Main thread.
void lookAtWaylandConnection();

// True once after a loss was noticed: the event pump makes it a close of the
// game window, as it does a termination signal.
bool takeDisplayLoss();

}  // namespace detail
}  // namespace host::ui
