// The window resized in the middle of the stage (resizeWindow, as a script or
// the settings do it): the picture at the new size is the picture of a game
// started at that size, the whole scene with the player's ship in it, and
// going back to 1280 x 720 gives the picture of a game started there. Three
// games run side by side on their own virtual X servers, each held at the
// same frames of the fixed-step stage: one resized at frame 700 to 640 x 360
// and back at frame 760, one started at 640 x 360, one at 1280 x 720. Before
// the cameras followed the screen size, the resized game showed the top-left
// quarter of its scene at twice the size, the ship out of view.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "showcase/colour_grid.h"
#include "showcase/game_window.h"
#include "showcase/png_file.h"
#include "showcase/scene_hold.h"
#include "showcase/screenshot_reference.h"
#include "showcase/x_server.h"
#include "support/game_run.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

namespace fsys = std::filesystem;

// Frames of the stage scene: after frame `resize` is shown the window takes
// 640 x 360; frame `small` is photographed ("small") and the window goes back
// to 1280 x 720; frame `large` is photographed ("large"). Before each
// photograph the hook writes where the actor camera puts the ship, in pixels,
// to "ship-<name>.txt".
constexpr int kResizeFrame = 700, kSmallFrame = 760, kLargeFrame = 820;

// %s: the table of steps, by stage frame.
constexpr char kHook[] = R"(
local STEPS = %s
local stageFrames = nil
local run = StageScene.run
StageScene.run = function(...)
  stageFrames = 0
  local results = { run(...) }
  stageFrames = nil
  return table.unpack(results)
end
local frameNext = Frame.next
Frame.next = function()
  if stageFrames then stageFrames = stageFrames + 1 end
  local step = stageFrames and STEPS[stageFrames]
  frameNext()  -- the frame is drawn and shown
  if not step then return end
  if step.hold then
    local x, y = createCamera(CAMERA.ACTOR):calc3DTo2D(stagePlayer.x, 0, stagePlayer.z)
    local file = io.open("ship-" .. step.hold .. ".txt", "w")
    file:write(string.format("%%d %%d\n", math.floor(x + 0.5), math.floor(y + 0.5)))
    file:close()
    holdForPhotograph(step.hold)
  end
  if step.resize then resizeWindow(step.resize[1], step.resize[2]) end
end
)";

std::string hook(const std::string& steps) {
  std::vector<char> text(sizeof kHook + steps.size());
  std::snprintf(text.data(), text.size(), kHook, steps.c_str());
  return showcase::kHoldForPhotograph + std::string(showcase::kClocksFromTheTitle) + showcase::kStagePlayer +
         text.data();
}

std::string frame(int number) { return "[" + std::to_string(number) + "]"; }

// One game in a window on its own virtual X server, held at its scenes.
struct HeldGame {
  HeldGame(const std::string& name, const std::string& steps, const std::string& config)
      : name(name), server(1280, 720) {
    if (server.display().empty() || !showcase::prepareHookedData(dir, hook(steps)) ||
        !showcase::makeHoldPipes(data(), {"small", "large"}))
      return;
    if (!config.empty()) rktest::writeGameConfig(dir, config);
    pid = showcase::startGameWindow(dir, server.display(), {"QUORVANDEL_AUTOPLAY=25"});
  }
  ~HeldGame() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  std::string data() const { return dir.file("data"); }

  // Photographs a scene the game holds now, and lets it go on; false while
  // it holds none of `scenes` not yet taken.
  bool photographHeld(const std::vector<std::string>& scenes) {
    for (const std::string& scene : scenes) {
      if (taken.count(scene) || !fsys::exists(data() + "/shot-" + scene + ".ready")) continue;
      showcase::RgbImage image;
      // A window not yet mapped at its new size reads empty for a moment.
      rktest::waitUntil(
          std::chrono::seconds(10),
          [&] {
            image = server.capture();
            return image.width != 0;
          },
          std::chrono::milliseconds(10));
      taken[scene] = image;
      const std::string shots = std::string(RK_BINARY_DIR) + "/screenshots";
      fsys::create_directories(shots);
      EXPECT_TRUE(showcase::writePng(shots + "/resize-" + name + "-" + scene + ".png", image));
      int x = -1, y = -1;
      if (std::sscanf(rktest::readBytes(data() + "/ship-" + scene + ".txt").c_str(), "%d %d", &x, &y) == 2)
        ship[scene] = {x, y};
      EXPECT_TRUE(showcase::releaseHold(data(), scene)) << name << " held at " << scene << " never waited";
      return true;
    }
    return false;
  }

