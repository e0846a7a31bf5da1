// Inside the GPU layer only: presenting into an X11 window through Xlib, from
// pixel memory of the game's own. Any X client may size the game's window, up
// to 65535 x 65535 pixels, or send it a ConfigureNotify that SDL believes.
// SDL's window surface and Mesa's window buffers take pixel memory for the
// whole window and count its bytes in 32 bits: at 40000 x 40000 the count
// wraps and the picture is written past what they took; short of that they
// hold gigabytes no screen shows. A window past what the outputs show
// (host/ui/output_bounds.h) is therefore never given to them whole: the
// picture is fitted, between black bars, into the part of the window the
// screens show, read into pixel memory of that part's size and put there
// through Xlib. The swap way of a software rasteriser puts the whole window's
// picture this way too, so that Mesa never sizes buffers by the window.
#pragma once
#include <SDL.h>

#include <string>
#include <vector>

#include "host/gpu/gl/damage.h"
#include "host/gpu/gl/gl.h"

namespace host::gpu::gl {

// What the window's display shows, in root coordinates: its root window and
// every screen SDL knows of, together. Empty off X11.
PixelRect screensOf(SDL_Window* window);

// The part of a window at (x, y) of width x height (root coordinates) that
// `screens` show, in the window's coordinates; where no part shows (a window
// off every screen, or a place SDL was told wrongly), its top left corner of
// at most the screens' size.
PixelRect shownPart(int x, int y, int width, int height, const PixelRect& screens);

// Where an image of `part` (window coordinates, not negative) is put: X's
// PutImage carries its destination in 16 signed bits, so a part from 32768
// on is put from 32767, its image that much wider or taller (the margin, left
// black). A part reaching past 32767 goes in bands of rows into a pixmap of
// the image's size, whose coordinates every band can name, and from there
// into the window with one copy from the wire place. False `fits` when the
// image would pass the 65535 pixels its width and height are carried in.
struct WirePlace {
  int x = 0, y = 0;              // the destination sent
  int marginX = 0, marginY = 0;  // the image's columns and rows before the part
  bool fits = false;
};
WirePlace wirePlace(const PixelRect& part);

// Puts the width x height picture of `framebuffer` (top row first) into
// `part` of `window`, fitted keeping its proportions between black bars.
// `changed` (null: unknown) lets a picture that stayed the same, in the same
// part, be left as it was put, and one that changed be read only where it
// did. The pixels go a band of rows per request, each within what the server
// takes; a close under way stops a put between two bands (the game is
// ending, and a slow server is not kept taking a picture nobody will see).
// False, with why, when the window takes no picture this way (not an X11
// window, a pixel layout of its own, no memory for the part or its pixmap);
// nothing is written then.
bool presentPart(SDL_Window* window, GLuint framebuffer, int width, int height,
                 const std::vector<PixelRect>* changed, const PixelRect& part, std::string* why);
// Puts the part last put into `window` there again (the window system lost
// it); false, with nothing done, when none was.
bool repaintPart(SDL_Window* window);
// The window is drawn whole again: the part's pixel memory is let go.
void forgetPart();

}  // namespace host::gpu::gl
