// A script waiting in the text input, in a real window: the wait sleeps until
// something happens (no core kept busy), and a termination signal ends the
// input as Escape would and the game closes in order, with status 0 and its
// settings and scores saved. Needs Xvfb; skipped without it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "showcase/game_window.h"
#include "showcase/process_window.h"
#include "showcase/x_server.h"
#include "support/game_run.h"

namespace {

using std::chrono::seconds;

using showcase::GameKiller;

// Seconds of processor time process `pid` has used so far, all its threads.
double cpuSeconds(pid_t pid) {
  std::istringstream stat(rktest::readBytes("/proc/" + std::to_string(pid) + "/stat"));
  std::string field;
  // The name (field 2) may hold spaces; it ends with the last ')'.
  std::getline(stat, field, ')');
  unsigned long long ticks[2] = {};
  for (int index = 3; index <= 15 && stat >> field; ++index)
    if (index >= 14) ticks[index - 14] = std::stoull(field);
  return double(ticks[0] + ticks[1]) / double(sysconf(_SC_CLK_TCK));
}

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
    ASSERT_TRUE(showcase::waitForCaption(server.display(), pid, " [ab]", seconds(60)))
        << rktest::readBytes(dir.file("stderr.txt"));
    // Waiting for a key costs next to nothing: measured over a second.
    const double before = cpuSeconds(pid);
    std::this_thread::sleep_for(seconds(1));
    EXPECT_LT(cpuSeconds(pid) - before, 0.3) << "the input's wait keeps a core busy";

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
