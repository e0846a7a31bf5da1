/*
 * Reads a size and a colour from keyword lines in parse, then draw rasterises the circle by
 * counting samples. Both lines are required, though they may come in either order, and a repeated
 * one replaces the earlier value. On failure the description may be partly filled.
 */
#include "disc.h"

#include <cmath>
#include <sstream>

#include "line_fields.h"

namespace disc {

bool parse(const std::vector<std::string>& lines, Description& out, std::string& error) {
  bool coloured = false;
  for (const std::string& line : lines) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    bool ok = true;
    if (kind == "size") {
      ok = line_fields::readSize(fields, out.size);
    } else if (kind == "colour") {
      ok = line_fields::readColour(fields, out.colour);
      coloured = ok;
    } else {
      ok = false;
    }
    if (!ok) {
      error = "bad disc line: " + line;
      return false;
    }
  }
  if (out.size == 0 || !coloured) {
    error = "the disc needs a size and a colour";
    return false;
  }
  return true;
}

rktools::Image draw(const Description& d) {
  // Coverage is counted on a grid of samples inside each texel.
  constexpr int kSamples = 8;
  rktools::Image image(d.size, d.size);
  const float radius = 0.5f * static_cast<float>(d.size);
  for (std::uint32_t y = 0; y < d.size; ++y)
    for (std::uint32_t x = 0; x < d.size; ++x) {
      int inside = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          // Sample positions are measured from the image centre. The first of the eight samples in
          // a texel lies 0.0625 from its left edge and the last 0.9375.
          const float px = static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / kSamples - radius;
          const float py = static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / kSamples - radius;
          inside += px * px + py * py <= radius * radius;
        }
      std::uint8_t* p = image.at(x, y);
      for (int c = 0; c < 3; ++c) p[c] = d.colour[c];
      // With 32 of the 64 samples inside, 127.5 rounds to alpha 128.
      p[3] = static_cast<std::uint8_t>(std::lround(255.0 * inside / (kSamples * kSamples)));
    }
  return image;
}

}  // namespace disc
