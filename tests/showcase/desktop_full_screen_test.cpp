// Full screen asked for by the window manager (openbox on a virtual X
// server), as a desktop's key or wmctrl asks for it: the _NET_WM_STATE
// client message. The game takes it for its own FULL SCREEN (the picture
// fills the screen with its proportions, the settings say full screen) and
// its end for WINDOW.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "showcase/game_window.h"
#include "showcase/scene_hold.h"
#include "showcase/window_manager.h"
#include "showcase/x_server.h"
#include "support/game_run.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

constexpr int kScreenWidth = 1920, kScreenHeight = 1080;

// Notes the window mode the settings would save whenever it changes.
const std::string kModeHook = showcase::kNoteEvent + std::string(showcase::kOnTitleFrames) + R"(
local noted = nil
onTitleFrames(function(frames, frameNext)
  local mode = isWindowMode() and "mode window" or "mode full"
  if mode ~= noted then noteEvent(mode) noted = mode end
  frameNext()
end)
)";

// What the window manager is asked, as wmctrl -b add,fullscreen (or remove) asks.
void askWindowManager(Display* display, ::Window window, bool fullScreen) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = fullScreen ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
  event.xclient.data.l[3] = 1;  // from an application
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

// The box around the pixels that are not black: right and bottom edges.
void litExtent(const showcase::RgbImage& image, int* right, int* bottom) {
  *right = *bottom = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.at(x, y);
      if (p[0] + p[1] + p[2] <= 24) continue;
      *right = std::max(*right, x + 1);
      *bottom = std::max(*bottom, y + 1);
    }
}

TEST(DesktopFullScreen, TheWindowManagersFullScreenIsTheGamesOwnAndItsEndTheWindow) {
  if (showcase::findXvfb().empty() || showcase::findOnPath("openbox").empty())
    GTEST_SKIP() << "no Xvfb or openbox on PATH";
  showcase::XServer server(kScreenWidth, kScreenHeight);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  showcase::WindowManager manager(server.display());
  ASSERT_TRUE(manager.ready()) << "openbox did not start";
  rktest::TempDir dir;
  ASSERT_TRUE(showcase::prepareHookedData(dir, kModeHook));
  const pid_t pid = showcase::startGameWindow(dir, server.display());
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  const showcase::XConnection connection = showcase::openXConnection(server.display());
  Display* display = connection.get();
  ASSERT_NE(display, nullptr);

  showcase::WindowPlace place;
  auto settle = [&](int width, int height) {
    return rktest::waitUntil(std::chrono::seconds(10), [&] {
      return showcase::placeOfProcessWindow(display, pid, &place) && place.width == width && place.height == height;
    });
  };
  ASSERT_TRUE(showcase::waitForEvent(dir, pid, "mode window")) << rktest::readBytes(dir.file("stderr.txt"));
  ASSERT_TRUE(settle(1280, 720)) << place.width << " x " << place.height;
  const ::Window window = place.client;

  askWindowManager(display, window, true);
  ASSERT_TRUE(showcase::waitForEvent(dir, pid, "mode full")) << "the game did not take the desktop's full screen";
  EXPECT_TRUE(settle(kScreenWidth, kScreenHeight)) << place.width << " x " << place.height;
  // The title's picture is scaled to the screen: its drifting stars reach
  // the right edge and its lowest ones lie at 658 of 720, 987 of 1080 once
  // scaled. A 1280 x 720 picture left in the corner leaves the rest black.
  int right = 0, bottom = 0;
  const auto scaled = [&] { return right > 1700 && bottom > 950; };
  rktest::waitUntil(std::chrono::seconds(10), [&] {
    litExtent(server.capture(), &right, &bottom);
    return scaled();
  });
  EXPECT_TRUE(scaled()) << "lit up to " << right << " x " << bottom << ": the picture does not fill the screen";

  askWindowManager(display, window, false);
  ASSERT_TRUE(showcase::waitForEvent(dir, pid, "mode window", 2)) << "the game stayed in full screen";
  EXPECT_TRUE(settle(1280, 720)) << place.width << " x " << place.height;

  // Full screen once more, kept when the game ends: the settings say so.
  askWindowManager(display, window, true);
  ASSERT_TRUE(showcase::waitForEvent(dir, pid, "mode full", 2));
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_TRUE(rktest::waitUntil(std::chrono::seconds(60), [&] { return waitpid(pid, &status, WNOHANG) == pid; }));
  killer.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string config = rktest::readBytes((rktest::gameSaveFolder(dir) / "config.dat").string());
  EXPECT_NE(config.find("WINDOW_MODE = FALSE"), std::string::npos) << config;
}

}  // namespace
