// Inside the host layer only: the largest picture the game's window is drawn
// into, whatever size the window has. Any X client may size the game's window
// up to 65535 x 65535, and a Wayland compositor configures whatever size its
// layout or a player's binding asks; SDL's window surface and Mesa's window
// buffers would take pixel memory for all of it and count its bytes in 32
// bits. The size of what the game draws into is the game's instead: at most
// what the outputs show. Both back ends (X11, Wayland) and both ways of
// presenting ask this one bound.
#pragma once
#include <SDL.h>

#include <vector>

namespace host::ui {

// An output's place and size, in the window's buffer pixels.
struct OutputArea {
  int x = 0, y = 0, width = 0, height = 0;
};

// The largest width and height drawn into; 0 x 0 when no output is known
// (nothing but the byte count bounds then).
struct DrawBound {
  int width = 0, height = 0;
  bool known() const { return width > 0 && height > 0; }
};

// The bound the outputs give: per axis at most their extent together and at
// most the sum of their sizes (an output placed far off does not widen it to
// the gap). Outputs of no pixels are left out.
DrawBound boundOfOutputs(const std::vector<OutputArea>& outputs);

// True when a width x height buffer may be drawn into under `bound`: within
// it on both axes (any size, when it is not known) and with pixel bytes a
// 32-bit int counts. An empty size is within (nothing is drawn into it).
bool withinBound(int width, int height, const DrawBound& bound);

// The bound for `window` now, read each call (outputs come, go and change
// mode, scale or place): on Wayland from the outputs' own events where they
// are followed (wayland/outputs.h; SDL 2.26 keeps each output's first mode),
// on X11 the screen's size as the server tells it (x11/root_size.h), else
// SDL's displays.
// Buffer pixels are the window's points: the game's window is not made for
// high pixel density, so SDL and the compositor scale it instead.
DrawBound drawBoundOf(SDL_Window* window);

// Gives the bound to the desktop where it is not given yet, as it changes:
// on Wayland as the window's maximum size, to SDL (which keeps a resizable
// window's configured size within it, full screen aside) and on the wire as
// the toplevel's maximum; on X11 as the maximum of the window's size hints,
// the window asked back within the bound where a manager made it larger
// (x11/size_hints.h). Cheap enough for every present: the server is asked
// only when something changed. The bound it gave (drawBoundOf's).
DrawBound keepWithinOutputs(SDL_Window* window);

}  // namespace host::ui
