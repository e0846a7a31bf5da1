// A termination signal while a script waits in the text input, in a real
// window: the input ends as Escape would and the game closes in order, with
// status 0 and its settings and scores saved. Needs Xvfb; skipped without it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "showcase/game_window.h"
#include "showcase/process_window.h"
#include "showcase/x_server.h"
#include "support/game_run.h"

namespace {

using std::chrono::seconds;

using showcase::GameKiller;

TEST(TextInputClose, ATerminationSignalEndsTheInputAndTheGameClosesWithItsSaves) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    showcase::XServer server(640, 480);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    rktest::TempDir dir;
    ASSERT_TRUE(rktest::prepareGameFolder(dir, R"(
      function main()
        local answer = inputText("ab")
        local file = io.open("answer.txt", "w") file:write(tostring(answer)) file:close()
        while true do coroutine.yield() end
      end
      entryCoRoutine("main"))"));
    rktest::GameRunOptions options;
    options.environment = {"DISPLAY=" + server.display(), "SDL_VIDEODRIVER=x11"};
    const pid_t pid = rktest::startGame(dir, options);
    ASSERT_GT(pid, 0);
    GameKiller killer{pid};
    // The input is open once its text shows in the window's caption.
    ASSERT_TRUE(showcase::waitForCaption(server.display(), pid, " [ab]", rktest::scaledLimit(seconds(60))))
        << rktest::readBytes(dir.file("stderr.txt"));

    ASSERT_EQ(kill(pid, signal), 0);
    const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(30));
    killer.pid = -1;
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
    EXPECT_EQ(rktest::readBytes(dir.file("answer.txt")), "false") << "ended as Escape ends it";
    EXPECT_FALSE(rktest::readBytes((rktest::gameSaveFolder(dir) / "config.dat").string()).empty());
    EXPECT_GE(rktest::readBytes((rktest::gameSaveFolder(dir) / "score_data.sca").string()).size(), 16u);
  }
}

}  // namespace
