// Inside the host layer only: the compositor's outputs as they are now, read
// from their own events on SDL's connection (outputs.cpp), and the window's
// maximum size given to the compositor.
#pragma once
#include <vector>

#include "host/ui/output_bounds.h"

struct SDL_Window;

namespace host::ui::detail {

// Starts following the outputs of the compositor `window` is on: binds them
// (and the xdg_output manager, where there is one) through a registry of our
// own on an event queue of our own on SDL's connection, and reads them at
// once (two round trips); later events are taken at each waylandOutputs.
// Nothing off Wayland, or where the client library lacks what it takes.
// One window is followed at a time. Main thread.
void followWaylandOutputs(SDL_Window* window);
// Ends the following of `window`: its outputs released once SDL has
// destroyed the window (`surfaceGone`; SDL reads the outputs its surface is
// told of, ours too), else kept bound for the process's life (the window
// left as it is after a lost connection).
void stopFollowingWaylandOutputs(SDL_Window* window, bool surfaceGone);
// The outputs as the compositor last told them, in the window's points, the
// events that came since the last call taken first; false when `window`'s
// outputs are not followed or none has been described yet.
bool waylandOutputs(SDL_Window* window, std::vector<OutputArea>* outputs);

// Gives `bound` to the compositor as the maximum size of `window`'s
// toplevel (xdg_toplevel.set_max_size, committed) whenever it differs from
// the one it was given last, or the toplevel is new, or the window comes
// back from full screen; nothing while it is in full screen or before it has
// a toplevel (SDL makes it as it shows the window). Main thread.
void giveToplevelMaximum(SDL_Window* window, const DrawBound& bound);

}  // namespace host::ui::detail
