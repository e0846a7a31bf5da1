// The X server gives the keys to the game's window in two ways: the focus is
// on it (or inside it), or the focus is PointerRoot (or on one of its
// ancestors) and the pointer is inside it. SDL's X11 driver hears of the
// first only: it skips FocusIn and FocusOut events of detail NotifyPointer,
// and the server sends no focus event at all as the pointer crosses into or
// out of the window while the focus follows it. Without a window manager
// (PointerRoot is the server's default), or under one that focuses no new
// window, the game then got the keys and counted itself unfocused.
//
// So what the server tells is kept here, from its own events only (a sent
// focus or crossing event never reaches Xlib, sent_events.cpp):
// - the focus on the window: FocusIn and FocusOut of the other details;
// - the focus following the pointer: FocusIn and FocusOut of detail
//   NotifyPointer, and the focus flag of each crossing (set where the focus
//   is PointerRoot, the window, or an ancestor of it);
// - the pointer inside the window: its crossings.
// Where the window gains or loses the keys by the pointer, SDL is handed a
// focus event of detail NotifyNonlinear, which it takes. A flood may drop
// crossings: the read-back after it (server_state.cpp) reads the same from
// the server.
//
// Another client's pointer grab (a menu's, a drag's) takes the pointer's
// crossings for itself until its end, but not the keys: while the focus
// follows the pointer, they go to the window the pointer is in. The grab's
// start crosses from where the pointer is to the grab's window (mode
// NotifyGrab), and its end back to where the pointer is then (mode
// NotifyUngrab): an Ungrab crossing tells where the pointer is, as a normal
// one does. A grab's end where the window is on neither side tells it
// nothing, though: the pointer that left during the grab is not seen to
// have gone. So after a Grab crossing of the window the pointer is read
// back from the server (at most every kGrabLookMs, as SDL's pump finds
// Xlib's queue empty) until a normal or Ungrab crossing of the window comes;
// or, where the grab's window is elsewhere, until the pointer is read
// outside, as its coming back ends the grab with an Ungrab crossing into the
// window.
// The host's headers come first: Xlib's macros (None, Bool, Status) would
// otherwise reach them.
#include "host/ui/x11/pointer_focus.h"

#include "host/ui/display_loss.h"
#include "host/ui/x11/failed_queries.h"
#include "host/ui/x11/tree_walk.h"
#include "host/ui/x11/watched_window.h"
#include "host/ui/x11/window.h"

#include <X11/Xlibint.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace host::ui::detail {
namespace {

constexpr unsigned kOnWindow = 1;        // the focus is on the window or inside it
constexpr unsigned kFollowsPointer = 2;  // the focus is PointerRoot or on an ancestor
constexpr unsigned kPointerInside = 4;   // the pointer is in the window or inside it
// A grab hides the pointer's crossings: its window is elsewhere (the pointer
// left the window for it), or it is the window or inside it.
constexpr unsigned kGrabElsewhere = 8;
constexpr unsigned kGrabHere = 16;
constexpr unsigned kGrabs = kGrabElsewhere | kGrabHere;
// How often a grab's hidden pointer is read back.
constexpr std::int64_t kGrabLookMs = 100;
// Written with the display's lock held or by the main thread's read-back,
// which runs where SDL pumps the display.
std::atomic<unsigned> g_state{0};
// The time of the window manager's latest offer of the focus.
std::atomic<unsigned long> g_offerTime{CurrentTime};
// When a grab's hidden pointer may be read back next (steady clock, ms);
// main thread.
std::int64_t g_nextGrabLook = 0;

bool hasKeys(unsigned state) {
  return (state & kOnWindow) || ((state & kFollowsPointer) && (state & kPointerInside));
}

void makeFocusEvent(_xEvent* made, int type, const _xEvent& after, ::Window window) {
  *made = _xEvent{};
  made->u.u.type = static_cast<BYTE>(type);
  made->u.u.detail = NotifyNonlinear;
  made->u.u.sequenceNumber = after.u.u.sequenceNumber;
  made->u.focus.window = static_cast<CARD32>(window);
  made->u.focus.mode = NotifyNormal;
}

// The deepest window under the pointer is `window` or inside it (walked down
// from the root, as far as the tree walks go).
bool pointerInside(Display* display, ::Window window) {
  ::Window root = None, child = None;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned mask = 0;
  if (!XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask)) return false;
  ::Window at = root;
  for (int depth = 0; depth < kX11TreeDepth; ++depth) {
    if (at == window) return true;
    child = None;
    if (!XQueryPointer(display, at, &root, &child, &rootX, &rootY, &x, &y, &mask) || child == None) return false;
    at = child;
  }
  return at == window;
}

}  // namespace

