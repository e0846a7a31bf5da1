// Inside the host layer only: events in an X extension's form taken from the
// X server alone, never from another client that sent them (sent_events.cpp).
#pragma once
#include <SDL.h>

namespace host::ui::detail {

// Checks that the events Xlib reads for the X display of `window` pass the
// filter that drops those another client sent in an extension's form: it
// stands in front of Xlib's queueing for every display of the process, as
// long as the program exports it to the libraries (it is linked -rdynamic).
// Says so on standard error, once, where they do not. Keeps the window
// manager's messages to it past the bound on Xlib's queue (event_floods.h).
// Nothing off X11. Main thread.
void checkSentEventsRefused(SDL_Window* window);

}  // namespace host::ui::detail
