// The X error and I/O error handlers of the game's display. SDL's X11 driver
// leaves Xlib's defaults in place (its own error handler hands every error it
// does not expect on to Xlib's, which prints it and calls exit); exit from
// inside Xlib would run the program's static destructors under the load and
// audio threads. Ours note what went away, make it a close of the game, and
// return, so the main thread ends the game in order: saves, then threads.
// During start-up (host/ui/display_loss.h) a lost connection is not returned
// into: the call that met it would go on into GLX over the dead connection.
// The handlers are the process's from before SDL's video starts, and SDL
// shows a message box in a child process of the game, on a connection of its
// own: there they leave the game's state alone, and a lost connection ends
// the box's process at once.
// The host's headers come first: Xlib's macros (None, Bool, Status) would
// otherwise reach them.
#include "host/ui/display_loss.h"
#include "host/ui/window_internal.h"
#include "host/ui/x11/failed_queries.h"
#include "host/ui/x11/lost_requests.h"
#include "host/ui/x11/open_reason.h"
#include "host/ui/x11/resources.h"

#include <SDL_syswm.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host::ui {
namespace {

// The game window noted as destroyed from outside: later errors naming it are
// the echo of requests already on their way, and say nothing new.
std::atomic<unsigned long> g_lostWindow{0};
// Errors of other kinds are printed once a kind (its code and request): any
// client can make the game's requests fail again and again (a drag naming
// atoms that do not exist costs one error a type), and one that repeats each
// frame must not flood the standard error. Kinds past the table's room are
// said together, once.
constexpr int kErrorKindsShown = 16;
std::atomic<unsigned long> g_errorKindsShown[kErrorKindsShown];
std::atomic<bool> g_moreKindsSaid{false};

// True the first time the kind of `error` comes.
bool firstOfItsKind(const XErrorEvent& error) {
  const unsigned long kind = 1ul << 24 | static_cast<unsigned long>(error.error_code) << 16 |
                             static_cast<unsigned long>(error.request_code) << 8 | error.minor_code;
  for (std::atomic<unsigned long>& slot : g_errorKindsShown) {
    unsigned long held = slot.load();
    if (held == 0 && slot.compare_exchange_strong(held, kind)) return true;
    if (held == kind) return false;
  }
  if (!g_moreKindsSaid.exchange(true)) std::fputs("More kinds of X error come, not shown; all are ignored.\n", stderr);
  return false;
}
// The game's process; 0 until the handlers are installed.
std::atomic<pid_t> g_gamePid{0};

bool inGameProcess() { return getpid() == g_gamePid.load(); }

// The X window of a live window of ours, or 0.
unsigned long xWindowOf(const Window* w) {
  if (!w->alive || !w->sdl) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w->sdl, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return static_cast<unsigned long>(info.info.x11.window);
}

bool isLiveGameWindow(unsigned long xWindow) {
  if (xWindow == 0) return false;
  for (const Window* w : detail::allWindows())
    if (xWindowOf(w) == xWindow) return true;
  return false;
}

// Called by Xlib for an error the protocol reports. It may make no request of
// its own on the display, so it only looks at the error and notes.
int onXError(Display*, XErrorEvent* error) {
  // A message box's process: its box's errors are none of the game's.
  if (!inGameProcess()) return 0;
  // After a loss, errors are the echo of requests already on their way to
  // the window or connection that went: they say nothing new.
  if (displayLost()) return 0;
  const unsigned long resource = error->resourceid;
  const bool gone = error->error_code == BadWindow || error->error_code == BadDrawable;
  if (gone && isLiveGameWindow(resource)) {
    detail::noteX11WindowGone(resource);
    return 0;
  }
  // Xlib's default would end the game here; one failed request is no reason to.
  if (firstOfItsKind(*error))
    std::fprintf(stderr, "X error %d on request %d.%d (resource 0x%lx), ignored, as are more of its kind.\n",
                 error->error_code, error->request_code, error->minor_code, resource);
  return 0;
}

// Called by Xlib once the connection is broken; Xlib calls the display's exit
// handler after it returns. A message box's process ends here, at once: it
// would otherwise go on to Xlib's exit handler, and exit in a fork of the
// threaded game runs the game's static destructors, which can block for good
// on locks other threads held at the fork. The game takes the failed box as
// a sign that its display may be gone, and looks. During start-up the game
// does not return either: it waits here until the close watch ends it.
int onXIoError(Display* display) {
  if (!inGameProcess()) _exit(EXIT_FAILURE);
  // libxcb closes a connection for which it could not allocate: the server
  // may well live, and the game is told what happened. The connection is no
  // more use for all that, and the game closes as for a loss.
  if (display && xcb_connection_has_error(XGetXCBConnection(display)) == XCB_CONN_CLOSED_MEM_INSUFFICIENT)
    detail::noteDisplayLoss(detail::DisplayLoss::Connection,
                            "The connection to the X display was closed for want of memory.",
                            "The connection to the X display was closed for want of memory: the game closes.");
  else
    detail::noteX11ConnectionLost();
  if (startingUp()) detail::awaitStartUpEnd();
  return 0;
}

// The exit handler of the game's display: instead of exit, Xlib returns to
// its caller, whose request fails, and fails every later one at once. Reading
// is the one thing that still goes wrong: SDL waits for its events on the
// connection's socket, which at its end reads as ready, and then asks Xlib
// for the next event from a queue that stays empty (a crash). The socket is
// swapped for a descriptor that never reads as ready; the waits then just
// time out until the game has closed. Requests made from here on are
// dropped unsent (lost_requests.cpp), and the display's lock that Xlib took
// for its exit is given back.
// Only the display's own socket is swapped: `socket` is its identity (see
// socketTag), noted as the handler was set. Should the number Xlib holds
// have come to name another descriptor meanwhile (a thread's wake, say, whose
// poll would then never hear it), that one is left as it is.
void onXIoErrorExit(Display* display, void* socket) {
  const int fd = ConnectionNumber(display);
  struct stat now{};
  if (fstat(fd, &now) == 0 && S_ISSOCK(now.st_mode) && reinterpret_cast<void*>(now.st_ino) == socket) {
    const int quiet = eventfd(0, EFD_CLOEXEC);
    if (quiet >= 0) {
      // Close-on-exec as the socket was: a command the game starts gets neither.
      dup3(quiet, fd, O_CLOEXEC);
      close(quiet);
    }
  }
  detail::settleLostX11Display(display);
}

// The identity of the socket of `display`, for its exit handler: its inode,
// which no other live socket shares. Null when it is none.
void* socketTag(Display* display) {
  struct stat socket{};
  if (fstat(ConnectionNumber(display), &socket) != 0 || !S_ISSOCK(socket.st_mode)) return nullptr;
  return reinterpret_cast<void*>(socket.st_ino);
}

}  // namespace

