// A message box shown on a real display does not hold up a close: SIGTERM
// while the box waits for its answer answers it as Cancel, and the game then
// closes in order with its saves. Needs Xvfb; skipped without it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "showcase/process_window.h"
#include "showcase/x_server.h"
#include "support/game_run.h"

namespace {

namespace fsys = std::filesystem;
using std::chrono::seconds;

TEST(CloseBox, ABoxWaitingForItsAnswerIsAnsweredCancelByAClose) {
  showcase::XServer server(640, 480);
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, R"(
    local function write(name, text)
      local file = io.open(name, "w") file:write(text) file:close()
    end
    function main()
      write("asking.txt", "1")
      write("answer.txt", tostring(askMessageBox("Close the game?", "question")))
      while true do coroutine.yield() end
    end
    entryCoRoutine("main"))"));
  rktest::writeGameConfig(dir, "SCREEN_SIZE = (320,180)\r\n");
  rktest::GameRunOptions options;
  options.environment = {"DISPLAY=" + server.display(), "SDL_VIDEODRIVER=x11"};
  const pid_t pid = rktest::startGame(dir, options);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(rktest::waitForFile(dir.file("asking.txt"), seconds(60))) << rktest::readBytes(dir.file("stderr.txt"));
  ASSERT_TRUE(showcase::waitForWindowCaptioned(server.display(), "question", seconds(60)))
      << "no box (an X server without core fonts? scripts/setup installs xfonts-base)\n"
      << rktest::readBytes(dir.file("stderr.txt"));
  ASSERT_FALSE(fsys::exists(dir.file("answer.txt"))) << "the box did not wait\n"
                                                    << rktest::readBytes(dir.file("stderr.txt"));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(30));
  ASSERT_FALSE(run.timedOut);
  ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
  EXPECT_EQ(rktest::readBytes(dir.file("answer.txt")), "false") << "answered Cancel";
  // The box was shown and answered: no failure of it is told.
  EXPECT_EQ(run.errors.find("could not be shown"), std::string::npos) << run.errors;
  EXPECT_EQ(rktest::readBytes(rktest::gameErrorLog(dir).string()).find("could not be shown"), std::string::npos);
  EXPECT_GE(rktest::readBytes((rktest::gameSaveFolder(dir) / "score_data.sca").string()).size(), 16u);
}

}  // namespace
