// Finding the programs the showcase tests drive (Xvfb, xdotool, sway, grim).
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace showcase {

// An executable of that name on PATH; empty when there is none.
inline std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

}  // namespace showcase
