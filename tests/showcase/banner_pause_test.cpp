// The pause over the stage's banners in a real window (a virtual X server):
// the stage-name plate at the start, the WARNING band before the mid-boss and
// the flash of a boss's fall are each up when the player pauses. While the
// pause menu shows, nothing of them stands beside its panel; at RESUME each
// shows again, for the time it had left; at QUIT none shows again while the
// cover fades the stage out. The pictures are kept in the build folder's
// screenshots/.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "showcase/game_window.h"
#include "showcase/held_picture.h"
#include "showcase/scene_hold.h"
#include "showcase/x_server.h"
#include "support/figures.h"
#include "support/temp_dir.h"

namespace {

// The scene flow goes straight to the stage, where the stick is let be. Each
// case in turn is set up in the stage's frames until it is up (the one before
// it cut short, so that few frames pass between the holds however slowly a
// loaded machine draws them); the frame that shows it is held
// ("<case>-before"), the next press is the pause, whose menu's first frame is
// held ("<case>-paused"); the menu resumes after PAUSE_FRAMES, and the first
// frame after it is held ("<case>-after"). The last case puts the band and a
// flash up together and quits from the pause: the cover's first frame is held
// ("quit-covering"). The banners' clocks at the frames before and after the
// pause go to clocks.txt.
constexpr char kHook[] = R"(
local CASES = { "name", "warning", "flash", "quit" }
local PAUSE_FRAMES = 30  -- longer than the flash (18 frames)
local stage, stepped, case, phase, menuFrames, flashed = nil, false, 1, "play", 0, false
local joinStage = StagePlayer.joinStage
StagePlayer.joinStage = function(self, joined)
  stage = joined
  return joinStage(self, joined)
end
-- The view is updated in the stage's steps only, never in the pause menu's frames.
local viewUpdate = StageView.update
StageView.update = function(...)
  stepped = true
  return viewUpdate(...)
end

-- Each case's set-up, run in the stage's frames; true once it is up.
local UP = {
  -- The name waits for its plate's model, however slowly that loads.
  name = function(view)
    if not view.stageNamePlate:isReady() then view.shows.stageName = 2.5 end
    return view.stageNamePlate:isVisible() and view.shows.stageName > 0.5
  end,
  -- The name is done with: the stage's clock is moved to the mid-boss's
  -- warning.
  warning = function(view)
    if stage.warned == 0 and view.warningBanner:isReady() then
      view.shows.stageName = 0
      stage.time = math.max(stage.time, 71.99)
    end
    return view.warningBanner:isVisible() and view.shows.warning > 1
  end,
  -- The warning is done with: the flash a boss's fall makes, once the band
  -- has gone.
  flash = function(view)
    if flashed then return false end
    if view.shows.warning > 0 then
      view.shows.warning, stage.warning = 0, 0
      return false
    end
    flashed = true
    view:flash()
    return true
  end,
  -- The band and a flash at once, once the last flash is over.
  quit = function(view)
    if view.shows.warning == 0 then
      if Transition.globalWipe():isVisible() and not Transition.globalWipe():isEndOfWipe() then return false end
      view.shows.warning, stage.warning = 3, 3
      view:flash()
    end
    return view.warningBanner:isVisible()
  end,
}

local clocks = {}
local function noteClocks(name)
  clocks[#clocks + 1] = string.format("%s_name_left %.5f\n%s_warning_left %.5f\n%s_warning_text_left %.5f\n",
    name, stage.view.shows.stageName, name, stage.view.shows.warning, name, stage.warning)
  local file = io.open("clocks.txt", "w")
  file:write(table.concat(clocks))
  file:close()
end

Input.stick = function() return 0, 0 end
Input.isHeld = function() return false end
Input.isPressed = function(button)
  if button ~= ACTION.PAUSE or phase ~= "pause" then return false end
  phase, menuFrames = "menu", 0
  return true
end
Input.menuAction = function()
  if phase ~= "menu" or menuFrames < PAUSE_FRAMES then return nil end
  if CASES[case] == "quit" then
    if menuFrames == PAUSE_FRAMES then return "down" end
    phase = "quitting"
  else
    phase = "resumed"
  end
  return "ok"
end
SceneFlow.run = function() StageScene.run() end

local frameNext = Frame.next
Frame.next = function()
  local name, inStage = CASES[case], stepped
  stepped = false
  if not name then return frameNext() end
  if phase == "quitting" then
    frameNext()
    holdForPhotograph("quit-covering")
    case, phase = case + 1, "play"
  elseif phase == "menu" then
    menuFrames = menuFrames + 1
    frameNext()
    if menuFrames == 1 then holdForPhotograph(name .. "-paused") end
  elseif inStage and phase == "play" and UP[name](stage.view) then
    noteClocks(name .. "_before")
    frameNext()
    holdForPhotograph(name .. "-before")
    phase = "pause"
  elseif inStage and phase == "resumed" then
    noteClocks(name .. "_after")
    frameNext()
    holdForPhotograph(name .. "-after")
    case, phase = case + 1, "play"
  else
    frameNext()
  end
end
)";

