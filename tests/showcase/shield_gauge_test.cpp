// The stage's SHIELD gauge, the kit's row and the machine in a real window (a
// virtual X server): a player cornered at the bottom left of the area, or at
// its top left, sees the machine clear of the gauge and of the kit's row. The pictures are kept in the
// build folder's screenshots/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "showcase/game_window.h"
#include "showcase/held_picture.h"
#include "showcase/scene_hold.h"
#include "showcase/x_server.h"
#include "support/temp_dir.h"

namespace {

// The scene flow goes straight to the stage, where the stick is held down
// and to the left, then up and to the left; the stage is held in each
// corner ("bottom", "top") once the machine has stood there for a while.
constexpr char kCornersHook[] = R"(
local frames = nil
Input.stick = function() return -1, (frames or 0) <= 90 and -1 or 1 end
Input.isHeld = function() return false end
Input.isPressed = function() return false end
SceneFlow.run = function()
  frames = 0
  StageScene.run()
end
local frameNext = Frame.next
Frame.next = function()
  frameNext()
  if frames then
    frames = frames + 1
    if frames == 90 then holdForPhotograph("bottom") end
    if frames == 180 then holdForPhotograph("top") end
  end
end
)";

struct Box {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;  // right and bottom past the last pixel
  bool empty() const { return right < 0; }
  void add(int x, int y) {
    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
  }
  bool meets(const Box& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
  std::string text() const {
    return std::to_string(left) + ".." + std::to_string(right) + " x " + std::to_string(top) + ".." +
           std::to_string(bottom);
  }
};

// Where the machine's orange engine glow shows (its tail, lowest on screen
// in the bottom corner), away from the stage-name plate's rows and from the
// top rows, where the enemies come in.
Box engineGlow(const showcase::RgbImage& image) {
  Box box;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width / 2; ++x) {
      const std::uint8_t* p = image.at(x, y);
      if (y >= 64 && (y < 200 || y > 310) && p[0] >= 120 && p[1] >= 40 && p[1] <= 110 && p[2] <= 40) box.add(x, y);
    }
  return box;
}

// The full shield gauge's bar (its cursor colour) and its label, the text
// row above it or to its left; in the upper half, apart from the guard's
// gauge of the kit's row.
Box shieldGauge(const showcase::RgbImage& image) {
  Box box;
  for (int y = 0; y < image.height / 2; ++y)
    for (int x = 0; x < image.width / 2; ++x) {
      const std::uint8_t* p = image.at(x, y);
      if (std::abs(p[0] - 96) < 12 && std::abs(p[1] - 160) < 12 && p[2] > 240) box.add(x, y);
    }
  if (!box.empty()) box.add(32, box.top - 36);
  return box;
}

TEST(ShieldGauge, TheGaugeAndTheMachineInACornerStayApart) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb on PATH";
  showcase::XServer server(1280, 720);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  rktest::TempDir dir;
  ASSERT_TRUE(showcase::prepareHookedData(dir, showcase::kHoldForPhotograph + std::string(kCornersHook)));
  ASSERT_TRUE(showcase::makeHoldPipes(dir.file("data"), {"bottom", "top"}));
  const pid_t pid = showcase::startGameWindow(dir, server.display());
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  for (const char* corner : {"bottom", "top"}) {
    SCOPED_TRACE(corner);
    ASSERT_TRUE(showcase::waitHeld(dir.file("data"), pid, corner)) << rktest::readBytes(dir.file("stderr.txt"));
    const showcase::RgbImage image = showcase::photographHeld(server, 1280, 720, std::string("shield-") + corner);
    ASSERT_EQ(image.width, 1280);
    const Box glow = engineGlow(image), gauge = shieldGauge(image);
    ASSERT_FALSE(glow.empty()) << "the machine is not in sight";
    ASSERT_FALSE(gauge.empty()) << "no full shield gauge";
    EXPECT_FALSE(glow.meets(gauge)) << "the machine's tail at " << glow.text() << ", the gauge at " << gauge.text();
    // The kit's row of text (held shot, guard, lock) at the foot of the screen.
    Box kitRow;
    kitRow.add(32, 672), kitRow.add(1071, 703);
    EXPECT_FALSE(glow.meets(kitRow)) << "the machine's tail at " << glow.text() << ", the kit's row at " << kitRow.text();
    ASSERT_TRUE(showcase::releaseHold(dir.file("data"), corner));
  }
}

}  // namespace
