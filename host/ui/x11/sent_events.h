// Inside the host layer only: what another client sends the game's X display
// checked before Xlib queues it (sent_events.cpp): events in an X extension's
// form, and events only the server has reason to send (the keys, the
// pointer, the focus, the windows' mapping), are taken from the server alone;
// a size the watched window does not have is never taken from a sent
// ConfigureNotify.
#pragma once
#include <SDL.h>

namespace host::ui::detail {

// Checks that the events Xlib reads for the X display of `window` pass the
// filter in front of Xlib's queueing: it stands in front of it for every
// display of the process, as long as the program exports it to the
// libraries (it is linked -rdynamic). Says so on standard error, once, where
// it does not. Watches the window (watched_window.h): its size, the window
// manager's messages to it past the bound on Xlib's queue (event_floods.h),
// and its state read again after a flood dropped events (server_state.h).
// Nothing off X11. Main thread.
void checkSentEventsRefused(SDL_Window* window);

}  // namespace host::ui::detail
