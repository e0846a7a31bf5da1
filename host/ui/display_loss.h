// The window system going away under a running game: the display connection
// lost (the X server or the Wayland compositor ended), or the game window
// destroyed by another program. Either becomes a close of the game, which then
// ends with a failure status; once the connection is lost nothing more is
// asked of it (no present, no window teardown): the process's end drops it.
#pragma once
#include <chrono>
#include <sys/types.h>

#include <string>

struct SDL_Window;

namespace host::ui {

// What went away, for the error log ("" while nothing has). Any thread;
// allocates nothing (the close watch reads it).
const char* displayLossReason();
// True once the connection to the display is gone (not for a window
// destroyed from outside, whose display still answers). Any thread.
bool displayConnectionLost();
// Looks at the connection once more right before a call that would wait on
// it (a buffer swap), and at SDL's request to quit: a connection found ended
// is noted as lost there and then, without waiting for a watch. False once
// the connection is lost. Main thread.
bool displayConnectionHolds();
// True once either went away: nothing is presented, and the game window is
// left as it stands. Any thread.
bool displayLost();

// The game starts up: from before its display opens until its frame loop
// runs (the run's close watch says so). Nothing needs saving then, and the
// start-up's calls into the window system and GL cannot go on over a lost
// display (Xlib's calls fail, and Mesa's GLX reads replies that never came,
// and crashes). So a loss then is not a close: it is noted as ever (its line
// on standard error), a thread that meets it inside Xlib or faults on the
// lost connection waits where it is, and the close watch ends the process at
// once. Set on the main thread, read on any.
void setStartingUp(bool startingUp);
bool startingUp();

// Before a call into the window system or GL during start-up, and as the
// start-up ends: once the display is lost, waits for the close watch to end
// the process (detail::awaitStartUpEnd); returns at once otherwise. Main
// thread.
void holdAtStartUpLoss();

// Looks once at the connections of SDL's video to the display server: one
// whose server's end has closed is noted as the display lost (its line, a
// close under way). For the start-up's watch, before the game window and its
// watch exist, while the main thread may be seconds in work of its own (a GL
// driver setting up on a busy machine) before it would meet the loss itself;
// and for a look of the main thread's where no window's watch runs. Any
// thread; async-signal-safe.
void lookAtDisplayConnections();

// The process of the display server SDL's video is connected to, when the
// connection is a local socket (the kernel names the process at its other
// end); before SDL's first connection to an X server, the one listening at
// the display's local socket (its lock file's, x11_display_socket.h); -1
// otherwise (over TCP, say, or a connection whose far end the kernel names
// no process of, as for a server in another process namespace: the lock file
// is not read once SDL is connected).
// For the start-up's watch, which counts that server's waits for a core as
// the game's own: a display held back by a busy machine is not one that does
// not answer. Any thread; allocates nothing.
pid_t displayServerProcess();

namespace detail {

enum class DisplayLoss { Connection, Window };

// Notes a loss (the first one only): a close under way, one line on standard
// error, and a close of the game window at the event pump's next look. Any
// thread, and async-signal-safe; `reason` is the error log's text, `said` the
// standard error line without its newline. Both must outlive the process
// (string literals).
void noteDisplayLoss(DisplayLoss kind, const char* reason, const char* said);

// The close under way lets the connection to the display go rather than read
// on (the rest of a flood, host/ui/x11/event_floods.h): from here the
// connection counts as lost, so nothing more is asked of it and the window is
// left to the process's end, but no loss is noted, then or later (no line, no
// error-log entry, no failure status). A loss noted before stays. Any thread.
void noteDisplayLetGo();

// Makes our X error and I/O error handlers the process's, before SDL's video
// starts: a display lost while SDL opens it, or while the first window and
// its GL context are made, is then noted as any loss (never Xlib's exit).
// Main thread.
void installX11Handlers();
// Why the last X display opened through Xlib could not be (the server's
// words where it refused the game, "Authorization required, ...", else what
// its connection met: "the server closed the connection", "Connection
// refused", say), with the name it was opened by; empty when the last one
// opened. SDL says only that its driver is not available.
std::string lastX11OpenFailure();
// The system's error the last failed open met (ENOMEM, say); 0 when the last
// one opened or its failure was no error of the system's. Allocates nothing.
int lastX11OpenError();
// Notes how an open of X display `name` (null or empty: $DISPLAY) ended:
// `error` is the system's error it met, 0 when it opened or met none;
// `reason`, when not empty, names its failure (x11/open_reason.h) better
// than the error.
void noteX11Open(const char* name, int error, const char* reason = "");
// Whether SDL may open an X display for a video driver hint of `asked`
// (null or empty: SDL tries every driver it has). Read as SDL reads it: a
// list of names separated by commas, each in any case.
bool videoDriverHintNamesX11(const char* asked);
// Puts our handlers in front again for the display of `window` (SDL puts its
// own there as its video starts). Nothing on a video driver other than X11.
// Called for every window the host makes.
void takeX11Errors(SDL_Window* window);
// Watches the Wayland connection of `window` from a thread of its own: the
// compositor's end of it closing is a lost display. Nothing on a video driver
// other than Wayland. The watch ends with the window (unwatch) or the process.
// It also sets the watch for a keyboard that goes round the keymap guard
// (wayland/keyboard.h).
void watchWaylandWindow(SDL_Window* window);
void unwatchWaylandWindow(SDL_Window* window);
// Notes the watched Wayland connection as lost when it has ended, at once;
// nothing without one. Main thread.
void lookAtWaylandConnection();

enum class DisplayServer { X11, Wayland };

// While one lives, SDL's video is starting, and the connections the process
// opens to a display server are SDL's: each is kept (a descriptor of our own
// of its socket) for lookAtDisplayConnections, and an X connection ends
// quietly when it breaks, as the game's own display does (noted as the
// display lost, never Xlib's exit). A start that failed forgets them (SDL has
// closed its own). `mayOpenX11`: the X server's process is looked for at
// the display's socket as it begins, before SDL opens it
// (displayServerProcess). Main thread.
class SdlConnections {
 public:
  explicit SdlConnections(bool mayOpenX11);
  ~SdlConnections();
  void startFailed();
  SdlConnections(const SdlConnections&) = delete;
  SdlConnections& operator=(const SdlConnections&) = delete;
};
// Shuts SDL's kept connections down both ways (the descriptors stay open):
// a thread blocked on one of them returns, as at the server's end, and the
// server, when it reads again, sees the game's end of them closed. Any
// thread; allocates nothing.
void shutDownSdlConnections();
// For the wrappers of the X and Wayland connects: whether SDL's video is
// starting, and keeping one of its connections (`socket`: ours to close).
bool sdlConnectionsOpening();
void keepSdlConnection(DisplayServer server, int socket);
// True when a kept connection's far end has closed; `server` then says whose
// it was. Async-signal-safe.
bool sdlConnectionEnded(DisplayServer* server);
// Before `descriptor`, a connection SDL or a library closes on purpose, is
// closed: a kept one of the same socket is forgotten. Its close shuts the
// socket down (libxcb does), and a kept descriptor would then read as a
// server that had gone. One whose server had already gone is noted as lost.
void forgetSdlConnection(int descriptor);
// Whether `descriptor` is a connection to the display server SDL's video
// uses: one of SDL's kept connections, by its socket (the descriptor SDL
// itself holds, say), or another one to the same server, by the server's
// address (the game's watch of its X window opens its own). Any thread.
bool isDisplayConnection(int descriptor);

// While one lives, the thread that made it is opening a connection to a
// display server (not yet kept: XOpenDisplay, wl_display_connect), where it
// waits on nothing but that server; one opening is known at a time. For the
// wrappers of those opens.
class DisplayOpening {
 public:
  DisplayOpening();
  ~DisplayOpening();
  DisplayOpening(const DisplayOpening&) = delete;
  DisplayOpening& operator=(const DisplayOpening&) = delete;

 private:
  bool marked_ = false;
};
// Whether `thread` (a kernel thread id) is inside a display's opening.
bool openingDisplay(pid_t thread);
// Note the game's X window (`xWindow`) destroyed by another program, or the
// connection to its X server or Wayland compositor lost. Any thread, and
// async-signal-safe.
void noteX11WindowGone(unsigned long xWindow);
void noteX11ConnectionLost();
void noteWaylandConnectionLost();
// True once after a loss was noticed: the event pump makes it a close of the
// game window, as it does a termination signal.
bool takeDisplayLoss();

// A thread that met a loss during start-up waits here for the close watch to
// end the process; should the watch not, it ends the process itself (status
// 1). Async-signal-safe.
[[noreturn]] void awaitStartUpEnd();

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
// Sleeps for `wait`, reading meanwhile what comes on the game window's X
// connection into Xlib's queue (a plain sleep off X11 or after a loss). A
// client may send the window events faster than a frame's round trip can
// read them all; read while the game would sleep, they never pile up ahead
// of that round trip. Main thread.
void sleepReadingX11Events(std::chrono::steady_clock::duration wait);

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
