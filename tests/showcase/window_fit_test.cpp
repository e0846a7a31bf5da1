// The game's window on a display smaller than it (800 x 600): the windowed
// client area is scaled down with its proportions and stays on the screen;
// full screen shows the 16:9 picture with black bars instead of stretching it.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "host/ui.h"
#include "showcase/game_window.h"
#include "showcase/scene_hold.h"
#include "showcase/watched_game.h"
#include "showcase/x_server.h"
#include "support/game_run.h"
#include "support/temp_dir.h"

namespace {

// The largest viewable top-level window (the game's): its place and size on
// the screen, and its id in `id` when asked for.
XWindowAttributes largestViewableWindow(Display* display, ::Window* id = nullptr) {
  XWindowAttributes best{};
  ::Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable &&
          long(a.width) * a.height > long(best.width) * best.height) {
        best = a;
        if (id) *id = children[i];
      }
    }
    if (children) XFree(children);
  }
  return best;
}

TEST(FitKeepingProportions, CentresTheLargestRectangleOfThePicturesShape) {
  const struct {
    int width, height, areaWidth, areaHeight;
    host::ui::Rect expected;
  } cases[] = {
      {1280, 720, 1280, 720, {0, 0, 1280, 720}},   // the same shape fills the area
      {1280, 720, 800, 600, {0, 75, 800, 450}},    // 16:9 on 4:3: bars above and below
      {1280, 720, 2000, 720, {360, 0, 1280, 720}}, // a wider area: bars beside
      {1280, 720, 784, 560, {0, 59, 784, 441}},    // rounded to whole pixels
      {1280, 720, 0, 600, {}},                     // nothing to fit into
      {0, 720, 800, 600, {}},
  };
  for (const auto& c : cases) {
    const host::ui::Rect r = host::ui::fitKeepingProportions(c.width, c.height, c.areaWidth, c.areaHeight);
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}),
              (std::vector<int>{c.expected.x, c.expected.y, c.expected.width, c.expected.height}))
        << c.areaWidth << " x " << c.areaHeight;
  }
}

// Notes when the title menu is up, so the picture is there to be looked at.
const std::string kHook = showcase::kNoteEvent + std::string(R"(
local menuRun = Menu.run
Menu.run = function(self, ...)
  noteEvent("menu " .. self.id)
  return menuRun(self, ...)
end
)");

class SmallDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb on PATH";
    ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(showcase::prepareHookedData(dir_, kHook));
  }
  void TearDown() override { stopGame(); }
  void stopGame() {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  // Starts the game and waits for its title menu.
  void startToTitle(const std::vector<std::string>& environment = {}) {
    std::filesystem::remove(dir_.file("data") + "/events.txt");
    pid_ = showcase::startGameWindow(dir_, server_.display(), environment);
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(showcase::waitForEvent(dir_, pid_, "menu title"))
        << "the title never came\n" << rktest::readBytes(dir_.file("stderr.txt"));
    display_ = XOpenDisplay(server_.display().c_str());
    ASSERT_NE(display_, nullptr);
  }
  XWindowAttributes gameWindow() { return largestViewableWindow(display_); }

  showcase::XServer server_{800, 600};
  rktest::TempDir dir_;
  pid_t pid_ = -1;
  Display* display_ = nullptr;
};

TEST_F(SmallDisplay, TheWindowIsScaledDownWithItsProportionsAndStaysOnTheScreen) {
  startToTitle();
  const XWindowAttributes w = gameWindow();
  EXPECT_GE(w.x, 0);
  EXPECT_GE(w.y, 0);
  EXPECT_LE(w.x + w.width + 2 * w.border_width, 800);
  EXPECT_LE(w.y + w.height + 2 * w.border_width, 600);
  EXPECT_GE(w.width, 640);  // scaled down, not shrunk to nothing
  EXPECT_NEAR(double(w.width) / w.height, 16.0 / 9.0, 0.01) << w.width << " x " << w.height;
}

