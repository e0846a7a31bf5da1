// The close watch and storage that stalls, stood in for by a module loaded
// into the game that holds the opens of chosen files (named pipes stood in
// for it before, but the saves and the log no longer wait on pipes): saves
// that take longer than the close's limit are waited for; a close during
// start-up is counted from the frame loop; and a report that cannot be
// written never keeps the game from ending.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "kernel/rk_close_watch.h"
#include "showcase/game_window.h"
#include "support/game_run.h"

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

// The game started with the opens of `names` (':' between them) held, as
// storage that stalls would hold them: until `dir`/release exists, or for
// good. The first held open makes `dir`/stalled.
rktest::GameRunOptions stallingOpens(const rktest::TempDir& dir, const std::string& names, bool released) {
  rktest::GameRunOptions options;
  options.environment = rktest::preloading(RK_STALL_OPEN_MODULE);
  options.environment.push_back("RK_STALL_OPEN=" + names);
  options.environment.push_back("RK_STALL_NOTE=" + dir.file("stalled"));
  if (released) options.environment.push_back("RK_STALL_RELEASE=" + dir.file("release"));
  return options;
}

// Waits until the game holds in a stalled open, stalls past the close's
// limit, then lets the storage go on.
void stallThenRelease(const rktest::TempDir& dir) {
  ASSERT_TRUE(rktest::waitForFile(dir.file("stalled"), seconds(60))) << "no open was held";
  std::this_thread::sleep_for(stallPastTheLimit());  // the stall itself
  rktest::writeBytes(dir.file("release"), "");
}

void expectNoWatchReport(const rktest::GameRun& run) {
  EXPECT_EQ(run.errors.find("close watch"), std::string::npos) << run.errors;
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
  ASSERT_FALSE(run.timedOut);
  ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
  EXPECT_NE(rktest::readBytes(saveFile(dir, "config.dat").string()).find("WINDOW_MODE"), std::string::npos)
      << "the settings written whole";
  EXPECT_GE(rktest::readBytes(saveFile(dir, "score_data.sca").string()).size(), 16u) << "score_data.sca";
  EXPECT_FALSE(fsys::exists(saveFile(dir, "config.dat.tmp"))) << "renamed into place";
  expectNoWatchReport(run);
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
  ASSERT_FALSE(run.timedOut);
  ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
  EXPECT_NE(rktest::readBytes(saveFile(dir, "config.dat").string()).find("WINDOW_MODE"), std::string::npos)
      << "the settings saved";
  EXPECT_GE(rktest::readBytes(saveFile(dir, "score_data.sca").string()).size(), 16u) << "score_data.sca";
  expectNoWatchReport(run);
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
  ASSERT_FALSE(run.timedOut) << "only SIGKILL ended it";
  ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_NE(run.errors.find("the close watch ended it"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("still being written"), std::string::npos) << run.errors;
  EXPECT_EQ(rktest::readBytes(saveFile(dir, "config.dat").string()), kConfig) << "the settings from before";
}

}  // namespace
