// Memory that runs out at each allocation in turn, in the game itself: a
// module loaded into it fails the k-th allocation the script's thread makes
// once a script arms it, along a script error's report and along a save a
// script makes. The game never dies by a signal, ends as any failed report
// does (its box, its error-log entry, the saves, status 1), and the save
// files stay whole.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/text.h"
#include "support/allocation_sweep.h"
#include "support/game_ending.h"
#include "support/game_run.h"

namespace {

namespace fsys = std::filesystem;
using std::chrono::seconds;

std::string errorLog(const rktest::TempDir& dir) { return rktest::readBytes(rktest::gameErrorLog(dir).string()); }

// The game with `autoexec`, the failing module loaded.
rktest::GameRun runFailing(const rktest::TempDir& dir, const std::string& autoexec) {
  if (!rktest::writePack(dir.file("script.pkp"), rktest::gameScripts(autoexec))) return rktest::GameRun{};
  rktest::GameRunOptions options;
  options.environment = rktest::preloading(RK_FAILING_MALLOC_MODULE);
  return rktest::runGame(dir, options, seconds(60));
}

using rktest::Saves;
using rktest::Span;
using rktest::readSaves;
using rktest::savesOfAFirstRun;
using rktest::writeSaves;

class ReportMemory : public ::testing::TestWithParam<Span> {};

// Each run starts from the saves `start`.
long sweep(const Saves& start, const std::function<std::string(long)>& autoexec,
           const std::function<bool(long, const rktest::GameRun&, const rktest::TempDir&)>& check, Span span) {
  rktest::AllocationSweep sweep;
  sweep.autoexec = autoexec;
  sweep.reset = [&](const rktest::TempDir& dir) { writeSaves(dir, start); };
  sweep.check = check;
  return rktest::sweepAllocations(sweep, span);
}

// A runtime error raised thirty calls deep, the k-th allocation after it failing.
std::string deepError(long k) {
  return "function deep(n)\n"
         "  if n == 0 then os.getenv('RKTEST_FAIL_ALLOCATION=" + std::to_string(k) + "') error('broken thirty calls deep') end\n"
         "  return 1 + deep(n - 1)\n"
         "end\n"
         "function main() deep(30) end\n"
         "entryCoRoutine('main')\n";
}

// Every k until the failing allocation comes after the report's box: the
// whole report, its text and its box, is covered.
TEST_P(ReportMemory, AScriptErrorsReportEndsTheGameInOrderWhicheverAllocationFails) {
  if (rktest::kSanitizedBuild)
    GTEST_SKIP() << "the sanitizers' allocator serves operator new past the module, and a sanitized game takes "
                    "minutes to start: the script tests fail each allocation of the report in the process";
  rktest::TempDir dir;
  const Saves before = savesOfAFirstRun(dir);
  const std::string runtimeCaption = host::text::cp932ToUtf8("実行時エラー");
  const std::string memoryCaption = host::text::cp932ToUtf8("メモリ割り当てエラー");
  const long end = sweep(before, deepError, [&](long k, const rktest::GameRun& run, const rktest::TempDir& folder) {
    const bool ended = rktest::endedWithStatus(run, 1);
    EXPECT_TRUE(ended) << run.errors;
    EXPECT_TRUE(readSaves(folder) == before) << "the saves were cut or replaced";
    std::size_t box = run.errors.find(runtimeCaption);
    if (box == std::string::npos) box = run.errors.find(memoryCaption);
    EXPECT_NE(box, std::string::npos) << "the report's box\n" << run.errors;
    const std::size_t failed = run.errors.find(rktest::failedLine(k));
    const bool beforeTheBox = failed != std::string::npos && box != std::string::npos && failed < box;
    // Past the box the failure may fall on the entry's own writing.
    const std::string log = errorLog(folder);
    if (beforeTheBox) { EXPECT_NE(log.find("rk::script::scriptResume"), std::string::npos) << log; }
    return ended && beforeTheBox;
  }, GetParam());
  std::printf("the report was failed at each of its allocations from %ld to %ld\n", GetParam().first, end - 1);
  if (GetParam().first == 1) { EXPECT_GT(end, 10) << "the report allocates: the failure must have been met along it"; }
}

// A save of the settings made through saveGameData, with a change to save:
// whichever allocation of it fails, the game ends by itself, the settings
// file holds the old settings or the new ones, never a cut file, and the
// scores stay as they were.
TEST_P(ReportMemory, ASaveAScriptMakesLeavesWholeFilesWhicheverAllocationFails) {
  if (rktest::kSanitizedBuild)
    GTEST_SKIP() << "the sanitizers' allocator serves operator new past the module, and a sanitized game takes "
                    "minutes to start";
  rktest::TempDir dir;
  const Saves before = savesOfAFirstRun(dir);
  const std::string changed =
      "function main()\n"
      "  createGameConfig():setTotalVolume(0.7)\n"
      "  os.getenv('RKTEST_FAIL_ALLOCATION=' .. K)\n"
      "  pcall(saveGameData, 'settings')\n"
      "  os.getenv('RKTEST_FAIL_ALLOCATION=0')\n"
      "  exitGame()\n"
      "  coroutine.yield()\n"
      "end\n"
      "entryCoRoutine('main')\n";
  // The settings as the change leaves them, with nothing failing.
  ASSERT_TRUE(rktest::endedInOrder(runFailing(dir, "K = 0\n" + changed)));
  const std::string after = readSaves(dir).config;
  ASSERT_NE(after, before.config) << "the change reaches the file";
  const auto autoexec = [&](long k) { return "K = " + std::to_string(k) + "\n" + changed; };
  const long end = sweep(before, autoexec, [&](long, const rktest::GameRun& run, const rktest::TempDir& folder) {
    // A failure the save cannot answer may end the game as a failed report does.
    const bool ended = rktest::endedWithStatus(run, 0) || rktest::endedWithStatus(run, 1);
    EXPECT_TRUE(ended) << run.errors;
    const Saves saves = readSaves(folder);
    EXPECT_TRUE(saves.config == before.config || saves.config == after) << saves.config;
    EXPECT_EQ(saves.scores, before.scores);
    return ended && run.errors.find("failure not met") == std::string::npos;
  }, GetParam());
  std::printf("the save was failed at each of its allocations from %ld to %ld\n", GetParam().first, end - 1);
  if (GetParam().first == 1) { EXPECT_GT(end, 5) << "the save allocates: the failure must have been met along it"; }
}

// The report makes about 190 allocations up to its box, the save about 75: a
// part past a sweep's end checks one run more and stops. Parts of some forty
// runs keep each well inside a test's time on a loaded machine.
INSTANTIATE_TEST_SUITE_P(Parts, ReportMemory,
                         ::testing::Values(Span{1, 30}, Span{31, 60}, Span{61, 100}, Span{101, 140}, Span{141, 0}),
                         rktest::spanName);

}  // namespace
