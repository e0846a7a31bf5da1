// Memory that runs out on the game's other threads: the failing module, armed
// by a script for the thread of a given name, fails the k-th allocation that
// thread makes from then on, each k in turn. Along the common sound group's
// load on the audio thread, and along loads a script asks of the file-load
// thread, the game never dies by a signal and never hangs waiting for the
// thread: it ends by itself, with the box in the memory words and status 1,
// or plays on (status 0); a memory failure is never told as a missing file,
// and the save files stay whole. The same holds for each of the game's
// threads along a stretch of play and the close, and for the close watch
// along a close it has to act on.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fs/rk_compressed_container.h"
#include "host/text.h"
#include "kernel/rk_error_log.h"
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

// The script arms the thread, asks for its work, waits for it as the game
// does, disarms and ends the game.
std::string armed(const std::string& thread, long k, const std::string& work) {
  return "function main()\n"
         "  os.getenv('RKTEST_FAIL_ALLOCATION_THREAD=" + thread + ":" + std::to_string(k) + "')\n" + work +
         "  os.getenv('RKTEST_FAIL_ALLOCATION_THREAD=0')\n"
         "  exitGame()\n"
         "  coroutine.yield()\n"
         "end\n"
         "entryCoRoutine('main')\n";
}

// How one run ended. False once the failure was no longer met: the thread's
// work made fewer allocations than k.
bool judge(long k, const rktest::GameRun& run, const rktest::TempDir& folder, const Saves& before) {
  static const std::string memoryWords = host::text::cp932ToUtf8(rk::debug::kOutOfMemoryText);
  static const std::string notFound = host::text::cp932ToUtf8("が見つかりません");
  static const std::string loadError = host::text::cp932ToUtf8("ファイルロードエラー");
  const bool failed = rktest::endedWithStatus(run, 1);
  const bool played = rktest::endedWithStatus(run, 0);
  EXPECT_TRUE(failed || played) << "neither status 0 nor 1: " << rktest::endedWithStatus(run, 1).message();
  EXPECT_TRUE(readSaves(folder) == before) << "the saves were cut or replaced";
  EXPECT_EQ(run.errors.find(notFound), std::string::npos) << "a memory failure told as a missing file\n" << run.errors;
  EXPECT_EQ(run.errors.find(loadError), std::string::npos) << "a memory failure told as a load error\n" << run.errors;
  const bool met = run.errors.find(rktest::failedLine(k)) != std::string::npos;
  if (failed) {
    EXPECT_TRUE(met) << "the game failed without the failing allocation\n" << run.errors;
    EXPECT_NE(run.errors.find(memoryWords), std::string::npos) << "the box in the memory words\n" << run.errors;
  }
  return (failed || played) && run.errors.find("thread disarmed, failure not met") == std::string::npos;
}

// Sweeps `span` of the thread's allocations; the failure must be met at each
// k of a bounded part, and for at least `least` allocations otherwise.
void sweepThread(const std::function<std::string(long)>& autoexec,
                 const std::function<void(const rktest::TempDir&)>& furnish, Span span, long least) {
  const Saves before = savesOfAFirstRun();
  rktest::AllocationSweep sweep;
  sweep.autoexec = autoexec;
  sweep.reset = [&](const rktest::TempDir& dir) {
    writeSaves(dir, before);
    furnish(dir);
  };
  sweep.check = [&](long k, const rktest::GameRun& run, const rktest::TempDir& folder) {
    return judge(k, run, folder, before);
  };
  sweep.limit = std::chrono::seconds(30);
  sweep.mostAllocations = 2000;
  const long end = rktest::sweepAllocations(sweep, span);
  std::printf("failed at the thread's allocations from %ld to %ld\n", span.first, end - 1);
  EXPECT_GT(end, span.last > 0 ? span.last : least) << "the thread allocates: the failure must have been met along";
}

// --------------------------------------------------------- the audio thread

// The sound files of the built data folder, which the common group names.
void copySounds(const rktest::TempDir& dir) {
  const fsys::path audio = fsys::path(dir.path()) / "audio";
  if (fsys::exists(audio)) return;
  fsys::copy(fsys::path(RK_BINARY_DIR) / "data" / "audio", audio, fsys::copy_options::recursive);
}

std::string commonGroupLoad(long k) {
  return armed("rk-audio", k,
               "  COMMON_SE = loadSEGroup(SE_GROUP)\n"
               "  while isSoundEffectLoding() do coroutine.yield() end\n");
}

class AudioThreadMemory : public ::testing::TestWithParam<Span> {};

