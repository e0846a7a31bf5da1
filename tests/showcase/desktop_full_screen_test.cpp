// Full screen asked for by the window manager (openbox on a virtual X
// server), as a desktop's key or wmctrl asks for it: the _NET_WM_STATE
// client message. The game takes it for its own FULL SCREEN (the picture
// fills the screen with its proportions, the settings say full screen) and
// its end for WINDOW, and keeps each in its settings file as it happens.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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
-- Under the auto-play, OPTIONS is held once the auto-play has turned the
-- effect volume down, its change still in place.
local changeVolume = Settings.changeVolume
Settings.changeVolume = function(...)
  changeVolume(...)
  if AutoPlay.isActive() then
    noteEvent("held in options")
    while true do Frame.next() end
  end
end
)";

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

// The game under openbox on a screen of its own, its hook noting the window
// mode; the settings file and the hook's notes stay across the game's runs.
class DesktopFullScreen : public testing::Test {
 protected:
  void SetUp() override {
    if (showcase::findXvfb().empty() || showcase::findOnPath("openbox").empty())
      GTEST_SKIP() << "no Xvfb or openbox on PATH";
    ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
    manager_ = std::make_unique<showcase::WindowManager>(server_.display());
    ASSERT_TRUE(manager_->ready()) << "openbox did not start";
    ASSERT_TRUE(showcase::prepareHookedData(dir_, kModeHook));
    display_ = connection_.get();
    ASSERT_NE(display_, nullptr);
  }
  // Starts the game (the last one has ended); true once the hook's first
  // note is `mode` and the window stands at the size.
  bool start(const char* mode, int width, int height, const std::vector<std::string>& environment = {}) {
    std::filesystem::remove(dir_.file("data") + "/events.txt");
    killer_.pid = pid_ = showcase::startGameWindow(dir_, server_.display(), environment);
    return pid_ > 0 && rktest::waitUntil(pid_, std::chrono::seconds(60), [&] { return !firstMode().empty(); }) &&
           firstMode() == mode && settle(width, height);
  }
  // The hook's first note since the start; empty until it is whole.
  std::string firstMode() const {
    const std::string events = showcase::gameEvents(dir_);
    const std::size_t end = events.find('\n');
    return end == std::string::npos ? std::string() : events.substr(0, end);
  }
  // Waits until the game's window stands at the size.
  bool settle(int width, int height) {
    return rktest::waitUntil(std::chrono::seconds(10), [&] {
      return showcase::placeOfProcessWindow(display_, pid_, &place_) && place_.width == width &&
             place_.height == height;
    });
  }
  // Ends the game with `signal`; its wait status.
  int end(int signal) {
    kill(pid_, signal);
    int status = 0;
    if (!rktest::waitUntil(std::chrono::seconds(60), [&] { return waitpid(pid_, &status, WNOHANG) == pid_; }))
      return -1;
    killer_.pid = -1;
    return status;
  }
  std::string settings() const {
    return rktest::readBytes((rktest::gameSaveFolder(dir_) / "config.dat").string());
  }

  showcase::XServer server_{kScreenWidth, kScreenHeight};
  std::unique_ptr<showcase::WindowManager> manager_;
  rktest::TempDir dir_;
  showcase::XConnection connection_ = showcase::openXConnection(server_.display());
  Display* display_ = nullptr;
  pid_t pid_ = -1;
  showcase::WindowPlace place_;
  showcase::GameKiller killer_;
};

TEST_F(DesktopFullScreen, TheWindowManagersFullScreenIsTheGamesOwnAndItsEndTheWindow) {
  ASSERT_TRUE(start("mode window", 1280, 720)) << place_.width << " x " << place_.height << "\n"
                                              << rktest::readBytes(dir_.file("stderr.txt"));
  const ::Window window = place_.client;

  showcase::askFullScreen(display_, window, true);
  ASSERT_TRUE(showcase::waitForEvent(dir_, pid_, "mode full")) << "the game did not take the desktop's full screen";
  EXPECT_TRUE(settle(kScreenWidth, kScreenHeight)) << place_.width << " x " << place_.height;
  // The title's picture is scaled to the screen: its drifting stars reach
  // the right edge and its lowest ones lie at 658 of 720, 987 of 1080 once
  // scaled. A 1280 x 720 picture left in the corner leaves the rest black.
  int right = 0, bottom = 0;
  const auto scaled = [&] { return right > 1700 && bottom > 950; };
  rktest::waitUntil(std::chrono::seconds(10), [&] {
    litExtent(server_.capture(), &right, &bottom);
    return scaled();
  });
  EXPECT_TRUE(scaled()) << "lit up to " << right << " x " << bottom << ": the picture does not fill the screen";

  showcase::askFullScreen(display_, window, false);
  ASSERT_TRUE(showcase::waitForEvent(dir_, pid_, "mode window", 2)) << "the game stayed in full screen";
  EXPECT_TRUE(settle(1280, 720)) << place_.width << " x " << place_.height;

  // Full screen once more, kept when the game ends: the settings say so.
  showcase::askFullScreen(display_, window, true);
  ASSERT_TRUE(showcase::waitForEvent(dir_, pid_, "mode full", 2));
  const int status = end(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(settings().find("WINDOW_MODE = FALSE"), std::string::npos) << settings();
}

// The desktop's full screen, and its end, are written as they happen: a game
// killed right after (no shut-down, no save of its own) starts again in the
// mode the desktop left it in.
TEST_F(DesktopFullScreen, TheDesktopsSwitchIsKeptWhenTheGameIsKilledRightAfter) {
  ASSERT_TRUE(start("mode window", 1280, 720)) << place_.width << " x " << place_.height << "\n"
                                              << rktest::readBytes(dir_.file("stderr.txt"));
  showcase::askFullScreen(display_, place_.client, true);
  ASSERT_TRUE(showcase::waitForEvent(dir_, pid_, "mode full")) << "the game did not take the desktop's full screen";
  int status = end(SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_NE(settings().find("WINDOW_MODE = FALSE\r\n"), std::string::npos) << settings();

  ASSERT_TRUE(start("mode full", kScreenWidth, kScreenHeight))
      << "the next start is not in full screen: " << firstMode() << ", " << place_.width << " x " << place_.height;
  showcase::askFullScreen(display_, place_.client, false);
  ASSERT_TRUE(showcase::waitForEvent(dir_, pid_, "mode window")) << "the game stayed in full screen";
  status = end(SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_NE(settings().find("WINDOW_MODE = TRUE\r\n"), std::string::npos) << settings();
}

// The auto-play's passing changes in OPTIONS are no setting of the player's:
// the desktop's full screen while they are in place is written without them.
TEST_F(DesktopFullScreen, TheDesktopsSwitchIsWrittenWithoutTheAutoPlaysPassingChanges) {
  ASSERT_TRUE(start("mode window", 1280, 720, {"QUORVANDEL_AUTOPLAY=600"}))
      << firstMode() << ", " << place_.width << " x " << place_.height;
  ASSERT_TRUE(showcase::waitForEvent(dir_, pid_, "held in options")) << showcase::gameEvents(dir_);
  showcase::askFullScreen(display_, place_.client, true);
  ASSERT_TRUE(showcase::waitForEvent(dir_, pid_, "mode full")) << "the game did not take the desktop's full screen";
  ASSERT_TRUE(WIFSIGNALED(end(SIGKILL)));
  const std::string written = settings();
  EXPECT_NE(written.find("WINDOW_MODE = FALSE\r\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\nSE_VOL = 100%\r\n"), std::string::npos) << written;
}

}  // namespace
