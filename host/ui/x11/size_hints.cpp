// The outputs' bound given to the X window manager as the window's maximum
// size (WM_NORMAL_HINTS' PMaxSize), which managers that honour the hints
// apply as they size the window. SDL writes the hints itself as it sizes the
// window (a window that is not resizable gets its own size as minimum and
// maximum) and lifts minimum and maximum for full screen, so they are read
// back and only the maximum is changed, where there is none or it is past the
// bound; a maximum that is the one written here last is the host's own, and
// follows the bound as it changes.
//
// Not every manager applies the hints to every way it sizes a window: sway's
// Xwayland applies them to a resize by the pointer, not to its `resize set`
// command, which made the game's window 8192 x 8192 and more under them. A
// manager does weigh a client's own request of its size: sway grants a
// floating window's and centres it. So where the window, managed, stands
// larger than the bound all the same, it asks for a size within it, once for
// each size it is given. Without a window manager another client's size is
// the window's (the server applies it at once), and so would the game's ask
// be: the game then draws into the part the screens show instead
// (host/gpu/gl/window_present.cpp).
// The host's headers come first: Xlib's macros (None, Bool, Status) would
// otherwise reach them.
#include "host/ui/x11/size_hints.h"

#include "host/ui/display_loss.h"
#include "host/ui/x11/window.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace host::ui::detail {
namespace {

// What the last call saw, so that a present with nothing new reads nothing.
struct Seen {
  SDL_Window* window = nullptr;
  int boundWidth = 0, boundHeight = 0;
  int width = 0, height = 0;
  bool fullScreen = false;
  bool operator==(const Seen& o) const {
    return window == o.window && boundWidth == o.boundWidth && boundHeight == o.boundHeight && width == o.width &&
           height == o.height && fullScreen == o.fullScreen;
  }
};
Seen g_seen;

// A size in the hints; 0 x 0 where they give none.
struct HintSize {
  int width = 0, height = 0;
  bool given() const { return width > 0 && height > 0; }
  bool operator==(const HintSize& o) const { return width == o.width && height == o.height; }
};

HintSize maximumOf(const XSizeHints& h) {
  return (h.flags & PMaxSize) ? HintSize{h.max_width, h.max_height} : HintSize{};
}
HintSize minimumOf(const XSizeHints& h) {
  return (h.flags & PMinSize) ? HintSize{h.min_width, h.min_height} : HintSize{};
}

// The maximum and minimum written last, and the ones the hints gave before
// (SDL's own), which still hold while the hints keep the written ones: a
// fixed-size window's maximum and minimum lowered for a smaller screen are
// its own size again once the screen is larger.
struct Written {
  SDL_Window* window = nullptr;
  HintSize maximum, minimum;
  HintSize givenMaximum, givenMinimum;
};
Written g_written;

void giveMaximum(SDL_Window* window, Display* display, ::Window xwindow, const DrawBound& bound) {
  XSizeHints* const hints = XAllocSizeHints();
  if (!hints) return;
  long supplied = 0;
  if (!XGetWMNormalHints(display, xwindow, hints, &supplied)) hints->flags = 0;
  const bool ours = g_written.window == window && g_written.maximum.given() &&
                    maximumOf(*hints) == g_written.maximum && minimumOf(*hints) == g_written.minimum;
  HintSize givenMaximum = g_written.givenMaximum, givenMinimum = g_written.givenMinimum;
  if (!ours) {
    givenMaximum = maximumOf(*hints);
    givenMinimum = minimumOf(*hints);
  }
  HintSize maximum{bound.width, bound.height};
  if (givenMaximum.given())
    maximum = {std::min(givenMaximum.width, bound.width), std::min(givenMaximum.height, bound.height)};
  // A minimum past the maximum would contradict it.
  HintSize minimum = givenMinimum;
  if (givenMinimum.given())
    minimum = {std::min(givenMinimum.width, maximum.width), std::min(givenMinimum.height, maximum.height)};
  if (!(maximumOf(*hints) == maximum) || !(minimumOf(*hints) == minimum)) {
    hints->flags |= PMaxSize;
    hints->max_width = maximum.width;
    hints->max_height = maximum.height;
    if (minimum.given()) {
      hints->flags |= PMinSize;
      hints->min_width = minimum.width;
      hints->min_height = minimum.height;
    }
    XSetWMNormalHints(display, xwindow, hints);
    g_written = {window, maximum, minimum, givenMaximum, givenMinimum};
  }
  XFree(hints);
}

// Whether a window manager redirects the top-level windows' configuration.
bool managed(Display* display) {
  XWindowAttributes root;
  return XGetWindowAttributes(display, DefaultRootWindow(display), &root) &&
         (root.all_event_masks & SubstructureRedirectMask) != 0;
}

}  // namespace

void keepX11WindowWithin(SDL_Window* window, const DrawBound& bound) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!bound.known() || displayLost() || !x11Of(window, &display, &xwindow)) return;
  Seen now{window, bound.width, bound.height, 0, 0, (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0};
  SDL_GetWindowSize(window, &now.width, &now.height);
  if (now == g_seen) return;
  g_seen = now;
  if (g_written.window != window) g_written = {};
  giveMaximum(window, display, xwindow, bound);
  if ((now.width > bound.width || now.height > bound.height) && managed(display))
    XResizeWindow(display, xwindow, static_cast<unsigned>(std::min(now.width, bound.width)),
                  static_cast<unsigned>(std::min(now.height, bound.height)));
  XFlush(display);
}

}  // namespace host::ui::detail