// Strips beside the pause panel (x 400..880) that the plate, the band and the
// flash all cross.
constexpr int kStrips[][2] = {{260, 390}, {890, 1020}};

// Rows of the picture whose strips are warm nearly all across: the plate's
// golden rules, the band's red bars and the flash are (red above blue), the
// stage under them is not (its ground and sky are blue; an enemy or a line
// of text fills no whole row of a strip).
int warmRows(const showcase::RgbImage& image) {
  int rows = 0;
  for (int y = 0; y < image.height; ++y) {
    int warm = 0, all = 0;
    for (const auto& strip : kStrips)
      for (int x = strip[0]; x < strip[1]; ++x, ++all) warm += image.at(x, y)[0] > image.at(x, y)[2];
    rows += warm * 10 >= all * 9;
  }
  return rows;
}

struct Case {
  const char* name;
  int rowsShown;  // the fewest warm rows of the case's picture with it up
};

TEST(BannerPause, NothingOfABannerShowsBesideThePausePanelAndResumeBringsItBack) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb on PATH";
  showcase::XServer server(1280, 720);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  rktest::TempDir dir;
  ASSERT_TRUE(showcase::prepareHookedData(dir, showcase::kHoldForPhotograph + std::string(kHook)));
  // The plate's two rules, the band's two bars, the flash over all the picture.
  const Case cases[] = {{"name", 10}, {"warning", 30}, {"flash", 360}};
  std::vector<std::string> holds;
  for (const Case& c : cases)
    for (const char* phase : {"before", "paused", "after"}) holds.push_back(std::string(c.name) + "-" + phase);
  for (const char* phase : {"before", "paused", "covering"}) holds.push_back(std::string("quit-") + phase);
  ASSERT_TRUE(showcase::makeHoldPipes(dir.file("data"), holds));
  const pid_t pid = showcase::startGameWindow(dir, server.display());
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  std::map<std::string, int> rows;
  for (const std::string& hold : holds) {
    SCOPED_TRACE(hold);
    ASSERT_TRUE(showcase::waitHeld(dir.file("data"), pid, hold)) << rktest::readBytes(dir.file("stderr.txt"));
    const showcase::RgbImage image = showcase::photographHeld(server, 1280, 720, "banner-pause-" + hold);
    ASSERT_EQ(image.width, 1280);
    rows[hold] = warmRows(image);
    ASSERT_TRUE(showcase::releaseHold(dir.file("data"), hold));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    EXPECT_GE(rows[name + "-before"], c.rowsShown) << "not up when the pause came";
    EXPECT_EQ(rows[name + "-paused"], 0) << "shows beside the pause panel";
    EXPECT_GE(rows[name + "-after"], c.rowsShown) << "not shown again at RESUME";
  }
  EXPECT_GE(rows["quit-before"], 360) << "the band and the flash not up when the pause came";
  EXPECT_EQ(rows["quit-paused"], 0);
  EXPECT_EQ(rows["quit-covering"], 0) << "shows again while the stage fades out after QUIT";
  // The banners' clocks stood through the pause: the frame after it is one
  // step (1/60 s) on from the frame before it.
  const std::string text = rktest::readBytes(dir.file("data/clocks.txt"));
  SCOPED_TRACE(text);
  std::map<std::string, double> clocks = rktest::parseFigures(text);
  const std::pair<std::string, std::string> standing[] = {
      {"name", "name_left"}, {"warning", "warning_left"}, {"warning", "warning_text_left"}};
  for (const auto& [name, clock] : standing) {
    SCOPED_TRACE(name + " " + clock);
    const std::string before = name + "_before_" + clock, after = name + "_after_" + clock;
    ASSERT_EQ(clocks.count(before), 1u);
    EXPECT_NEAR(clocks[after], clocks[before] - 1.0 / 60, 1e-4) << "a banner's clock ran on";
  }
}

}  // namespace
