// Memory that runs out along the close, in the game itself: a script keeps
// models (loaded, attached to one another), gfx models with a window and its
// items, rigid bodies linked to models and to one another, then arms the
// failing module and ends the game. Whichever allocation of the close fails,
// the game ends by itself (status 0 or 1, never a signal) and the save files
// stay whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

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

// What the close has to take down, made and drawn for a frame; then the k-th
// allocation from the arming on fails.
std::string closeWithFailure(long k) {
  return "function main()\n"
         "  keep = {}\n"
         "  local id = createMatrix() id:identity()\n"
         "  local screen = createGfxModel() screen:setVisible(true)\n"
         "  local window = screen:createWindow()\n"
         "  local board = screen:createBillBoard()\n"
         "  local previous = nil\n"
         "  for i = 1, 12 do\n"
         "    local ship, pod = createModel(), createModel()\n"
         "    ship:load('model/ship/ship.mdl') ship:setVisible(true)\n"
         "    ship:attach(pod, nil, id)\n"
         "    local body = createRigidBodySphere() body:setModel(ship)\n"
         "    if previous then body:setParent(previous) end\n"
         "    previous = body\n"
         "    local text = window:createString() text:setString('row ' .. i)\n"
         "    local g = createGfxModel() g:setVisible(true)\n"
         "    keep[#keep + 1] = {ship, pod, body, text, g, board:createBillboardChip()}\n"
         "  end\n"
         "  coroutine.yield()\n"
         "  coroutine.yield()\n"
         "  os.getenv('RKTEST_FAIL_ALLOCATION=" +
         std::to_string(k) +
         "')\n"
         "  exitGame()\n"
         "  coroutine.yield()\n"
         "end\n"
         "entryCoRoutine('main')\n";
}

class CloseMemory : public ::testing::TestWithParam<Span> {};

TEST_P(CloseMemory, TheCloseEndsByItselfWithWholeSavesWhicheverAllocationFails) {
  if (rktest::kSanitizedBuild)
    GTEST_SKIP() << "the sanitizers' allocator serves operator new past the module, and a sanitized game takes "
                    "minutes to start";
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, "function main() exitGame() coroutine.yield() end entryCoRoutine('main')"));
  ASSERT_TRUE(rktest::endedInOrder(rktest::runGame(dir)));
  rktest::useSmallWindowWhenSanitized(dir);
  const Saves before = readSaves(dir);
  ASSERT_FALSE(before.config.empty());
  ASSERT_FALSE(before.scores.empty());

  rktest::AllocationSweep sweep;
  sweep.autoexec = closeWithFailure;
  sweep.reset = [&](const rktest::TempDir& folder) { writeSaves(folder, before); };
  sweep.mostAllocations = 600;
  sweep.check = [&](long k, const rktest::GameRun& run, const rktest::TempDir& folder) {
    const bool ended = rktest::endedWithStatus(run, 0) || rktest::endedWithStatus(run, 1);
    EXPECT_TRUE(ended) << run.errors;
    // Nothing in the script changes a setting or a score: the files are
    // rewritten as they were, or left as they were when their save failed.
    EXPECT_TRUE(readSaves(folder) == before) << "the saves were cut or replaced";
    return ended && run.errors.find(rktest::failedLine(k)) != std::string::npos;
  };
  const long end = rktest::sweepAllocations(sweep, GetParam());
  std::printf("the close was failed at allocations from %ld to %ld (by %ld)\n", GetParam().first, end - 1,
              GetParam().step);
}

// From the arming, the close of this script makes about 220 allocations; the
// script's objects are taken down from about the 180th on (that stretch is
// swept densely), the frame and the saves before it are sampled.
INSTANTIATE_TEST_SUITE_P(Parts, CloseMemory,
                         ::testing::Values(Span{1, 179, 6}, Span{180, 214, 2}, Span{215, 0, 2}),
                         rktest::spanName);

}  // namespace
