// Waiting for what a started program does: a condition asked again and again
// until it holds, the program has ended, or a limit scaled for the build has
// passed. A wait never reaps the program: whoever waits for its end later
// still gets its status.
#pragma once
#include <sys/types.h>
#include <sys/wait.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/run_scale.h"

namespace rktest {

// Whether the child `pid` has ended (one that was never started has);
// asked without reaping it.
inline bool hasEnded(pid_t pid) {
  if (pid <= 0) return true;
  siginfo_t info{};
  return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Asks `done` every `every` until it holds (true) or the scaled `limit` has
// passed (false).
template <class Done>
bool waitUntil(std::chrono::seconds limit, Done&& done,
               std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
  const auto until = std::chrono::steady_clock::now() + scaledLimit(limit);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(every);
  }
}

// The same, false also once the child `pid` has ended; `done` is asked once
// after the end was seen, for what the program did just before it ended.
template <class Done>
bool waitUntil(pid_t pid, std::chrono::seconds limit, Done&& done,
               std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
  bool met = false;
  waitUntil(
      limit,
      [&] {
        const bool ended = hasEnded(pid);
        met = done();
        return met || ended;
      },
      every);
  return met;
}

// Ends the child `pid` with `signal` and reaps it; one that has not ended
// once the scaled `limit` has passed is killed (a helper program that missed
// its signal, as sway may early in its start, must not hold a test for good).
inline void endProgram(pid_t pid, int signal, std::chrono::seconds limit = std::chrono::seconds(10)) {
  if (pid <= 0) return;
  kill(pid, signal);
  if (!waitUntil(limit, [&] { return hasEnded(pid); })) kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// True once `path` exists (a mark a game run or its script makes of how far
// it got); false when the scaled limit passed first.
inline bool waitForFile(const std::filesystem::path& path, std::chrono::seconds limit) {
  return waitUntil(limit, [&] { return std::filesystem::exists(path); }, std::chrono::milliseconds(10));
}

}  // namespace rktest