TEST_P(AudioThreadMemory, TheCommonSoundGroupsLoadEndsTheGameInOrderWhicheverAllocationFails) {
  if (rktest::kSanitizedBuild)
    GTEST_SKIP() << "the sanitizers' allocator serves operator new past the module, and a sanitized game takes "
                    "minutes to start";
  sweepThread(commonGroupLoad, copySounds, GetParam(), 100);
}

// The load makes about 110 allocations on the audio thread, about 12 for each
// of its nine sounds: each of the first ones, where the thread takes the
// request and reads the group file, then every seventh, which meets each
// allocation of a sound's read in one sound or another.
INSTANTIATE_TEST_SUITE_P(Parts, AudioThreadMemory, ::testing::Values(Span{1, 16}, Span{17, 0, 7}),
                         rktest::spanName);

// ----------------------------------------------------- the file-load thread

// A container, a binary file and a text file, loaded one after another.
void writeLoads(const rktest::TempDir& dir) {
  if (fsys::exists(dir.file("loads"))) return;
  fsys::create_directories(dir.file("loads"));
  std::string ground;
  for (int i = 0; i < 4000; ++i) ground += "ground " + std::to_string(i) + "\n";
  std::vector<std::uint8_t> container;
  ASSERT_EQ(rk::fs::compressContainer(ground.data(), ground.size(), container), 0);
  rktest::writeBytes(dir.file("loads/ground.gea"), std::string(container.begin(), container.end()));
  rktest::writeBytes(dir.file("loads/table.bin"), std::string(70000, 'b'));
  rktest::writeBytes(dir.file("loads/notes.dat"), "first line\r\nsecond line\r\n");
}

std::string scriptLoads(long k) {
  return armed("rk-file-load", k,
               "  for _, name in ipairs({'loads/ground.geo', 'loads/table.bin', 'loads/notes.dat'}) do\n"
               "    local loaded = loadResource(name)\n"
               "    while not loaded:isReady() do coroutine.yield() end\n"
               "  end\n");
}

class LoadThreadMemory : public ::testing::TestWithParam<Span> {};

TEST_P(LoadThreadMemory, LoadsAScriptAsksForEndTheGameInOrderWhicheverAllocationFails) {
  if (rktest::kSanitizedBuild)
    GTEST_SKIP() << "the sanitizers' allocator serves operator new past the module, and a sanitized game takes "
                    "minutes to start";
  sweepThread(scriptLoads, writeLoads, GetParam(), 12);
}

// The three loads make about 16 allocations on the load thread.
INSTANTIATE_TEST_SUITE_P(Parts, LoadThreadMemory, ::testing::Values(Span{1, 0}), rktest::spanName);

// ------------------------------------------------------ the close watch

// Runs of a close that the close watch must act on, the allocations of its
// thread (or of the threads that write its report) failed in turn from the
// first: the command the main thread waits on, which the watch must end (the
// shell sends the game SIGTERM, then waits), and a finalizer that never
// returns after the saves, where the watch ends the game with its report.
// However memory runs out there, the close ends as it would have: in order,
// or by the watch with its report on standard error; never by a signal.
struct WatchedClose {
  const char* name;
  const char* thread;
  const char* script;  // after "THREAD = <thread> K = <k>"
  bool endedByTheWatch;
  long step;  // every allocation, or a sample of them
};

constexpr char kCommandTheWatchEnds[] =
    "function main()\n"
    "  os.getenv('RKTEST_FAIL_ALLOCATION_THREAD=' .. THREAD .. ':' .. K)\n"
    "  os.execute('kill -TERM $PPID; exec sleep 120')\n"
    "  while true do coroutine.yield() end\n"
    "end\n"
    "entryCoRoutine('main')\n";

constexpr char kStuckAfterTheSaves[] =
    "keep = setmetatable({}, {__gc = function() while true do end end})\n"
    "function main()\n"
    "  os.getenv('RKTEST_FAIL_ALLOCATION_THREAD=' .. THREAD .. ':' .. K)\n"
    "  os.execute('kill -TERM $PPID')\n"
    "  while true do coroutine.yield() end\n"
    "end\n"
    "entryCoRoutine('main')\n";

