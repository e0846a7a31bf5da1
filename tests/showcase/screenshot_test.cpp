// The game in a real window under a virtual X server: the auto-play runs the
// title, the stage and the results while the test photographs each one. The
// game's own scripts run unchanged; the test's autoexec adds a hook that holds
// the game still right after a chosen frame of a scene is shown until the
// photograph is taken (scene_hold.h), so that each photograph is the same
// pixels from run to run, whatever the machine's load. The photographs are
// kept as PNG files in the build folder's screenshots/, checked for what
// they must show, and compared with their references in references/ (grids
// of mean colours, screenshot_reference.h), so that drawing made faster
// keeps the look. RK_UPDATE_SCREENSHOT_REFERENCES=1 in the environment
// rewrites the references from the run's pictures instead, for a change of
// the look that is meant.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/text.h"
#include "showcase/game_window.h"
#include "showcase/png_file.h"
#include "showcase/scene_hold.h"
#include "showcase/screenshot_reference.h"
#include "showcase/x_server.h"
#include "support/game_run.h"
#include "support/script_pack.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

namespace fsys = std::filesystem;

constexpr int kWidth = 1280, kHeight = 720;

// The stage's picture is taken no earlier than this many frames (1/60 s each)
// into the stage scene, at the first frame where enemy bullets fly and a laser
// has been out for a while (so that the picture keeps the fight's pieces when
// the stage's waves change); the auto-play time covers the menus before it,
// the results and the way out.
constexpr int kStageFrame = 960;
constexpr int kAutoPlaySeconds = 25;

// Appended to the game's autoexec before it starts its main coroutine. A scene
// named in SHOTS is held (see scene_hold.h) once, right after its frame of
// that number is shown. The stage is held from kStageFrame on once its fire
// shows bullets and a laser (or 2 s later regardless, and the checks tell).
// The auto pilot holds its fire until then: its shots reach the whole view
// and would bring the enemies down before they fire much.
constexpr char kHook[] = R"(
local SHOTS = { title = 10, stage = %d, results = 20 }
local scene, frames, held = nil, 0, {}
for name, table in pairs({ title = TitleScene, stage = StageScene, results = ResultsScene }) do
  local run = table.run
  table.run = function(...) scene, frames = name, 0 return run(...) end
end
local steer = StagePilot.steer
StagePilot.steer = function(...)
  local x, y = steer(...)
  return x, y, held.stage == true
end
local fire, laserFrames = nil, 0
local bulletsUpdate = StageBullets.update
StageBullets.update = function(self, ...)
  fire = self
  return bulletsUpdate(self, ...)
end
-- A bendable laser's head well inside the actor camera's view.
local function inView(x, z) return x and math.abs(x) < 9 and z > -5 and z < 13 end
local function laserInView()
  for _, c in ipairs(fire.chains) do
    if inView(c.x, c.z) then return true end
  end
  return false
end
local function due()
  if scene ~= "stage" then return SHOTS[scene] == frames end
  if fire and laserInView() then laserFrames = laserFrames + 1 else laserFrames = 0 end
  if frames < SHOTS.stage then return false end
  return (laserFrames >= 20 and #fire.live >= 3) or frames >= SHOTS.stage + 120
end
local frameNext = Frame.next
Frame.next = function()
  frames = frames + 1
  local hold = scene and not held[scene] and due() and scene
  frameNext()  -- the frame is drawn and shown
  if hold then
    held[hold] = true
    holdForPhotograph(hold)
  end
end
)";

std::string stageHook() {
  char hook[sizeof kHook + 16];
  std::snprintf(hook, sizeof hook, kHook, kStageFrame);
  return showcase::kHoldForPhotograph + std::string(showcase::kClocksFromTheTitle) + hook;
}

struct Measure {
  int distinctColours = 0;   // after dropping each channel to 5 bits
  double notBackground = 0;  // share of pixels unlike the most common colour
};

Measure measure(const showcase::RgbImage& image, int left, int top, int right, int bottom) {
  std::vector<int> counts(1 << 15, 0);
  int total = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, image.height); ++y)
    for (int x = std::max(left, 0); x < std::min(right, image.width); ++x) {
      const std::uint8_t* p = image.at(x, y);
      ++counts[(p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3)];
      ++total;
    }
  Measure m;
  m.distinctColours = static_cast<int>(std::count_if(counts.begin(), counts.end(), [](int c) { return c > 0; }));
  const int most = *std::max_element(counts.begin(), counts.end());
  m.notBackground = total ? 1.0 - double(most) / total : 0.0;
  return m;
}

