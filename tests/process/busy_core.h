// A machine kept busy by other work, for one started process: every thread
// of it is moved onto one core at a priority of `nice`, beside `spinners`
// threads of the test that spin there at the ordinary one. At the lowest
// priority (19) beside two of them the process gets about a hundred and
// fortieth of that core: each of its steps takes that many times as long on
// the clock, while none of them is stuck; at the ordinary one (0) beside one,
// half of it.
#pragma once
#include <sched.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace rktest {

class BusyCore {
 public:
  BusyCore(pid_t pid, int nice, int spinners) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    while (cpu_ < CPU_SETSIZE - 1 && !CPU_ISSET(cpu_, &allowed)) ++cpu_;
    for (int i = 0; i < spinners; ++i) {
      spinners_.emplace_back([this] {
        onTheCore(0);
        ++spinning_;
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
    while (spinning_ < spinners) std::this_thread::yield();
    // Twice: a thread made while the first pass ran took its maker's place.
    for (int pass = 0; pass < 2; ++pass) {
      std::error_code error;
      for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
        onTheCore(tid);
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
      }
    }
  }
  ~BusyCore() {
    stop_ = true;
    for (std::thread& spinner : spinners_) spinner.join();
  }
  BusyCore(const BusyCore&) = delete;
  BusyCore& operator=(const BusyCore&) = delete;

 private:
  void onTheCore(pid_t tid) const {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu_, &one);
    sched_setaffinity(tid, sizeof one, &one);
  }

  int cpu_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> spinning_{0};
  std::vector<std::thread> spinners_;
};

}  // namespace rktest
