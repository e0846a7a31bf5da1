// DDS files of uncompressed 32-bit pixels, the layout the game's textures use:
// one surface, bytes R G B A in memory, without mips or with the full chain.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace rktools {

// An RGBA image, rows top to bottom, four bytes a pixel.
struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;

  Image() = default;
  Image(std::uint32_t w, std::uint32_t h) : width(w), height(h), rgba(std::size_t(w) * h * 4, 0) {}
  std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return rgba.data() + (std::size_t(y) * width + x) * 4; }
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
    return rgba.data() + (std::size_t(y) * width + x) * 4;
  }
};

// The whole file: the 128-byte header (magic, size 124, caps, pixel format with
// the R, G, B and A masks of byte order R G B A) followed by the pixels.
std::vector<std::uint8_t> ddsRgba8(const Image& image);

// The image at half its width and height (at least 1 each), each texel from
// its 2 x 2 texels: the colour leaning to the brightest, the alpha halfway
// between the mean and the most opaque, so that light lines and text strokes
// stay light and whole at every level.
Image halfSize(const Image& image);

// The same file with the full mip chain after the image, down to 1 x 1, each
// level made with halfSize: text and thin lines drawn smaller than their
// texture keep their strokes instead of falling between the samples.
std::vector<std::uint8_t> ddsRgba8WithMips(const Image& image);

// Writes bytes to a native path, making the missing folders; false on failure.
bool writeBinaryFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace rktools
