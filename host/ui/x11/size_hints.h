// Inside the host layer only: the outputs' bound given to the X window
// manager (size_hints.cpp).
#pragma once
#include "host/ui/output_bounds.h"

struct SDL_Window;

namespace host::ui::detail {

// Keeps `window`'s WM_NORMAL_HINTS within `bound`: their maximum size set to
// the bound where they give none or a larger one (SDL's other hints kept),
// and, where a window manager has nevertheless made the window larger, the
// window asked back to a size within the bound (the manager decides). Reads
// the server only when the bound, the window's size or its full screen
// changed since the last call. Nothing off X11. Main thread.
void keepX11WindowWithin(SDL_Window* window, const DrawBound& bound);

}  // namespace host::ui::detail
