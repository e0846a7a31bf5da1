// SDL's hints set while SDL's allocations fail: SDL 2.26 links a new hint in
// before it copies the hint's name, and a failed copy left a hint without a
// name that the next look-up of any hint read through. Each of SDL's
// allocations along a set fails in turn here, through SDL's own allocator
// hooks; after each, every hint set before reads as it was, and the new one
// reads as set, or not set when the set said so.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "host/sdl_hints.h"

namespace {

// SDL's allocator, failing its `failAt`-th allocation from the arming (once).
SDL_malloc_func g_malloc;
SDL_calloc_func g_calloc;
SDL_realloc_func g_realloc;
SDL_free_func g_free;
long g_countdown = 0;
bool g_met = false;

bool failsNow() {
  if (g_countdown <= 0 || --g_countdown > 0) return false;
  g_met = true;
  errno = ENOMEM;
  return true;
}
void* failingMalloc(std::size_t size) { return failsNow() ? nullptr : g_malloc(size); }
void* failingCalloc(std::size_t count, std::size_t size) { return failsNow() ? nullptr : g_calloc(count, size); }
void* failingRealloc(void* block, std::size_t size) { return failsNow() ? nullptr : g_realloc(block, size); }

class SdlHints : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_GetMemoryFunctions(&g_malloc, &g_calloc, &g_realloc, &g_free);
    SDL_SetMemoryFunctions(failingMalloc, failingCalloc, failingRealloc, g_free);
  }
  void TearDown() override {
    g_countdown = 0;
    SDL_SetMemoryFunctions(g_malloc, g_calloc, g_realloc, g_free);
    for (const char* name : {kKept, kNew}) host::sdl::resetHint(name);
  }
  static constexpr const char* kKept = "RKTEST_KEPT_HINT";
  static constexpr const char* kNew = "RKTEST_NEW_HINT";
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
  SDL_SetMemoryFunctions(failingMalloc, failingCalloc, failingRealloc, g_free);
  EXPECT_EQ(hint(kNew), "(none)");
  // Cleared by the failed set, so put back by the next one that succeeds.
  EXPECT_TRUE(host::sdl::setHint(kNew, "new"));
  EXPECT_EQ(hint(kKept), "kept");
  EXPECT_EQ(hint(kNew), "new");
}

}  // namespace
