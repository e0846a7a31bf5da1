// Waiting for a file that a game run or its script makes as a mark of how far
// it got ("started.txt", "stuck.txt"), with a limit scaled for the build.
#pragma once
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/run_scale.h"

namespace rktest {

// True once `path` exists; false when the scaled limit passed first.
inline bool waitForFile(const std::filesystem::path& path, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + scaledLimit(limit);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace rktest
