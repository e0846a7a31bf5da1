// Any client may send any event to any window, in the form of any extension's
// events too, and Xlib takes a sent event as it takes the server's own (only
// its send_event flag tells them apart). A RandR event sent by another client
// to the game window, or to the root for those that select the root's
// property changes (SDL does), reaches SDL's handling of a screen's change:
// an output's disconnection forged so removes SDL's only display, and the
// next hiding or destruction of the window then reads through a display
// pointer SDL finds null (a crash at the window manager's close). Xlib turns
// each event off the wire with the converter its extension set; the RandR
// ones are wrapped here to drop what a client sent (a converter's False drops
// the event from the queue), before the program sees it.
// The host's headers come first: Xlib's macros (None, Bool, Status) would
// otherwise reach them.
#include "host/ui/x11/sent_events.h"

#include "host/ui/display_loss.h"
#include "host/ui/x11/window.h"

#include <X11/Xlib.h>
#include <X11/Xlibint.h>

namespace host::ui::detail {
namespace {

using Converter = Bool (*)(Display*, XEvent*, xEvent*);

// RandR's two events (a screen's change, an output's or a crtc's change) as
// the extension converts them, for the one display they were wrapped on.
constexpr int kRandrEvents = 2;
Display* g_wrapped = nullptr;
Converter g_randr[kRandrEvents] = {};

// The top bit of an event's type on the wire marks one that a client sent.
constexpr unsigned char kSentBit = 0x80;

template <int kIndex>
Bool fromTheServerOnly(Display* display, XEvent* event, xEvent* wire) {
  if ((wire->u.u.type & kSentBit) || !g_randr[kIndex]) return False;
  return g_randr[kIndex](display, event, wire);
}

constexpr Converter kWrappers[kRandrEvents] = {fromTheServerOnly<0>, fromTheServerOnly<1>};

}  // namespace

void refuseSentScreenEvents(SDL_Window* window) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (displayLost() || !x11Of(window, &display, &xwindow) || display == g_wrapped) return;
  int opcode = 0, firstEvent = 0, firstError = 0;
  if (!XQueryExtension(display, "RANDR", &opcode, &firstEvent, &firstError)) return;
  // Events are converted on the thread that reads the connection, the main
  // one, which is here: no event meets a wrapper before its converter is kept.
  for (int i = 0; i < kRandrEvents; ++i) g_randr[i] = XESetWireToEvent(display, firstEvent + i, kWrappers[i]);
  g_wrapped = display;
}

}  // namespace host::ui::detail
