// Inside the host layer only: the X screen's size as the server has it now.
// Xlib keeps the size it was told at the connection's start (DisplayWidth),
// and SDL 2.26 each monitor's first mode, while RandR changes the screen's
// size as a player changes a monitor's mode or adds, moves or removes one
// (Xwayland does as the compositor's outputs change). Every monitor lies
// within the screen, so its size is the bound of what the monitors show.
#pragma once

struct _XDisplay;
struct _xEvent;

namespace host::ui::detail {

// Follows the screen of `display`'s default root: selects the root's
// StructureNotify (keeping what the connection selected there before, and
// kept in every later selection there) and reads its size once; later sizes
// come with the server's ConfigureNotify events for the root. One display is followed (the game's window's); a call
// for it again does nothing. Main thread.
void followX11RootSize(_XDisplay* display);

// The size last told of the followed root; false for another display, or
// before followX11RootSize.
bool x11RootSize(_XDisplay* display, int* width, int* height);

// Takes the size from the server's own ConfigureNotify for the followed root
// (a sent one is no word of the server's). Called for each event Xlib reads,
// its display's lock held, on any thread.
void noteX11RootConfigure(_XDisplay* display, const _xEvent* event);

}  // namespace host::ui::detail
