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
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/text.h"
#include "support/game_ending.h"
#include "support/game_run.h"

namespace {

namespace fsys = std::filesystem;
using std::chrono::seconds;

struct Saves {
  std::string config, scores;
  bool operator==(const Saves& other) const { return config == other.config && scores == other.scores; }
};

Saves readSaves(const rktest::TempDir& dir) {
  const fsys::path folder = rktest::gameSaveFolder(dir);
  return {rktest::readBytes((folder / "config.dat").string()), rktest::readBytes((folder / "score_data.sca").string())};
}

void writeSaves(const rktest::TempDir& dir, const Saves& saves) {
  const fsys::path folder = rktest::gameSaveFolder(dir);
  rktest::writeBytes((folder / "config.dat").string(), saves.config);
  rktest::writeBytes((folder / "score_data.sca").string(), saves.scores);
}

std::string errorLog(const rktest::TempDir& dir) { return rktest::readBytes(rktest::gameErrorLog(dir).string()); }

// The game with `autoexec`, the failing module loaded.
rktest::GameRun runFailing(const rktest::TempDir& dir, const std::string& autoexec) {
  if (!rktest::writePack(dir.file("script.pkp"), rktest::gameScripts(autoexec))) return rktest::GameRun{};
  rktest::GameRunOptions options;
  options.environment = rktest::preloading(RK_FAILING_MALLOC_MODULE);
  return rktest::runGame(dir, options, seconds(60));
}

// The games of a sweep run a few at a time, each in a folder of its own: one
// game per failing allocation, one after another, would take minutes.
constexpr int kGamesAtOnce = 4;
constexpr long kMostAllocations = 400;

// The allocations one test case fails, each in a run of its own: a sweep is
// cut into parts so that each case stays short on a slow machine. `last` 0:
// on until the failure is no longer met.
struct Span {
  long first, last;
};

// As test names show it: the allocations it fails.
void PrintTo(const Span& span, std::ostream* out) {
  *out << span.first << ".." << (span.last > 0 ? std::to_string(span.last) : std::string("end"));
}

// Runs the game with `autoexec(k)` for k = span.first, first + 1, ..., each
// run starting from the saves `start`, and hands each run in order of k to
// `check` until it answers false (the batch that k is in is checked whole):
// that k; past span.last, span.last + 1; 0 when the failure was still met at
// kMostAllocations.
long sweep(const Saves& start, const std::function<std::string(long)>& autoexec,
           const std::function<bool(long, const rktest::GameRun&, const rktest::TempDir&)>& check, Span span) {
  std::vector<std::unique_ptr<rktest::TempDir>> dirs;
  for (int i = 0; i < kGamesAtOnce; ++i) {
    dirs.push_back(std::make_unique<rktest::TempDir>());
    if (!rktest::prepareGameFolder(*dirs.back(), "")) {
      ADD_FAILURE() << "no game folder";
      return 0;
    }
  }
  rktest::GameRunOptions options;
  options.environment = rktest::preloading(RK_FAILING_MALLOC_MODULE);
  const long last = span.last > 0 ? span.last : kMostAllocations;
  for (long first = span.first; first <= last; first += kGamesAtOnce) {
    pid_t games[kGamesAtOnce];
    for (int i = 0; i < kGamesAtOnce; ++i) {
      const rktest::TempDir& dir = *dirs[i];
      writeSaves(dir, start);
      fsys::remove(rktest::gameErrorLog(dir));
      const bool written = rktest::writePack(dir.file("script.pkp"), rktest::gameScripts(autoexec(first + i)));
      games[i] = written ? rktest::startGame(dir, options) : -1;
    }
    long stoppedAt = 0;
    for (int i = 0; i < kGamesAtOnce; ++i) {
      const rktest::GameRun run = rktest::waitForGame(*dirs[i], games[i], seconds(60));
      const long k = first + i;
      SCOPED_TRACE("allocation " + std::to_string(k));
      const bool more = check(k, run, *dirs[i]);  // past the end too: those runs hold to it as well
      if (!more && stoppedAt == 0) stoppedAt = k;
    }
    if (stoppedAt != 0) return stoppedAt;
  }
  if (span.last > 0) return span.last + 1;
  ADD_FAILURE() << "the failing allocation was still met at " << kMostAllocations;
  return 0;
}

// Each sweep in parts; the last goes on until the failure is no longer met.
class ReportMemory : public ::testing::TestWithParam<Span> {};

std::string spanName(const ::testing::TestParamInfo<Span>& info) {
  return "From" + std::to_string(info.param.first) +
         (info.param.last > 0 ? "To" + std::to_string(info.param.last) : std::string("On"));
}

// The save files as a game that ends at once leaves them: the files every
// run starts from.
Saves savesOfAFirstRun(const rktest::TempDir& dir) {
  EXPECT_TRUE(rktest::prepareGameFolder(dir, "function main() exitGame() coroutine.yield() end entryCoRoutine('main')"));
  EXPECT_TRUE(rktest::endedInOrder(rktest::runGame(dir)));
  rktest::useSmallWindowWhenSanitized(dir);  // as each start leaves it
  const Saves saves = readSaves(dir);
  EXPECT_FALSE(saves.config.empty());
  EXPECT_FALSE(saves.scores.empty());
  return saves;
}

std::string failedLine(long k) { return "rktest: allocation " + std::to_string(k) + " failed"; }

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
    const std::size_t failed = run.errors.find(failedLine(k));
    const bool beforeTheBox = failed != std::string::npos && box != std::string::npos && failed < box;
    // Past the box the failure may fall on the entry's own writing.
    const std::string log = errorLog(folder);
    if (beforeTheBox) EXPECT_NE(log.find("rk::script::scriptResume"), std::string::npos) << log;
    return ended && beforeTheBox;
  }, GetParam());
  std::printf("the report was failed at each of its allocations from %ld to %ld\n", GetParam().first, end - 1);
  if (GetParam().first == 1) EXPECT_GT(end, 10) << "the report allocates: the failure must have been met along it";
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
  if (GetParam().first == 1) EXPECT_GT(end, 5) << "the save allocates: the failure must have been met along it";
}

// The report makes about 88 allocations up to its box, the save about 71: a
// part past a sweep's end checks one run more and stops.
INSTANTIATE_TEST_SUITE_P(Parts, ReportMemory, ::testing::Values(Span{1, 30}, Span{31, 60}, Span{61, 0}), spanName);

}  // namespace
