// The title's colour (the game's name, COLOUR.TITLE in the scripts) in a
// picture read back from the screen.
#pragma once
#include <algorithm>
#include <cstdint>

#include "showcase/png_file.h"

namespace showcase {

// Whether the pixel is of the title's yellow, also where the letters' edges
// blend it with the dark.
inline bool ofTitleColour(const std::uint8_t* p) {
  return p[0] >= 140 && p[1] * 10 >= p[0] * 7 && p[1] * 10 <= p[0] * 9 && p[2] * 10 <= p[0] * 6;
}

// Pixels of the title's yellow in the rows from the top of `image` down to
// `rows` (all of them when none is given).
inline int titlePixels(const RgbImage& image, int rows = -1) {
  const int bottom = rows < 0 ? image.height : std::min(rows, image.height);
  int count = 0;
  for (int y = 0; y < bottom; ++y)
    for (int x = 0; x < image.width; ++x) count += ofTitleColour(image.at(x, y));
  return count;
}

// The columns from the leftmost to the rightmost pixel of the title's colour
// in the screen's top half (0 where there is none): the title's width as
// shown.
inline int titleWidth(const RgbImage& image) {
  int left = image.width, right = -1;
  for (int y = 0; y < image.height / 2; ++y)
    for (int x = 0; x < image.width; ++x)
      if (ofTitleColour(image.at(x, y))) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  return right >= left ? right - left + 1 : 0;
}

}  // namespace showcase
