// The game's window on Wayland sized by the compositor, not by the game: made
// floating and resized by sway as a player's key binding would, it shows the
// picture scaled into its new size with its proportions and black bars, as in
// full screen, and nothing of it past the window's edges. Read back through
// the compositor.
//
// Sized past the outputs (0 x 0 to 65535 x 65535, and 65535 x 1 or 1 x 65535),
// with sway's floating maximum lifted or with its default and a second output
// placed far off (which makes the default maximum the whole layout): the
// game's buffers stay within what the outputs show, so after each size it
// draws frames within a second of the time the machine gives it, its
// resident memory stays within 300 MB of what it was before, it draws again
// once the window is small, and a termination signal's close ends it in order
// with its saves.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "showcase/game_window.h"
#include "showcase/resident_memory.h"
#include "showcase/start_up_run.h"
#include "showcase/sway_session.h"
#include "showcase/png_file.h"
#include "showcase/scene_hold.h"
#include "showcase/wayland_server.h"
#include "showcase/x_client.h"
#include "support/game_ending.h"
#include "support/game_run.h"
#include "support/given_time.h"
#include "support/run_scale.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

struct Area {
  int left, top, right, bottom;  // right and bottom excluded
};

// Pixels of `image` within `area` that are not of the colour `ground`.
int differing(const showcase::RgbImage& image, const Area& area, const std::uint8_t* ground) {
  int count = 0;
  for (int y = std::max(area.top, 0); y < std::min(area.bottom, image.height); ++y)
    for (int x = std::max(area.left, 0); x < std::min(area.right, image.width); ++x) {
      const std::uint8_t* p = image.at(x, y);
      count += p[0] != ground[0] || p[1] != ground[1] || p[2] != ground[2];
    }
  return count;
}

constexpr std::uint8_t kBlack[3] = {0, 0, 0};

// Pixels of `image` within `area` that are not black.
int lit(const showcase::RgbImage& image, const Area& area) { return differing(image, area, kBlack); }

TEST(WaylandWindowResizedByTheCompositor, ShowsThePictureScaledIntoItsNewSize) {
  if (showcase::findOnPath("sway").empty() || showcase::findOnPath("grim").empty() ||
      showcase::findOnPath("swaymsg").empty() || showcase::findOnPath("wtype").empty())
    GTEST_SKIP() << "no sway, swaymsg, grim or wtype on PATH";
  showcase::WaylandServer compositor(1280, 720);
  ASSERT_FALSE(compositor.socket().empty()) << "sway did not start: " << compositor.log();
  // The title is held at its tenth frame, past the first picture, which the
  // game draws beyond only with the keys: a keyboard in the seat.
  ASSERT_TRUE(compositor.addKeyboard()) << "wtype did not come to its sleep";
  // The compositor's empty output shows its background colour.
  const showcase::RgbImage empty = compositor.capture();
  ASSERT_EQ(empty.width, 1280) << "grim could not read the output";
  const std::uint8_t ground[3] = {empty.at(0, 0)[0], empty.at(0, 0)[1], empty.at(0, 0)[2]};
  rktest::TempDir dir;
  ASSERT_TRUE(showcase::prepareHookedData(dir, showcase::titleHeldAtItsTenthFrame()));
  const std::string data = dir.file("data");
  ASSERT_TRUE(showcase::makeHoldPipes(data, {"title"}));
  const pid_t pid = showcase::startGameWindow(
      dir, "", {"SDL_VIDEODRIVER=wayland", "WAYLAND_DISPLAY=" + compositor.socket()});
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  ASSERT_TRUE(showcase::waitHeld(data, pid, "title", std::chrono::seconds(90)))
      << "the title never came\n" << rktest::readBytes(dir.file("stderr.txt"));
  ASSERT_TRUE(showcase::releaseHold(data, "title"));

  // The window floats at (100, 50), 800 x 600: the 16:9 picture is 800 x 450
  // with bars of 75 rows above and below.
  ASSERT_EQ(compositor.command("[app_id=quorvandel] floating enable, resize set 800 600, move position 100 50"), 0)
      << compositor.log();
  const Area window{100, 50, 900, 650}, picture{100, 125, 900, 575};
  const Area barAbove{100, 50, 900, 124}, barBelow{100, 576, 900, 650};
  showcase::RgbImage screen;
  auto outside = [&] {
    return differing(screen, {0, 0, 1280, window.top}, ground) +
           differing(screen, {0, window.bottom, 1280, 720}, ground) +
           differing(screen, {0, window.top, window.left, window.bottom}, ground) +
           differing(screen, {window.right, window.top, 1280, window.bottom}, ground);
  };
  auto shownAsWanted = [&] {
    return screen.width == 1280 && outside() == 0 && lit(screen, barAbove) == 0 && lit(screen, barBelow) == 0 &&
           lit(screen, {picture.left, picture.top + 1, picture.right, picture.top + 15}) > 0 &&
           lit(screen, picture) > 20000;
  };
  // The compositor and the game settle on their own: the screen is read
  // until it shows what is wanted, within a generous time.
  rktest::waitUntil(
      std::chrono::seconds(15),
      [&] {
        screen = compositor.capture();
        return shownAsWanted();
      },
      std::chrono::milliseconds(100));
  showcase::writePng(dir.file("resized.png"), screen);
  ASSERT_EQ(screen.width, 1280) << "grim could not read the output";
  EXPECT_EQ(outside(), 0) << "the picture spills past the window; see " << dir.file("resized.png");
  EXPECT_EQ(lit(screen, barAbove), 0) << "the bar above the picture";
  EXPECT_EQ(lit(screen, barBelow), 0) << "the bar below the picture";
  EXPECT_GT(lit(screen, {picture.left, picture.top + 1, picture.right, picture.top + 15}), 0) << "the picture's top";
  EXPECT_GT(lit(screen, picture), 20000) << "the title's picture";
  EXPECT_FALSE(rktest::hasEnded(pid)) << rktest::readBytes(dir.file("stderr.txt"));
}

}  // namespace

