// A load like a slow CI machine's for one test: busy loops of the test's own
// on two cores, and the test's thread pinned to the same cores while the
// object lives, so that every program it starts meanwhile (the game, its X
// server) shares them with the loops. Ended, and the thread unpinned, with the
// object.
#pragma once
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace showcase {

class BusyCores {
 public:
  // No loops: nothing is pinned.
  explicit BusyCores(int loops) {
    if (loops <= 0 || sched_getaffinity(0, sizeof before_, &before_) != 0) return;
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
      if (!CPU_ISSET(cpu, &before_)) continue;
      CPU_SET(cpu, &two);
      ++taken;
    }
    pinned_ = sched_setaffinity(0, sizeof two, &two) == 0;
    for (int i = 0; i < loops; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
        for (volatile unsigned long spin = 0;; spin = spin + 1) {
        }
      }
      if (pid > 0) loops_.push_back(pid);
    }
  }
  ~BusyCores() {
    for (const pid_t pid : loops_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (pinned_) sched_setaffinity(0, sizeof before_, &before_);
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  cpu_set_t before_{};
  bool pinned_ = false;
  std::vector<pid_t> loops_;
};

}  // namespace showcase
