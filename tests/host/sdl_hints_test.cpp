// SDL's hints set while SDL's allocations fail: SDL 2.26 links a new hint in
// even when its copy of the hint's name failed, and a hint without a name was
// read through by the next look-up of any hint. Each of SDL's allocations
// along a set fails in turn here, through SDL's own allocator hooks, once or
// for good; after each, every hint set before reads as it was, every watcher
// SDL_AddHintCallback registered is still told of changes, and the hint set
// reads as set, or as before or reset when the set said it failed.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/sdl_hints.h"

namespace {

// SDL's allocator, failing its `g_countdown`-th allocation from the arming (once, or from then on).
SDL_malloc_func g_malloc;
SDL_calloc_func g_calloc;
SDL_realloc_func g_realloc;
SDL_free_func g_free;
long g_countdown = 0;
bool g_met = false;
// Memory that stays short: once the failure is met, every later allocation fails too.
bool g_staysShort = false;

bool failsNow() {
  if (g_staysShort && g_met) {
    errno = ENOMEM;
    return true;
  }
  if (g_countdown <= 0 || --g_countdown > 0) return false;
  g_met = true;
  errno = ENOMEM;
  return true;
}
void* failingMalloc(std::size_t size) { return failsNow() ? nullptr : g_malloc(size); }
void* failingCalloc(std::size_t count, std::size_t size) { return failsNow() ? nullptr : g_calloc(count, size); }
void* failingRealloc(void* block, std::size_t size) { return failsNow() ? nullptr : g_realloc(block, size); }

// Allocations that succeed but leave ENOMEM in errno, as glibc's malloc may
// (an arena it could not grow, then one it could), from the counted one on.
void* leavingEnomem(void* block) {
  if (g_countdown > 0 && --g_countdown == 0) g_met = true;
  if (g_met) errno = ENOMEM;
  return block;
}
void* enomemMalloc(std::size_t size) { return leavingEnomem(g_malloc(size)); }
void* enomemCalloc(std::size_t count, std::size_t size) { return leavingEnomem(g_calloc(count, size)); }
void* enomemRealloc(void* block, std::size_t size) { return leavingEnomem(g_realloc(block, size)); }

// A watcher of a hint, registered with SDL_AddHintCallback as SDL's own
// subsystems register theirs: the value it was last told of.
struct Watcher {
  std::string told = "(never told)";
  static void SDLCALL tell(void* watcher, const char*, const char*, const char* value) {
    static_cast<Watcher*>(watcher)->told = value ? value : "(none)";
  }
};

class SdlHints : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_GetMemoryFunctions(&g_malloc, &g_calloc, &g_realloc, &g_free);
    SDL_SetMemoryFunctions(failingMalloc, failingCalloc, failingRealloc, g_free);
  }
  void TearDown() override {
    forgetWatchers();
    g_countdown = 0;
    g_staysShort = false;
    SDL_SetMemoryFunctions(g_malloc, g_calloc, g_realloc, g_free);
    for (const char* name : {kKept, kNew, kWatched}) host::sdl::resetHint(name);
  }
  static constexpr const char* kKept = "RKTEST_KEPT_HINT";
  static constexpr const char* kNew = "RKTEST_NEW_HINT";
  static constexpr const char* kWatched = "RKTEST_WATCHED_HINT";

  // Registered with SDL for the test's length.
  void watch(const char* name, Watcher* watcher) {
    SDL_AddHintCallback(name, Watcher::tell, watcher);
    watched_.push_back({name, watcher});
  }
  void forgetWatchers() {
    for (const auto& [name, watcher] : watched_) SDL_DelHintCallback(name.c_str(), Watcher::tell, watcher);
    watched_.clear();
  }

 private:
  std::vector<std::pair<std::string, Watcher*>> watched_;
};

std::string hint(const char* name) {
  const char* value = SDL_GetHint(name);
  return value ? value : "(none)";
}

TEST_F(SdlHints, ASetThatRunsOutOfMemoryLeavesEveryHintReadable) {
  int refused = 0;
  for (long k = 1;; ++k) {
    SCOPED_TRACE("SDL's allocation " + std::to_string(k) + " failed");
    ASSERT_TRUE(host::sdl::setHint(kKept, "kept"));
    host::sdl::resetHint(kNew);
    g_met = false;
    g_countdown = k;
    const bool set = host::sdl::setHint(kNew, "new", k % 2 == 0);
    g_countdown = 0;
    // Any look-up walks SDL's whole list: a hint without a name is met here.
    EXPECT_EQ(hint(kKept), "kept");
    EXPECT_EQ(hint(kNew), set ? "new" : "(none)");
    if (!set) ++refused;
    if (!g_met) break;
    ASSERT_LT(k, 50) << "the set still allocates";
  }
  EXPECT_EQ(refused, 0) << "a failure met once is answered by the set's second try";
}

// Memory that stays short: the set says it failed, and the hints before it
// still read as they were once memory is back.
TEST_F(SdlHints, ASetWithoutMemoryFailsAndKeepsTheHintsBeforeIt) {
  ASSERT_TRUE(host::sdl::setHint(kKept, "kept"));
  SDL_SetMemoryFunctions([](std::size_t) -> void* { errno = ENOMEM; return nullptr; },
                         [](std::size_t, std::size_t) -> void* { errno = ENOMEM; return nullptr; },
                         [](void*, std::size_t) -> void* { errno = ENOMEM; return nullptr; }, g_free);
  EXPECT_FALSE(host::sdl::setHint(kNew, "new"));
  // At once, memory still short: the failed set took nothing away.
  EXPECT_EQ(hint(kKept), "kept");
  EXPECT_FALSE(host::sdl::setHint(kKept, "other"));
  SDL_SetMemoryFunctions(failingMalloc, failingCalloc, failingRealloc, g_free);
  EXPECT_EQ(hint(kNew), "(none)");
  EXPECT_EQ(hint(kKept), "kept") << "SDL was never asked for its value";
  EXPECT_TRUE(host::sdl::setHint(kNew, "new"));
  EXPECT_EQ(hint(kKept), "kept");
  EXPECT_EQ(hint(kNew), "new");
}

