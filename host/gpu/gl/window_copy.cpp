#include "host/gpu/gl/window_copy.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/gpu/gl/window_scale.h"
#include "host/ui.h"

namespace host::gpu::gl {
namespace {

// The picture as last read for a stretched present, in the window's channel
// order: the changed parts of the next picture are read into it and scaled
// from it, so filtering at their edges sees the unchanged pixels around them.
struct PictureCopy {
  std::vector<std::uint32_t> pixels;
  int width = 0, height = 0;              // the picture's size (0: holds none)
  int targetWidth = 0, targetHeight = 0;  // the window it was scaled into whole
  GLenum layout = 0;
};

PictureCopy& pictureCopy() {
  static PictureCopy copy;
  return copy;
}

constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;  // in both channel orders

// Fills the pixels of `window` outside `place`: the bars.
void fillBars(const PixelPlane& window, const ui::Rect& place) {
  const PixelRect inside{place.x, place.y, place.x + place.width, place.y + place.height};
  for (int y = 0; y < window.height; ++y) {
    std::uint32_t* row = window.pixels + std::size_t(y) * window.pitch;
    if (y < inside.top || y >= inside.bottom) {
      std::fill(row, row + window.width, kOpaqueBlack);
      continue;
    }
    std::fill(row, row + std::clamp(inside.left, 0, window.width), kOpaqueBlack);
    std::fill(row + std::clamp(inside.right, 0, window.width), row + window.width, kOpaqueBlack);
  }
}

// The GL format and type that read pixels in the target's own layout, when
// GL has one: 32-bit pixels packed with the channels in either order.
bool directLayout(std::uint32_t format, GLenum* glFormat) {
  switch (format) {
    case SDL_PIXELFORMAT_ARGB8888:
    case SDL_PIXELFORMAT_RGB888:
      *glFormat = GL_BGRA;
      return true;
    case SDL_PIXELFORMAT_ABGR8888:
    case SDL_PIXELFORMAT_BGR888:
      *glFormat = GL_RGBA;
      return true;
    default:
      return false;
  }
}

// Reads the parts `rects` of `source` straight into the same places of
// `target`, whose pixels GL writes in `layout` (packed 32-bit pixels in host
// order). Rows are stored top first in both: GL's row y is the target's row y.
void readInPlace(GLuint source, GLenum layout, const PixelTarget& target, const std::vector<PixelRect>& rects) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, target.pitch / 4);
  for (const PixelRect& wanted : rects) {
    const PixelRect r = intersection(wanted, {0, 0, target.width, target.height});
    if (r.empty()) continue;
    auto* at = static_cast<std::uint8_t*>(target.pixels) + std::ptrdiff_t{r.top} * target.pitch + r.left * 4;
    glReadPixels(r.left, r.top, r.right - r.left, r.bottom - r.top, layout, GL_UNSIGNED_INT_8_8_8_8_REV, at);
  }
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

}  // namespace

bool copyPicture(GLuint framebuffer, int width, int height, const PixelTarget& target) {
  const int bytes = SDL_BYTESPERPIXEL(target.format);
  if (!framebuffer || width <= 0 || height <= 0 || !target.pixels || target.width <= 0 || target.height <= 0 ||
      bytes == 0 || target.pitch < target.width * bytes)
    return false;
  const ui::Rect place = ui::fitKeepingProportions(width, height, target.width, target.height);
  PictureCopy& copy = pictureCopy();
  GLenum layout = GL_BGRA;
  const bool direct = directLayout(target.format, &layout) && target.pitch % 4 == 0;
  if (place.width == width && place.height == height && place.width == target.width &&
      place.height == target.height) {
    // Copied 1:1: the kept picture no longer matches what the target shows.
    copy.width = copy.height = 0;
    if (direct) {
      readInPlace(framebuffer, layout, target, {{0, 0, target.width, target.height}});
      return true;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Packed 32-bit pixels in host order: B, G, R, A bytes on a little-endian machine.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(target.width) * target.height);
    glReadPixels(0, 0, target.width, target.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    return SDL_ConvertPixels(target.width, target.height, SDL_PIXELFORMAT_ARGB8888, pixels.data(), target.width * 4,
                             target.format, target.pixels, target.pitch) == 0;
  }
  // Stretched: the picture is read at its own size and scaled on the CPU,
  // straight into the target when GL's layout is the target's.
  copy.pixels.resize(static_cast<std::size_t>(width) * height);
  copy.width = copy.height = 0;
  if (!direct) layout = GL_BGRA;
  readInPlace(framebuffer, layout, {copy.pixels.data(), width, height, width * 4, target.format}, {{0, 0, width, height}});
  const PixelPlane picture{copy.pixels.data(), width, height, width};
  const PixelRect whole{0, 0, target.width, target.height};
  if (direct) {
    const PixelPlane window{static_cast<std::uint32_t*>(target.pixels), target.width, target.height, target.pitch / 4};
    fillBars(window, place);
    scaleLinear(picture, window, place, whole);
    copy.width = width;
    copy.height = height;
    copy.targetWidth = target.width;
    copy.targetHeight = target.height;
    copy.layout = layout;
    return true;
  }
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(target.width) * target.height);
  const PixelPlane window{pixels.data(), target.width, target.height, target.width};
  fillBars(window, place);
  scaleLinear(picture, window, place, whole);
  return SDL_ConvertPixels(target.width, target.height, SDL_PIXELFORMAT_ARGB8888, pixels.data(), target.width * 4,
                           target.format, target.pixels, target.pitch) == 0;
}

