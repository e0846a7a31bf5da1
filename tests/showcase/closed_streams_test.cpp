// A game started on an X display with its standard input, output and error
// closed, as some launchers start programs (`quorvandel <&- >&- 2>&-`). The
// descriptors it opens first must not take those numbers: the display's
// connection on descriptor 2 would get the line the game writes to standard
// error at start-up in the middle of its protocol, and the game would stop in
// its next round trip. Needs Xvfb; skipped without it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "showcase/game_window.h"
#include "showcase/x_server.h"
#include "support/game_run.h"
#include "support/program_start.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

namespace fsys = std::filesystem;

// It plays (the auto-play goes through the menus) and closes in order: status
// 0, its settings and scores saved, nothing in its error log.
TEST(ClosedStandardStreams, AGameStartedWithoutThemPlaysAndClosesInOrder) {
  showcase::XServer server(640, 360);
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  rktest::TempDir dir;
  fsys::create_directories(dir.file("run"));
  rktest::writeGameConfig(dir, "SCREEN_SIZE = (320,180)\r\n");
  rktest::ProgramStart start;
  start.command = {rktest::gameExecutable()};
  start.environment = rktest::withVariables(
      {"DISPLAY=" + server.display(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
       "XDG_RUNTIME_DIR=" + dir.file("run"), "XDG_DATA_HOME=" + dir.file("home"), "HOME=" + dir.path(),
       "QUORVANDEL_AUTOPLAY=4"},
      rktest::heapCheckEnvironment());
  start.keepTestEnvironment = false;
  start.folder = RK_BINARY_DIR "/data";
  start.inChild = [] {
    for (int fd = 0; fd <= 2; ++fd) close(fd);
    return true;
  };
  const pid_t pid = rktest::startProgram(start);
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  int status = 0;
  ASSERT_TRUE(rktest::waitUntil(std::chrono::seconds(60), [&] { return waitpid(pid, &status, WNOHANG) == pid; }))
      << "the game did not end";
  killer.pid = -1;
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const fsys::path folder = rktest::gameSaveFolder(dir);
  EXPECT_NE(rktest::readBytes((folder / "config.dat").string()).find("WINDOW_MODE"), std::string::npos);
  EXPECT_GE(rktest::readBytes((folder / "score_data.sca").string()).size(), 16u);
  EXPECT_FALSE(fsys::exists(folder / "error_log.txt")) << rktest::readBytes((folder / "error_log.txt").string());
}

}  // namespace
