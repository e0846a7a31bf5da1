// Memory that runs out at each allocation in turn, in the game itself, while
// a script makes a task or a model (each a binding that lists what it makes
// in the engine's managers) and along the stage's first frames. The game
// never dies by a signal and never hangs: it ends as any failed script call
// does (its box, its error-log entry, the saves, status 1), or plays on to
// its own end where the failure was one it can take (status 0). The saves
// stay whole.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "host/text.h"
#include "kernel/rk_error_log.h"
#include "showcase/game_window.h"
#include "support/allocation_sweep.h"
#include "support/game_ending.h"
#include "support/game_run.h"

namespace {

namespace fsys = std::filesystem;
using rktest::Saves;
using rktest::Span;
using rktest::readSaves;
using rktest::savesOfAFirstRun;
using rktest::writeSaves;

// The GL driver's own end when an allocation fails inside it: Mesa's
// program link does not check its allocations, and its software
// rasteriser's shader compiler (LLVM) aborts. The innermost frame of the
// thread the signal struck, past the handler and the C library, is the
// driver's or its compiler's. No game code can answer that.
bool crashedInsideTheGlDriver(const rktest::GameRun& run) {
  if (!WIFSIGNALED(run.status) && !(WIFEXITED(run.status) && WEXITSTATUS(run.status) > 1)) return false;
  std::size_t at = run.errors.find("backtrace of the thread it struck:");
  if (at == std::string::npos) return false;
  bool pastTheHandler = false;
  while ((at = run.errors.find('\n', at)) != std::string::npos) {
    const std::size_t end = run.errors.find('\n', ++at);
    const std::string frame = run.errors.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (frame.empty()) continue;
    const bool inLibc = frame.find("/libc.so") != std::string::npos;
    if (!pastTheHandler) {
      pastTheHandler = inLibc;  // the signal's trampoline
      continue;
    }
    if (!inLibc) return frame.find("_dri.so(") != std::string::npos || frame.find("/libLLVM") != std::string::npos;
  }
  return false;
}

// Judges one run: ended by itself with status 1 and the failure told (a box
// and an error-log entry), or with status 0; the saves as they were. True
// while the failure was met.
bool endedSoundly(long k, const rktest::GameRun& run, const rktest::TempDir& dir, const Saves& before) {
  if (crashedInsideTheGlDriver(run)) {
    std::printf("allocation %ld failed inside the GL driver, which crashed\n", k);
    return true;
  }
  const bool failed = rktest::endedWithStatus(run, 1);
  const bool played = rktest::endedWithStatus(run, 0);
  EXPECT_TRUE(failed || played) << run.errors;
  EXPECT_TRUE(readSaves(dir) == before) << "the saves were cut or replaced";
  const bool met = run.errors.find(rktest::failedLine(k)) != std::string::npos;
  if (failed) {
    // Boxes go to standard error as "caption: text" without a display.
    static const std::string memoryWords = host::text::cp932ToUtf8(rk::debug::kOutOfMemoryText);
    static const std::string captions[] = {host::text::cp932ToUtf8("エラー: "),
                                           host::text::cp932ToUtf8("実行時エラー: "),
                                           host::text::cp932ToUtf8("メモリ割り当てエラー: ")};
    bool boxed = false;
    for (const std::string& caption : captions) boxed = boxed || run.errors.find(caption) != std::string::npos;
    EXPECT_TRUE(boxed) << "the failure's box\n" << run.errors;
    EXPECT_FALSE(rktest::readBytes(rktest::gameErrorLog(dir).string()).empty()) << "the failure's entry";
    // Memory that ran out in the engine is told in the memory words.
    if (run.errors.find("std::bad_alloc") != std::string::npos) {
      EXPECT_NE(run.errors.find(memoryWords), std::string::npos) << run.errors;
    }
  }
  return met && run.errors.find("failure not met") == std::string::npos;
}

long sweep(rktest::AllocationSweep sweep, const Saves& before, Span span) {
  sweep.reset = [&](const rktest::TempDir& dir) { writeSaves(dir, before); };
  sweep.check = [&](long k, const rktest::GameRun& run, const rktest::TempDir& dir) {
    return endedSoundly(k, run, dir, before);
  };
  return rktest::sweepAllocations(sweep, span);
}

bool skippedWhenSanitized() { return rktest::kSanitizedBuild; }
constexpr char kSanitizedSkip[] =
    "the sanitizers' allocator serves operator new past the module, and a sanitized game takes minutes to start";

// ------------------------------------------------------------ bindings

struct Making {
  const char* name;
  const char* call;  // a Lua expression that makes the object
  Span span;
};

void PrintTo(const Making& making, std::ostream* out) {
  *out << making.name << " ";
  rktest::PrintTo(making.span, out);
}

class BindingMemory : public ::testing::TestWithParam<Making> {};

// The call made with allocation k failing; the object is kept through a few
// frames (a task runs, a model is updated) and the game then exits.
std::string makingWithFailure(const char* call, long k) {
  return "function main()\n"
         "  os.getenv('RKTEST_FAIL_ALLOCATION=" + std::to_string(k) + "')\n"
         "  local made = " + call + "\n"
         "  os.getenv('RKTEST_FAIL_ALLOCATION=0')\n"
         "  for i = 1, 3 do coroutine.yield() end\n"
         "  made = nil\n"
         "  collectgarbage()\n"
         "  coroutine.yield()\n"
         "  exitGame()\n"
         "  coroutine.yield()\n"
         "end\n"
         "entryCoRoutine('main')\n";
}

TEST_P(BindingMemory, MakingTheObjectEndsInOrderWhicheverAllocationFails) {
  if (skippedWhenSanitized()) GTEST_SKIP() << kSanitizedSkip;
  const Making& making = GetParam();
  const Saves before = savesOfAFirstRun();
  rktest::AllocationSweep made;
  made.autoexec = [&](long k) { return makingWithFailure(making.call, k); };
  const long end = sweep(made, before, making.span);
  std::printf("%s was failed at allocations from %ld to %ld, every %ld\n", making.name, making.span.first, end - 1,
              making.span.step);
  if (making.span.first == 1) {
    EXPECT_GT(end, 5) << "the call allocates: the failure must have been met along it";
  }
}

std::string makingName(const ::testing::TestParamInfo<Making>& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name + "_" + rktest::spanName(::testing::TestParamInfo<Span>(info.param.span, info.index));
}

// The cache makes about 18 allocations, each failed; a model about 97 and a
// gfx model with a billboard and a chip about 85 (the gfx model's own 56
// first), every third failed to keep the runs short.
INSTANTIATE_TEST_SUITE_P(
    Calls, BindingMemory,
    ::testing::Values(Making{"a sound play cache (a task)", "createSoundEffectPlayCache()", {1, 0}},
                      Making{"a model", "createModel()", {1, 0, 3}},
                      Making{"a billboard chip on a gfx model's billboard",
                             "createGfxModel():createBillBoard():createBillboardChip()", {1, 0, 3}}),
    makingName);

// ------------------------------------------------------------ the stage

// The game's own scripts: the title goes straight to the stage, the failing
// allocation is armed as the stage starts, and the game exits after the
// stage's first frames.
constexpr int kStageFrames = 20;

std::string stageHook(long k) {
  return "local stageFrames = -1\n"
         "local nextFrame = Frame.next\n"
         "Frame.next = function(...)\n"
         "  if stageFrames >= 0 then\n"
         "    stageFrames = stageFrames + 1\n"
         "    if stageFrames == " + std::to_string(kStageFrames) + " then\n"
         "      os.getenv('RKTEST_FAIL_ALLOCATION=0')\n"
         "      exitGame()\n"
         "      while true do coroutine.yield() end\n"
         "    end\n"
         "  end\n"
         "  return nextFrame(...)\n"
         "end\n"
         "TitleScene.run = function() return 'stage' end\n"
         "local runStage = StageScene.run\n"
         "StageScene.run = function(...)\n"
         "  stageFrames = 0\n"
         "  os.getenv('RKTEST_FAIL_ALLOCATION=" + std::to_string(k) + "')\n"
         "  return runStage(...)\n"
         "end\n";
}

// The rest of the build's data folder (models, sounds, effects) beside the packs.
bool copyGameData(const rktest::TempDir& dir) {
  std::error_code error;
  fsys::copy(std::string(RK_BINARY_DIR) + "/data", dir.path(),
             fsys::copy_options::recursive | fsys::copy_options::overwrite_existing, error);
  return !error;
}

class StageMemory : public ::testing::TestWithParam<Span> {};

TEST_P(StageMemory, TheStagesFirstFramesEndInOrderWhicheverAllocationFails) {
  if (skippedWhenSanitized()) GTEST_SKIP() << kSanitizedSkip;
  const Saves before = savesOfAFirstRun();
  rktest::AllocationSweep stage;
  stage.prepare = copyGameData;
  stage.scripts = [](long k) { return showcase::hookedGameScripts(stageHook(k)); };
  stage.mostAllocations = 100000;
  const long end = sweep(stage, before, GetParam());
  std::printf("the stage was failed at allocations from %ld to %ld\n", GetParam().first, end - 1);
}

// The stage's start and first frames make some 40,000 to 70,000 allocations:
// each of the first 30, then a sample of the rest.
INSTANTIATE_TEST_SUITE_P(Parts, StageMemory, ::testing::Values(Span{1, 30}, Span{31, 70000, 1999}),
                         rktest::spanName);

}  // namespace