PixelRect scaledRect(const PixelRect& rect, int width, int height, int placeX, int placeY, int placeWidth,
                     int placeHeight) {
  if (rect.empty() || width <= 0 || height <= 0) return {};
  // Linear filtering blends each window pixel from the two picture pixels
  // nearest its centre: a changed pixel reaches one pixel's worth further on
  // every side.
  auto from = [](int at, int size, int placeAt, int placeSize) {
    return placeAt + static_cast<int>(std::floor(double(at - 1) * placeSize / size));
  };
  auto to = [](int at, int size, int placeAt, int placeSize) {
    return placeAt + static_cast<int>(std::ceil(double(at + 1) * placeSize / size));
  };
  const PixelRect reach{from(rect.left, width, placeX, placeWidth), from(rect.top, height, placeY, placeHeight),
                        to(rect.right, width, placeX, placeWidth), to(rect.bottom, height, placeY, placeHeight)};
  return intersection(reach, {placeX, placeY, placeX + placeWidth, placeY + placeHeight});
}

bool copyPictureRects(GLuint framebuffer, int width, int height, const PixelTarget& target,
                      const std::vector<PixelRect>& rects, std::vector<PixelRect>* written) {
  GLenum layout = GL_BGRA;
  if (!framebuffer || width <= 0 || height <= 0 || !target.pixels || target.width <= 0 || target.height <= 0 ||
      !directLayout(target.format, &layout) || target.pitch % 4 != 0 || target.pitch < target.width * 4)
    return false;
  std::vector<PixelRect> parts;
  const PixelRect whole{0, 0, target.width, target.height};
  if (width == target.width && height == target.height) {
    for (const PixelRect& r : rects)
      if (const PixelRect inside = intersection(r, whole); !inside.empty()) parts.push_back(inside);
    readInPlace(framebuffer, layout, target, parts);
    if (written) *written = std::move(parts);
    return true;
  }
  // The kept picture holds the last one scaled whole: the changed parts are
  // read into it and scaled from it.
  PictureCopy& copy = pictureCopy();
  if (copy.width != width || copy.height != height || copy.targetWidth != target.width ||
      copy.targetHeight != target.height || copy.layout != layout)
    return false;
  std::vector<PixelRect> changed;
  for (const PixelRect& r : rects)
    if (const PixelRect inside = intersection(r, {0, 0, width, height}); !inside.empty()) changed.push_back(inside);
  readInPlace(framebuffer, layout, {copy.pixels.data(), width, height, width * 4, target.format}, changed);
  const ui::Rect place = ui::fitKeepingProportions(width, height, target.width, target.height);
  const PixelPlane picture{copy.pixels.data(), width, height, width};
  const PixelPlane window{static_cast<std::uint32_t*>(target.pixels), target.width, target.height, target.pitch / 4};
  // The parts are scaled as the whole picture was, so every pixel of them
  // comes out as it would in a whole copy.
  for (const PixelRect& r : changed)
    if (const PixelRect reach = scaledRect(r, width, height, place.x, place.y, place.width, place.height);
        !reach.empty()) {
      scaleLinear(picture, window, place, reach);
      parts.push_back(reach);
    }
  if (written) *written = std::move(parts);
  return true;
}

}  // namespace host::gpu::gl
