// Inside the GPU layer only: scaling a picture into a window of another size
// on the CPU. With a software rasteriser, a linear-filtered scaling pass over a
// 1920 x 1080 window costs several times what this does; the copy present
// reads the picture at its own size and scales it here, into the window's
// pixel memory.
#pragma once
#include <cstdint>

#include "host/gpu/gl/damage.h"
#include "host/ui.h"

namespace host::gpu::gl {

// Packed 32-bit pixels: `height` rows of `pitch` pixels, top row first.
struct PixelPlane {
  std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;
};

// Writes the pixels of `window` inside `part` and `place` with `picture`
// scaled into `place`, filtered linearly as GL samples a texture: at pixel
// centres, clamped at the picture's edges, with 8-bit weights. The four
// channels are filtered alike, whatever their order. Pixels elsewhere are
// left as they are.
void scaleLinear(const PixelPlane& picture, const PixelPlane& window, const ui::Rect& place, const PixelRect& part);

}  // namespace host::gpu::gl