// Pixels of a region close to a colour (each channel within 40).
int countNear(const showcase::RgbImage& image, int left, int top, int right, int bottom, int r, int g, int b) {
  int count = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, image.height); ++y)
    for (int x = std::max(left, 0); x < std::min(right, image.width); ++x) {
      const std::uint8_t* p = image.at(x, y);
      count += std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
    }
  return count;
}

// Pixels of a region for which `is` holds.
template <typename Is>
int countWhere(const showcase::RgbImage& image, int left, int top, int right, int bottom, Is is) {
  int count = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, image.height); ++y)
    for (int x = std::max(left, 0); x < std::min(right, image.width); ++x) count += is(image.at(x, y));
  return count;
}

// The hues that only the stage's fighters use, as lit and shaded on screen:
// the enemies' red cores (not the HUD's alert red), the enemy bullets'
// magenta and the enemy lasers' bright green.
bool isEnemyRed(const std::uint8_t* p) {
  const bool alertText = std::abs(p[0] - 255) < 30 && std::abs(p[1] - 96) < 30 && std::abs(p[2] - 80) < 30;
  return p[0] >= 110 && 2 * p[1] <= p[0] && 2 * p[2] <= p[0] && !alertText;
}
bool isBulletMagenta(const std::uint8_t* p) { return p[0] >= 120 && p[2] >= 90 && p[1] + 60 <= p[0] && p[1] + 40 <= p[2]; }
bool isLaserGreen(const std::uint8_t* p) { return p[1] >= 170 && p[0] + 60 <= p[1] && p[2] + 40 <= p[1]; }

// The stage's status display: the chain-time gauge's "COMBO TIME" label is
// drawn in the gauge's green (it was an outline without fill: black on the
// dark stage), and the results show none of the stage's status display (its
// "2Chain" banner stayed on them). The banner parked at the right edge, cut
// by it, is hidden now; while it slides in or out it may cross that edge, so
// the stage's picture, held at any moment of a chain, is not checked for it.
bool isGaugeGreen(const std::uint8_t* p) { return p[1] >= 150 && p[0] * 2 <= p[1] && p[2] * 2 <= p[1]; }
bool isBannerYellow(const std::uint8_t* p) { return p[0] >= 200 && p[1] >= 200 && p[2] <= 60; }

void expectAReadableStatusDisplayGoneWithTheStage(const showcase::RgbImage& stage, const showcase::RgbImage& results) {
  // The gauge is placed at (1040, 216), 192 pixels wide; its label strip is
  // the first 12 pixels, the bar's frame below. 169 label pixels were seen.
  EXPECT_GE(countWhere(stage, 1040, 214, 1140, 227, isGaugeGreen), 60) << "COMBO TIME label";
  EXPECT_EQ(countWhere(results, 0, 0, results.width, results.height, isBannerYellow), 0) << "chain banner on the results";
  EXPECT_LT(countWhere(results, 1000, 180, 1280, 260, isGaugeGreen), 10) << "chain gauge on the results";
}