TEST(CloseWatchMemory, TheCloseEndsAsItWouldHaveWhicheverAllocationOfTheWatchFails) {
  if (rktest::kSanitizedBuild)
    GTEST_SKIP() << "the sanitizers' allocator serves operator new past the module, and a sanitized game takes "
                    "minutes to start";
  const WatchedClose cases[] = {
      {"a command the watch ends", "rk-close-watch", kCommandTheWatchEnds, false, 1},
      {"a shut-down stuck after the saves", "rk-close-watch", kStuckAfterTheSaves, true, 1},
      // The error log's entry of the report, its stack trace named: it is
      // lost or written without its trace, and standard error still tells.
      {"the report's threads", "rk-close-report", kStuckAfterTheSaves, true, 9},
  };
  const Saves before = savesOfAFirstRun();
  for (const WatchedClose& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::AllocationSweep sweep;
    sweep.autoexec = [&](long k) {
      return "THREAD = '" + std::string(c.thread) + "' K = " + std::to_string(k) + "\n" + c.script;
    };
    sweep.reset = [&](const rktest::TempDir& dir) { writeSaves(dir, before); };
    sweep.mostAllocations = 400;
    sweep.check = [&](long k, const rktest::GameRun& run, const rktest::TempDir& folder) {
      if (c.endedByTheWatch) {
        EXPECT_TRUE(rktest::endedByTheCloseWatch(run, "the saves had been written"));
      } else {
        EXPECT_TRUE(rktest::endedInOrder(run));
      }
      EXPECT_TRUE(readSaves(folder) == before) << "the saves were cut or replaced";
      return run.errors.find(rktest::failedLine(k)) != std::string::npos;
    };
    const long end = rktest::sweepAllocations(sweep, Span{1, 0, c.step});
    std::printf("%s: %s failed at its allocations from 1 to %ld by %ld\n", c.name, c.thread, end - 1, c.step);
    // The watch looks without allocating; only its end makes the report's threads.
    if (c.step == 1 && !c.endedByTheWatch) { EXPECT_EQ(end, 1) << "the watch allocated while it watched the close"; }
  }
}

// ------------------------------------------- every thread, in play and close

// A stretch of play that keeps each of the game's threads at work (the audio
// thread ticking with the common sound group loaded, the output's thread
// mixing, loads on the file-load thread, frames), then the close, with the
// k-th allocation of one thread failing from the start of it. No sound
// stream is opened or decoded while a failure is armed: libvorbis does not
// check its own allocations, and a failure inside it is a crash that no
// code of the game can answer.
std::string playThenClose(const std::string& thread, long k) {
  return "function main()\n"
         "  COMMON_SE = loadSEGroup(SE_GROUP)\n"
         "  while isSoundEffectLoding() do coroutine.yield() end\n"
         "  os.getenv('RKTEST_FAIL_ALLOCATION_THREAD=" + thread + ":" + std::to_string(k) + "')\n"
         "  for _, name in ipairs({'loads/ground.geo', 'loads/table.bin', 'loads/notes.dat'}) do\n"
         "    local loaded = loadResource(name)\n"
         "    while not loaded:isReady() do coroutine.yield() end\n"
         "  end\n"
         "  for i = 1, 20 do coroutine.yield() end\n"
         "  exitGame()\n"
         "  coroutine.yield()\n"
         "end\n"
         "entryCoRoutine('main')\n";
}

class EveryThreadMemory : public ::testing::TestWithParam<std::string> {};

// Whichever allocation of the thread fails, each in turn, the game never dies
// by a signal and never hangs: it ends by itself, with the box in the memory
// words and status 1, or plays on to its close (status 0); the saves stay
// whole. The threads that allocate nothing along it meet no failure.
TEST_P(EveryThreadMemory, PlayAndTheCloseEndInOrderWhicheverAllocationOfTheThreadFails) {
  if (rktest::kSanitizedBuild)
    GTEST_SKIP() << "the sanitizers' allocator serves operator new past the module, and a sanitized game takes "
                    "minutes to start";
  const std::string thread = GetParam();
  const Saves before = savesOfAFirstRun();
  rktest::AllocationSweep sweep;
  sweep.autoexec = [&](long k) { return playThenClose(thread, k); };
  sweep.reset = [&](const rktest::TempDir& dir) {
    writeSaves(dir, before);
    copySounds(dir);
    writeLoads(dir);
  };
  sweep.check = [&](long k, const rktest::GameRun& run, const rktest::TempDir& folder) {
    judge(k, run, folder, before);
    return run.errors.find(rktest::failedLine(k)) != std::string::npos;
  };
  sweep.limit = std::chrono::seconds(30);
  const long end = rktest::sweepAllocations(sweep, Span{1, 0});
  std::printf("%s: failed at each of its allocations from 1 to %ld\n", thread.c_str(), end - 1);
}

// The game's own threads, by the names they give themselves. The close
// watch's ending and the report's threads are swept above; the window
// system's watches run only with a display.
INSTANTIATE_TEST_SUITE_P(Threads, EveryThreadMemory,
                         ::testing::Values("rk-audio", "rk-audio-out", "rk-file-load", "rk-close-watch"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           for (const char c : info.param)
                             if (c != '-') name += c;
                           return name;
                         });

}  // namespace
