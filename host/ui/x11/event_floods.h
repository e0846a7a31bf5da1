// Inside the host layer only: the bounds on X events that keep a client which
// floods the game with them from stopping its frames or filling its memory,
// and what outlasts them: the window manager's close, its latest ping and its
// latest offer of the focus; and the bound on what the close's end reads of a
// flood before it lets the display go (event_floods.cpp).
#pragma once

struct _XDisplay;
struct _xEvent;
union _XEvent;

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
// Bytes the game reads off its display's connection, in all, while it waits
// for the server's replies once a close is under way, before it lets the
// connection go rather than read on (event_floods.cpp).
constexpr long kX11CloseReadBound = 1L << 20;

// True when `event`, off the connection of `display`, is not to be queued:
// Xlib's queue is past a bound and the event is one the game can lose, or it
// is the window manager's close, ping or offer of the focus to the watched
// window (watched_window.h), which is held apart instead, one close and the
// latest ping and offer, for SDL's pump to take first. A drop on the watched window's display
// is counted (watched_window.h): what the game keeps is read again from the
// server after it (server_state.h). Says so on standard error, once. Called
// with the display's lock held.
bool droppedInX11Flood(_XDisplay* display, const _xEvent* event);

// Takes the window manager's message held past the bound for `display`, if
// there is one (its ping first, then its offer of the focus). Main thread.
bool takeHeldX11Message(_XDisplay* display, _XEvent* event);

}  // namespace host::ui::detail