class Screenshots : public ::testing::Test {
 protected:
  void SetUp() override {
    if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb on PATH";
    ASSERT_TRUE(fsys::exists(std::string(RK_BINARY_DIR) + "/quorvandel"));
    ASSERT_TRUE(showcase::prepareHookedData(dir_, stageHook()))
        << "no data folder, or the autoexec no longer starts its main coroutine as expected";
    ASSERT_TRUE(showcase::makeHoldPipes(data(), {"title", "stage", "results", "fade", "shots"}));
    fsys::create_directories(shots());
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string data() const { return dir_.file("data"); }
  static std::string shots() { return std::string(RK_BINARY_DIR) + "/screenshots"; }

  void start(const std::string& display) {
    pid_ = showcase::startGameWindow(dir_, display, {"QUORVANDEL_AUTOPLAY=" + std::to_string(kAutoPlaySeconds)});
    ASSERT_GT(pid_, 0);
  }

  // Photographs the held scene: its frame is up before the game holds, so
  // a picture still blank (no window yet) is taken again only for a while.
  showcase::RgbImage photograph(showcase::XServer& server) {
    showcase::RgbImage image;
    rktest::waitUntil(
        std::chrono::seconds(10),
        [&] {
          image = server.capture();
          return image.width > 0 && measure(image, 0, 0, image.width, image.height).distinctColours >= 3;
        },
        std::chrono::milliseconds(300));
    return image;
  }

  // Runs the started game, photographing each of `scenes` when the game
  // holds it (kept as <prefix><scene>.png), to its end or, with `untilTaken`, until
  // every scene is taken; returns the game's wait status (-1 while it runs).
  int photographScenes(showcase::XServer& server, const std::vector<std::string>& scenes,
                       std::map<std::string, showcase::RgbImage>& taken, bool untilTaken = false) {
    // Within the test runner's 300 s.
    rktest::waitUntil(pid_, std::chrono::seconds(280), [&] {
      for (const std::string& scene : scenes) {
        if (taken.count(scene) || !fsys::exists(data() + "/shot-" + scene + ".ready")) continue;
        taken[scene] = photograph(server);
        EXPECT_TRUE(showcase::writePng(shots() + "/" + shotPrefix_ + scene + ".png", taken[scene])) << scene;
        EXPECT_TRUE(showcase::releaseHold(data(), scene)) << "the game held at " << scene << " never waited";
      }
      return untilTaken && taken.size() == scenes.size();
    });
    int status = -1;
    if (waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
    return status;
  }

  // Each picture taken looks like its reference (screenshot_reference.h).
  void expectLikeTheirReferences(const std::map<std::string, showcase::RgbImage>& taken) const {
    for (const auto& [scene, image] : taken) showcase::expectLikeItsReference(shotPrefix_ + scene, image, shots());
  }

  rktest::TempDir dir_;
  pid_t pid_ = -1;
  std::string shotPrefix_;  // before each picture's file name
};

TEST_F(Screenshots, TitleStageAndResultsShowInARealWindow) {
  showcase::XServer server(kWidth, kHeight);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  start(server.display());

  std::map<std::string, showcase::RgbImage> taken;
  const int status = photographScenes(server, {"title", "stage", "results"}, taken);
  ASSERT_EQ(pid_, -1) << "the game did not end by itself";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(showcase::standardErrorBeyondThePresentLine(dir_), "");
  EXPECT_FALSE(fsys::exists(rktest::gameErrorLog(dir_))) << rktest::readBytes(rktest::gameErrorLog(dir_).string());

  // What each picture must show, in its own colours: the title and the
  // results show the game's name over the drifting stars and a framed panel;
  // the stage is a shaded 3D scene under the HUD's score digits and shield gauge.
  constexpr int kCursor[3] = {96, 160, 255};  // panel frames and the full gauge
  constexpr int kTitle[3] = {255, 208, 96};   // the game's name
  constexpr int kText[3] = {230, 236, 255};   // the HUD's score
  constexpr int kStar[3] = {120, 132, 160};
  struct Expect {
    const char* scene;
    int minColours;  // distinct colours over the whole picture
    double minNotBackground;
    int frameBox[4];  // where the panel frame or the gauge lies
    int minFramePixels;
    const int* textColour;
    int textBox[4];  // the game's name, or the score's digits
    int minTextPixels;
    int minStarPixels;  // over the whole picture
  } expects[] = {
      {"title", 4, 0.005, {380, 140, 900, 530}, 1000, kTitle, {400, 20, 880, 80}, 60, 40},
      {"stage", 48, 0.3, {28, 128, 196, 152}, 0, kText, {125, 25, 300, 65}, 40, 0},
      {"results", 4, 0.005, {300, 140, 980, 620}, 1000, kTitle, {400, 20, 880, 80}, 60, 40},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.scene);
    ASSERT_EQ(taken.count(e.scene), 1u) << "the scene was never held for its photograph";
    const showcase::RgbImage& image = taken[e.scene];
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);
    const Measure whole = measure(image, 0, 0, kWidth, kHeight);
    EXPECT_GE(whole.distinctColours, e.minColours);
    EXPECT_GT(whole.notBackground, e.minNotBackground);
    const int* f = e.frameBox;
    EXPECT_GE(countNear(image, f[0], f[1], f[2], f[3], kCursor[0], kCursor[1], kCursor[2]), e.minFramePixels);
    const int* t = e.textBox;
    EXPECT_GE(countNear(image, t[0], t[1], t[2], t[3], e.textColour[0], e.textColour[1], e.textColour[2]),
              e.minTextPixels);
    EXPECT_GE(countNear(image, 0, 0, kWidth, kHeight, kStar[0], kStar[1], kStar[2]), e.minStarPixels);
  }

