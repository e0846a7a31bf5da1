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
#include <string>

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
TEST(ReportMemory, AScriptErrorsReportEndsTheGameInOrderWhicheverAllocationFails) {
  rktest::TempDir dir;
  const Saves before = savesOfAFirstRun(dir);
  const std::string runtimeCaption = host::text::cp932ToUtf8("実行時エラー");
  const std::string memoryCaption = host::text::cp932ToUtf8("メモリ割り当てエラー");
  long k = 1;
  for (bool reportCovered = false; !reportCovered; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    writeSaves(dir, before);
    fsys::remove(rktest::gameErrorLog(dir));
    const rktest::GameRun run = runFailing(dir, deepError(k));
    ASSERT_TRUE(rktest::endedWithStatus(run, 1)) << run.errors;
    EXPECT_TRUE(readSaves(dir) == before) << "the saves were cut or replaced";
    EXPECT_NE(errorLog(dir).find("rk::script::scriptResume"), std::string::npos) << errorLog(dir);
    std::size_t box = run.errors.find(runtimeCaption);
    if (box == std::string::npos) box = run.errors.find(memoryCaption);
    ASSERT_NE(box, std::string::npos) << "the report's box\n" << run.errors;
    const std::size_t failed = run.errors.find(failedLine(k));
    reportCovered = failed == std::string::npos || failed > box;
    ASSERT_LT(k, 400) << "the report never ends";
  }
  std::printf("the report was failed at each of its first %ld allocations\n", k - 1);
}

// A save of the settings made through saveGameData, with a change to save:
// whichever allocation of it fails, the game ends by itself, the settings
// file holds the old settings or the new ones, never a cut file, and the
// scores stay as they were.
TEST(ReportMemory, ASaveAScriptMakesLeavesWholeFilesWhicheverAllocationFails) {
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
  long k = 1;
  for (bool met = true; met; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    writeSaves(dir, before);
    const rktest::GameRun run = runFailing(dir, "K = " + std::to_string(k) + "\n" + changed);
    ASSERT_TRUE(rktest::endedWithStatus(run, 0) || rktest::endedWithStatus(run, 1)) << run.errors;
    const Saves saves = readSaves(dir);
    EXPECT_TRUE(saves.config == before.config || saves.config == after) << saves.config;
    EXPECT_EQ(saves.scores, before.scores);
    met = run.errors.find("failure not met") == std::string::npos;
    ASSERT_LT(k, 400) << "the save never ends";
  }
  std::printf("the save was failed at each of its %ld allocations\n", k - 2);
}

}  // namespace
