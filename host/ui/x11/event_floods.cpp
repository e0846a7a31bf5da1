// Any client may send the game's window events as fast as the server takes
// them, move its window or the pointer over it, press keys through XTEST, or
// change the root's properties, and each of those is an event to the game.
// SDL's pump took events for as long as more kept coming, so a few such
// clients held the game in its pump and it drew no frame; and every event
// Xlib read while the game waited for a reply stayed queued, hundreds of
// megabytes of them. Two bounds keep the game drawing and its memory flat:
// - SDL's pump is told that nothing waits once it has taken a run of events
//   in one go, so it returns, and the message loop, which hands out a pump's
//   messages before it pumps again, lets a frame come between;
// - past a length of Xlib's queue, events the game can do without (those
//   other clients send, moves of the pointer, exposures, property changes,
//   extensions' notices) are dropped as they are read, and past a second
//   length all but its window's mapping, for which SDL waits. A desktop's
//   events never queue up so far: the game takes them every frame.
// A drop may lose what the game keeps (a key let go, the focus back, a size),
// so each drop is counted, and once the queue has been taken to its end the
// game reads that state again from the server (server_state.cpp). The window
// manager's close, its ping and its offer of the focus (WM_TAKE_FOCUS) are
// never dropped: past the first bound one close and the latest ping and
// offer are held apart and handed to SDL's pump first.
// Any other WM_PROTOCOLS message then is not the manager's (one that names a
// protocol nobody knows is anyone's to send without end), and is dropped.
// The host's headers come first: Xlib's macros (None, Bool, Status) would
// otherwise reach them.
#include "host/ui/x11/event_floods.h"

#include "host/next_definition.h"
#include "host/ui/close_request.h"
#include "host/ui/display_loss.h"
#include "host/ui/x11/pointer_focus.h"
#include "host/ui/x11/server_state.h"
#include "host/ui/x11/watched_window.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlibint.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace {

constexpr unsigned kSentBit = 0x80;

// The window manager's messages held past the bound, for the watched window
// they came to; guarded by its display's lock.
struct HeldMessages {
  Display* display = nullptr;
  std::uint64_t watch = 0;
  bool close = false;
  bool ping = false;
  bool takeFocus = false;
  XEvent closeEvent{};
  XEvent pingEvent{};
  XEvent takeFocusEvent{};
};
HeldMessages g_held;

void sayDroppedOnce() {
  static std::atomic<bool> said{false};
  if (!said.exchange(true))
    std::fprintf(stderr, "X11: events came faster than the game takes them; those it can do without are dropped "
                         "while that lasts, and what the game keeps is read again from the server after\n");
}

// Events the server sends on its own that change nothing the game keeps, or
// that it reads again after a drop: the pointer's moves and crossings,
// exposures (every frame draws the whole window), property and selection
// notices, and every extension's events.
bool loseable(unsigned type) {
  switch (type) {
    case MotionNotify:
    case EnterNotify:
    case LeaveNotify:
    case KeymapNotify:
    case Expose:
    case GraphicsExpose:
    case NoExpose:
    case VisibilityNotify:
    case CreateNotify:
    case GravityNotify:
    case CirculateNotify:
    case PropertyNotify:
    case SelectionClear:
    case SelectionRequest:
    case SelectionNotify:
    case ColormapNotify:
    case GenericEvent:
      return true;
    default:
      return type >= LASTEvent;
  }
}

// Holds the window manager's close (the first), or its ping or offer of the
// focus (the latest of each) to the watched window instead of queueing it;
// true when `event` was one. Any other sent event is the caller's to drop.
bool heldAsTheManagers(Display* display, const xEvent* event) {
  host::ui::detail::X11WatchedWindow watched;
  if ((event->u.u.type & ~kSentBit) != ClientMessage || event->u.u.detail != 32 ||
      !host::ui::detail::watchedX11Window(display, &watched) || event->u.clientMessage.window != watched.window ||
      event->u.clientMessage.u.l.type != watched.protocols)
    return false;
  const Atom protocol = static_cast<CARD32>(event->u.clientMessage.u.l.longs0);
  bool* held = nullptr;
  XEvent* heldEvent = nullptr;
  if (protocol == watched.deleteWindow) {
    held = &g_held.close;
    heldEvent = &g_held.closeEvent;
  } else if (protocol == watched.ping) {
    held = &g_held.ping;
    heldEvent = &g_held.pingEvent;
  } else if (protocol == watched.takeFocus) {
    held = &g_held.takeFocus;
    heldEvent = &g_held.takeFocusEvent;
  } else {
    return false;
  }
  if (g_held.display != display || g_held.watch != watched.watch) g_held = HeldMessages{display, watched.watch};
  if (held == &g_held.close && g_held.close) return true;  // one is enough
  XEvent converted{};
  xEvent wire = *event;
  if (!display->event_vec[ClientMessage](display, &converted, &wire)) return false;
  *heldEvent = converted;
  *held = true;
  return true;
}

}  // namespace

