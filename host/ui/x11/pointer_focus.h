// Inside the host layer only: the watched window's keyboard focus as the X
// server gives it, including the focus that follows the pointer
// (pointer_focus.cpp).
#pragma once
#include <SDL.h>

struct _XDisplay;
struct _xEvent;
union _XEvent;

namespace host::ui::detail {

// Looks at an event the server itself sent (not one another client sent)
// before Xlib queues it, with the display's lock held. Keeps what the server
// told of the watched window's focus and of the pointer in it. Where the
// window now has the keys, or has them no more, by the pointer's crossing
// or a focus that follows the pointer, a focus event SDL takes tells it:
// `event` itself rewritten (a FocusIn or FocusOut of detail NotifyPointer),
// or `*added`, made to be queued right after `event` (a crossing); true then.
bool x11FocusFromEvent(_XDisplay* display, _xEvent* event, _xEvent* added);

// Reads the focus of `window` from the server: true where the server gives
// it the keys (the focus on it or inside it, or the focus PointerRoot or on
// an ancestor with the pointer inside it), and keeps what it read for the
// events that follow. Main thread.
bool readX11Focus(_XDisplay* display, unsigned long window);

// Called by SDL's pump when Xlib's queue of `display` has no event left:
// while another client's grab hides the pointer's crossings from the
// watched window, reads its focus from the server again (readX11Focus, at
// most every so often) and, where the window has gained or lost the keys,
// hands SDL the focus event that tells it in `event`; false when there is
// none to hand. Main thread.
bool readX11FocusDuringGrab(_XDisplay* display, _XEvent* event);

// A new window is watched: nothing is known of its focus.
void forgetX11Focus();

// Notes the time of the window manager's offer of the focus (WM_TAKE_FOCUS)
// to the watched window, if `event` is one, as Xlib reads it (the display's
// lock held).
void noteX11FocusOffer(_XDisplay* display, const _xEvent* event);

// Takes the focus the window manager offered `window` (SDL's window on X11),
// at the offer's time: the server ignores it where the focus has moved since
// (the player chose another window meanwhile). Nothing off X11. Main thread.
void takeX11FocusOffer(SDL_Window* window);

}  // namespace host::ui::detail
