// Presenting copies the picture into a window's pixel memory: rows top first,
// each SDL pixel layout filled right, a wider pitch respected, a picture of
// another size stretched between black bars, and bad targets left alone.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "host/gpu/gl/context.h"
#include "host/gpu/gl/window_copy.h"
#include "host/ui.h"

namespace {

using host::gpu::gl::copyPicture;
using host::gpu::gl::PixelTarget;
using Rgb = std::array<std::uint8_t, 3>;

constexpr Rgb kBlack{0, 0, 0};
const std::vector<Rgb> kPalette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};

// A picture in a GL texture, stored top row first as the swap chain's buffers
// are (with their BGRA storage), and its framebuffer.
class Picture {
 public:
  Picture(int width, int height, const std::vector<Rgb>& pixels) : width_(width), height_(height) {
    std::vector<std::uint8_t> bytes;
    for (const Rgb& p : pixels) bytes.insert(bytes.end(), {p[2], p[1], p[0], 255});
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  ~Picture() {
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &texture_);
  }
  GLuint framebuffer() const { return framebuffer_; }
  bool copyInto(const PixelTarget& target) const { return copyPicture(framebuffer_, width_, height_, target); }
  bool copyParts(const PixelTarget& target, const std::vector<host::gpu::gl::PixelRect>& rects,
                 std::vector<host::gpu::gl::PixelRect>* written = nullptr) const {
    return host::gpu::gl::copyPictureRects(framebuffer_, width_, height_, target, rects, written);
  }

 private:
  int width_, height_;
  GLuint texture_ = 0, framebuffer_ = 0;
};

// Pixel memory of one SDL layout, with a row pitch of its own.
struct Pixels {
  Pixels(int width, int height, std::uint32_t format, int padding = 0)
      : format(format), bytesPerPixel(SDL_BYTESPERPIXEL(format)), width(width), height(height),
        pitch(width * bytesPerPixel + padding), bytes(std::size_t(pitch) * height, 0xAB) {}
  PixelTarget target() { return {bytes.data(), width, height, pitch, format}; }
  Rgb at(int x, int y) const {
    std::uint32_t pixel = 0;
    const std::uint8_t* p = bytes.data() + std::size_t(y) * pitch + std::size_t(x) * bytesPerPixel;
    for (int i = bytesPerPixel - 1; i >= 0; --i) pixel = (pixel << 8) | p[i];  // little-endian
    SDL_PixelFormat* layout = SDL_AllocFormat(format);
    Rgb rgb{};
    SDL_GetRGB(pixel, layout, &rgb[0], &rgb[1], &rgb[2]);
    SDL_FreeFormat(layout);
    return rgb;
  }
  std::uint32_t format;
  int bytesPerPixel, width, height, pitch;
  std::vector<std::uint8_t> bytes;
};

// Colour of pixel (x, y) of the test pictures: every row and column differs.
Rgb patterned(int x, int y) { return kPalette[(x + 2 * y) % kPalette.size()]; }

std::vector<Rgb> patternedPixels(int width, int height) {
  std::vector<Rgb> pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels.push_back(patterned(x, y));
  return pixels;
}

class WindowCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!host::gpu::gl::ensureContext(&error)) GTEST_SKIP() << "no OpenGL 3.3 core context: " << error;
  }
};

TEST_F(WindowCopy, RowsArriveTopFirstInEveryPixelLayout) {
  const Picture picture(5, 3, patternedPixels(5, 3));
  for (std::uint32_t format : {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_ABGR8888,
                               SDL_PIXELFORMAT_BGR888, SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_RGB24}) {
    SCOPED_TRACE(SDL_GetPixelFormatName(format));
    Pixels window(5, 3, format);
    ASSERT_TRUE(picture.copyInto(window.target()));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(window.at(x, y), patterned(x, y)) << "at " << x << "," << y;
  }
}

TEST_F(WindowCopy, RowsKeepToTheirPitch) {
  const Picture picture(3, 2, patternedPixels(3, 2));
  Pixels window(3, 2, SDL_PIXELFORMAT_RGB888, 8);
  ASSERT_TRUE(picture.copyInto(window.target()));
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(window.at(x, y), patterned(x, y));
    for (int i = 12; i < window.pitch; ++i) EXPECT_EQ(window.bytes[std::size_t(y) * window.pitch + i], 0xAB);
  }
}

