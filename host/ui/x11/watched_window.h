// Inside the host layer only: the game's X window as the filters in front of
// Xlib's queue know it (sent_events.cpp, event_floods.cpp, server_state.cpp):
// its display, the atoms of the window manager's messages to it, its size as
// the X server last told it, and the events of its display a flood dropped.
#pragma once
#include <cstdint>

struct _XDisplay;

namespace host::ui::detail {

struct X11WatchedWindow {
  std::uint64_t watch = 0;  // counts the windows watched so far
  _XDisplay* display = nullptr;
  unsigned long window = 0;
  unsigned long protocols = 0;     // WM_PROTOCOLS
  unsigned long deleteWindow = 0;  // WM_DELETE_WINDOW: the manager's close
  unsigned long ping = 0;          // _NET_WM_PING
  unsigned long managerState = 0;  // _NET_WM_STATE
  unsigned long takeFocus = 0;     // WM_TAKE_FOCUS: the manager offers the focus
};

// Watches `window` of `display` from now on (one window at a time; none for
// a null display): asks the server for the atoms and for the window's size.
// Main thread.
void watchX11Window(_XDisplay* display, unsigned long window);

// The window watched on `display`; false for any other display. Any thread.
bool watchedX11Window(const _XDisplay* display, X11WatchedWindow* watched);
// The display of the window watched last; null before any. Any thread.
_XDisplay* watchedX11Display();

// The watched window's size as the server last told it (its own
// ConfigureNotify events, in the order it sent them, or the window's
// geometry read from it); false while none is known. Called with the
// display's lock held, or on the thread that reads the display.
bool x11ServerSize(unsigned* width, unsigned* height);
void noteX11ServerSize(unsigned width, unsigned height);

// A flood dropped an event of the watched window's display (counted from
// the window's watch on). Called with the display's lock held.
void noteX11EventDropped();
std::uint64_t x11EventsDropped();

}  // namespace host::ui::detail
