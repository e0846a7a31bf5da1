// The close watch's wait for the threads that write its report, counted in
// the time the machine gives them: a helper starved of cores is waited for,
// one blocked for good, or never started, is given up on.
#include "kernel/rk_helper_wait.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kGiven{200};
constexpr milliseconds kBackstop{60000};

struct Wait {
  std::mutex mutex;
  std::condition_variable changed;
  rk::HelperThread helper;

  void finish() {
    std::lock_guard<std::mutex> lock(mutex);
    helper.done = true;
    changed.notify_all();
  }
  bool waitFor(milliseconds given, milliseconds backstop) {
    rk::HelperThread* const helpers[] = {&helper};
    std::unique_lock<std::mutex> lock(mutex);
    return rk::waitForHelpers(lock, changed, helpers, 1, given, backstop);
  }
};

milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// Pins the calling thread to the first core it may use.
void onOneCore() {
  cpu_set_t allowed, one;
  sched_getaffinity(0, sizeof allowed, &allowed);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &one);
      break;
    }
  sched_setaffinity(0, sizeof one, &one);
}

void starvedHelper(bool begunFirst);

// A helper that must share its core with a spinner and may use it only when
// the spinner lets it (the idle class): it waits for the core far longer than
// the wait gives it, and finishes once the spinner stops. The spinner stops
// when a wait on the clock would have given up long before. Starved before
// its first run, or after it.
TEST(HelperWait, AHelperStarvedOfCoresIsWaitedFor) {
  for (const bool begunFirst : {false, true}) {
    SCOPED_TRACE(begunFirst ? "starved after its first run" : "starved before its first run");
    starvedHelper(begunFirst);
  }
}

void starvedHelper(bool begunFirst) {
  Wait wait;
  std::atomic<bool> spinning{false}, stop{false};
  std::thread spinner([&] {
    onOneCore();
    spinning = true;
    while (!stop.load(std::memory_order_relaxed)) {
    }
  });
  while (!spinning) std::this_thread::yield();
  std::thread helper([&] {
    onOneCore();
    if (begunFirst) wait.helper.begin();
    sched_param none{};
    sched_setscheduler(0, SCHED_IDLE, &none);
    sched_yield();
    wait.helper.begin();
    wait.finish();
  });
  const auto start = Clock::now();
  std::thread lifter([&] {
    // The load is lifted at four times the helper's given time on the clock.
    while (since(start) < 4 * kGiven && !stop) std::this_thread::sleep_for(milliseconds(5));
    stop = true;
  });
  EXPECT_TRUE(wait.waitFor(kGiven, kBackstop)) << "given up after " << since(start).count() << " ms";
  stop = true;
  lifter.join();
  spinner.join();
  helper.join();
}

// A helper blocked for good (storage that stalls, a pipe nobody reads) is
// given up on once it has been blocked for the wait's time; one that never
// ran is given up on at the clock's backstop.
TEST(HelperWait, AHelperThatIsStuckOrNeverRunsIsGivenUpOn) {
  {
    Wait wait;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread helper([&] {
      wait.helper.begin();
      char byte;
      (void)!read(ends[0], &byte, 1);  // blocked until the test writes
    });
    const auto start = Clock::now();
    EXPECT_FALSE(wait.waitFor(kGiven, kBackstop));
    EXPECT_GE(since(start), kGiven);
    EXPECT_LT(since(start), kBackstop / 2) << "a blocked helper was not given up on by its own bound";
    (void)!write(ends[1], "x", 1);
    helper.join();
    close(ends[0]);
    close(ends[1]);
  }
  {
    Wait wait;  // its helper never begins
    const auto start = Clock::now();
    EXPECT_FALSE(wait.waitFor(kGiven, milliseconds(300)));
    EXPECT_GE(since(start), milliseconds(300));
  }
}

TEST(HelperWait, AFinishedHelperEndsTheWait) {
  Wait wait;
  std::thread helper([&] {
    wait.helper.begin();
    wait.finish();
  });
  EXPECT_TRUE(wait.waitFor(kGiven, kBackstop));
  helper.join();
}

}  // namespace