  // Between the HUD's corners (score, kills and shield, time, the chain
  // banner), the stage shows the fight: enemies, the bullets
  // they fire and their lasers.
  const showcase::RgbImage& stage = taken["stage"];
  // The shield gauge: what is left of the shield, in the cursor colour, or in
  // the alert colour when it runs low.
  constexpr int kAlert[3] = {255, 96, 80};
  EXPECT_GE(countNear(stage, 28, 128, 196, 152, kCursor[0], kCursor[1], kCursor[2]) +
                countNear(stage, 28, 128, 196, 152, kAlert[0], kAlert[1], kAlert[2]),
            150)
      << "shield gauge";
  const int fight[4] = {300, 0, 1040, 620};
  EXPECT_GE(countWhere(stage, fight[0], fight[1], fight[2], fight[3], isEnemyRed), 300) << "enemies";
  // A few bullets, even under the smoke of an explosion.
  EXPECT_GE(countWhere(stage, fight[0], fight[1], fight[2], fight[3], isBulletMagenta), 150) << "enemy bullets";
  // A bendable laser has been in view for a third of a second: a thin
  // line, dimmed where explosion smoke drifts over it (a laser drawn clear,
  // the fault this guards against, leaves no green pixel at all). On a
  // loaded machine the held frame can come while smoke covers most of it:
  // 87 pixels were seen.
  EXPECT_GE(countWhere(stage, fight[0], fight[1], fight[2], fight[3], isLaserGreen), 40) << "enemy lasers";
  // The status display's pieces keep to their places and size: drawn
  // unplaced, its score digits cover a quarter of the screen in black.
  const int black = countWhere(stage, 0, 0, kWidth, kHeight, [](const std::uint8_t* p) {
    return p[0] < 8 && p[1] < 8 && p[2] < 8;
  });
  EXPECT_LT(black, 20000) << "black pixels over the stage";
  expectAReadableStatusDisplayGoneWithTheStage(stage, taken["results"]);
  expectLikeTheirReferences(taken);
}

// Holds two pictures: halfway through the title's fade out (its menu on the
// screen), written "fade"; and the stage once the player's shots fly in front
// of the ship, written "shots" (or 6 s into the stage anyway, and the checks
// tell). The auto-play starts the stage from the title at once.
constexpr char kFadeAndShotsHook[] = R"(
local plan = AutoPlay.plan
AutoPlay.plan = function(id)
  if id == "title" then return { { "start", "ok" } } end
  return plan(id)
end
local due = {}
local frameNext = Frame.next
Frame.next = function()
  local holds = {}
  for name, isDue in pairs(due) do
    if isDue() then holds[#holds + 1] = name end
  end
  frameNext()  -- the frame is drawn and shown
  for _, name in ipairs(holds) do
    due[name] = nil
    holdForPhotograph(name)
  end
end
-- The fade's time as the transition counts it: one frame's dt before each
-- picture. The auto-play fades take 0.1 s.
local cover, covers = Transition.cover, 0
Transition.cover = function(draw)
  covers = covers + 1
  local t, first = 0, covers == 1
  if first then due.fade = function() return t >= 0.04 end end
  cover(function()
    t = t + Frame.dt
    if draw then draw() end
  end)
  if first then due.fade = nil end
end
local stageFrames = 0
local run = StageScene.run
StageScene.run = function(...)
  stageFrames = 0
  due.shots = function()
    stageFrames = stageFrames + 1
    local flying = 0
    for _, shot in ipairs(stagePlayer and stagePlayer.shots or {}) do
      if shot.model and shot.model:isVisible() and shot.z < 12 then flying = flying + 1 end
    end
    return (stageFrames >= 60 and flying >= 4) or stageFrames >= 360
  end
  return run(...)
end
)";

// The player's shots as lit on screen: mint bolts, greener than the cyan of
// pick-ups and bluer than the green of enemy lasers and shield motes.
bool isShotMint(const std::uint8_t* p) {
  return p[1] >= 100 && p[1] >= p[0] + 35 && p[1] >= p[2] + 5 && p[1] <= p[2] + 40;
}

