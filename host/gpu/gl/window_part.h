// Inside the GPU layer only: presenting into a window larger than the screens.
// Any X client may size the game's window, up to 65535 x 65535 pixels, or
// send it a ConfigureNotify that SDL believes. SDL's window surface and
// Mesa's window buffers take pixel memory for the whole window and count its
// bytes in 32 bits: at 40000 x 40000 the count wraps and the picture is
// written past what they took; short of that they hold gigabytes no screen
// shows. A window past what its display's screens show is therefore never
// given to them whole: the picture is fitted, between black bars, into the
// part of the window the screens show, read into pixel memory of that part's
// size and put there through Xlib.
#pragma once
#include <SDL.h>

#include <vector>

#include "host/gpu/gl/damage.h"
#include "host/gpu/gl/gl.h"

namespace host::gpu::gl {

// What the window's display shows, in root coordinates: its root window and
// every screen SDL knows of, together. Empty off X11, where no other client
// sizes the game's window.
PixelRect screensOf(SDL_Window* window);

// True when a window of width x height is not to be drawn whole on a display
// whose screens show `screens`: it is wider or taller, or its pixel bytes
// pass what a 32-bit int counts. False for empty `screens`.
bool pastTheScreens(int width, int height, const PixelRect& screens);

// The part of a window at (x, y) of width x height (root coordinates) that
// `screens` show, in the window's coordinates; where no part shows (a window
// off every screen, or a place SDL was told wrongly), its top left corner of
// at most the screens' size.
PixelRect shownPart(int x, int y, int width, int height, const PixelRect& screens);

// The window's size as the X server has it (a round trip). False off X11 or
// when the server does not answer it.
bool serverWindowSize(SDL_Window* window, int* width, int* height);

// Puts the width x height picture of `framebuffer` (top row first) into
// `part` of `window`, fitted keeping its proportions between black bars.
// `changed` (null: unknown) lets a picture that stayed the same, in the same
// part, be left as it was put. False, said once on standard error, when the
// window takes no picture this way (not an X11 window, a pixel layout of its
// own, no memory for the part); nothing is written then.
bool presentPart(SDL_Window* window, GLuint framebuffer, int width, int height,
                 const std::vector<PixelRect>* changed, const PixelRect& part);
// Puts the part last put into `window` there again (the window system lost
// it); false, with nothing done, when none was.
bool repaintPart(SDL_Window* window);
// The window is drawn whole again: the part's pixel memory is let go.
void forgetPart();

}  // namespace host::gpu::gl
