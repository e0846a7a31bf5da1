// Which windows are drawn whole, and which part of a larger one the screens
// show: a window past the screens in either direction, or with more pixel
// bytes than a 32-bit int counts, is not; the part follows the window's place
// over screens side by side, and a window off every screen keeps its top left
// corner of the screens' size.
#include <gtest/gtest.h>

#include <climits>

#include "host/gpu/gl/window_part.h"

namespace {

using host::gpu::gl::PixelRect;
using host::gpu::gl::pastTheScreens;
using host::gpu::gl::shownPart;

constexpr PixelRect kScreen{0, 0, 1920, 1080};
// Screens of 1920 x 1080 and 2560 x 1440 side by side, together.
constexpr PixelRect kTwoScreens{0, 0, 1920 + 2560, 1440};

TEST(WindowPastTheScreens, OnlyWindowsNoScreenShowWholeOrThatA32BitCountWraps) {
  struct Case {
    int width, height;
    PixelRect screens;
    bool past;
  } const cases[] = {
      {1920, 1080, kScreen, false},      {1921, 1080, kScreen, true},       {1920, 1081, kScreen, true},
      {0, 0, kScreen, false},            {1, 1, kScreen, false},            {4480, 1440, kTwoScreens, false},
      {65535, 65535, kScreen, true},     {40000, 40000, kScreen, true},
      // A root window of 32767 x 32767 shows it, but its bytes pass 2^31.
      {32767, 32767, {0, 0, 32767, 32767}, true},
      {23170, 23170, {0, 0, 32767, 32767}, false},
      // Off X11 nothing is said to be past the screens.
      {65535, 65535, {}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pastTheScreens(c.width, c.height, c.screens), c.past) << c.width << " x " << c.height;
}

TEST(WindowPastTheScreens, ThePartShownIsWhereTheWindowMeetsTheScreens) {
  struct Case {
    int x, y, width, height;
    PixelRect screens, part;
  } const cases[] = {
      // Below a title bar: the rows under the screen's bottom are left out.
      {0, 32, 40000, 40000, kScreen, {0, 0, 1920, 1048}},
      // Moved left and up off the screen: the part starts inside the window.
      {-100, -50, 8192, 8192, kScreen, {100, 50, 2020, 1130}},
      // Over both screens side by side.
      {10, 0, 20000, 20000, kTwoScreens, {0, 0, 4470, 1440}},
      // Off every screen (or a place SDL was told wrongly): its top left corner.
      {30000, 30000, 65535, 65535, kScreen, {0, 0, 1920, 1080}},
      {30000, 0, 100, 65535, kScreen, {0, 0, 100, 1080}},
      // A place at the end of an int's range, as SDL may be told.
      {INT_MIN, INT_MIN, 65535, 65535, kScreen, {0, 0, 1920, 1080}},
      {INT_MAX - 10, 0, 65535, 65535, kScreen, {0, 0, 1920, 1080}},
  };
  for (const Case& c : cases) {
    const PixelRect part = shownPart(c.x, c.y, c.width, c.height, c.screens);
    EXPECT_EQ(part, c.part) << c.width << " x " << c.height << " at " << c.x << ", " << c.y << ": " << part.left
                            << ", " << part.top << ", " << part.right << ", " << part.bottom;
  }
}

}  // namespace
