// Inside the host layer only: the bounds on X events that keep a client which
// floods the game with them from stopping its frames or filling its memory
// (event_floods.cpp).
#pragma once

struct _XDisplay;
struct _xEvent;

namespace host::ui::detail {

// Events Xlib may keep queued before it drops those the game can do without,
// and before it drops all but the window's own mapping.
constexpr int kX11QueueSoftBound = 4096;
constexpr int kX11QueueHardBound = 16384;
// Events SDL's pump takes in one go before it is told none is waiting.
constexpr int kX11PollRun = 512;
// Events read off a connection in one go before only those already read are
// taken.
constexpr int kXcbReadRun = 4096;

// True when `event`, off the connection of `display`, is to be dropped rather
// than queued: Xlib's queue is past a bound and the event is one the game can
// lose (the window manager's messages to the watched window, watched_window.h,
// are kept past the first). Says so on standard error, once. Called with the
// display's lock held.
bool droppedInX11Flood(_XDisplay* display, const _xEvent* event);

}  // namespace host::ui::detail
