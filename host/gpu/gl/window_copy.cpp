#include "host/gpu/gl/window_copy.h"

#include <SDL.h>

#include <cmath>
#include <vector>

#include "host/gpu/gl/program.h"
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

// Draws a picture scaled with linear filtering in one draw for any number of
// rectangles. A software rasteriser runs every blit as a pass of its own, with
// its own flush; one draw over all the changed parts costs one pass.
struct ScaleProgram {
  bool tried = false;
  GLuint program = 0, vertexArray = 0, buffer = 0, sampler = 0;
  GLint size = -1, place = -1;
};

ScaleProgram& scaleProgram() {
  static ScaleProgram p;
  if (p.tried) return p;
  p.tried = true;
  // Target pixels stored top row first: GL's row y is the picture's row y,
  // and the picture is sampled where a blit of it into `place` would.
  const char* pixel =
      "#version 330 core\nuniform sampler2D picture;\nuniform vec4 place;\nout vec4 colour;\n"
      "void main() { colour = texture(picture, (gl_FragCoord.xy - place.xy) / place.zw); }\n";
  const GLuint program = linkPixelRectProgram(kPixelRectVertexShader, pixel);
  if (!program) return p;
  p.program = program;
  p.size = glGetUniformLocation(program, "size");
  p.place = glGetUniformLocation(program, "place");
  glGenVertexArrays(1, &p.vertexArray);
  glGenBuffers(1, &p.buffer);
  glGenSamplers(1, &p.sampler);
  glSamplerParameteri(p.sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(p.sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(p.sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(p.sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return p;
}

// Scales the picture of `framebuffer` into `place` of `target` (a framebuffer
// of targetWidth x targetHeight), only inside `rects`; false when it could not
// be drawn (nothing drawn). Changes GL's program, vertex array, texture and
// sampler of unit 0, viewport and fixed-function state.
bool drawScaled(GLuint framebuffer, GLuint target, int targetWidth, int targetHeight, const ui::Rect& place,
                const std::vector<PixelRect>& rects) {
  const ScaleProgram& p = scaleProgram();
  if (!p.program) return false;
  GLint texture = 0, type = 0;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
  if (type != GL_TEXTURE) return false;
  glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &texture);
  std::vector<float> corners;
  for (const PixelRect& r : rects) {
    const float l = float(r.left), t = float(r.top), rr = float(r.right), b = float(r.bottom);
    corners.insert(corners.end(), {l, t, rr, t, rr, b, l, t, rr, b, l, b});
  }
  if (corners.empty()) return true;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
  glViewport(0, 0, targetWidth, targetHeight);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_RASTERIZER_DISCARD);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glUseProgram(p.program);
  glUniform2f(p.size, float(targetWidth), float(targetHeight));
  glUniform4f(p.place, float(place.x), float(place.y), float(place.width), float(place.height));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  glBindSampler(0, p.sampler);
  glBindVertexArray(p.vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, p.buffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(corners.size() * sizeof(float)), corners.data(),
               GL_STREAM_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(corners.size() / 2));
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindSampler(0, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
  return true;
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
    const PixelRect placed{place.x, place.y, place.x + place.width, place.y + place.height};
    if (!drawScaled(framebuffer, source, target.width, target.height, place, {placed})) {
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, source);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
      glBlitFramebuffer(0, 0, width, height, place.x, place.y, place.x + place.width, place.y + place.height,
                        GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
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
  // The parts are scaled as the whole picture was, so every pixel of them
  // comes out as it would in a whole copy.
  if (!parts.empty()) {
    if (!drawScaled(framebuffer, s.framebuffer, target.width, target.height, place, parts)) {
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.framebuffer);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
      glEnable(GL_SCISSOR_TEST);
      for (const PixelRect& r : parts) {
        glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        glBlitFramebuffer(0, 0, width, height, place.x, place.y, place.x + place.width, place.y + place.height,
                          GL_COLOR_BUFFER_BIT, GL_LINEAR);
      }
      glDisable(GL_SCISSOR_TEST);
    }
    readInPlace(s.framebuffer, layout, target, parts);
  }
  if (written) *written = std::move(parts);
  return true;
}

}  // namespace host::gpu::gl
