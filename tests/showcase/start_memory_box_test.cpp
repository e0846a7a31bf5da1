// Memory that runs out before the run (in main's first steps, or in the
// steps of runGame before the run's close watch) ends the game with the
// failure's box on the display, as any failure does. The box waits for the
// player; a close meanwhile (a termination signal: a desktop's logout) ends
// it and the game at once, with status 1 and the memory words in the error
// log. Such a box once waited through every close, and before that the
// failure ended the game by SIGABRT. Needs Xvfb; skipped without it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "kernel/rk_error_log.h"
#include "showcase/game_window.h"
#include "showcase/process_window.h"
#include "showcase/x_server.h"
#include "support/game_ending.h"
#include "support/game_run.h"

namespace {

using std::chrono::seconds;

// The game's error log wherever a start that failed this early writes it:
// the save folder's, or the one beside it before the folder's name is set.
std::string errorLogs(const rktest::TempDir& dir) {
  return rktest::readBytes(rktest::gameErrorLog(dir).string()) +
         rktest::readBytes(dir.file("home") + "/error_log.txt");
}

TEST(StartMemoryBox, TheBoxOfAFailureBeforeTheRunWaitsForThePlayerAndACloseEndsIt) {
  if (rktest::kSanitizedBuild) GTEST_SKIP() << "no failing allocations under the sanitizers";
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  // Allocations from the load that fall in main's steps and in runGame's
  // (SDL 2.26 on Debian 12); one absorbed elsewhere only shows no box.
  const long allocations[] = {7, 45, 85};
  struct Run {
    long k = 0;
    showcase::XServer server{320, 240};
    rktest::TempDir dir;
    pid_t pid = -1;
    showcase::GameKiller killer;
  };
  std::vector<std::unique_ptr<Run>> runs;
  for (const long k : allocations) {
    Run& run = *runs.emplace_back(std::make_unique<Run>());
    run.k = k;
    ASSERT_FALSE(run.server.display().empty());
    ASSERT_TRUE(rktest::prepareGameFolder(run.dir, "function main() exitGame() coroutine.yield() end "
                                                   "entryCoRoutine('main')"));
    rktest::writeGameConfig(run.dir, "SCREEN_SIZE = (320,180)\r\n");
    rktest::GameRunOptions options;
    options.environment = rktest::preloading(RK_FAILING_MALLOC_MODULE);
    options.environment.push_back("RKTEST_FAIL_ALLOCATION_AT_LOAD=" + std::to_string(k));
    options.environment.push_back("DISPLAY=" + run.server.display());
    options.environment.push_back("SDL_VIDEODRIVER=x11");
    run.pid = run.killer.pid = rktest::startGame(run.dir, options);
    ASSERT_GT(run.pid, 0);
  }
  const std::string memoryWords = rk::debug::kOutOfMemoryText;
  int boxes = 0;
  for (const auto& r : runs) {
    SCOPED_TRACE("allocation " + std::to_string(r->k));
    const bool shown = rktest::waitUntil(
        r->pid, seconds(60),
        [&] { return showcase::waitForWindowCaptioned(r->server.display(), u8"エラー", seconds(0)); },
        std::chrono::milliseconds(200));
    if (shown) {
      ++boxes;
      kill(r->pid, SIGTERM);
    }
    const rktest::GameRun run = rktest::waitForGameGiven(r->dir, r->pid, seconds(30));
    r->killer.pid = -1;
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << "the close did not end the box\n" << run.errors;
    ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status) << "\n" << run.errors;
    if (!shown) continue;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.errors;
    EXPECT_NE(errorLogs(r->dir).find(memoryWords), std::string::npos) << "the memory words in the error log";
  }
  EXPECT_GT(boxes, 0) << "none of these allocations fails before the run any more: choose others";
}

}  // namespace