namespace {

struct Layout {
  const char* name;
  const char* configuration;  // more lines of sway's
  bool farOutput;             // a second output placed at (30000, 30000) once the game runs
};

void PrintTo(const Layout& value, std::ostream* out) { *out << value.name; }

class WaylandWindowSizedPastTheOutputs : public ::testing::TestWithParam<Layout> {};

TEST_P(WaylandWindowSizedPastTheOutputs, DrawsInBoundedMemoryAndClosesInOrder) {
  if (showcase::findOnPath("sway").empty() || showcase::findOnPath("swaymsg").empty() ||
      showcase::findOnPath("wtype").empty())
    GTEST_SKIP() << "no sway, swaymsg or wtype on PATH";
  showcase::WaylandServer compositor(1280, 720, 60, GetParam().configuration);
  ASSERT_FALSE(compositor.socket().empty()) << "sway did not start: " << compositor.log();
  // Frames run with the keys: a keyboard in the seat.
  ASSERT_TRUE(compositor.addKeyboard()) << "wtype did not come to its sleep";
  rktest::TempDir dir;
  const std::string log = dir.file("frames.log");
  const pid_t pid = showcase::startGameOnWayland(dir, compositor);
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  auto errors = [&] { return rktest::readBytes(dir.file("stderr.txt")); };
  ASSERT_TRUE(rktest::waitUntil(pid, std::chrono::seconds(60), [&] { return showcase::framesShown(log) > 0; }))
      << "no frame came\n" << errors();
  if (GetParam().farOutput) {
    ASSERT_EQ(compositor.command("create_output"), 0) << compositor.log();
    ASSERT_EQ(compositor.command("output HEADLESS-2 pos 30000 30000"), 0) << compositor.log();
  }
  ASSERT_EQ(compositor.command("[app_id=quorvandel] floating enable, resize set 640 360"), 0) << compositor.log();

  // True once the game has shown a few frames more before the machine has
  // given it a second (the sanitizers' slower game, a few).
  const std::chrono::milliseconds second = rktest::scaledLimit(std::chrono::seconds(1));
  auto drawsWithinASecond = [&] {
    const long shown = showcase::framesShown(log);
    rktest::GivenTimeOf time(pid);
    std::chrono::milliseconds given{0};
    rktest::waitUntil(pid, std::chrono::seconds(60), [&] {
      if (showcase::framesShown(log) >= shown + 3) return true;
      given = time.look();
      return (given >= second && time.figuresWhole()) || time.mainRun() >= second;
    });
    return showcase::framesShown(log) >= shown + 3 ? ::testing::AssertionSuccess()
                                                   : ::testing::AssertionFailure()
                                                         << "too few frames after " << given.count()
                                                         << " ms given\n" << errors();
  };
  ASSERT_TRUE(drawsWithinASecond());
  const long before = showcase::statusKb(pid, "VmRSS");
  ASSERT_GT(before, 0);
  const bool peaks = showcase::restartPeak(pid);

  const struct {
    int width, height;
  } sizes[] = {{0, 0},         {1, 1},         {8192, 8192},   {12000, 12000}, {20000, 20000},
               {30000, 30000}, {40000, 40000}, {65535, 65535}, {65535, 1},     {1, 65535}};
  for (const auto& size : sizes) {
    const std::string named = std::to_string(size.width) + " x " + std::to_string(size.height);
    SCOPED_TRACE(named);
    // sway may refuse a size (0 x 0); the game draws whatever it made.
    compositor.command("[app_id=quorvandel] resize set " + std::to_string(size.width) + " " +
                       std::to_string(size.height));
    ASSERT_TRUE(drawsWithinASecond());
    const long memory = showcase::statusKb(pid, peaks ? "VmHWM" : "VmRSS");
    EXPECT_LE(memory, before + 300 * 1024) << "resident " << memory / 1024 << " MB, " << before / 1024
                                           << " MB before the first size";
    ASSERT_EQ(compositor.command("[app_id=quorvandel] resize set 640 360"), 0);
    ASSERT_TRUE(drawsWithinASecond()) << "once small again";
  }

  kill(pid, SIGTERM);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, std::chrono::seconds(60));
  killer.pid = -1;
  EXPECT_TRUE(rktest::endedInOrder(run));
  EXPECT_TRUE(showcase::settingsSaved(dir)) << run.errors;
}

const Layout kLayouts[] = {
    {"NoFloatingMaximum", "floating_maximum_size -1 x -1\n", false},
    // The first output kept where it is: sway would place it beside the far one.
    {"DefaultWithAFarOutput", "output HEADLESS-1 pos 0 0\n", true},
};

INSTANTIATE_TEST_SUITE_P(Layouts, WaylandWindowSizedPastTheOutputs, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& layout) { return std::string(layout.param.name); });

}  // namespace
