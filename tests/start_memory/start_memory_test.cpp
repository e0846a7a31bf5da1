// Memory that runs out along the game's start, counted from the process's
// load: the failing module, armed from the environment, fails the k-th
// allocation of the main thread, from the static constructors on through
// main, the saves' load, the display's opening and the framework's start. The
// game never dies by a signal: it ends with status 1 and says why (the memory
// words, or the line of an error-log entry that memory ran out for), or it
// absorbs the failure and plays on to its script's end. The saves stay whole.
// Only the GL driver's own failures end it otherwise.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "host/text.h"
#include "kernel/rk_error_log.h"
#include "support/allocation_sweep.h"
#include "support/game_ending.h"
#include "support/game_run.h"

namespace {

using rktest::Saves;
using rktest::Span;

constexpr char kEndsAtOnce[] = "function main() exitGame() coroutine.yield() end entryCoRoutine('main')";

// What a run that ended with status 1 must have said of memory.
bool saidMemory(const std::string& errors) {
  static const std::string words = host::text::cp932ToUtf8(rk::debug::kOutOfMemoryText);
  return errors.find(words) != std::string::npos || errors.find("An error-log entry is lost") != std::string::npos;
}

// The GL driver's own ends when an allocation of its own fails, which the
// game cannot mend: libEGL and Mesa report it as no context (the game ends as
// for a GPU that cannot draw), libglvnd ends the process with exit, and so
// does Xlib when xcb closes the driver's X connection for want of memory
// (the game ends either at once with status 1, saying so), and LLVM
// (llvmpipe's shader compiler) aborts.
bool endedByTheGlDriver(const rktest::GameRun& run) {
  if (run.errors.find("host::gpu: no OpenGL 3.3 context") != std::string::npos) return true;
  if (run.errors.find("host::gpu: the GL driver ended the process") != std::string::npos) return true;
  if (run.errors.find("was closed for want of memory while the GL context was made") != std::string::npos) return true;
  return run.errors.find("LLVM ERROR: out of memory") != std::string::npos && run.started && !run.timedOut &&
         WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGABRT;
}

class StartMemory : public ::testing::TestWithParam<Span> {};

// Each allocation of the start in turn, once. A sweep part past the start's
// end (the script reached, the failure met later or never) stops there.
TEST_P(StartMemory, AFailedAllocationAnywhereInTheStartEndsTheGameInOrder) {
  if (rktest::kSanitizedBuild)
    GTEST_SKIP() << "the sanitizers' allocator serves operator new past the module, and their runtime allocates "
                    "before the program's own constructors";
  rktest::TempDir first;
  const Saves before = rktest::savesOfAFirstRun(first);
  rktest::AllocationSweep sweep;
  sweep.autoexec = [](long) { return std::string(kEndsAtOnce); };
  sweep.environmentOf = [](long k) {
    return std::vector<std::string>{"RKTEST_FAIL_ALLOCATION_AT_LOAD=" + std::to_string(k)};
  };
  sweep.reset = [&](const rktest::TempDir& dir) { rktest::writeSaves(dir, before); };
  sweep.check = [&](long k, const rktest::GameRun& run, const rktest::TempDir& dir) {
    const bool met = run.errors.find(rktest::failedLine(k)) != std::string::npos;
    const bool played = rktest::endedWithStatus(run, 0);
    const bool failed = rktest::endedWithStatus(run, 1);
    const bool inTheGlDriver = endedByTheGlDriver(run);
    EXPECT_TRUE(played || failed || inTheGlDriver) << rktest::endedWithStatus(run, 1).message() << "\n" << run.errors;
    if (failed && !inTheGlDriver) {
      EXPECT_TRUE(saidMemory(run.errors)) << "status 1 without the memory words\n" << run.errors;
    }
    EXPECT_TRUE(rktest::readSaves(dir) == before) << "the saves were cut or replaced";
    return met;
  };
  const long end = rktest::sweepAllocations(sweep, GetParam());
  std::printf("the start was failed at each allocation from %ld to %ld\n", GetParam().first, end - 1);
}

// The start's first allocations fall before main and in its first steps
// (the saves' load, the close watch's threads), the display's opening past a
// hundred, the GL driver's start past two hundred, the framework's and the
// scripts' after it: every one up to 120, then samples that cross each step.
// Parts of some forty runs keep each well inside a test's time on a loaded
// machine.
INSTANTIATE_TEST_SUITE_P(Parts, StartMemory,
                         ::testing::Values(Span{1, 40}, Span{41, 80}, Span{81, 120}, Span{121, 240, 3},
                                           Span{241, 1200, 23}),
                         rktest::spanName);

// Memory that stays short from some point of the start on: every allocation
// of the main thread fails from there. The game still ends by itself, with
// status 1, within the sweep's time.
TEST(StartMemory, MemoryThatStaysShortEndsTheGameWithStatusOne) {
  if (rktest::kSanitizedBuild) GTEST_SKIP() << "the sanitizers' allocator serves operator new past the module";
  rktest::TempDir first;
  const Saves before = rktest::savesOfAFirstRun(first);
  rktest::AllocationSweep sweep;
  sweep.autoexec = [](long) { return std::string(kEndsAtOnce); };
  sweep.environmentOf = [](long k) {
    return std::vector<std::string>{"RKTEST_FAIL_ALLOCATION_AT_LOAD=" + std::to_string(k) + "+"};
  };
  sweep.reset = [&](const rktest::TempDir& dir) { rktest::writeSaves(dir, before); };
  sweep.check = [&](long, const rktest::GameRun& run, const rktest::TempDir& dir) {
    EXPECT_TRUE(rktest::endedWithStatus(run, 1)) << run.errors;
    EXPECT_TRUE(saidMemory(run.errors)) << run.errors;
    EXPECT_TRUE(rktest::readSaves(dir) == before) << "the saves were cut or replaced";
    return true;
  };
  rktest::sweepAllocations(sweep, Span{1, 241, 30});
}

}  // namespace
