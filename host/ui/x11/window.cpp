// The host's headers come first: Xlib's macros (None, Bool, Status) would
// otherwise reach them.
#include "host/ui/x11/window.h"

#include "host/ui/close_request.h"
#include "host/ui/display_loss.h"
#include "host/ui/window_internal.h"
#include "host/ui/x11/tree_walk.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace host::ui::detail {

bool x11Of(SDL_Window* window, Display** display, ::Window* xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  return *display && *xwindow;
}

namespace {

// The window's ancestor that is a child of the root: the frame a window
// manager put around it, or the window itself (also where the root lies
// further up than the walk's bound: no frame is known then). A window the
// server no longer answers for ends the walk where it stands.
::Window topLevel(Display* display, ::Window window) {
  ::Window last = window;
  const auto underRoot = [](const X11TreeStep& step) { return step.parent == step.root; };
  return x11WalkUp(display, window, underRoot, &last) == X11WalkEnd::TooDeep ? window : last;
}

}  // namespace

bool x11ClientPlace(SDL_Window* window, int* x, int* y, bool* framed, int* frameX, int* frameY) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!x11Of(window, &display, &xwindow)) return false;
  XSync(display, False);
  ::Window child = 0;
  if (!XTranslateCoordinates(display, xwindow, DefaultRootWindow(display), 0, 0, x, y, &child)) return false;
  const ::Window frame = topLevel(display, xwindow);
  XWindowAttributes attributes;
  const bool known = frame != xwindow && XGetWindowAttributes(display, frame, &attributes);
  if (framed) *framed = known && (attributes.x != *x || attributes.y != *y);
  if (frameX) *frameX = known ? attributes.x : *x;
  if (frameY) *frameY = known ? attributes.y : *y;
  return true;
}

X11Map x11AwaitMap(SDL_Window* window, std::uint64_t untilMs) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!x11Of(window, &display, &xwindow)) return X11Map::NotX11;
  // A round trip each look: the window's map state as the server has it
  // (Xlib queues the events the reply brings, for SDL). A window destroyed
  // meanwhile fails the ask, which our error handler notes as lost.
  const auto mapped = [&] {
    XWindowAttributes attributes;
    return !displayLost() && XGetWindowAttributes(display, xwindow, &attributes) && attributes.map_state != IsUnmapped;
  };
  if (displayLost()) return X11Map::Lost;
  if (mapped()) return X11Map::Mapped;
  XMapRaised(display, xwindow);
  XFlush(display);
  for (;;) {
    if (mapped()) return X11Map::Mapped;
    if (displayLost()) return X11Map::Lost;
    if (closeUnderWay() || nowMs() >= untilMs) return X11Map::NotYet;
    SDL_Delay(5);
  }
}

bool x11AskMove(SDL_Window* window, int x, int y) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!x11Of(window, &display, &xwindow)) return false;
  XMoveWindow(display, xwindow, x, y);
  XFlush(display);
  return true;
}

}  // namespace host::ui::detail
