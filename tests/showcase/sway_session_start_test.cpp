// The game started in a sway session as a player's launcher starts it: sway's
// Xwayland on (as sway has it by default), both DISPLAY and WAYLAND_DISPLAY
// set, no SDL_VIDEODRIVER, the game run as the session's user. SDL opens the
// X server first; sway shows an X window only once it has drawn something and
// focuses it only then, so the game must show its title without the focus.
// Read back through the compositor; the close is a termination signal's.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

#include "showcase/game_window.h"
#include "showcase/png_file.h"
#include "showcase/sway_session.h"
#include "showcase/title_colour.h"
#include "showcase/wayland_server.h"
#include "support/game_run.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

// The windows' names in the compositor's tree.
bool treeNames(const showcase::WaylandServer& sway, const std::string& name) {
  return sway.tree().find("\"name\": \"" + name + "\"") != std::string::npos;
}

struct Window {
  const char* name;
  const char* config;  // the saved settings; empty: none (the default window)
};

class SwaySessionStart : public ::testing::TestWithParam<Window> {};

// Sway takes back the focus the game asks for as it shows its window, and
// gives it again only once the window has drawn; with a small saved window
// that comes before the first frame. The title shows all the same.
TEST_P(SwaySessionStart, ShowsTheTitleWithoutTheFocusAndClosesWithItsSaves) {
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start + 1));
    showcase::WaylandServer sway(1280, 720, 60, "", showcase::WaylandServer::X::Xwayland);
    if (sway.socket().empty()) GTEST_SKIP() << "sway or grim is not installed";
    if (showcase::findOnPath("Xwayland").empty()) GTEST_SKIP() << "Xwayland is not installed";
    ASSERT_FALSE(sway.xDisplay().empty()) << "sway started no Xwayland\n" << sway.log();
    rktest::TempDir dir;
    const auto began = std::chrono::steady_clock::now();
    const pid_t pid = showcase::startInXwaylandSession(dir, sway, "", GetParam().config);
    ASSERT_GT(pid, 0);
    showcase::GameKiller killer{pid};
    showcase::RgbImage screen;
    const bool shown = rktest::waitUntil(pid, std::chrono::seconds(30), [&] {
      screen = sway.capture();
      return showcase::titlePixels(screen) >= 20;
    }, std::chrono::milliseconds(200));
    EXPECT_TRUE(shown) << "no title within 30 s (" << showcase::titlePixels(screen)
                       << " pixels of its colour); the game said:\n" << rktest::readBytes(dir.file("stderr.txt"));
    std::cout << "title after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count()
              << " ms\n";
    kill(pid, SIGTERM);
    const rktest::GameRun run = rktest::waitForGame(dir, pid, std::chrono::seconds(20));
    killer.pid = -1;
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.errors;
    EXPECT_TRUE(std::filesystem::exists(rktest::gameSaveFolder(dir) / "config.dat"));
    EXPECT_TRUE(std::filesystem::exists(rktest::gameSaveFolder(dir) / "score_data.sca"));
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, SwaySessionStart,
                         ::testing::Values(Window{"Default", ""}, Window{"Small", "SCREEN_SIZE = (320,180)\r\n"}),
                         [](const ::testing::TestParamInfo<Window>& info) { return std::string(info.param.name); });

// A script error at the start, in a small saved window (whose focus sway
// takes back before the first frame): its box shows through Xwayland, is
// closed as the player would, and the game ends with its failure status.
TEST(SwaySessionScriptError, TheStartsErrorShowsItsBoxesAndEndsTheGameWithOne) {
  showcase::WaylandServer sway(1280, 720, 60, "", showcase::WaylandServer::X::Xwayland);
  if (sway.socket().empty()) GTEST_SKIP() << "sway or grim is not installed";
  if (showcase::findOnPath("Xwayland").empty()) GTEST_SKIP() << "Xwayland is not installed";
  ASSERT_FALSE(sway.xDisplay().empty()) << "sway started no Xwayland\n" << sway.log();
  rktest::TempDir dir;
  const pid_t pid =
      showcase::startInXwaylandSession(dir, sway, "error(\"the start failed\")\n", showcase::kSmallWindowConfig);
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  const std::string caption = u8"エラー";
  ASSERT_TRUE(rktest::waitUntil(pid, std::chrono::seconds(60), [&] { return treeNames(sway, caption); },
                                std::chrono::milliseconds(100)))
      << "no box\n" << rktest::readBytes(dir.file("stderr.txt"));
  // Each box closed by the compositor as the player's close key would, until
  // the game ends.
  int boxes = 0;
  rktest::waitUntil(pid, std::chrono::seconds(60), [&] {
    if (treeNames(sway, caption) && sway.command("[title=\"^" + caption + "$\"] kill") == 0) ++boxes;
    return false;
  }, std::chrono::milliseconds(100));
  EXPECT_GE(boxes, 1);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, std::chrono::seconds(30));
  killer.pid = -1;
  ASSERT_FALSE(run.timedOut) << run.errors;
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << "\n" << run.errors;
  EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.errors;
  EXPECT_GE(rktest::readBytes((rktest::gameSaveFolder(dir) / "score_data.sca").string()).size(), 16u);
}

}  // namespace