  std::string name;
  rktest::TempDir dir;
  showcase::XServer server;
  pid_t pid = -1;
  std::map<std::string, showcase::RgbImage> taken;
  std::map<std::string, std::pair<int, int>> ship;
};

// The pictures alike within the tolerance the screenshot references allow.
void expectAlike(const showcase::RgbImage& actual, const showcase::RgbImage& expected) {
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  const showcase::ColourGrid a = showcase::reduceToGrid(actual, showcase::kGridColumns, showcase::kGridRows);
  const showcase::ColourGrid e = showcase::reduceToGrid(expected, showcase::kGridColumns, showcase::kGridRows);
  ASSERT_FALSE(a.empty());
  const std::vector<showcase::CellDifference> off = showcase::differingCells(e, a, showcase::kCellTolerance);
  int loose = 0;
  for (const showcase::CellDifference& d : off) loose += d.largest > showcase::kLooseCellTolerance;
  EXPECT_LE(off.size(), std::size_t(showcase::kLooseCellsAllowed)) << "cells unlike the game started at that size";
  EXPECT_EQ(loose, 0) << "cells far from the game started at that size";
}

TEST(StageResize, TheWholeSceneShowsAtTheNewSizeAndBackAsInAGameStartedThere) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb on PATH";
  ASSERT_TRUE(fsys::exists(std::string(RK_BINARY_DIR) + "/quorvandel"));
  const std::string resizeSteps = "{ " + frame(kResizeFrame) + " = { resize = { 640, 360 } }, " +
                                  frame(kSmallFrame) + " = { hold = 'small', resize = { 1280, 720 } }, " +
                                  frame(kLargeFrame) + " = { hold = 'large' } }";
  const std::string smallSteps = "{ " + frame(kSmallFrame) + " = { hold = 'small' } }";
  const std::string largeSteps = "{ " + frame(kLargeFrame) + " = { hold = 'large' } }";
  std::vector<std::unique_ptr<HeldGame>> games;
  games.push_back(std::make_unique<HeldGame>("resized", resizeSteps, ""));
  games.push_back(std::make_unique<HeldGame>("started-small", smallSteps, "SCREEN_SIZE = (640,360)\r\n"));
  games.push_back(std::make_unique<HeldGame>("started-large", largeSteps, ""));
  const std::size_t wanted[] = {2, 1, 1};
  for (const auto& game : games) ASSERT_GT(game->pid, 0) << game->name << " did not start";

  const HeldGame* ended = nullptr;  // one that ended before its pictures
  // Within the test runner's 300 s.
  rktest::waitUntil(std::chrono::seconds(270), [&] {
    bool done = true;
    for (std::size_t i = 0; i < games.size() && !ended; ++i) {
      HeldGame& game = *games[i];
      if (game.taken.size() == wanted[i]) continue;
      done = false;
      if (rktest::hasEnded(game.pid))
        ended = &game;
      else
        game.photographHeld({"small", "large"});
    }
    return done || ended;
  });
  if (ended)
    FAIL() << ended->name << " ended before its pictures: " << rktest::readBytes(ended->dir.file("stderr.txt"));
  HeldGame& resized = *games[0];
  ASSERT_EQ(resized.taken.size(), 2u) << "the resized game was not held at both frames";
  ASSERT_EQ(games[1]->taken.count("small"), 1u);
  ASSERT_EQ(games[2]->taken.count("large"), 1u);

  {
    SCOPED_TRACE("640 x 360");
    ASSERT_EQ(resized.taken["small"].width, 640);
    ASSERT_EQ(resized.taken["small"].height, 360);
    // The ship lies in the picture where the game started at this size has it.
    ASSERT_EQ(resized.ship.count("small"), 1u);
    const auto [x, y] = resized.ship["small"];
    EXPECT_TRUE(x >= 0 && x < 640 && y >= 0 && y < 360) << "ship at " << x << ", " << y;
    EXPECT_EQ(resized.ship["small"], games[1]->ship["small"]);
    expectAlike(resized.taken["small"], games[1]->taken["small"]);
  }
  {
    SCOPED_TRACE("back to 1280 x 720");
    EXPECT_EQ(resized.ship["large"], games[2]->ship["large"]);
    expectAlike(resized.taken["large"], games[2]->taken["large"]);
  }
}

}  // namespace
