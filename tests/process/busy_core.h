// A machine kept busy by other work, for one started process: every thread
// of it is moved onto one core at a priority of `nice`, beside `spinners`
// threads of the test that spin there at the ordinary one. At the lowest
// priority (19) beside two of them the process gets about a hundred and
// fortieth of that core: each of its steps takes that many times as long on
// the clock, while none of them is stuck; at the ordinary one (0) beside one,
// half of it. Ended with the object: the spinners stop, and the process's
// threads go back to the cores and the priority it had (a priority raised
// back needs the privilege to; without it they stay at `nice`).
#pragma once
#include <sched.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace rktest {

class BusyCore {
 public:
  BusyCore(pid_t pid, int nice, int spinners) : pid_(pid) {
    CPU_ZERO(&placed_);
    sched_getaffinity(pid, sizeof placed_, &placed_);
    errno = 0;
    const int before = getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
    if (errno == 0) nice_ = before;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    while (cpu_ < CPU_SETSIZE - 1 && !CPU_ISSET(cpu_, &allowed)) ++cpu_;
    for (int i = 0; i < spinners; ++i) {
      spinners_.emplace_back([this] {
        const cpu_set_t one = theCore();
        sched_setaffinity(0, sizeof one, &one);
        ++spinning_;
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
    while (spinning_ < spinners) std::this_thread::yield();
    place(theCore(), nice);
  }
  ~BusyCore() {
    stop_ = true;
    for (std::thread& spinner : spinners_) spinner.join();
    place(placed_, nice_);
  }
  BusyCore(const BusyCore&) = delete;
  BusyCore& operator=(const BusyCore&) = delete;

 private:
  cpu_set_t theCore() const {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu_, &one);
    return one;
  }
  // Every thread of the process on `cpus` at `nice`; twice: a thread made
  // while the first pass ran took its maker's place. Never throws: the
  // process may be ending meanwhile.
  void place(const cpu_set_t& cpus, int nice) const {
    for (int pass = 0; pass < 2; ++pass) {
      std::error_code error;
      std::filesystem::directory_iterator task("/proc/" + std::to_string(pid_) + "/task", error);
      for (; !error && task != std::filesystem::directory_iterator(); task.increment(error)) {
        const pid_t tid = static_cast<pid_t>(std::atol(task->path().filename().c_str()));
        if (tid <= 0) continue;  // 0 would be the test's own thread
        sched_setaffinity(tid, sizeof cpus, &cpus);
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
      }
    }
  }

  pid_t pid_;
  cpu_set_t placed_;  // the process's cores and priority before
  int nice_ = 0;
  int cpu_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> spinning_{0};
  std::vector<std::thread> spinners_;
};

}  // namespace rktest
