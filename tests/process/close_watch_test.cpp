// The close watch and storage that stalls, stood in for by a module loaded
// into the game that holds the opens of chosen files (named pipes stood in
// for it before, but the saves and the log no longer wait on pipes): saves
// that take longer than the close's limit are waited for; a close during
// start-up is counted from the frame loop; and a report that cannot be
// written never keeps the game from ending.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel/rk_close_watch.h"
#include "process/stall/stalling_opens.h"
#include "showcase/game_window.h"
#include "support/game_ending.h"
#include "support/game_run.h"
#include "support/proc_state.h"

namespace {

namespace fsys = std::filesystem;
using std::chrono::seconds;

constexpr char kIdle[] =
    "function main() io.open('started.txt', 'w'):close() while true do coroutine.yield() end end\n"
    "entryCoRoutine('main')";

// The window size comes first, where a sanitized run's harness puts it, so
// the file on disk before the run is this one byte for byte in every build.
constexpr char kConfig[] = "SCREEN_SIZE = (320,180)\r\n# an earlier session\r\n";

fsys::path saveFile(const rktest::TempDir& dir, const char* name) { return rktest::gameSaveFolder(dir) / name; }

// How long the storage stalls: past the close's limit, so the old watch, which
// counted the saves and the start-up against it, ended the game mid-way.
std::chrono::milliseconds stallPastTheLimit() { return rk::closeWatchLimit() + std::chrono::seconds(1); }

using rktest::stallingOpens;

// Waits until the game holds in a stalled open, stalls past the close's
// limit, then lets the storage go on.
void stallThenRelease(const rktest::TempDir& dir) {
  ASSERT_TRUE(rktest::waitForFile(dir.file("stalled"), seconds(60))) << "no open was held";
  std::this_thread::sleep_for(stallPastTheLimit());  // the stall itself
  rktest::writeBytes(dir.file("release"), "");
}

// The storage of the settings file stalls while the close saves it, longer
// than the close's limit, and then recovers: the game waits for it and ends
// in order, with both saves.
TEST(CloseWatch, SavesSlowerThanTheLimitAreWaitedFor) {
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, kIdle));
  rktest::writeGameConfig(dir, kConfig);
  const pid_t pid = rktest::startGame(dir, stallingOpens(dir, "config.dat.tmp", true));
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  ASSERT_TRUE(rktest::waitForFile(dir.file("started.txt"), seconds(60)));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  stallThenRelease(dir);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(60));
  killer.pid = -1;
  ASSERT_TRUE(rktest::endedInOrder(run));
  EXPECT_NE(rktest::readBytes(saveFile(dir, "config.dat").string()).find("WINDOW_MODE"), std::string::npos)
      << "the settings written whole";
  EXPECT_GE(rktest::readBytes(saveFile(dir, "score_data.sca").string()).size(), 16u) << "score_data.sca";
  EXPECT_EQ(rktest::namesBeginningWith(rktest::gameSaveFolder(dir), "config.dat."), std::vector<std::string>{})
      << "renamed into place";
}

// SIGTERM while the start-up waits on storage that stalls past the close's
// limit (the error-log entry it writes about a value out of range in the
// settings, into a full pipe): nothing can act on the close before the frame
// loop runs, so the limit counts from there, and the game ends in order.
TEST(CloseWatch, ACloseDuringAStallingStartUpEndsInOrder) {
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, kIdle));
  rktest::writeGameConfig(dir, "SCREEN_SIZE = (320,180)\r\nASPECT = 0:1\r\n");
  const pid_t pid = rktest::startGame(dir, stallingOpens(dir, "error_log.txt", true));
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  ASSERT_TRUE(rktest::waitForFile(dir.file("stalled"), seconds(60))) << "the start-up never wrote its log entry";
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  stallThenRelease(dir);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(60));
  killer.pid = -1;
  ASSERT_TRUE(rktest::endedInOrder(run));
  EXPECT_NE(rktest::readBytes(saveFile(dir, "config.dat").string()).find("WINDOW_MODE"), std::string::npos)
      << "the settings saved";
  EXPECT_GE(rktest::readBytes(saveFile(dir, "score_data.sca").string()).size(), 16u) << "score_data.sca";
}

