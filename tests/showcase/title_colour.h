// The title's colour (the game's name, COLOUR.TITLE in the scripts) in a
// picture read back from the screen.
#pragma once
#include <algorithm>
#include <cstdint>

#include "showcase/png_file.h"

namespace showcase {

// Pixels of the title's yellow in the rows from the top of `image` down to
// `rows` (all of them when none is given), also where the letters' edges
// blend it with the dark.
inline int titlePixels(const RgbImage& image, int rows = -1) {
  const int bottom = rows < 0 ? image.height : std::min(rows, image.height);
  int count = 0;
  for (int y = 0; y < bottom; ++y)
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.at(x, y);
      count += p[0] >= 140 && p[1] * 10 >= p[0] * 7 && p[1] * 10 <= p[0] * 9 && p[2] * 10 <= p[0] * 6;
    }
  return count;
}

}  // namespace showcase
