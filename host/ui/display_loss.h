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
// True once either went away: nothing is presented, and the game window is
// left as it stands. Any thread.
bool displayLost();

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

// While one lives, the X connections the process opens are SDL's, its video
// starting: once our I/O error handler is the process's (from the first game
// window on), each ends quietly when it breaks, as the game's own display
// does (noted as the display lost, never Xlib's exit). Main thread.
class SdlX11Connections {
 public:
  SdlX11Connections();
  ~SdlX11Connections();
  SdlX11Connections(const SdlX11Connections&) = delete;
  SdlX11Connections& operator=(const SdlX11Connections&) = delete;
};
// Note the game's X window (`xWindow`) destroyed by another program, or the
// connection to its X server lost. Any thread.
void noteX11WindowGone(unsigned long xWindow);
void noteX11ConnectionLost();
// True once after a loss was noticed: the event pump makes it a close of the
// game window, as it does a termination signal.
bool takeDisplayLoss();

// Makes ready for SDL to destroy `window`, and tells whether it may. SDL's
// X11 teardown waits for the window's unmapping without a bound, and on a
// lost connection it never comes (a core spins). So, on X11, the window is
// taken off the screen first with a round trip of our own, which notes a
// connection that ended unnoticed, and SDL hears of it before its teardown,
// which then waits for nothing. False after a loss: the window is left for
// the process's end. Main thread.
bool readyForWindowTeardown(SDL_Window* window);
// A round trip to the X server of the game window (nothing on other
// drivers), so that a connection that ended unnoticed is noted now: a
// message box that failed may have failed because its display went. Main
// thread.
void checkX11Connection();

// The game window is watched from a thread with an X connection of its own,
// from its creation until the game destroys it: the window destroyed from
// outside, or the watch's connection ending, is noted as a loss at once,
// whatever the main thread is doing (waiting for a message box's process,
// running a script, or about to ask the connection again; after a loss it
// asks nothing more of it). The close that puts under way ends a box (the
// close watch ends the box's process). Nothing off X11. Main thread.
void startX11WindowWatch(SDL_Window* window);
void stopX11WindowWatch(SDL_Window* window);

}  // namespace detail
}  // namespace host::ui
