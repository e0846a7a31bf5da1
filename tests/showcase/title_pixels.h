// The title's colour (the game's name, COLOUR.TITLE in the scripts) found in
// a screen read back, to tell where and how large the title's picture shows.
#pragma once
#include <cstdint>

#include "showcase/png_file.h"

namespace showcase {

// Whether the pixel is of the title's yellow, also where the letters' edges
// blend it with the dark.
inline bool ofTitleColour(const std::uint8_t* p) {
  return p[0] >= 140 && p[1] * 10 >= p[0] * 7 && p[1] * 10 <= p[0] * 9 && p[2] * 10 <= p[0] * 6;
}

// Pixels of the title's colour in the top fifth of the screen.
inline int titlePixels(const RgbImage& image) {
  int count = 0;
  for (int y = 0; y < image.height / 5; ++y)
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
        left = x < left ? x : left;
        right = x > right ? x : right;
      }
  return right >= left ? right - left + 1 : 0;
}

}  // namespace showcase