// The settings file's storage and the error log both stall for good: the watch
// waits for the saves up to its own bound, says on standard error that it
// ended the game, and ends it although the log cannot be written.
TEST(CloseWatch, AStalledSaveFolderNeverKeepsTheGameFromEnding) {
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, kIdle));
  rktest::writeGameConfig(dir, kConfig);
  const pid_t pid = rktest::startGame(dir, stallingOpens(dir, "config.dat.tmp:error_log.txt", false));
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  ASSERT_TRUE(rktest::waitForFile(dir.file("started.txt"), seconds(60)));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(90));
  killer.pid = -1;
  ASSERT_TRUE(rktest::endedByTheCloseWatch(run, "the saves were still being written"));
  EXPECT_EQ(rktest::readBytes(saveFile(dir, "config.dat").string()), kConfig) << "the settings from before";
}

// A step of the process's end after main has returned stalls for good: a
// library's teardown at exit that blocks (as a GL driver's did, waiting on
// the display's lock) or one that spins. The run's close watch stays through
// the process's end and ends it within its limit, with its report on standard
// error and in the error log; the saves were written long before.
TEST(CloseWatch, AProcessEndThatStallsAfterMainReturnsIsEnded) {
  struct Run {
    const char* how;
    rktest::TempDir dir;
    pid_t pid = -1;
    showcase::GameKiller killer;
  };
  Run runs[] = {{"block"}, {"spin"}};
  for (Run& run : runs) {
    ASSERT_TRUE(rktest::prepareGameFolder(run.dir, "function main() exitGame() coroutine.yield() end\n"
                                                   "entryCoRoutine('main')"));
    rktest::writeGameConfig(run.dir, kConfig);
    rktest::GameRunOptions options;
    options.environment = rktest::preloading(RK_STALL_OPEN_MODULE);
    options.environment.push_back(std::string("RK_STALL_EXIT=") + run.how);
    run.pid = run.killer.pid = rktest::startGame(run.dir, options);
    ASSERT_GT(run.pid, 0);
  }
  for (Run& r : runs) {
    SCOPED_TRACE(r.how);
    const rktest::GameRun run = rktest::waitForGameGiven(r.dir, r.pid, seconds(30));
    r.killer.pid = -1;
    ASSERT_TRUE(rktest::endedByTheCloseWatch(run, "the run had returned"));
    EXPECT_NE(run.errors.find("of its end beginning"), std::string::npos) << run.errors;
    EXPECT_NE(rktest::readBytes(saveFile(r.dir, "config.dat").string()).find("WINDOW_MODE"), std::string::npos)
        << "the settings saved";
    const std::string log = rktest::readBytes(rktest::gameErrorLog(r.dir).string());
    EXPECT_NE(log.find("the close watch ended it (the run had returned"), std::string::npos) << log;
  }
}

// The figures of the watch's report: the time the machine gave the game, the
// clock's time, and the time the game was stopped in it (ms).
struct ReportFigures {
  std::int64_t given = -1, wall = -1, stopped = -1;
};

ReportFigures reportFigures(const std::string& errors) {
  ReportFigures figures;
  const std::size_t at = errors.find("the machine had given it ");
  if (at != std::string::npos)
    std::sscanf(errors.c_str() + at, "the machine had given it %" SCNd64 " ms of the last %" SCNd64
                ", in which it was stopped for %" SCNd64 " ms",
                &figures.given, &figures.wall, &figures.stopped);
  return figures;
}

