// The resident memory of a started game, as the kernel counts it, for tests
// that bound what a change costs.
#pragma once
#include <sys/types.h>

#include <fstream>
#include <string>

namespace showcase {

// A figure of /proc/<pid>/status in kB (VmRSS, VmHWM); -1 when unread.
inline long statusKb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Starts the game's peak resident memory (VmHWM) afresh from what it holds
// now; false where the kernel does not let it be.
inline bool restartPeak(pid_t pid) {
  std::ofstream refs("/proc/" + std::to_string(pid) + "/clear_refs");
  refs << "5";
  refs.flush();
  return refs.good();
}

}  // namespace showcase
