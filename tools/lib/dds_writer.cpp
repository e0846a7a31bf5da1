/*
 * Builds uncompressed RGBA DDS files in memory and writes byte buffers to disk. ddsRgba8 lays down
 * the header and the base image; ddsRgba8WithMips starts from that result, appends ever smaller
 * images from halfSize, then patches the header to announce them.
 */
#include "lib/dds_writer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace rktools {

namespace {

enum : std::uint32_t {
  kMagic = 0x20534444,                // "DDS "
  kHeaderSize = 124,
  kFlagsCapsHeightWidthFormat = 0x1007,
  kFlagPitch = 0x8,
  kPixelFormatSize = 32,
  kPixelRgbWithAlpha = 0x41,
  kCapsTexture = 0x1000,
  kFlagMipCount = 0x20000,
  kCapsComplexMipmap = 0x400008,
};

}  // namespace

// The image must be at least 1 x 1: an empty one still gives a 1 x 1 result, whose texel would
// have no sources and a count of zero to divide by.
Image halfSize(const Image& image) {
  Image out(std::max<std::uint32_t>(1, image.width / 2), std::max<std::uint32_t>(1, image.height / 2));
  for (std::uint32_t y = 0; y < out.height; ++y)
    for (std::uint32_t x = 0; x < out.width; ++x) {
      // Colour: mostly the brightest texel's, an eighth the alpha-weighted mean
      // (a transparent texel adds no black); alpha: halfway between the mean
      // and the most opaque. A light stroke thinner than the block keeps its
      // light and its body instead of fading into its dark halo.
      std::uint32_t colour[3] = {0, 0, 0}, brightest[3] = {0, 0, 0}, alpha = 0, count = 0, light = 0, opaque = 0;
      // The limits keep the block inside the image, so a side of length 1 gives blocks of one or
      // two texels, and count holds the real number.
      for (std::uint32_t sy = 2 * y; sy < std::min(2 * y + 2, image.height); ++sy)
        for (std::uint32_t sx = 2 * x; sx < std::min(2 * x + 2, image.width); ++sx) {
          const std::uint8_t* p = image.at(sx, sy);
          for (int c = 0; c < 3; ++c) colour[c] += std::uint32_t{p[c]} * p[3];
          // Fully transparent texels cannot set the brightest colour; among equally bright ones
          // the last visited wins.
          if (p[3] != 0 && std::uint32_t{p[0]} + p[1] + p[2] >= light) {
            light = std::uint32_t{p[0]} + p[1] + p[2];
            for (int c = 0; c < 3; ++c) brightest[c] = p[c];
          }
          alpha += p[3];
          opaque = std::max<std::uint32_t>(opaque, p[3]);
          ++count;
        }
      std::uint8_t* q = out.at(x, y);
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t mean = alpha ? (colour[c] + alpha / 2) / alpha : 0;
        // One opaque white texel among three opaque black ones: the mean is 64, so the result is
        // (64 + 7 * 255 + 4) / 8 = 231.
        q[c] = static_cast<std::uint8_t>((mean + 7 * brightest[c] + 4) / 8);
      }
      // One opaque texel among three transparent ones: the mean is (255 + 2) / 4 = 64, so alpha is
      // (64 + 255 + 1) / 2 = 160.
      q[3] = static_cast<std::uint8_t>(((alpha + count / 2) / count + opaque + 1) / 2);
    }
  return out;
}

std::vector<std::uint8_t> ddsRgba8WithMips(const Image& image) {
  std::vector<std::uint8_t> out = ddsRgba8(image);
  if (image.width == 0 || image.height == 0) return out;
  std::uint32_t levels = 1;
  // Each level is made from the one before it. A 4 x 1 image adds 2 x 1 and 1 x 1, so levels ends
  // at 3, the base included.
  for (Image level = image; level.width > 1 || level.height > 1; ++levels) {
    level = halfSize(level);
    out.insert(out.end(), level.rgba.begin(), level.rgba.end());
  }
  std::uint32_t header[32];
  std::memcpy(header, out.data(), sizeof header);
  header[2] |= kFlagMipCount;
  header[7] = levels;
  header[27] |= kCapsComplexMipmap;
  std::memcpy(out.data(), header, sizeof header);
  return out;
}

std::vector<std::uint8_t> ddsRgba8(const Image& image) {
  // 32 words make the 128 bytes of magic plus header, so an index here is a word offset from the
  // start of the file.
  std::uint32_t header[32] = {};
  header[0] = kMagic;
  header[1] = kHeaderSize;
  header[2] = kFlagsCapsHeightWidthFormat | kFlagPitch;
  header[3] = image.height;
  header[4] = image.width;
  header[5] = image.width * 4;  // bytes per row
  header[7] = 1;                // one mip
  header[19] = kPixelFormatSize;
  header[20] = kPixelRgbWithAlpha;
  header[22] = 32;  // bits per pixel
  header[23] = 0x000000ff;
  header[24] = 0x0000ff00;
  header[25] = 0x00ff0000;
  header[26] = 0xff000000;
  header[27] = kCapsTexture;
  std::vector<std::uint8_t> out(sizeof header + image.rgba.size());
  // The format is little-endian; so is every machine this builds on.
  std::memcpy(out.data(), header, sizeof header);
  std::memcpy(out.data() + sizeof header, image.rgba.data(), image.rgba.size());
  return out;
}

bool writeBinaryFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const std::filesystem::path target(path);
  std::error_code ec;
  // The error code is not checked: if a folder could not be made, opening the file fails and
  // returns false.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace rktools
