// The close watch on a machine that other work keeps busy: it times a close
// in the time the machine gives the game, so a shut-down that is slow only
// because the game waits for a core is not ended, and one that is stuck
// (spinning in a call, or blocked for good) still is, by its own bound.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "kernel/rk_close_watch.h"
#include "process/busy_core.h"
#include "showcase/game_window.h"
#include "support/game_ending.h"
#include "support/game_run.h"
#include "support/wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

constexpr char kTouch[] = "local function touch(name) local file = io.open(name, 'w') file:write('1') file:close() end\n";
constexpr char kPreviousConfig[] = "SCREEN_SIZE = (320,180)\r\n# an earlier session\r\n";

bool savedThisSession(const rktest::TempDir& dir) {
  const std::string config = rktest::readBytes((rktest::gameSaveFolder(dir) / "config.dat").string());
  return config.find("WINDOW_MODE") != std::string::npos && config.find("earlier session") == std::string::npos &&
         rktest::readBytes((rktest::gameSaveFolder(dir) / "score_data.sca").string()).size() >= 16;
}

// The load on the game's core lasts from the signal until the saves are on
// disk and for three of the close's limits more on the clock, when a watch
// that timed the close on the clock would have ended it; then it is lifted,
// so that other work on the machine, which slows the game on top of it,
// does not stretch the close past the test's wait. At most this long on the
// clock, whatever came of it.
constexpr seconds kMostLoaded{30};
constexpr int kLoadedLimitsAfterTheSaves = 3;

// Runs `script` until it touches "running.txt", keeps the game's core busy
// (a BusyCore of `nice` and `spinners`), sends SIGTERM and waits for the end,
// once the load is lifted, in the time the machine gives the game. How long
// each step took is printed.
rktest::GameRun closeOnABusyCore(const rktest::TempDir& dir, const std::string& script, int nice, int spinners) {
  rktest::GameRun run;
  EXPECT_TRUE(rktest::prepareGameFolder(dir, std::string(kTouch) + script));
  rktest::writeGameConfig(dir, kPreviousConfig);
  const pid_t pid = rktest::startGame(dir);
  EXPECT_GT(pid, 0);
  if (pid <= 0) return run;
  showcase::GameKiller killer{pid};
  EXPECT_TRUE(rktest::waitForFile(dir.file("running.txt"), seconds(60))) << rktest::readBytes(dir.file("stderr.txt"));
  Clock::time_point sent;
  std::optional<Clock::time_point> saved;
  {
    rktest::BusyCore busy(pid, nice, spinners);
    EXPECT_EQ(kill(pid, SIGTERM), 0);
    sent = Clock::now();
    rktest::waitUntil(pid, kMostLoaded, [&] {
      if (!saved && savedThisSession(dir)) saved = Clock::now();
      return saved && Clock::now() - *saved >= kLoadedLimitsAfterTheSaves * rk::closeWatchLimit();
    });
  }  // the spinners stop before any kill
  const auto lifted = Clock::now();
  run = rktest::waitForGameGiven(dir, pid, seconds(30));
  killer.pid = -1;
  const auto msSinceSent = [&](Clock::time_point at) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(at - sent).count());
  };
  std::printf("the game ended %lld ms after SIGTERM; its saves were on disk after %s, the load lifted after %lld ms\n",
              msSinceSent(Clock::now()), saved ? (std::to_string(msSinceSent(*saved)) + " ms").c_str() : "(never)",
              msSinceSent(lifted));
  return run;
}

// The shut-down (the frame under way, the saves, and for three of the
// close's limits on the clock beyond them the managers', the renderer's and
// the audio threads' ends) runs while the game barely gets the core; before,
// the watch ended it as stuck once the saves were written, with a failure
// status.
TEST(CloseWatchOnABusyMachine, AShutDownSlowedByTheMachineEndsInOrder) {
  rktest::TempDir dir;
  const rktest::GameRun run = closeOnABusyCore(
      dir, "function main() touch('running.txt') while true do coroutine.yield() end end entryCoRoutine('main')", 19, 2);
  ASSERT_TRUE(rktest::endedInOrder(run));
  EXPECT_TRUE(savedThisSession(dir));
}

// A finalizer that never returns holds the shut-down after the saves, while
// the game gets half a core: the watch still ends the game, once the machine
// has given it the close's limit (not at the backstop on the clock), with the
// saves on disk.
TEST(CloseWatchOnABusyMachine, AStuckShutDownIsStillEndedByItsOwnBound) {
  const struct {
    const char* name;
    const char* finalizer;
  } cases[] = {
      {"spinning", "while true do end"},
      {"blocked for good: opening a named pipe no one writes to", "io.open('held.fifo', 'r')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("held.fifo").c_str(), 0600), 0);
    const rktest::GameRun run = closeOnABusyCore(
        dir,
        std::string("keep = setmetatable({}, {__gc = function() ") + c.finalizer +
            " end})\n"
            "function main() touch('running.txt') while true do coroutine.yield() end end entryCoRoutine('main')",
        0, 1);
    ASSERT_TRUE(rktest::endedByTheCloseWatch(run, "the saves had been written"));
    EXPECT_TRUE(savedThisSession(dir));
    const std::string report = "the saves had been written; the machine had given it ";
    const std::size_t at = run.errors.find(report);
    ASSERT_NE(at, std::string::npos) << run.errors;
    EXPECT_GE(std::stoll(run.errors.substr(at + report.size())), rk::closeWatchLimit().count()) << run.errors;
  }
}

}  // namespace
