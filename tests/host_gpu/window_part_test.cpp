// Which windows are drawn whole, and which part of a larger one the screens
// show: a window past the outputs' bound in either direction, or with more
// pixel bytes than a 32-bit int counts, is not; the bound is the outputs'
// extent, at most the sum of their sizes; the part follows the window's
// place over screens side by side, a window off every screen keeps its top
// left corner of the screens' size, and a part past what X's PutImage
// carries is put from a destination it carries.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "host/gpu/gl/window_part.h"
#include "host/ui/output_bounds.h"

namespace {

using host::gpu::gl::PixelRect;
using host::gpu::gl::shownPart;
using host::gpu::gl::WirePlace;
using host::gpu::gl::wirePlace;
using host::ui::boundOfOutputs;
using host::ui::DrawBound;
using host::ui::OutputArea;

// Past the bound of one output covering `screens` (none when empty).
bool pastTheScreens(int width, int height, const PixelRect& screens) {
  std::vector<OutputArea> outputs;
  if (!screens.empty())
    outputs.push_back({screens.left, screens.top, screens.right - screens.left, screens.bottom - screens.top});
  return !host::ui::withinBound(width, height, boundOfOutputs(outputs));
}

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
      // With no output known, only the byte count bounds.
      {65535, 65535, {}, true},
      {20000, 20000, {}, false},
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

TEST(WindowPastTheScreens, TheBoundIsTheOutputsExtentAtMostTheSumOfTheirSizes) {
  struct Case {
    const char* what;
    std::vector<OutputArea> outputs;
    DrawBound bound;
  } const cases[] = {
      {"one output", {{0, 0, 1280, 720}}, {1280, 720}},
      {"X11: the root window and its one screen", {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}, {1920, 1080}},
      {"side by side", {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}}, {4480, 1440}},
      // sway's `output HEADLESS-2 pos 30000 30000`: the gap is not shown.
      {"one far off", {{0, 0, 1280, 720}, {30000, 30000, 1280, 720}}, {2560, 1440}},
      {"left of the origin", {{-1280, 0, 1280, 720}, {0, 0, 1280, 720}}, {2560, 720}},
      {"an output of no pixels is left out", {{0, 0, 1280, 720}, {5000, 5000, 0, 0}}, {1280, 720}},
      {"none", {}, {}},
      {"a large root", {{0, 0, 32767, 32767}}, {32767, 32767}},
  };
  for (const Case& c : cases) {
    const DrawBound bound = boundOfOutputs(c.outputs);
    EXPECT_EQ(bound.width, c.bound.width) << c.what;
    EXPECT_EQ(bound.height, c.bound.height) << c.what;
    if (bound.known()) {
      // At the bound, unless its pixel bytes pass what a 32-bit int counts.
      EXPECT_EQ(host::ui::withinBound(bound.width, bound.height, bound),
                std::int64_t{bound.width} * bound.height * 4 <= INT_MAX)
          << c.what;
      EXPECT_FALSE(host::ui::withinBound(bound.width + 1, bound.height, bound)) << c.what;
      EXPECT_FALSE(host::ui::withinBound(bound.width, bound.height + 1, bound)) << c.what;
    }
  }
}

// A 65535-wide window moved to x = -32768 shows from its column 32768 on,
// which PutImage's 16-bit signed destination cannot name: the image is put
// from 32767 with a column before the part.
TEST(WindowPastTheScreens, APartPastWhatPutImageCarriesIsPutFromWhereItDoes) {
  struct Case {
    PixelRect part;
    WirePlace place;
  } const cases[] = {
      {{0, 0, 1920, 1080}, {0, 0, 0, 0, true}},
      {{100, 50, 2020, 1130}, {100, 50, 0, 0, true}},
      {{32767, 0, 32767 + 1920, 1080}, {32767, 0, 0, 0, true}},
      {{32768, 32768, 32768 + 1920, 32768 + 1080}, {32767, 32767, 1, 1, true}},
      {{32768, 0, 65535, 1080}, {32767, 0, 1, 0, true}},
      // Wider than the 65535 pixels a request carries from 32767.
      {{40000, 0, 32767 + 65536, 1080}, {32767, 0, 7233, 0, false}},
  };
  for (const Case& c : cases) {
    const WirePlace place = wirePlace(c.part);
    EXPECT_EQ(place.x, c.place.x) << c.part.left;
    EXPECT_EQ(place.y, c.place.y) << c.part.top;
    EXPECT_EQ(place.marginX, c.place.marginX) << c.part.left;
    EXPECT_EQ(place.marginY, c.place.marginY) << c.part.top;
    EXPECT_EQ(place.fits, c.place.fits) << c.part.left << ", " << c.part.right;
    EXPECT_LE(place.x, 32767);
    EXPECT_LE(place.y, 32767);
  }
}

}  // namespace
