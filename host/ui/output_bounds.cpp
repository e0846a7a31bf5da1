// The host's headers come first: Xlib's macros (None, Bool, Status) would
// otherwise reach them.
#include "host/ui/output_bounds.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "host/ui/wayland/outputs.h"
#include "host/ui/window_internal.h"
#include "host/ui/x11/root_size.h"
#include "host/ui/x11/size_hints.h"
#include "host/ui/x11/window.h"

#include <X11/Xlib.h>

namespace host::ui {
namespace {

// Per axis: the extent of `starts` to `ends` together, at most the sum of
// the sizes; within an int.
int axisBound(const std::vector<OutputArea>& outputs, bool horizontal) {
  std::int64_t low = INT64_MAX, high = INT64_MIN, sum = 0;
  for (const OutputArea& o : outputs) {
    const std::int64_t at = horizontal ? o.x : o.y, size = horizontal ? o.width : o.height;
    low = std::min(low, at);
    high = std::max(high, at + size);
    sum += size;
  }
  if (sum <= 0) return 0;
  return static_cast<int>(std::min<std::int64_t>({high - low, sum, INT_MAX}));
}

}  // namespace

DrawBound boundOfOutputs(const std::vector<OutputArea>& outputs) {
  std::vector<OutputArea> shown;
  for (const OutputArea& o : outputs)
    if (o.width > 0 && o.height > 0) shown.push_back(o);
  const DrawBound bound{axisBound(shown, true), axisBound(shown, false)};
  return bound.known() ? bound : DrawBound{};
}

bool withinBound(int width, int height, const DrawBound& bound) {
  if (width <= 0 || height <= 0) return true;
  if (std::int64_t{width} * height * 4 > INT_MAX) return false;
  return !bound.known() || (width <= bound.width && height <= bound.height);
}

DrawBound drawBoundOf(SDL_Window* window) {
  std::vector<OutputArea> outputs;
  // On Wayland the outputs' own word, where it is followed; SDL's displays
  // keep each output's first mode.
  if (detail::waylandOutputs(window, &outputs)) return boundOfOutputs(outputs);
  // On X11 the screen as the server has it now: it holds every monitor, and
  // RandR changes it with them.
  Display* display = nullptr;
  unsigned long xwindow = 0;
  if (window && detail::x11Of(window, &display, &xwindow)) {
    detail::followX11RootSize(display);
    int width = 0, height = 0;
    if (detail::x11RootSize(display, &width, &height)) return boundOfOutputs({{0, 0, width, height}});
    const int screen = DefaultScreen(display);
    outputs.push_back({0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
  }
  const int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    SDL_Rect r{};
    if (SDL_GetDisplayBounds(i, &r) == 0) outputs.push_back({r.x, r.y, r.w, r.h});
  }
  return boundOfOutputs(outputs);
}

DrawBound keepWithinOutputs(SDL_Window* window) {
  if (!window) return {};
  const DrawBound bound = drawBoundOf(window);
  if (!bound.known()) return bound;
  if (!detail::videoDriverIs("wayland")) {
    detail::keepX11WindowWithin(window, bound);
    return bound;
  }
  // SDL keeps a resizable window's configured size within its maximum, full
  // screen aside; the compositor is told it besides (SDL does not always).
  int width = 0, height = 0;
  SDL_GetWindowMaximumSize(window, &width, &height);
  if (width != bound.width || height != bound.height) SDL_SetWindowMaximumSize(window, bound.width, bound.height);
  detail::giveToplevelMaximum(window, bound);
  return bound;
}

}  // namespace host::ui