// Sets that meet SDL's allocations failing at each one in turn, once or for
// good, and sets that succeed with ENOMEM left in errno: a hint set before
// reads its value after each, even while memory is still short; the watchers
// SDL_AddHintCallback registered, on another hint and on the one being set
// (one set before), are told of a later change; and the hint set reads as
// set, or, where the set said it failed, as before or as reset.
TEST_F(SdlHints, SetsThatMeetFailedAllocationsKeepEveryOtherHintAndEveryWatcher) {
  enum class Memory { FailsOnce, StaysShort, LeavesEnomem };
  struct Case {
    const char* what;
    Memory memory;
    bool setBefore;  // the hint set has a value already, else it is new
  };
  const Case cases[] = {
      {"a new hint, one allocation failing", Memory::FailsOnce, false},
      {"a new hint, memory short from one allocation on", Memory::StaysShort, false},
      {"a new hint, errno left at ENOMEM", Memory::LeavesEnomem, false},
      {"a hint set before, one allocation failing", Memory::FailsOnce, true},
      {"a hint set before, memory short from one allocation on", Memory::StaysShort, true},
      {"a hint set before, errno left at ENOMEM", Memory::LeavesEnomem, true},
  };
  for (const Case& c : cases) {
    for (long k = 1;; ++k) {
      SCOPED_TRACE(std::string(c.what) + ", from SDL's allocation " + std::to_string(k));
      ASSERT_TRUE(host::sdl::setHint(kKept, "kept"));
      ASSERT_TRUE(host::sdl::setHint(kWatched, "watched"));
      // SDL keeps a hint's entry once made, a reset hint's too: a new hint
      // has a name of its own.
      const std::string name = c.setBefore ? kNew : std::string(kNew) + "_" + std::to_string(&c - cases) + "_" +
                                                         std::to_string(k);
      host::sdl::resetHint(name.c_str());
      if (c.setBefore) {
        ASSERT_TRUE(host::sdl::setHint(name.c_str(), "before"));
      }
      // A watcher would make SDL's entry for a new hint: that one is watched after its set.
      Watcher other, own;
      watch(kWatched, &other);
      if (c.setBefore) watch(kNew, &own);
      g_met = false;
      g_countdown = k;
      g_staysShort = c.memory == Memory::StaysShort;
      if (c.memory == Memory::LeavesEnomem) SDL_SetMemoryFunctions(enomemMalloc, enomemCalloc, enomemRealloc, g_free);
      const bool set = host::sdl::setHint(name.c_str(), "new", k % 2 == 0);
      // Read while memory may still be short: a look-up allocates nothing.
      EXPECT_EQ(hint(kKept), "kept");
      EXPECT_EQ(hint(kWatched), "watched");
      g_countdown = 0;
      g_staysShort = false;
      SDL_SetMemoryFunctions(failingMalloc, failingCalloc, failingRealloc, g_free);
      if (c.memory != Memory::StaysShort) {
        EXPECT_TRUE(set) << "no failure that lasts: the set holds";
      }
      const std::string now = hint(name.c_str());
      if (set) {
        EXPECT_EQ(now, "new");
      } else {
        EXPECT_TRUE(now == "(none)" || now == (c.setBefore ? "before" : "(none)")) << now;
      }
      if (!c.setBefore) watch(name.c_str(), &own);
      ASSERT_TRUE(host::sdl::setHint(kWatched, "changed"));
      EXPECT_EQ(other.told, "changed") << "the watcher of another hint was dropped";
      ASSERT_TRUE(host::sdl::setHint(name.c_str(), "changed", true));  // over the set's own priority
      EXPECT_EQ(own.told, "changed") << "the watcher of the hint set was dropped";
      forgetWatchers();
      host::sdl::resetHint(name.c_str());
      if (!g_met) break;
      ASSERT_LT(k, 50) << "the set still allocates";
    }
  }
}

// SDL 2.26 recurses without end when the first error of a thread meets its
// allocator failing (the thread's storage for errors is allocated through
// it). A set on a thread of its own, every allocation failing from each one
// in turn on, ends, with the hints before it whole.
TEST_F(SdlHints, AThreadsFirstSetWhileMemoryRunsOutEnds) {
  ASSERT_TRUE(host::sdl::setHint(kKept, "kept"));
  for (long k = 1;; ++k) {
    SCOPED_TRACE("memory short from SDL's allocation " + std::to_string(k) + " on");
    const std::string name = std::string(kNew) + "_THREAD_" + std::to_string(k);
    g_met = false;
    g_countdown = k;
    g_staysShort = true;
    bool set = false;
    std::thread([&] {
      set = host::sdl::setHint(name.c_str(), "new");
      SDL_TLSCleanup();  // SDL's storage for the thread's error, which SDL frees only for its own threads
    }).join();
    g_countdown = 0;
    g_staysShort = false;
    EXPECT_EQ(hint(kKept), "kept");
    EXPECT_EQ(hint(name.c_str()), set ? "new" : "(none)");
    host::sdl::resetHint(name.c_str());
    if (!g_met) break;
    ASSERT_LT(k, 50) << "the set still allocates";
  }
}

}  // namespace