namespace detail {

void noteX11ConnectionLost() {
  noteDisplayLoss(DisplayLoss::Connection, "The connection to the X display was lost.",
                  "The connection to the X display was lost: the game closes.");
}

void noteX11WindowGone(unsigned long xWindow) {
  g_lostWindow.store(xWindow);
  noteDisplayLoss(DisplayLoss::Window, "The game window was destroyed by another program.",
                  "The game window was destroyed by another program: the game closes.");
}

void installX11Handlers() {
  g_gamePid.store(getpid());
  XSetErrorHandler(onXError);
  XSetIOErrorHandler(onXIoError);
}

void takeX11Errors(SDL_Window* window) {
  if (!window) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return;
  // Set again for each window: SDL's video puts its own error handler in
  // front as it starts, and Xlib's default back when it ends.
  installX11Handlers();
  XSetIOErrorExitHandler(info.info.x11.display, onXIoErrorExit, socketTag(info.info.x11.display));
}

}  // namespace detail
}  // namespace host::ui

// Every display's resource text is bounded as it opens (resources.h).
// SDL keeps a second connection to the X server for itself (it wakes its own
// event wait through it) and never shows it to us; when it breaks, Xlib's
// default exit handler, called after our I/O error handler, would end the
// process from inside SDL, its threads still running and nothing saved. So
// each connection opened while SDL's video starts gets our exit handler as it
// opens, and is kept for the looks at its server's end (host/ui/display_loss.h).
// While it opens, its thread is known to wait on the X server.
// This definition comes before the library's for every caller in the
// process; the library's own does the work.
extern "C" Display* XOpenDisplay(const char* name) {
  using Open = Display* (*)(const char*);
  static const Open open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "XOpenDisplay"));
  Display* display = nullptr;
  {
    const host::ui::detail::DisplayOpening opening;
    // What the connection meets names a failure (open_reason.h).
    const host::ui::detail::X11OpenWatch watch;
    errno = 0;
    display = open ? open(name) : nullptr;
    const int error = errno;
    char reason[256] = "";
    const int met = display ? 0 : watch.failure(name, error, reason, sizeof reason);
    host::ui::detail::noteX11Open(name, met, reason);
  }
  host::ui::detail::boundX11Resources(display);
  if (!display || !host::ui::detail::sdlConnectionsOpening()) return display;
  XSetIOErrorExitHandler(display, host::ui::onXIoErrorExit, host::ui::socketTag(display));
  host::ui::detail::keepSdlConnection(host::ui::detail::DisplayServer::X11,
                                      fcntl(ConnectionNumber(display), F_DUPFD_CLOEXEC, 0));
  return display;
}

