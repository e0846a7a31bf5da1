// A pause taken in the stage's very first frame, in a real window (a virtual
// X server): the pause panel stands over the stage as it is, its floor and
// the machine drawn under and beside the panel, as in the frames after
// RESUME. The pictures are kept in the build folder's screenshots/.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "showcase/game_window.h"
#include "showcase/held_picture.h"
#include "showcase/scene_hold.h"
#include "showcase/x_server.h"
#include "support/temp_dir.h"

namespace {

// The scene flow goes straight to the stage, where the stick is let be. The
// stage's first look at the pause key finds it pressed. Once the machine's
// and the floor's models are loaded (the pause waits for them however slowly
// a loaded machine reads them), the next menu frame is held ("paused"); the
// menu resumes, and the second frame after it is held ("flying").
constexpr char kHook[] = R"(
local stage
local joinStage = StagePlayer.joinStage
StagePlayer.joinStage = function(self, joined)
  stage = joined
  return joinStage(self, joined)
end
local function loaded()
  if not (stage and stage.player.model:isReady()) then return false end
  for _, tile in ipairs(stage.view.tiles) do
    if not tile:isReady() then return false end
  end
  return true
end

local phase, flown = "play", 0
Input.stick = function() return 0, 0 end
Input.isHeld = function() return false end
Input.isPressed = function(button)
  if button ~= ACTION.PAUSE or phase ~= "play" then return false end
  phase = "menu"
  return true
end
Input.menuAction = function()
  if phase ~= "photographed" then return nil end
  phase = "resumed"
  return "ok"
end
SceneFlow.run = function() StageScene.run() end

local frameNext = Frame.next
Frame.next = function()
  if phase == "menu" and loaded() then
    phase = "photograph"
  elseif phase == "photograph" then
    frameNext()
    holdForPhotograph("paused")
    phase = "photographed"
    return
  elseif phase == "resumed" then
    flown = flown + 1
    if flown == 2 then
      frameNext()
      holdForPhotograph("flying")
      phase = "done"
      return
    end
  end
  return frameNext()
end
)";

// The ship's box, around where it starts (x 0, z -3).
constexpr int kShip[4] = {560, 390, 720, 540};  // left, top, right, bottom

// Of the band under the pause panel and over the HUD's bottom line, the
// ship's box left out, the share of pixels that are the floor's blue (its
// light squares; the clear colour under it is far darker).
double floorShare(const showcase::RgbImage& image) {
  int floor = 0, all = 0;
  for (int y = 400; y < 650; ++y)
    for (int x = 0; x < image.width; ++x) {
      if (x >= kShip[0] && x < kShip[2] && y >= kShip[1] && y < kShip[3]) continue;
      const unsigned char* p = image.at(x, y);
      ++all;
      floor += p[2] >= 40 && p[2] >= p[0] + 20;
    }
  return all ? double(floor) / all : 0;
}

// Pixels of the ship's box that are its grey hull (no channel dark: the
// floor's red is).
int hullPixels(const showcase::RgbImage& image) {
  int hull = 0;
  for (int y = kShip[1]; y < kShip[3]; ++y)
    for (int x = kShip[0]; x < kShip[2]; ++x) {
      const unsigned char* p = image.at(x, y);
      hull += p[0] >= 60 && p[1] >= 60 && p[2] >= 60;
    }
  return hull;
}

TEST(StageStartPause, APauseInTheFirstFrameShowsTheFloorAndTheMachine) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb on PATH";
  showcase::XServer server(1280, 720);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  rktest::TempDir dir;
  ASSERT_TRUE(showcase::prepareHookedData(dir, showcase::kHoldForPhotograph + std::string(kHook)));
  const std::vector<std::string> holds = {"paused", "flying"};
  ASSERT_TRUE(showcase::makeHoldPipes(dir.file("data"), holds));
  const pid_t pid = showcase::startGameWindow(dir, server.display());
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  std::vector<showcase::RgbImage> images;
  for (const std::string& hold : holds) {
    SCOPED_TRACE(hold);
    ASSERT_TRUE(showcase::waitHeld(dir.file("data"), pid, hold)) << rktest::readBytes(dir.file("stderr.txt"));
    images.push_back(showcase::photographHeld(server, 1280, 720, "stage-start-pause-" + hold));
    ASSERT_EQ(images.back().width, 1280);
    ASSERT_TRUE(showcase::releaseHold(dir.file("data"), hold));
  }
  // The frames after RESUME show how much of floor and hull the stage has.
  for (std::size_t i = 0; i < holds.size(); ++i) {
    SCOPED_TRACE(holds[i]);
    EXPECT_GT(floorShare(images[i]), 0.25) << "no floor under the pause panel";
    EXPECT_GT(hullPixels(images[i]), 800) << "no ship under the pause panel";
  }
}

}  // namespace