bool x11FocusFromEvent(Display* display, xEvent* event, xEvent* added) {
  X11WatchedWindow watched;
  if (!watchedX11Window(display, &watched)) return false;
  const unsigned type = event->u.u.type & 0x7F;
  const unsigned detail = event->u.u.detail;
  const unsigned before = g_state.load();
  unsigned state = before;
  if (type == FocusIn || type == FocusOut) {
    // A grab's focus events say nothing of where the focus is.
    if (event->u.focus.window != watched.window || event->u.focus.mode == NotifyGrab ||
        event->u.focus.mode == NotifyUngrab)
      return false;
    if (detail == NotifyPointer) {
      state = type == FocusIn ? (state | kFollowsPointer | kPointerInside) : (state & ~kFollowsPointer);
      if (hasKeys(state) != hasKeys(before)) event->u.u.detail = NotifyNonlinear;  // SDL takes that one
    } else if (detail == NotifyInferior) {
      state |= kOnWindow;  // the focus moved between the window and a window inside it
    } else if (detail != NotifyPointerRoot && detail != NotifyDetailNone) {
      // The focus came to the window, or went elsewhere: not following the
      // pointer any more (where it now does, a NotifyPointer FocusIn follows).
      state = (type == FocusIn ? (state | kOnWindow) : (state & ~kOnWindow)) & ~kFollowsPointer;
    }
    g_state.store(state);
    return false;
  }
  if (type != EnterNotify && type != LeaveNotify) return false;
  if (event->u.enterLeave.event != watched.window) return false;
  if (event->u.enterLeave.mode == NotifyGrab) {
    // The pointer has not moved: the keys stay where they are, and the
    // pointer is read back until the window is crossed again.
    const bool elsewhere = type == LeaveNotify && detail != NotifyInferior;
    g_state.store(state | (elsewhere ? kGrabElsewhere : kGrabHere));
    return false;
  }
  // A normal crossing, or a grab's end (NotifyUngrab): the pointer is where
  // it says.
  state &= ~kGrabs;
  if (type == EnterNotify) state |= kPointerInside;
  if (type == LeaveNotify && detail != NotifyInferior) state &= ~kPointerInside;
  // The crossing's focus flag: the focus is PointerRoot, on the window, or
  // on an ancestor of it. The first and the last follow the pointer.
  const bool focusFlag = (event->u.enterLeave.flags & ELFlagFocus) != 0;
  if (focusFlag && !(state & kOnWindow)) state |= kFollowsPointer;
  if (!focusFlag) state &= ~kFollowsPointer;
  g_state.store(state);
  if (hasKeys(state) == hasKeys(before)) return false;
  makeFocusEvent(added, hasKeys(state) ? FocusIn : FocusOut, *event, watched.window);
  return true;
}

bool readX11Focus(Display* display, unsigned long window) {
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  unsigned state = 0;
  if (focus == window) {
    state = kOnWindow;
  } else if (focus == PointerRoot) {
    state = kFollowsPointer;
  } else if (focus != None) {
    // Inside the window (a window of ours deeper inside another client's
    // than the walk's bound is not), or an ancestor of it.
    const auto inside = [window](const X11TreeStep& step) { return step.parent == window; };
    const auto below = [focus](const X11TreeStep& step) { return step.parent == focus; };
    if (x11WalkUp(display, focus, inside) == X11WalkEnd::Stopped)
      state = kOnWindow;
    else if (x11WalkUp(display, window, below) == X11WalkEnd::Stopped)
      state = kFollowsPointer;
  }
  if ((state & kFollowsPointer) && pointerInside(display, window)) state |= kPointerInside;
  // A grab hides the pointer only while the focus follows it; one whose
  // window is elsewhere, only until the pointer is out (its end then
  // crosses into the window as the pointer comes back). What the crossings
  // said meanwhile stands.
  unsigned grabs = g_state.load() & kGrabs;
  if (!(state & kFollowsPointer)) grabs = 0;
  if (!(state & kPointerInside)) grabs &= ~kGrabElsewhere;
  g_state.store(state | grabs);
  return hasKeys(state);
}

bool readX11FocusDuringGrab(Display* display, XEvent* event) {
  const unsigned before = g_state.load();
  X11WatchedWindow watched;
  if (!(before & kGrabs) || !watchedX11Window(display, &watched)) return false;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
  if (now < g_nextGrabLook) return false;
  g_nextGrabLook = now + kGrabLookMs;
  if (displayConnectionLost() || x11ConnectionBroken(display)) return false;
  const bool keys = readX11Focus(display, watched.window);
  if (keys == hasKeys(before)) return false;
  *event = XEvent{};
  event->xfocus.type = keys ? FocusIn : FocusOut;
  event->xfocus.serial = LastKnownRequestProcessed(display);
  event->xfocus.send_event = False;
  event->xfocus.display = display;
  event->xfocus.window = watched.window;
  event->xfocus.mode = NotifyNormal;
  event->xfocus.detail = NotifyNonlinear;
  return true;
}

void forgetX11Focus() {
  g_state.store(0);
  g_nextGrabLook = 0;
  g_offerTime.store(CurrentTime);
}

void noteX11FocusOffer(Display* display, const xEvent* event) {
  X11WatchedWindow watched;
  if ((event->u.u.type & 0x7F) != ClientMessage || event->u.u.detail != 32 ||
      !watchedX11Window(display, &watched) || event->u.clientMessage.window != watched.window ||
      event->u.clientMessage.u.l.type != watched.protocols ||
      static_cast<CARD32>(event->u.clientMessage.u.l.longs0) != watched.takeFocus)
    return;
  g_offerTime.store(static_cast<CARD32>(event->u.clientMessage.u.l.longs1));
}

void takeX11FocusOffer(SDL_Window* window) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!x11Of(window, &display, &xwindow)) return;
  XSetInputFocus(display, xwindow, RevertToParent, g_offerTime.load());
  XFlush(display);
}

}  // namespace host::ui::detail
