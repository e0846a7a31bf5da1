// Whole-game runs under the sanitizers are many times slower: the address
// sanitizer's game drawing a full-size window took minutes to reach its title
// on one core of a loaded machine. There they draw a small window and their
// time limits grow, up to what the test runner allows a test (scripts/test
// gives 600 s under the sanitizers).
#pragma once
#include <algorithm>
#include <chrono>

namespace rktest {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

// A run's time limit as the build needs it.
inline std::chrono::seconds scaledLimit(std::chrono::seconds limit) {
  if (!kSanitizedBuild) return limit;
  return std::min(limit * 4, std::max(limit, std::chrono::seconds(560)));
}

}  // namespace rktest