namespace host::ui::detail {

bool droppedInX11Flood(Display* display, const xEvent* event) {
  if (display->qlen < kX11QueueSoftBound) return false;
  const unsigned type = event->u.u.type;
  const bool sent = (type & kSentBit) != 0;
  if (sent && heldAsTheManagers(display, event)) return true;
  if (display->qlen >= kX11QueueHardBound) {
    if (!sent && (type == MapNotify || type == UnmapNotify)) return false;
  } else if (!sent && !loseable(type)) {
    return false;
  }
  X11WatchedWindow watched;
  if (watchedX11Window(display, &watched)) noteX11EventDropped();
  sayDroppedOnce();
  return true;
}

bool takeHeldX11Message(Display* display, XEvent* event) {
  X11WatchedWindow watched;
  if (!watchedX11Window(display, &watched)) return false;
  bool took = false;
  LockDisplay(display);
  const bool ours = g_held.display == display && g_held.watch == watched.watch;
  if (ours && g_held.ping) {
    *event = g_held.pingEvent;
    g_held.ping = false;
    took = true;
  } else if (ours && g_held.takeFocus) {
    *event = g_held.takeFocusEvent;
    g_held.takeFocus = false;
    took = true;
  } else if (ours && g_held.close) {
    *event = g_held.closeEvent;
    g_held.close = false;
    took = true;
  }
  UnlockDisplay(display);
  return took;
}

}  // namespace host::ui::detail

// SDL's pump asks Xlib for any event, one at a time, for as long as one is
// queued or more can be read, passing no argument to its predicate; the
// calls that look for one event in particular pass one. Such a call answers
// that none waits after a run of events taken in one go, once, so the pump
// returns and its events are handed out before the next. It hands out first
// the window manager's messages held past the bound, and once the queue has
// no event left after a drop, the server's state read again
// (server_state.h), or while a grab hides the pointer from the window, its
// focus read again (pointer_focus.h). SDL asks the server twice about each place of its
// window it is told of (a move another client may make without end): only
// the last place queued is handed on, and a run takes one. Runs are counted
// on each thread, as each pumps a display of its own. This definition comes
// before the library's for every caller in the process.
extern "C" Bool XCheckIfEvent(Display* display, XEvent* event, Bool (*predicate)(Display*, XEvent*, XPointer),
                              XPointer argument) {
  using Check = Bool (*)(Display*, XEvent*, Bool (*)(Display*, XEvent*, XPointer), XPointer);
  static const Check check = host::nextDefinition<Check>("XCheckIfEvent");
  thread_local int run = 0;
  thread_local bool placeInRun = false;
  if (!check) return False;
  if (argument) return check(display, event, predicate, argument);
  const auto endRun = [] {
    run = 0;
    placeInRun = false;
    return False;
  };
  if (run >= host::ui::detail::kX11PollRun) return endRun();
  if (host::ui::detail::takeHeldX11Message(display, event) || host::ui::detail::takeX11StateRead(display, event)) {
    ++run;
    return True;
  }
  if (!check(display, event, predicate, argument)) {
    if (!host::ui::detail::readX11StateAfterDrops(display, event) &&
        !host::ui::detail::readX11FocusDuringGrab(display, event))
      return endRun();
    ++run;
    return True;
  }
  if (event->type == ConfigureNotify) {
    if (placeInRun) {
      XPutBackEvent(display, event);
      return endRun();
    }
    placeInRun = true;
    while (XCheckTypedWindowEvent(display, event->xconfigure.window, ConfigureNotify, event)) {
    }
  }
  ++run;
  return True;
}

// Xlib takes events off the connection through libxcb for as long as more
// come: after each reply it waited for (every round trip, the frame's own
// among them) and whenever it looks whether any is queued. Under another
// client's endless stream of events that look never ended, and the frame
// waited in it. After a run of events read in one go, libxcb is asked only
// for those it has already read, so the look ends with them; the rest are
// read at the next. Counted on each thread, as Xlib looks on the thread that
// asks.
extern "C" xcb_generic_event_t* xcb_poll_for_event(xcb_connection_t* connection) {
  using Poll = xcb_generic_event_t* (*)(xcb_connection_t*);
  static const Poll poll = host::nextDefinition<Poll>("xcb_poll_for_event");
  thread_local int run = 0;
  if (!poll) return nullptr;
  xcb_generic_event_t* event =
      run < host::ui::detail::kXcbReadRun ? poll(connection) : xcb_poll_for_queued_event(connection);
  run = event ? run + 1 : 0;
  return event;
}