// On either way of presenting (QUORVANDEL_PRESENT).
TEST_F(SmallDisplay, FullScreenKeepsThePicturesProportionsWithBlackBars) {
  rktest::writeGameConfig(dir_, "WINDOW_MODE = FALSE\r\n");
  for (const char* way : {"swap", "copy"}) {
    SCOPED_TRACE(way);
    startToTitle({std::string("QUORVANDEL_PRESENT=") + way});
    // The 16:9 picture is 800 x 450 in the middle; 75 rows above and below are bars.
    showcase::RgbImage screen;
    auto lit = [&](int top, int bottom) {
      int count = 0;
      for (int y = top; y < bottom; ++y)
        for (int x = 0; x < 800; ++x) {
          const std::uint8_t* p = screen.at(x, y);
          count += p[0] + p[1] + p[2] > 0;
        }
      return count;
    };
    // Once the curtain has opened on the title.
    rktest::waitUntil(pid_, std::chrono::seconds(30), [&] {
      screen = server_.capture();
      return screen.width == 800 && screen.height == 600 && lit(76, 524) > 500;
    });
    ASSERT_EQ(screen.width, 800);
    ASSERT_EQ(screen.height, 600);
    EXPECT_EQ(lit(0, 74), 0) << "the bar above the picture";
    EXPECT_EQ(lit(526, 600), 0) << "the bar below the picture";
    EXPECT_GT(lit(76, 524), 500) << "the title's picture";
    // The picture's top and bottom rows reach the bars: not cut, not shrunk.
    EXPECT_GT(lit(76, 90), 0) << "the picture's top";
    stopGame();
  }
}

// Holds the title in a window ("windowed"), goes full screen and holds
// ("full"), comes back to the window and holds again ("back").
const std::string kModesHook = showcase::kOnTitleFrames + std::string(R"(
onTitleFrames(function(frames, frameNext)
  if frames == 40 then setFullScreen(true) end
  if frames == 70 then setFullScreen(false) end
  frameNext()
  if frames == 10 then holdForPhotograph("windowed") end
  if frames == 60 then holdForPhotograph("full") end
  if frames == 100 then holdForPhotograph("back") end
end)
)");

// Back from full screen the window stands where it stood before, not in the
// screen's top-left corner.
TEST(WindowModes, BackFromFullScreenTheWindowStandsWhereItStood) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb on PATH";
  showcase::XServer server(1600, 1000);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  rktest::TempDir dir;
  ASSERT_TRUE(showcase::prepareHookedData(dir, showcase::kHoldForPhotograph + kModesHook));
  const std::string data = dir.file("data");
  ASSERT_TRUE(showcase::makeHoldPipes(data, {"windowed", "full", "back"}));
  const showcase::WatchedGame run(dir, server.display());
  ASSERT_TRUE(run.ready());
  const pid_t pid = run.pid;
  Display* display = run.x();
  ::Window game = 0;
  auto window = [&] { return largestViewableWindow(display, &game); };  // the game's
  ASSERT_TRUE(showcase::waitHeld(data, pid, "windowed")) << rktest::readBytes(dir.file("stderr.txt"));
  const XWindowAttributes started = window();
  EXPECT_EQ(started.width, 1280);
  EXPECT_EQ(started.x, (1600 - 1280) / 2) << "the window starts centred";
  // The player moves the window.
  XMoveWindow(display, game, 150, 90);
  XSync(display, False);
  const XWindowAttributes moved = window();
  ASSERT_TRUE(moved.x != started.x || moved.y != started.y) << "xdotool did not move the window";
  ASSERT_TRUE(showcase::releaseHold(data, "windowed"));
  ASSERT_TRUE(showcase::waitHeld(data, pid, "full"));
  const XWindowAttributes full = window();
  EXPECT_EQ(full.x, 0);
  EXPECT_EQ(full.y, 0);
  EXPECT_EQ(full.width, 1600);
  EXPECT_EQ(full.height, 1000);
  ASSERT_TRUE(showcase::releaseHold(data, "full"));
  ASSERT_TRUE(showcase::waitHeld(data, pid, "back"));
  const XWindowAttributes back = window();
  EXPECT_EQ(back.width, 1280);
  EXPECT_EQ(back.height, 720);
  EXPECT_EQ(back.x, moved.x);
  EXPECT_EQ(back.y, moved.y);
  showcase::releaseHold(data, "back");
}

}  // namespace
