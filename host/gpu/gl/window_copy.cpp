#include "host/gpu/gl/window_copy.h"

#include <SDL.h>

#include <cmath>
#include <vector>

#include "host/ui.h"

namespace host::gpu::gl {
namespace {

// The window-sized picture a stretched present is scaled into first; kept
// from one present to the next while the window keeps its size.
struct ScaledPicture {
  GLuint texture = 0;
  GLuint framebuffer = 0;
  int width = 0;
  int height = 0;
  // The size of the picture last scaled into it whole (0: none).
  int pictureWidth = 0;
  int pictureHeight = 0;
};

ScaledPicture& scaledPicture() {
  static ScaledPicture picture;
  return picture;
}

GLuint scaledFramebuffer(int width, int height) {
  ScaledPicture& s = scaledPicture();
  if (s.framebuffer && s.width == width && s.height == height) return s.framebuffer;
  if (!s.texture) glGenTextures(1, &s.texture);
  if (!s.framebuffer) glGenFramebuffers(1, &s.framebuffer);
  glBindTexture(GL_TEXTURE_2D, s.texture);
  // BGRA storage (as the render targets have): read back into a window's
  // BGRA pixels as a plain copy.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.texture, 0);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  s.width = complete ? width : 0;
  s.height = complete ? height : 0;
  s.pictureWidth = s.pictureHeight = 0;
  return complete ? s.framebuffer : 0;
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
  GLuint source = framebuffer;
  const ui::Rect place = ui::fitKeepingProportions(width, height, target.width, target.height);
  if (place.width != width || place.height != height || place.width != target.width ||
      place.height != target.height) {
    source = scaledFramebuffer(target.width, target.height);
    if (!source) return false;
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, source);
    if (place.width != target.width || place.height != target.height) {
      glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    // Both pictures are stored top row first: no flip.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBlitFramebuffer(0, 0, width, height, place.x, place.y, place.x + place.width, place.y + place.height,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    scaledPicture().pictureWidth = width;
    scaledPicture().pictureHeight = height;
  } else {
    // Copied 1:1: the scaled picture no longer shows what the target holds.
    scaledPicture().pictureWidth = scaledPicture().pictureHeight = 0;
  }
  GLenum layout = GL_BGRA;
  if (directLayout(target.format, &layout) && target.pitch % 4 == 0) {
    readInPlace(source, layout, target, {{0, 0, target.width, target.height}});
    return true;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // Packed 32-bit pixels in host order: B, G, R, A bytes on a little-endian machine.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(target.width) * target.height);
  glReadPixels(0, 0, target.width, target.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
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
  // The window-sized picture holds the last one scaled whole: the changed
  // parts are scaled into it again, scissored, and read from there.
  const ScaledPicture& s = scaledPicture();
  if (!s.framebuffer || s.width != target.width || s.height != target.height || s.pictureWidth != width ||
      s.pictureHeight != height)
    return false;
  const ui::Rect place = ui::fitKeepingProportions(width, height, target.width, target.height);
  for (const PixelRect& r : rects)
    if (const PixelRect reach = scaledRect(r, width, height, place.x, place.y, place.width, place.height);
        !reach.empty())
      parts.push_back(reach);
  if (!parts.empty()) {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    // The blit is the same as the whole picture's, so every pixel inside the
    // scissor comes out as it would in a whole copy.
    glEnable(GL_SCISSOR_TEST);
    for (const PixelRect& r : parts) {
      glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
      glBlitFramebuffer(0, 0, width, height, place.x, place.y, place.x + place.width, place.y + place.height,
                        GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    glDisable(GL_SCISSOR_TEST);
    readInPlace(s.framebuffer, layout, target, parts);
  }
  if (written) *written = std::move(parts);
  return true;
}

}  // namespace host::gpu::gl
