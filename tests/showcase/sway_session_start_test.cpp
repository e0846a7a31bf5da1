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
#include "showcase/title_pixels.h"
#include "showcase/wayland_server.h"
#include "support/game_run.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

TEST(SwaySessionStart, ShowsTheTitleWithoutTheFocusAndClosesWithItsSaves) {
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE("start " + std::to_string(start + 1));
    showcase::WaylandServer sway(1280, 720, 60, "", showcase::WaylandServer::X::Xwayland);
    if (sway.socket().empty()) GTEST_SKIP() << "sway or grim is not installed";
    if (showcase::findOnPath("Xwayland").empty()) GTEST_SKIP() << "Xwayland is not installed";
    const std::string display = sway.xDisplay();
    ASSERT_FALSE(display.empty()) << "sway started no Xwayland\n" << sway.log();
    rktest::TempDir dir;
    ASSERT_TRUE(showcase::prepareHookedData(dir, ""));
    ASSERT_TRUE(showcase::handOverToSession(dir));
    const auto began = std::chrono::steady_clock::now();
    const pid_t pid = showcase::startInSession(dir, sway, display);
    ASSERT_GT(pid, 0);
    showcase::GameKiller killer{pid};
    showcase::RgbImage screen;
    const bool shown = rktest::waitUntil(pid, std::chrono::seconds(20), [&] {
      screen = sway.capture();
      return showcase::titlePixels(screen) >= 20;
    }, std::chrono::milliseconds(200));
    EXPECT_TRUE(shown) << "no title within 20 s (" << showcase::titlePixels(screen) << " pixels of its colour); the game said:\n"
                       << rktest::readBytes(dir.file("stderr.txt"));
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

}  // namespace
