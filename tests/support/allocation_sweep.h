// Failing each allocation in turn in the real game: the module
// tests/process/failing_malloc, loaded into it, fails the k-th allocation the
// arming thread makes once a script arms it with
// os.getenv("RKTEST_FAIL_ALLOCATION=<k>"), or the k-th one of the game's thread
// of that name with os.getenv("RKTEST_FAIL_ALLOCATION_THREAD=<name>:<k>"). A
// sweep runs the game once for each k, a few games at a time, each in a
// folder of its own, and hands every run to a check.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/game_ending.h"
#include "support/game_run.h"
#include "support/game_scripts.h"
#include "support/script_pack.h"
#include "support/temp_dir.h"

namespace rktest {

// The allocations one test case fails, each in a run of its own: a sweep is
// cut into parts so that each case stays short on a slow machine. `last` 0:
// on until the failure is no longer met. `step` above 1 samples a path that
// runs to thousands of allocations: first, first + step, ...
struct Span {
  long first, last;
  long step = 1;
};

// As test names show it: the allocations it fails.
inline void PrintTo(const Span& span, std::ostream* out) {
  *out << span.first << ".." << (span.last > 0 ? std::to_string(span.last) : std::string("end"));
  if (span.step > 1) *out << " by " << span.step;
}

inline std::string spanName(const ::testing::TestParamInfo<Span>& info) {
  return "From" + std::to_string(info.param.first) +
         (info.param.last > 0 ? "To" + std::to_string(info.param.last) : std::string("On")) +
         (info.param.step > 1 ? "By" + std::to_string(info.param.step) : std::string());
}

// The line the module writes when it fails the k-th allocation.
inline std::string failedLine(long k) { return "rktest: allocation " + std::to_string(k) + " failed"; }

// The two save files, as bytes: what every run of a sweep starts from and
// must leave whole.
struct Saves {
  std::string config, scores;
  bool operator==(const Saves& other) const { return config == other.config && scores == other.scores; }
};

inline Saves readSaves(const TempDir& dir) {
  const std::filesystem::path folder = gameSaveFolder(dir);
  return {readBytes((folder / "config.dat").string()), readBytes((folder / "score_data.sca").string())};
}

inline void writeSaves(const TempDir& dir, const Saves& saves) {
  const std::filesystem::path folder = gameSaveFolder(dir);
  std::filesystem::create_directories(folder);
  writeBytes((folder / "config.dat").string(), saves.config);
  writeBytes((folder / "score_data.sca").string(), saves.scores);
}

// The save files as a game that ends at once leaves them in `dir`.
inline Saves savesOfAFirstRun(const TempDir& dir) {
  EXPECT_TRUE(prepareGameFolder(dir, "function main() exitGame() coroutine.yield() end entryCoRoutine('main')"));
  EXPECT_TRUE(endedInOrder(runGame(dir)));
  useSmallWindowWhenSanitized(dir);  // as each start leaves it
  const Saves saves = readSaves(dir);
  EXPECT_FALSE(saves.config.empty());
  EXPECT_FALSE(saves.scores.empty());
  return saves;
}

inline Saves savesOfAFirstRun() { return savesOfAFirstRun(TempDir()); }

struct AllocationSweep {
  // The game's autoexec.a for the run that fails allocation k.
  std::function<std::string(long k)> autoexec;
  // Or the whole script pack of that run (the game's own scripts with a hook,
  // say); the autoexec is then not used.
  std::function<PackSources(long k)> scripts;
  // Readies each folder once, after the packs a test game needs are in it
  // (the rest of the build's data, say); false when it cannot.
  std::function<bool(const TempDir&)> prepare;
  // Puts the folder back as every run starts from it (saves, error log).
  std::function<void(const TempDir&)> reset = [](const TempDir&) {};
  // Judges one run; false once the runs past this k need not be made (the
  // failure was no longer met, say). Runs of the batch k is in are checked
  // whole all the same.
  std::function<bool(long k, const GameRun&, const TempDir&)> check;
  // More of the game's environment beside the module.
  std::vector<std::string> environment;
  // And more for the run that fails allocation k (an arming read at the
  // game's load, say).
  std::function<std::vector<std::string>(long k)> environmentOf;
  // A sweep that is still meeting its failure here has gone wrong.
  long mostAllocations = 400;
  int gamesAtOnce = 4;
  // Each run is waited for until the machine has given the game `limit`
  // (support/given_time.h), or the clock's `backstop` has passed. A game the
  // machine holds back ends late on the clock by right: its close watch
  // counts given time too, with a backstop of 60 s on the clock behind it.
  std::chrono::seconds limit{60};
  std::chrono::seconds backstop{std::chrono::seconds(180)};
};

// Runs the sweep over `span`. Answers the k at which check answered false;
// past span.last, span.last + 1; 0 when the failure was still met at
// mostAllocations (a test failure).
inline long sweepAllocations(const AllocationSweep& sweep, Span span) {
  std::vector<std::unique_ptr<TempDir>> dirs;
  for (int i = 0; i < sweep.gamesAtOnce; ++i) {
    dirs.push_back(std::make_unique<TempDir>());
    if (!prepareGameFolder(*dirs.back(), "") || (sweep.prepare && !sweep.prepare(*dirs.back()))) {
      ADD_FAILURE() << "no game folder";
      return 0;
    }
  }
  GameRunOptions options;
  options.environment = preloading(RK_FAILING_MALLOC_MODULE);
  options.environment.insert(options.environment.end(), sweep.environment.begin(), sweep.environment.end());
  const long step = span.step > 1 ? span.step : 1;
  const long last = span.last > 0 ? span.last : sweep.mostAllocations;
  for (long first = span.first; first <= last; first += step * sweep.gamesAtOnce) {
    std::vector<pid_t> games(sweep.gamesAtOnce, -1);
    for (int i = 0; i < sweep.gamesAtOnce; ++i) {
      const TempDir& dir = *dirs[i];
      sweep.reset(dir);
      std::filesystem::remove(gameErrorLog(dir));
      const long k = first + i * step;
      const bool written =
          writePack(dir.file("script.pkp"), sweep.scripts ? sweep.scripts(k) : gameScripts(sweep.autoexec(k)));
      GameRunOptions runOptions = options;
      if (sweep.environmentOf)
        for (const std::string& setting : sweep.environmentOf(k)) runOptions.environment.push_back(setting);
      games[i] = written ? startGame(dir, runOptions) : -1;
    }
    long stoppedAt = 0;
    for (int i = 0; i < sweep.gamesAtOnce; ++i) {
      const GameRun run = waitForGameGiven(*dirs[i], games[i], sweep.limit, sweep.backstop);
      const long k = first + i * step;
      SCOPED_TRACE("allocation " + std::to_string(k));
      const bool more = sweep.check(k, run, *dirs[i]);  // past the end too: those runs hold to it as well
      if (!more && stoppedAt == 0) stoppedAt = k;
    }
    if (stoppedAt != 0) return stoppedAt;
  }
  if (span.last > 0) return span.last + 1;
  ADD_FAILURE() << "the failing allocation was still met at " << sweep.mostAllocations;
  return 0;
}

}  // namespace rktest
