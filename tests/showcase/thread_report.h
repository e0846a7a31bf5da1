// What each thread of a running program is doing, for a test's failure
// message when a program that should have ended has not: every thread's name,
// scheduler state, kernel wait and stack (where the kernel shows them), and
// each thread's user-space stack from gdb when asked for and installed (gdb
// stops the program for seconds: only for one that has failed already).
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/proc_state.h"

namespace showcase {

namespace detail {

inline std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The output of a shell command, or empty.
inline std::string commandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    pclose(pipe);
  }
  return output;
}

}  // namespace detail

inline std::string threadReport(pid_t pid, bool withGdb) {
  const std::filesystem::path process = "/proc/" + std::to_string(pid);
  std::string report = "threads of process " + std::to_string(pid) + ":\n";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(process / "task", error)) {
    const std::string state(1, rktest::procStateAt(task.path() / "stat"));
    std::string name = detail::fileText(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    report += "  " + task.path().filename().string() + " " + name + " state " + state + " wchan " +
              detail::fileText(task.path() / "wchan") + " schedstat " + detail::fileText(task.path() / "schedstat");
    const std::string kernelStack = detail::fileText(task.path() / "stack");
    if (!kernelStack.empty()) report += "    kernel stack:\n" + kernelStack;
  }
  if (withGdb)
    report += detail::commandOutput("timeout 60 gdb -p " + std::to_string(pid) +
                                    " -batch -nx -ex 'thread apply all bt 30' 2>/dev/null | grep -E '^(Thread|#)'");
  return report;
}

}  // namespace showcase
