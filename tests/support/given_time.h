// The time the machine gives a program the test started, counted as the
// game's close watch counts its own (rk::GivenTime): the clock's time less
// the time the program's main thread waited for a core, or waited on one of
// its threads that waited for one. A test that asks whether a program ends
// rather than running on bounds this time: a right program is not failed
// because other work kept the cores busy (a sanitized game that needs 1 s of
// a core took 11 s on the clock beside four busy loops on its two cores),
// and one that runs on, spinning or blocked, still uses it up. Behind it
// stands a generous bound on the clock, for a program the machine gives no
// time at all.
#pragma once
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "kernel/rk_given_time.h"
#include "support/run_scale.h"

namespace rktest {

// The clock's bound behind a bound of given time: within a third of what the
// test runner allows a test (300 s; 600 s under the sanitizers).
inline std::chrono::milliseconds givenTimeBackstop() {
  return kSanitizedBuild ? std::chrono::seconds(180) : std::chrono::seconds(90);
}

// Looks at the started program `pid` from one thread of the test, every
// kLookEvery; counts from the first look.
class GivenTimeOf {
 public:
  static constexpr std::chrono::milliseconds kLookEvery{10};

  explicit GivenTimeOf(pid_t pid)
      : pid_(pid), watcher_(static_cast<pid_t>(syscall(SYS_gettid))), given_(pid, watcher_, nanoseconds(kLookEvery)) {
    const std::int64_t now = nowNs();
    look(now);
    given_.restart(now);
  }

  // Looks now: the time given since the first look.
  std::chrono::milliseconds look() {
    look(nowNs());
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(given_.givenNs()));
  }
  // The clock's time since the first look, as of the last look.
  std::chrono::milliseconds wall() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(given_.wallNs()));
  }

 private:
  static std::int64_t nanoseconds(std::chrono::milliseconds time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time).count();
  }
  static std::int64_t nowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
  }
  // The program's threads, and the watching thread of the test (its own
  // waits for a core make a look late without the program being stopped).
  void look(std::int64_t now) {
    rk::ThreadTimes threads[rk::GivenTime::kMostThreads + 1];
    int count = rk::readThreadTimes(threads, rk::GivenTime::kMostThreads, pid_);
    if (count < 0) count = 0;
    rk::ThreadTimes own[rk::GivenTime::kMostThreads];
    const int owned = rk::readThreadTimes(own, rk::GivenTime::kMostThreads);
    for (int i = 0; i < owned; ++i)
      if (own[i].tid == watcher_) threads[count++] = own[i];
    given_.look(now, threads, count);
  }

  pid_t pid_;
  pid_t watcher_;
  rk::GivenTime given_;
};

// The time the calling thread has waited for a core so far: taken off the
// clock's time of a wait of its own, it leaves what the machine gave it.
inline std::chrono::milliseconds waitedForACore() {
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  rk::ThreadTimes threads[rk::GivenTime::kMostThreads];
  const int count = rk::readThreadTimes(threads, rk::GivenTime::kMostThreads);
  for (int i = 0; i < count; ++i)
    if (threads[i].tid == self)
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(threads[i].waitNs));
  return std::chrono::milliseconds(0);
}

// How a wait for a started program's end went.
struct ProgramEnd {
  bool ended = false;  // it ended, and was reaped
  int status = 0;      // as waitpid gives it
  std::chrono::milliseconds given{0};  // the time the machine gave it meanwhile
  std::chrono::milliseconds wall{0};   // the clock's time meanwhile
};

// Waits for the child `pid` to end and reaps it. Gives up, leaving it as it
// is, once the machine has given it `limit`, or once the clock's `backstop`
// has passed.
inline ProgramEnd waitForProgramEnd(pid_t pid, std::chrono::milliseconds limit,
                                    std::chrono::milliseconds backstop = givenTimeBackstop()) {
  ProgramEnd end;
  GivenTimeOf time(pid);
  for (;;) {
    // A look before the reap, while the figures are still there to read.
    end.given = time.look();
    end.wall = time.wall();
    if (waitpid(pid, &end.status, WNOHANG) == pid) {
      end.ended = true;
      return end;
    }
    if (end.given >= limit || end.wall >= backstop) return end;
    std::this_thread::sleep_for(GivenTimeOf::kLookEvery);
  }
}

}  // namespace rktest