// What a request that waits for the X server's reply hands back when the
// connection breaks while it waits. Xlib's _XReply then calls the I/O error
// handler, and, since ours returns so that the game can close in order,
// returns 0 with the reply's memory never written. Several of Xlib's requests
// read that memory all the same: XGetModifierMapping and XGetFontPath take
// lengths from it and read data that never came (Xlib aborts the process in
// _XRead when the stale words happen to agree); XQueryKeymap, XGetInputFocus,
// XQueryExtension, XGetKeyboardControl, XGetPointerControl and
// XGetScreenSaver hand its words back as the server's answer. So once the
// connection is broken, a reply that never came reads as zeros: no lengths,
// no keys, no window, no extension. An error the server sent keeps its copy
// in the reply, as Xlib's callers expect.
// This definition comes before the library's for every caller in the process
// (Xlib's own requests call it through the dynamic linker too); the library's
// own does the work. It calls into failed_queries.cpp, and so every program
// that carries it carries that file's answers too: a stand-in in a file that
// nothing calls is left out of a program linked with a shared libX11 earlier
// on its link line.
extern "C" Status _XReply(Display* display, xReply* reply, int extra, Bool discard) {
  using Reply = Status (*)(Display*, xReply*, int, Bool);
  static const Reply next = reinterpret_cast<Reply>(dlsym(RTLD_NEXT, "_XReply"));
  const Status got = next ? next(display, reply, extra, discard) : 0;
  if (!got && reply && (!next || host::ui::detail::x11ConnectionBroken(display)))
    std::memset(reply, 0, sizeof(xReply) + 4 * static_cast<std::size_t>(extra > 0 ? extra : 0));
  return got;
}

// SDL reads the modifier map it asks for without a check, as it brings the
// keyboard's state up to date for a focus or keyboard event. Over a broken
// connection Xlib's map is an empty one (no key for any modifier), made of the
// zeroed reply; where even that could not be allocated, an empty one of our
// own stands in for the null that SDL would read.
extern "C" XModifierKeymap* XGetModifierMapping(Display* display) {
  using Get = XModifierKeymap* (*)(Display*);
  static const Get get = reinterpret_cast<Get>(dlsym(RTLD_NEXT, "XGetModifierMapping"));
  XModifierKeymap* map = get ? get(display) : nullptr;
  return map ? map : XNewModifiermap(0);
}
