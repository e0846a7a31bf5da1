// Any client may send any event to any window, with the number of any
// extension's event too (64 to 127), and Xlib takes a sent event as it takes
// the server's own: only the top bit of its type on the wire tells them apart,
// and the server never sets it on its own events. Xlib turns each event off
// the wire with the converter its extension's library set (the RandR, XKB,
// XInput, XFixes, DAMAGE, GLX ones, each set when its library first meets the
// display, and set again at will), and every one of them was written for what
// the server sends: fed random words, XInput's hands back an event that
// XFilterEvent reads through, and RandR's a forged output's disconnection
// that leaves SDL without a display. So an event that a client sent in an
// extension's form never reaches a converter: it is dropped before Xlib
// queues it, whichever extension's number it carries and whenever that
// extension's converter was set. The core events clients do send one another
// (ClientMessage, the selection's, the ones a window manager sends) go on as
// before, and so does everything the server sends. A sent GenericEvent (an
// XInput2 event) is dropped too; the X server refuses to send one at all.
// The host's headers come first: Xlib's macros (None, Bool, Status) would
// otherwise reach them.
#include "host/ui/x11/sent_events.h"

#include "host/ui/x11/event_floods.h"
#include "host/ui/x11/window.h"

#include <X11/Xlibint.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>

namespace {

// The top bit of an event's type on the wire marks one that a client sent;
// the rest is the event's number, a core event's below GenericEvent's.
constexpr unsigned kSentBit = 0x80;

bool sentInExtensionForm(const xEvent* event) {
  const unsigned type = event->u.u.type;
  return (type & kSentBit) && (type & ~kSentBit) >= GenericEvent;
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
  if (sentInExtensionForm(event) || !enqueue || host::ui::detail::droppedInX11Flood(display, event)) return;
  enqueue(display, event);
}

namespace host::ui::detail {

void checkSentEventsRefused(SDL_Window* window) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!x11Of(window, &display, &xwindow)) return;
  // The window manager's close outlasts a flood of other clients' events.
  keepX11WindowManagerMessages(display);
  static std::atomic<bool> said{false};
  if (dlsym(RTLD_DEFAULT, "_XEnq") != reinterpret_cast<void*>(&_XEnq) && !said.exchange(true))
    std::fprintf(stderr, "X11: events other clients send in an extension's form reach the game unchecked\n");
}

}  // namespace host::ui::detail