// The whole game stopped in its close (SIGSTOP, as a debugger or a job
// control stop does) inside its first save, moments after the close began,
// for longer than the watch's backstop on the clock, shortened for the test:
// a stop counts in no bound of the watch. A save that goes on after the stop
// is finished, with the rest, and the game ends in order; one that storage
// holds for good is still ended by the backstop, once the game has been held
// that long outside the stop. The module that stalls the save stops the game
// there, and the test lets it go on (SIGCONT).
TEST(CloseWatch, AStopOfTheWholeGameCountsInNoBound) {
  const std::chrono::milliseconds limit = rk::closeWatchLimit();
  struct Case {
    const char* name;
    bool released;  // the storage goes on while the game is stopped
    // The one that ends in order has room for a shut-down that a busy
    // machine slows; the stuck one is ended by it before the saves' own
    // bound (five limits of the time given).
    std::chrono::milliseconds backstop;
  } cases[] = {
      {"the save goes on after the stop", true, 10 * limit},
      {"the save is stalled for good", false, 2 * limit},
  };
  // The games run side by side and are stopped at once, past both backstops.
  const std::chrono::milliseconds stop = 11 * limit;
  struct Run {
    rktest::TempDir dir;
    pid_t pid = -1;
    showcase::GameKiller killer;
  };
  std::vector<std::unique_ptr<Run>> runs;
  for (const Case& c : cases) {
    Run& run = *runs.emplace_back(std::make_unique<Run>());
    ASSERT_TRUE(rktest::prepareGameFolder(run.dir, kIdle));
    rktest::writeGameConfig(run.dir, kConfig);
    rktest::GameRunOptions options = stallingOpens(run.dir, "config.dat.tmp", c.released);
    options.environment.push_back("RK_STALL_STOP=1");
    options.environment.push_back("QUORVANDEL_CLOSE_BACKSTOP_MS=" + std::to_string(c.backstop.count()));
    run.pid = run.killer.pid = rktest::startGame(run.dir, options);
    ASSERT_GT(run.pid, 0);
  }
  for (const auto& run : runs) {
    ASSERT_TRUE(rktest::waitForFile(run->dir.file("started.txt"), seconds(60)));
    ASSERT_EQ(kill(run->pid, SIGTERM), 0);
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Run& run = *runs[i];
    ASSERT_TRUE(rktest::waitUntil(run.pid, seconds(60), [&] { return rktest::processState(run.pid) == 'T'; }))
        << cases[i].name;
    if (cases[i].released) rktest::writeBytes(run.dir.file("release"), "");
  }
  std::this_thread::sleep_for(stop);  // the stop itself
  for (const auto& run : runs) ASSERT_EQ(kill(run->pid, SIGCONT), 0);

  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    Run& r = *runs[i];
    SCOPED_TRACE(c.name);
    const rktest::GameRun run = rktest::waitForGame(r.dir, r.pid, seconds(60));
    r.killer.pid = -1;
    if (c.released) {
      ASSERT_TRUE(rktest::endedInOrder(run));
      const std::string config = rktest::readBytes(saveFile(r.dir, "config.dat").string());
      EXPECT_TRUE(config.find("WINDOW_MODE") != std::string::npos && config.find("earlier session") == std::string::npos)
          << config;
      EXPECT_GE(rktest::readBytes(saveFile(r.dir, "score_data.sca").string()).size(), 16u) << "the scores saved";
    } else {
      ASSERT_TRUE(rktest::endedByTheCloseWatch(run, "the saves were still being written"));
      const ReportFigures figures = reportFigures(run.errors);
      EXPECT_GE(figures.stopped, (stop - std::chrono::milliseconds(500)).count()) << run.errors;
      EXPECT_GE(figures.wall - figures.stopped, c.backstop.count()) << "ended within the stop\n" << run.errors;
      EXPECT_LT(figures.given, 5 * limit.count()) << "ended by the saves' own bound\n" << run.errors;
      EXPECT_EQ(rktest::readBytes(saveFile(r.dir, "config.dat").string()), kConfig) << "the settings from before";
    }
    EXPECT_EQ(rktest::namesBeginningWith(rktest::gameSaveFolder(r.dir), "config.dat."), std::vector<std::string>{});
  }
}

}  // namespace