TEST_F(Screenshots, FadesDarkenTheWholePictureAndThePlayersShotsShow) {
  ASSERT_TRUE(rktest::writePack(data() + "/script.pkp",
                                showcase::hookedGameScripts(showcase::kHoldForPhotograph +
                                                            std::string(showcase::kClocksFromTheTitle) +
                                                            showcase::kStagePlayer + kFadeAndShotsHook)));
  showcase::XServer server(kWidth, kHeight);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  start(server.display());
  std::map<std::string, showcase::RgbImage> taken;
  photographScenes(server, {"fade", "shots"}, taken, true);

  // Halfway through the fade every part of the title is dimmed: the game's
  // name and the menu's frame show only in their darkened colours.
  ASSERT_EQ(taken.count("fade"), 1u) << "the title's fade was never held";
  const showcase::RgbImage& fade = taken["fade"];
  const auto dimmed = [](int channel) { return channel / 2; };
  EXPECT_LT(countNear(fade, 400, 20, 880, 80, 255, 208, 96), 10) << "the game's name at full brightness";
  EXPECT_GE(countNear(fade, 400, 20, 880, 80, dimmed(255), dimmed(208), dimmed(96)), 60) << "the dimmed name";
  EXPECT_LT(countNear(fade, 380, 140, 900, 530, 96, 160, 255), 50) << "the menu's frame at full brightness";
  EXPECT_GE(countNear(fade, 380, 140, 900, 530, dimmed(96), dimmed(160), dimmed(255)), 500) << "the dimmed menu";

  // The shots leave the ship's nose as bolts in flight.
  ASSERT_EQ(taken.count("shots"), 1u) << "the stage was never held";
  EXPECT_GE(countWhere(taken["shots"], 300, 0, 1040, 620, isShotMint), 150) << "the player's shots";
  expectLikeTheirReferences(taken);
}

// The game in a window of 320 x 180, as the settings file asks: the window
// shows the whole picture scaled down, the scene in every part of it and each
// piece of the status display, the title's and the results' panels where
// they sit at 1280 x 720, a quarter of the size (the boxes here are the large
// ones / 4). Drawn into a corner of larger back buffers, the picture filled
// only the window's top-left 80 x 45 pixels. A 12-pixel label is 3 pixels
// tall here; the gauges' bars carry the meaning.
TEST_F(Screenshots, TheWholePictureAndItsStatusDisplayFillASmallWindow) {
  shotPrefix_ = "small-";
  rktest::writeGameConfig(dir_, "SCREEN_SIZE = (320,180)\r\n");
  showcase::XServer server(640, 360);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  start(server.display());
  std::map<std::string, showcase::RgbImage> taken;
  photographScenes(server, {"title", "stage", "results"}, taken, true);
  for (const char* scene : {"title", "stage", "results"}) {
    ASSERT_EQ(taken.count(scene), 1u) << scene << " was never held";
    ASSERT_EQ(taken[scene].width, 320) << scene;
    ASSERT_EQ(taken[scene].height, 180) << scene;
  }
  const showcase::RgbImage& stage = taken["stage"];
  const showcase::RgbImage& results = taken["results"];

  // The stage's floor and fighters reach every quarter of the window (0.59
  // to 0.71 of each was seen unlike its most common colour).
  const int quarters[4][2] = {{0, 0}, {160, 0}, {0, 90}, {160, 90}};
  for (const auto& [left, top] : quarters) {
    const Measure quarter = measure(stage, left, top, left + 160, top + 90);
    EXPECT_GE(quarter.distinctColours, 20) << "the stage's quarter at " << left << ", " << top;
    EXPECT_GT(quarter.notBackground, 0.3) << "the stage's quarter at " << left << ", " << top;
  }
  // The shield gauge (1280 x 720: 32..192 x 132..148).
  EXPECT_GE(countNear(stage, 7, 32, 49, 38, 96, 160, 255) + countNear(stage, 7, 32, 49, 38, 255, 96, 80), 40)
      << "shield gauge";
  // The chain-time gauge's frame and label (1040..1232 x 214..240), whole inside the picture.
  EXPECT_GE(countWhere(stage, 258, 52, 310, 61, isGaugeGreen), 4) << "chain-time gauge";  // 7 were seen
  EXPECT_LT(countWhere(stage, 312, 0, 320, 180, isGaugeGreen), 3) << "chain-time gauge cut at the right edge";

  // The title's and the results' panel frames and the game's name (415, 543
  // and 44 pixels were seen).
  struct Panel {
    const char* scene;
    int frameBox[4];
  } panels[] = {{"title", {95, 35, 225, 133}}, {"results", {75, 35, 245, 155}}};
  for (const Panel& p : panels) {
    const int* f = p.frameBox;
    EXPECT_GE(countNear(taken[p.scene], f[0], f[1], f[2], f[3], 96, 160, 255), 200) << "the panel of the " << p.scene;
    EXPECT_GE(countNear(taken[p.scene], 100, 5, 220, 20, 255, 208, 96), 15) << "the name over the " << p.scene;
  }
  EXPECT_EQ(countWhere(results, 0, 0, 320, 180, isBannerYellow), 0) << "chain banner on the results";
  EXPECT_LT(countWhere(results, 250, 45, 320, 65, isGaugeGreen), 3) << "chain gauge on the results";
  expectLikeTheirReferences(taken);
}

}  // namespace
