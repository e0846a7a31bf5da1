// A flood may drop the server's own events (past the last bound on Xlib's
// queue, all but the window's mapping): a key let go, the focus given back,
// the window's new size, an exposure, the manager's state. Each drop is counted
// (event_floods.cpp); once SDL's pump has taken the queue to its end, the
// events already read have all been handled, and the state is read again
// from the server and handed to SDL as the events that tell it. Whatever the
// server sends after the reading comes after those events, so SDL ends with
// the server's state as long as nothing more is dropped, and a later drop
// brings a later reading.
// The host's headers come first: Xlib's macros (None, Bool, Status) would
// otherwise reach them.
#include "host/ui/x11/server_state.h"

#include "host/ui/display_loss.h"
#include "host/ui/x11/failed_queries.h"
#include "host/ui/x11/pointer_focus.h"
#include "host/ui/x11/watched_window.h"

#include <X11/Xlib.h>

#include <cstdint>

namespace host::ui::detail {
namespace {

struct Reading {
  Display* display = nullptr;
  std::uint64_t watch = 0;      // the watch of the window it is of
  std::uint64_t dropsRead = 0;  // the drops the last reading followed
  XEvent events[5];
  int count = 0;
  int taken = 0;
};
Reading g_reading;  // main thread

XEvent madeFor(Display* display, int type) {
  XEvent event{};
  event.xany.type = type;
  event.xany.serial = LastKnownRequestProcessed(display);
  event.xany.send_event = False;
  event.xany.display = display;
  return event;
}

void add(const XEvent& event) {
  if (g_reading.count < static_cast<int>(sizeof g_reading.events / sizeof g_reading.events[0]))
    g_reading.events[g_reading.count++] = event;
}

}  // namespace

bool readX11StateAfterDrops(Display* display, XEvent* event) {
  X11WatchedWindow watched;
  if (!watchedX11Window(display, &watched)) return false;
  const std::uint64_t drops = x11EventsDropped();
  // A window newly watched has had no reading: its drops count from none.
  if (drops == (g_reading.watch == watched.watch ? g_reading.dropsRead : 0)) return false;
  g_reading = Reading{display, watched.watch, drops};
  if (displayConnectionLost() || x11ConnectionBroken(display)) return false;

  // The window's place and size; SDL takes the place as relative to the
  // parent, as in the server's own event.
  ::Window root = None;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (XGetGeometry(display, watched.window, &root, &x, &y, &width, &height, &border, &depth)) {
    noteX11ServerSize(width, height);
    XEvent configure = madeFor(display, ConfigureNotify);
    configure.xconfigure.event = configure.xconfigure.window = watched.window;
    configure.xconfigure.x = x;
    configure.xconfigure.y = y;
    configure.xconfigure.width = static_cast<int>(width);
    configure.xconfigure.height = static_cast<int>(height);
    configure.xconfigure.border_width = static_cast<int>(border);
    add(configure);
    // The window's picture, which a dropped exposure asked to show again.
    XEvent expose = madeFor(display, Expose);
    expose.xexpose.window = watched.window;
    expose.xexpose.width = static_cast<int>(width);
    expose.xexpose.height = static_cast<int>(height);
    add(expose);
  }
  // The manager's state: SDL reads it, and the window's mapping with it.
  XEvent state = madeFor(display, PropertyNotify);
  state.xproperty.window = watched.window;
  state.xproperty.atom = watched.managerState;
  state.xproperty.time = CurrentTime;
  state.xproperty.state = PropertyNewValue;
  add(state);
  // The keyboard's mapping: SDL reads it again.
  int firstKey = 0, lastKey = 0;
  XDisplayKeycodes(display, &firstKey, &lastKey);
  XEvent mapping = madeFor(display, MappingNotify);
  mapping.xmapping.request = MappingKeyboard;
  mapping.xmapping.first_keycode = firstKey;
  mapping.xmapping.count = lastKey - firstKey + 1;
  add(mapping);
  // The focus, last: as SDL takes it, it reads which keys are held (and lets
  // go of those the server says are up); as it loses it, it lets go of all.
  // The window has it where the server gives it the keys, also by a focus
  // that follows the pointer (pointer_focus.h).
  XEvent focus = madeFor(display, readX11Focus(display, watched.window) ? FocusIn : FocusOut);
  focus.xfocus.window = watched.window;
  focus.xfocus.mode = NotifyNormal;
  focus.xfocus.detail = NotifyNonlinear;
  add(focus);
  return takeX11StateRead(display, event);
}

bool takeX11StateRead(Display* display, XEvent* event) {
  if (!display || g_reading.display != display || g_reading.taken >= g_reading.count) return false;
  X11WatchedWindow watched;
  if (!watchedX11Window(display, &watched) || watched.watch != g_reading.watch) return false;
  *event = g_reading.events[g_reading.taken++];
  return true;
}

}  // namespace host::ui::detail
