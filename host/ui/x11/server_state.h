// Inside the host layer only: what the game keeps of its X window read again
// from the server after events were dropped in a flood (server_state.cpp).
#pragma once

struct _XDisplay;
union _XEvent;

namespace host::ui::detail {

// Called by SDL's pump when Xlib's queue of `display` has no event left.
// When events of the watched window's display (watched_window.h) were
// dropped since the last reading, reads from the server the window's focus
// and geometry as they stand now, and hands SDL each as the event that tells
// it (the server's own events that the drop may have lost), with an
// exposure of the whole window, a change of the window manager's state and
// one of the keyboard's mapping: the first in `event`, the rest through
// takeX11StateRead. SDL reads the keys held again as it takes the focus, and
// the manager's state, the window's mapping and the keyboard's mapping as it
// takes their change. False when nothing was dropped. Main thread.
bool readX11StateAfterDrops(_XDisplay* display, _XEvent* event);

// The next event of the last reading not yet handed to SDL, if any.
bool takeX11StateRead(_XDisplay* display, _XEvent* event);

}  // namespace host::ui::detail
