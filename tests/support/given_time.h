// The time the machine gives a program the test started, counted as the
// game's close watch counts its own (rk::GivenTime): the clock's time less
// the time the program's main thread waited for a core, or waited on one of
// its threads that waited for one, and less the time it was stopped (a
// debugger; the sanitizers' leak check at its exit, which stops every thread
// of it while it scans the memory, slowly when the scan waits for a core).
// A test that asks whether a program ends rather than running on bounds this
// time: a right program is not failed because other work kept the cores busy
// (a sanitized game that needs 1 s of a core took 11 s on the clock beside
// four busy loops on its two cores), and one that runs on, spinning or
// blocked, still uses it up. Behind it stands a generous bound on the clock,
// for a program the machine gives no time at all.
//
// The kernel adds a thread's wait for a core to its figures only once the
// thread is on a core again: while it waits, the wait looks like time it was
// blocked, that is given (one wait took 3.5 s beside busy loops). A program
// is therefore judged to have used up its time only at a look where none of
// its threads waits for a core, when every figure is whole, or once its main
// thread has run for all of it.
#pragma once
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "kernel/rk_given_time.h"
#include "support/proc_state.h"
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
    mainRunBase_ = mainRunNs_;
  }

  // Looks now: the time given since the first look.
  std::chrono::milliseconds look() {
    look(nowNs());
    return milliseconds(std::max<std::int64_t>(given_.givenNs() - stoppedNs_, 0));
  }
  // As of the last look: the clock's time since the first look; whether no
  // thread of the program waited for a core (its figures were whole); the
  // time its main thread ran.
  std::chrono::milliseconds wall() const { return milliseconds(given_.wallNs()); }
  bool figuresWhole() const { return !anyRunnable_; }
  std::chrono::milliseconds mainRun() const { return milliseconds(mainRunNs_ - mainRunBase_); }

 private:
  static std::int64_t nanoseconds(std::chrono::milliseconds time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time).count();
  }
  static std::chrono::milliseconds milliseconds(std::int64_t ns) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(ns));
  }
  static std::int64_t nowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
  }
  // The program's threads, and the watching thread of the test (its own
  // waits for a core make a look late without the program being stopped).
  // A look that finds the main thread stopped counts the time since the look
  // before as stopped.
  void look(std::int64_t now) {
    rk::ThreadTimes threads[rk::GivenTime::kMostThreads + 1];
    int count = std::max(rk::readThreadTimes(threads, rk::GivenTime::kMostThreads, pid_), 0);
    anyRunnable_ = false;
    for (int i = 0; i < count; ++i) {
      const char in = threadState(pid_, threads[i].tid);
      anyRunnable_ = anyRunnable_ || in == 'R';
      if (threads[i].tid != pid_) continue;
      mainRunNs_ = threads[i].runNs;
      if (looked_ && (in == 't' || in == 'T')) stoppedNs_ += now - lastLookNs_;
    }
    looked_ = true;
    lastLookNs_ = now;
    rk::ThreadTimes own[rk::GivenTime::kMostThreads];
    const int owned = rk::readThreadTimes(own, rk::GivenTime::kMostThreads);
    for (int i = 0; i < owned; ++i)
      if (own[i].tid == watcher_) threads[count++] = own[i];
    given_.look(now, threads, count);
  }

  pid_t pid_;
  pid_t watcher_;
  rk::GivenTime given_;
  bool looked_ = false;
  bool anyRunnable_ = false;
  std::int64_t lastLookNs_ = 0;
  std::int64_t stoppedNs_ = 0;
  std::int64_t mainRunNs_ = 0, mainRunBase_ = 0;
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
    if ((end.given >= limit && time.figuresWhole()) || time.mainRun() >= limit || end.wall >= backstop) return end;
    std::this_thread::sleep_for(GivenTimeOf::kLookEvery);
  }
}

}  // namespace rktest