// An 8 x 4 picture in a taller and in a wider window: at scale 1 between
// black bars, so its pixels arrive unfiltered.
TEST_F(WindowCopy, PictureKeepsItsProportionsBetweenBlackBars) {
  const Picture picture(8, 4, patternedPixels(8, 4));
  Pixels taller(8, 8, SDL_PIXELFORMAT_RGB888);
  ASSERT_TRUE(picture.copyInto(taller.target()));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(taller.at(x, y), y < 2 || y >= 6 ? kBlack : patterned(x, y - 2)) << "at " << x << "," << y;
  Pixels wider(16, 4, SDL_PIXELFORMAT_RGB888);
  ASSERT_TRUE(picture.copyInto(wider.target()));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(wider.at(x, y), x < 4 || x >= 12 ? kBlack : patterned(x - 4, y)) << "at " << x << "," << y;
}

TEST_F(WindowCopy, PictureIsStretchedToTheWindow) {
  const Rgb teal{0, 128, 128};
  const Picture picture(8, 4, std::vector<Rgb>(32, teal));
  Pixels smaller(4, 2, SDL_PIXELFORMAT_RGB888);
  ASSERT_TRUE(picture.copyInto(smaller.target()));
  Pixels larger(24, 12, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_TRUE(picture.copyInto(larger.target()));
  for (const Pixels* window : {&smaller, &larger})
    for (int y = 0; y < window->height; ++y)
      for (int x = 0; x < window->width; ++x) EXPECT_EQ(window->at(x, y), teal);
}

// A stretched picture is scaled on the CPU: it must come out as GL's own
// linear filtering of it would (the same sample places, edges clamped), within
// a step of rounding, up and down, in both channel orders (the largest, as
// full screen, scaled by two threads).
TEST_F(WindowCopy, StretchedPictureFiltersAsGLDoes) {
  const struct {
    int pictureWidth, pictureHeight, windowWidth, windowHeight;
  } sizes[] = {{13, 7, 40, 30}, {64, 32, 40, 30}, {30, 20, 47, 20}, {64, 36, 1024, 600}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.pictureWidth) + " x " + std::to_string(size.pictureHeight) + " into " +
                 std::to_string(size.windowWidth) + " x " + std::to_string(size.windowHeight));
    std::vector<Rgb> pixels;
    for (int i = 0; i < size.pictureWidth * size.pictureHeight; ++i)
      pixels.push_back({std::uint8_t(i * 97 % 256), std::uint8_t(i * 59 % 256), std::uint8_t(i * 31 % 256)});
    const Picture picture(size.pictureWidth, size.pictureHeight, pixels);
    const host::ui::Rect place = host::ui::fitKeepingProportions(size.pictureWidth, size.pictureHeight,
                                                                 size.windowWidth, size.windowHeight);
    // GL's scaling of the picture into the same place of a cleared framebuffer.
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size.windowWidth, size.windowHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // Other tests of the process may leave a scissor or a colour mask set.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, picture.framebuffer());
    glBlitFramebuffer(0, 0, size.pictureWidth, size.pictureHeight, place.x, place.y, place.x + place.width,
                      place.y + place.height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    Pixels byGL(size.windowWidth, size.windowHeight, SDL_PIXELFORMAT_ARGB8888);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadPixels(0, 0, size.windowWidth, size.windowHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, byGL.bytes.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    for (std::uint32_t format : {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ABGR8888}) {
      SCOPED_TRACE(SDL_GetPixelFormatName(format));
      Pixels window(size.windowWidth, size.windowHeight, format);
      ASSERT_TRUE(picture.copyInto(window.target()));
      int worst = 0;
      for (int y = 0; y < size.windowHeight; ++y)
        for (int x = 0; x < size.windowWidth; ++x)
          for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(window.at(x, y)[c] - byGL.at(x, y)[c]));
      EXPECT_LE(worst, 1);
    }
  }
}

TEST_F(WindowCopy, BadTargetsAreLeftAlone) {
  const Picture picture(4, 4, patternedPixels(4, 4));
  struct Case {
    const char* name;
    int width, height, pitchLess;
    std::uint32_t format;
    bool noPixels;
  };
  const Case cases[] = {
      {"no pixels", 4, 4, 0, SDL_PIXELFORMAT_RGB888, true},
      {"pitch shorter than a row", 4, 4, 1, SDL_PIXELFORMAT_RGB888, false},
      {"no width", 0, 4, 0, SDL_PIXELFORMAT_RGB888, false},
      {"negative height", 4, -4, 0, SDL_PIXELFORMAT_RGB888, false},
      {"unknown layout", 4, 4, 0, SDL_PIXELFORMAT_UNKNOWN, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes(256, 0xAB);
    const PixelTarget target{c.noPixels ? nullptr : bytes.data(), c.width, c.height, 4 * 4 - c.pitchLess, c.format};
    EXPECT_FALSE(picture.copyInto(target));
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(256, 0xAB));
  }
  std::vector<std::uint8_t> bytes(64, 0xAB);
  EXPECT_FALSE(copyPicture(0, 4, 4, {bytes.data(), 4, 4, 16, SDL_PIXELFORMAT_RGB888}));
  EXPECT_FALSE(copyPicture(1, 0, 4, {bytes.data(), 4, 4, 16, SDL_PIXELFORMAT_RGB888}));
}