// Once a close is under way the game's end needs nothing more of its display
// than its window's teardown, and each reply it waits for there comes behind
// all the server queued for it before: under another client's flood, more
// events than the close watch's time lets it read, so the end waited on the
// flood until the watch ended the game. From the close on, the waits for
// replies on the game's display read at most kX11CloseReadBound bytes in all;
// a wait that would read further lets the connection go instead: its socket
// is shut down (the server ends the game's windows with it), and the game
// ends as after a lost connection, nothing more asked of the display and its
// window left as it stands, but with the close's own status and saves
// (host/ui/display_loss.h). A desktop's close reads a few events. Before the
// close, during the start-up, and on every other connection, the library's
// own wait does the work. Each definition comes before the library's for
// every caller in the process (Xlib's and libxcb's own reply functions call
// them through the dynamic linker).
namespace {

// What libxcb reads off its socket at most in one go (its input buffer).
constexpr int kXcbReadChunk = 4096;

// Bytes of the game's display read in waits for replies since the close came
// under way (by the main thread: the one that waits on the game's display).
std::atomic<long> g_readInClose{0};

bool closingOn(xcb_connection_t* connection) {
  if (!host::ui::closeUnderWay()) {
    if (g_readInClose.load(std::memory_order_relaxed) != 0) g_readInClose.store(0, std::memory_order_relaxed);
    return false;
  }
  if (host::ui::startingUp()) return false;
  Display* display = host::ui::detail::watchedX11Display();
  return display && XGetXCBConnection(display) == connection;
}

void letDisplayGo(int socket) {
  host::ui::detail::noteDisplayLetGo();
  static std::atomic<bool> said{false};
  if (!said.exchange(true))
    std::fprintf(stderr, "X11: the close does not read the rest of what another client floods the game with: it "
                         "lets the display go, and the window with it\n");
  shutdown(socket, SHUT_RDWR);
}

// Waits for a reply as the library's `wait` does, `poll` looking for it and
// reading the socket once, within the close's bound: past it, the display is
// let go and the library's wait meets the connection's end.
template <class Poll, class Wait>
void* waitWithinTheClosesBound(xcb_connection_t* connection, const Poll& poll, const Wait& wait) {
  xcb_flush(connection);  // the library's wait writes out the request first
  const int socket = xcb_get_file_descriptor(connection);
  for (;;) {
    int waiting = 0;
    if (ioctl(socket, FIONREAD, &waiting) != 0 || waiting < 0) waiting = 0;
    const long reading = waiting < kXcbReadChunk ? waiting : kXcbReadChunk;
    if (g_readInClose.fetch_add(reading, std::memory_order_relaxed) + reading > host::ui::detail::kX11CloseReadBound) {
      letDisplayGo(socket);
      return wait();
    }
    void* reply = nullptr;
    if (poll(&reply)) return reply;
    if (waiting == 0) {
      pollfd readable{socket, POLLIN, 0};
      ::poll(&readable, 1, -1);  // an interruption only looks again
    }
  }
}

}  // namespace

extern "C" void* xcb_wait_for_reply64(xcb_connection_t* connection, std::uint64_t request,
                                      xcb_generic_error_t** error) {
  using Wait = void* (*)(xcb_connection_t*, std::uint64_t, xcb_generic_error_t**);
  static const Wait wait = host::nextDefinition<Wait>("xcb_wait_for_reply64");
  if (error) *error = nullptr;
  if (!wait) return nullptr;
  if (!closingOn(connection)) return wait(connection, request, error);
  return waitWithinTheClosesBound(
      connection, [&](void** reply) { return xcb_poll_for_reply64(connection, request, reply, error) != 0; },
      [&] { return wait(connection, request, error); });
}

extern "C" void* xcb_wait_for_reply(xcb_connection_t* connection, unsigned request, xcb_generic_error_t** error) {
  using Wait = void* (*)(xcb_connection_t*, unsigned, xcb_generic_error_t**);
  static const Wait wait = host::nextDefinition<Wait>("xcb_wait_for_reply");
  if (error) *error = nullptr;
  if (!wait) return nullptr;
  if (!closingOn(connection)) return wait(connection, request, error);
  return waitWithinTheClosesBound(
      connection, [&](void** reply) { return xcb_poll_for_reply(connection, request, reply, error) != 0; },
      [&] { return wait(connection, request, error); });
}
