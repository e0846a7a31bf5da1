// Inside the GPU layer only: how a present puts the picture into a window's
// pixel memory. A software rasteriser runs a framebuffer-to-window blit as a
// full-screen shading pass and then copies the window's GL buffer to the
// display once more; reading the picture straight into the window's own
// pixels costs one copy; a stretched picture is read at its own size and
// scaled on the CPU.
#pragma once
#include <cstdint>

#include <vector>

#include "host/gpu/gl/damage.h"
#include "host/gpu/gl/gl.h"

namespace host::gpu::gl {

// Pixel memory to present into: `height` rows of `pitch` bytes, top row
// first, in an SDL pixel format (SDL_PIXELFORMAT_*).
struct PixelTarget {
  void* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;
  std::uint32_t format = 0;
};

// Copies the colour attachment of `framebuffer` (a width x height picture
// stored top row first, as every texture here is) into `target`: 1:1 when
// the sizes agree, else stretched with linear filtering, keeping its
// proportions between black bars. False when nothing could be copied.
// Changes GL's read framebuffer binding and pixel-pack state.
bool copyPicture(GLuint framebuffer, int width, int height, const PixelTarget& target);

// Copies the parts `rects` of the picture into `target`, which must hold the
// picture copied before at this size by copyPicture and have a layout GL
// reads directly; false (nothing copied) otherwise. A target of the picture's
// size takes the parts 1:1; another size takes them scaled as copyPicture
// places the picture, each widened by what linear filtering reaches. The
// parts of `target` written go to `written`. Changes GL's read framebuffer
// binding and pixel-pack state.
bool copyPictureRects(GLuint framebuffer, int width, int height, const PixelTarget& target,
                      const std::vector<PixelRect>& rects, std::vector<PixelRect>* written);

// Where the part `rect` of a width x height picture lands in a picture of it
// scaled into `place` with linear filtering: every pixel a change in `rect`
// can reach, within `place`.
PixelRect scaledRect(const PixelRect& rect, int width, int height, int placeX, int placeY, int placeWidth,
                     int placeHeight);

}  // namespace host::gpu::gl