// Only the parts asked for change, at their own places (a part reaching out
// of the picture is cut); pixels elsewhere keep what the window held. A target
// of another size that does not hold the picture scaled, or of a layout GL
// cannot read into directly, takes nothing.
TEST_F(WindowCopy, PartsArriveInPlaceAndNothingElseChanges) {
  using host::gpu::gl::PixelRect;
  const Picture picture(6, 5, patternedPixels(6, 5));
  const std::vector<PixelRect> parts{{1, 1, 3, 2}, {4, 3, 9, 9}};
  auto inPart = [&](int x, int y) {
    for (const PixelRect& r : parts)
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
  };
  for (std::uint32_t format : {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ABGR8888}) {
    SCOPED_TRACE(SDL_GetPixelFormatName(format));
    Pixels window(6, 5, format, 8);
    const Pixels untouched = window;
    ASSERT_TRUE(picture.copyParts(window.target(), parts));
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x)
        EXPECT_EQ(window.at(x, y), inPart(x, y) ? patterned(x, y) : untouched.at(x, y)) << "at " << x << "," << y;
    for (int y = 0; y < 5; ++y)
      for (int i = 24; i < window.pitch; ++i) EXPECT_EQ(window.bytes[std::size_t(y) * window.pitch + i], 0xAB);
  }
  for (Pixels window : {Pixels(7, 5, SDL_PIXELFORMAT_ARGB8888), Pixels(6, 5, SDL_PIXELFORMAT_RGB565)}) {
    const std::vector<std::uint8_t> before = window.bytes;
    EXPECT_FALSE(picture.copyParts(window.target(), parts));
    EXPECT_EQ(window.bytes, before);
  }
}

// A window of another size than the picture (full screen, a scaled-down
// window) takes a changed picture's parts scaled: where they were written the
// window shows what a whole copy of the new picture shows, every pixel that
// the change reaches was written, and the rest of the window keeps the old
// picture. No changed part: nothing written at all.
TEST_F(WindowCopy, ScaledPartsMatchAWholeCopyWhereverThePictureChanged) {
  using host::gpu::gl::PixelRect;
  const struct {
    int pictureWidth, pictureHeight, windowWidth, windowHeight;
  } sizes[] = {{16, 8, 40, 30}, {64, 32, 40, 30}, {30, 20, 30, 40}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.windowWidth) + " x " + std::to_string(size.windowHeight));
    const int w = size.pictureWidth, h = size.pictureHeight;
    std::vector<Rgb> changedPixels = patternedPixels(w, h);
    const std::vector<PixelRect> changes{{5, 2, 8, 5}, {w - 1, h - 1, w, h}};
    for (const PixelRect& r : changes)
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) changedPixels[std::size_t(y) * w + x] = {250, 250, 250};
    const Picture before(w, h, patternedPixels(w, h)), after(w, h, changedPixels);

    Pixels whole(size.windowWidth, size.windowHeight, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_TRUE(after.copyInto(whole.target()));
    Pixels window(size.windowWidth, size.windowHeight, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_TRUE(before.copyInto(window.target()));
    const Pixels old = window;

    std::vector<PixelRect> written{{0, 0, 1, 1}};
    ASSERT_TRUE(after.copyParts(window.target(), {}, &written));
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(window.bytes, old.bytes);

    ASSERT_TRUE(after.copyParts(window.target(), changes, &written));
    auto inWritten = [&](int x, int y) {
      for (const PixelRect& r : written)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
      return false;
    };
    std::int64_t writtenArea = 0;
    for (const PixelRect& r : written) writtenArea += r.area();
    EXPECT_LT(writtenArea, std::int64_t{size.windowWidth} * size.windowHeight / 2) << "the parts, not the window";
    for (int y = 0; y < size.windowHeight; ++y)
      for (int x = 0; x < size.windowWidth; ++x) {
        if (inWritten(x, y)) {
          EXPECT_EQ(window.at(x, y), whole.at(x, y)) << "written at " << x << "," << y;
        } else {
          EXPECT_EQ(window.at(x, y), old.at(x, y)) << "left at " << x << "," << y;
          EXPECT_EQ(whole.at(x, y), old.at(x, y)) << "the change reaches " << x << "," << y;
        }
      }
  }
}

}  // namespace
