// Any client may send any event to any window, with the number of any
// extension's event too (64 to 127), and Xlib takes a sent event as it takes
// the server's own: only the top bit of its type on the wire tells them apart,
// and the server never sets it on its own events. So every event Xlib reads
// is looked at here, before Xlib converts and queues it:
// - Xlib turns each event off the wire with the converter its extension's
//   library set (the RandR, XKB, XInput, XFixes, DAMAGE, GLX ones, each set
//   when its library first meets the display, and set again at will), and
//   every one of them was written for what the server sends: fed random
//   words, XInput's hands back an event that XFilterEvent reads through, and
//   RandR's a forged output's disconnection that leaves SDL without a
//   display. So an event that a client sent in an extension's form never
//   reaches a converter, whichever extension's number it carries and
//   whenever that extension's converter was set. A sent GenericEvent (an
//   XInput2 event) is dropped too; the X server refuses to send one at all.
// - The keys, the pointer, the focus, and a window's mapping and place in
//   the tree are the server's to tell: SDL took a sent KeyPress for a key
//   held, a sent FocusOut for the focus gone (the game paused), a sent
//   UnmapNotify for the window hidden. Sent ones of those kinds are dropped;
//   no window manager sends them, and the tests drive the game through XTEST.
// - A window manager sends a ConfigureNotify of its own after it moved a
//   window (ICCCM 4.1.5): its place in root coordinates, and the window's
//   size. A sent one's place is kept; its size, when the window does not
//   have it, is replaced by the size the server's own ConfigureNotify events
//   said last, in the order they came, or the window's geometry read from
//   the server.
// - The server's own ConfigureNotify for the root tells the screen's size
//   as RandR changes it (root_size.h).
// - The server's own focus and crossing events tell where the keys go; SDL
//   misses the focus that follows the pointer, which is told to it here
//   (pointer_focus.cpp).
// The core events clients do send one another (ClientMessage, the
// selection's, the ones a window manager sends) go on as before, and so does
// everything the server sends.
// The host's headers come first: Xlib's macros (None, Bool, Status) would
// otherwise reach them.
#include "host/ui/x11/sent_events.h"

#include "host/ui/x11/event_floods.h"
#include "host/ui/x11/pointer_focus.h"
#include "host/ui/x11/root_size.h"
#include "host/ui/x11/watched_window.h"
#include "host/ui/x11/window.h"

#include <X11/Xlibint.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>

namespace {

// The top bit of an event's type on the wire marks one that a client sent;
// the rest is the event's number, a core event's below GenericEvent's.
constexpr unsigned kSentBit = 0x80;

bool sentInExtensionForm(unsigned type) { return (type & kSentBit) && (type & ~kSentBit) >= GenericEvent; }

// Events about the keyboard, the pointer, the focus and the windows' tree
// and mapping that only the server has reason to send.
bool serversAlone(unsigned type) {
  switch (type) {
    case KeyPress:
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case EnterNotify:
    case LeaveNotify:
    case FocusIn:
    case FocusOut:
    case KeymapNotify:
    case VisibilityNotify:
    case CreateNotify:
    case DestroyNotify:
    case UnmapNotify:
    case MapNotify:
    case ReparentNotify:
    case GravityNotify:
    case CirculateNotify:
      return true;
    default:
      return false;
  }
}

// Notes the size the server tells of the watched window, and puts it in
// place of a sent one's size the window does not have.
void keepToTheServersSize(Display* display, xEvent* event) {
  host::ui::detail::X11WatchedWindow watched;
  if ((event->u.u.type & ~kSentBit) != ConfigureNotify || !host::ui::detail::watchedX11Window(display, &watched) ||
      event->u.configureNotify.event != watched.window)
    return;
  auto& told = event->u.configureNotify;
  if ((event->u.u.type & kSentBit) == 0) {
    if (told.window == watched.window) host::ui::detail::noteX11ServerSize(told.width, told.height);
    return;
  }
  unsigned width = 0, height = 0;
  if (!host::ui::detail::x11ServerSize(&width, &height) || (told.width == width && told.height == height)) return;
  told.width = static_cast<CARD16>(width);
  told.height = static_cast<CARD16>(height);
}

using Enqueue = void (*)(Display*, xEvent*);

}  // namespace

// Xlib hands each event it reads off the connection here, its display's lock
// held, on whichever thread reads; the library's own converts and queues it,
// unless the queue is already too long for it (event_floods.cpp).
// This definition comes before the library's for every caller in the process
// (Xlib calls it through the dynamic linker).
extern "C" void _XEnq(Display* display, xEvent* event) {
  static const Enqueue enqueue = reinterpret_cast<Enqueue>(dlsym(RTLD_NEXT, "_XEnq"));
  const unsigned type = event->u.u.type;
  if (sentInExtensionForm(type) || ((type & kSentBit) && serversAlone(type & ~kSentBit)) || !enqueue) return;
  keepToTheServersSize(display, event);
  if (!(type & kSentBit)) host::ui::detail::noteX11RootConfigure(display, event);
  host::ui::detail::noteX11FocusOffer(display, event);
  xEvent focus{};
  const bool focusAdded = !(type & kSentBit) && host::ui::detail::x11FocusFromEvent(display, event, &focus);
  if (!host::ui::detail::droppedInX11Flood(display, event)) enqueue(display, event);
  if (focusAdded && !host::ui::detail::droppedInX11Flood(display, &focus)) enqueue(display, &focus);
}

namespace host::ui::detail {

void checkSentEventsRefused(SDL_Window* window) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!x11Of(window, &display, &xwindow)) return;
  watchX11Window(display, xwindow);
  static std::atomic<bool> said{false};
  if (dlsym(RTLD_DEFAULT, "_XEnq") != reinterpret_cast<void*>(&_XEnq) && !said.exchange(true))
    std::fprintf(stderr, "X11: events other clients send in an extension's form reach the game unchecked\n");
}

}  // namespace host::ui::detail
