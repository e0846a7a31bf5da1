// The game's window under a window manager (openbox on a virtual X server),
// which frames it with a title bar and borders: round trips through full
// screen bring it back exactly where the player left it, its frame wholly on
// the screen. The place is read through the X server.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "showcase/game_window.h"
#include "showcase/scene_hold.h"
#include "showcase/watched_game.h"
#include "showcase/window_manager.h"
#include "showcase/x_server.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

constexpr int kTrips = 3;

// Every 30 frames of the title: holds in the window ("windowed0"); 15 frames
// later (the player's move seen by then) goes full screen; holds there
// ("full0"), comes back 15 frames later and holds ("windowed1"), and so on for
// kTrips round trips.
const std::string kTripsHook = showcase::kOnTitleFrames + std::string("local trips = ") + std::to_string(kTrips) + R"(
onTitleFrames(function(frames, frameNext)
  frameNext()
  if frames % 15 == 0 then
    local step = math.floor(frames / 30) - 1
    if frames % 30 == 0 and step <= 2 * trips then
      holdForPhotograph((step % 2 == 0 and "windowed" or "full") .. math.floor(step / 2))
    elseif frames % 30 == 15 and step >= 0 and step < 2 * trips then
      setFullScreen(step % 2 == 0)
    end
  end
end)
)";

std::string describe(const showcase::WindowPlace& p) {
  return "client " + std::to_string(p.width) + " x " + std::to_string(p.height) + " at (" + std::to_string(p.x) +
         ", " + std::to_string(p.y) + "), frame " + std::to_string(p.frameWidth) + " x " +
         std::to_string(p.frameHeight) + " at (" + std::to_string(p.frameX) + ", " + std::to_string(p.frameY) + ")";
}

// Starts the game in a window on a screen of that size under openbox, moves
// it to the screen's bottom-right corner and takes it through full screen and
// back kTrips times.
void roundTrips(int kScreenWidth, int kScreenHeight) {
  showcase::XServer server(kScreenWidth, kScreenHeight);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  showcase::WindowManager manager(server.display());
  ASSERT_TRUE(manager.ready()) << "openbox did not start";
  rktest::TempDir dir;
  ASSERT_TRUE(showcase::prepareHookedData(dir, showcase::kHoldForPhotograph + kTripsHook));
  const std::string data = dir.file("data");
  std::vector<std::string> scenes;
  for (int trip = 0; trip <= kTrips; ++trip) {
    scenes.push_back("windowed" + std::to_string(trip));
    if (trip < kTrips) scenes.push_back("full" + std::to_string(trip));
  }
  ASSERT_TRUE(showcase::makeHoldPipes(data, scenes));
  const showcase::WatchedGame game(dir, server.display());
  ASSERT_TRUE(game.ready());
  const pid_t pid = game.pid;
  Display* display = game.x();

  // The window's place once it meets `wanted`, or as it last stood when it
  // does not within a generous time (the window manager acts on its own).
  showcase::WindowPlace place;
  auto settle = [&](const std::function<bool(const showcase::WindowPlace&)>& wanted) {
    return rktest::waitUntil(std::chrono::seconds(5),
                             [&] { return showcase::placeOfProcessWindow(display, pid, &place) && wanted(place); });
  };
  auto onScreen = [&](const showcase::WindowPlace& p) {
    return p.frameX >= 0 && p.frameY >= 0 && p.frameX + p.frameWidth <= kScreenWidth &&
           p.frameY + p.frameHeight <= kScreenHeight;
  };

  ASSERT_TRUE(showcase::waitHeld(data, pid, "windowed0")) << rktest::readBytes(dir.file("stderr.txt"));
  ASSERT_TRUE(settle([](const showcase::WindowPlace& p) { return p.frameY < p.y; }))
      << "openbox did not frame the window: " << describe(place);
  EXPECT_TRUE(onScreen(place)) << describe(place);
  // The player puts the window in the screen's bottom-right corner, where a
  // window that crept by its frame would leave the screen at once.
  const showcase::WindowPlace framed = place;
  // Moved as a program would move it (openbox puts the frame's corner where
  // asked).
  ASSERT_NE(framed.client, 0u);
  XMoveWindow(display, framed.client, kScreenWidth - framed.frameWidth, kScreenHeight - framed.frameHeight);
  XSync(display, False);
  ASSERT_TRUE(settle([&](const showcase::WindowPlace& p) {
    return p.frameX + p.frameWidth == kScreenWidth && p.frameY + p.frameHeight == kScreenHeight;
  })) << "the window did not move to the corner: " << describe(place);
  const showcase::WindowPlace moved = place;

  for (int trip = 0; trip < kTrips; ++trip) {
    SCOPED_TRACE("round trip " + std::to_string(trip + 1));
    ASSERT_TRUE(showcase::releaseHold(data, "windowed" + std::to_string(trip)));
    ASSERT_TRUE(showcase::waitHeld(data, pid, "full" + std::to_string(trip)))
        << rktest::readBytes(dir.file("stderr.txt"));
    EXPECT_TRUE(settle([&](const showcase::WindowPlace& p) {
      return p.x == 0 && p.y == 0 && p.width == kScreenWidth && p.height == kScreenHeight;
    })) << "not full screen: " << describe(place);
    ASSERT_TRUE(showcase::releaseHold(data, "full" + std::to_string(trip)));
    ASSERT_TRUE(showcase::waitHeld(data, pid, "windowed" + std::to_string(trip + 1)))
        << rktest::readBytes(dir.file("stderr.txt"));
    const bool back = settle([&](const showcase::WindowPlace& p) {
      return p.x == moved.x && p.y == moved.y && p.width == moved.width && p.height == moved.height;
    });
    EXPECT_TRUE(back) << "where it stood: " << describe(moved) << "; now: " << describe(place);
    EXPECT_TRUE(onScreen(place)) << describe(place);
    if (!back) break;  // the next trips start from elsewhere
  }
  showcase::releaseHold(data, "windowed" + std::to_string(kTrips));
}

TEST(WindowUnderAWindowManager, RoundTripsThroughFullScreenKeepItsPlaceOnTheScreen) {
  if (showcase::findXvfb().empty() || showcase::findOnPath("openbox").empty())
    GTEST_SKIP() << "no Xvfb or openbox on PATH";
  // A screen larger than the window, and one it is scaled down to fit.
  for (const auto& [kScreenWidth, kScreenHeight] : {std::pair{1920, 1080}, std::pair{800, 600}}) {
    SCOPED_TRACE(std::to_string(kScreenWidth) + " x " + std::to_string(kScreenHeight));
    roundTrips(kScreenWidth, kScreenHeight);
  }
}

}  // namespace
