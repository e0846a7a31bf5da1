// The time a busy machine gives the game, as the close watch counts it: the
// stretches of a close are timed in it, so a shut-down slowed by other work
// on the cores is not taken for a stuck one, while one spinning in a call or
// blocked for good still runs out of time.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/rk_given_time.h"

namespace {

using rk::GivenTime;
using rk::ThreadTimes;

constexpr pid_t kMain = 100, kWatch = 101, kRenderer = 102, kAudio = 103;
constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kLookEveryMs = 50;

// A thread's share of each millisecond: on a core, and waiting for one. The
// rest of it the thread sleeps or is blocked.
struct Share {
  pid_t tid;
  double run;
  double wait;
  std::int64_t untilMs = -1;  // the thread ends then (-1: never)
};

// The watch looks every 50 ms, after a first look and a restart, until the
// process has run `ms`, the threads' figures growing by their shares; the
// time given then. `stoppedAtMs`: the whole process is stopped there for
// `stoppedMs`. `figures` false: none could be read.
std::int64_t givenAfter(std::int64_t ms, const std::vector<Share>& shares, std::int64_t stoppedAtMs = -1,
                        std::int64_t stoppedMs = 0, bool figures = true) {
  GivenTime clock(kMain, kWatch, kLookEveryMs * kMs);
  // Figures before the stretch: not counted in it.
  const std::int64_t startNs = 5000 * kMs;
  auto lookAt = [&](std::int64_t atMs, std::int64_t runningMs) {
    std::vector<ThreadTimes> threads{{kWatch, 0, 0}};
    for (const Share& share : shares) {
      if (share.untilMs >= 0 && runningMs > share.untilMs) continue;
      const double ns = 1000.0 * kMs + static_cast<double>(runningMs) * kMs;
      threads.push_back({share.tid, std::llround(share.run * ns), std::llround(share.wait * ns)});
    }
    clock.look(startNs + atMs * kMs, threads.data(), figures ? static_cast<int>(threads.size()) : -1);
  };
  lookAt(0, 0);
  clock.restart(startNs);
  std::int64_t at = 0;
  std::int64_t running = 0;  // the time the process was not stopped
  while (running < ms) {
    at += kLookEveryMs;
    running += kLookEveryMs;
    if (stoppedAtMs >= 0 && at > stoppedAtMs && at - kLookEveryMs <= stoppedAtMs) at += stoppedMs;
    lookAt(at, running);
  }
  EXPECT_EQ(clock.wallNs(), at * kMs);
  return clock.givenNs() / kMs;
}

TEST(GivenTime, CountsTheTimeTheMachineGaveTheGameNotTheClocksTime) {
  const struct {
    const char* name;
    std::vector<Share> shares;
    std::int64_t given;  // of 2000 ms
  } cases[] = {
      {"spinning in one call on an idle machine", {{kMain, 1.0, 0.0}}, 2000},
      {"spinning in one call on a busy machine: the time it ran", {{kMain, 0.2, 0.8}}, 400},
      {"blocked for good, nothing else waiting", {{kMain, 0.0, 0.0}, {kAudio, 0.01, 0.0}}, 2000},
      {"blocked on its renderer, which waits for a core", {{kMain, 0.05, 0.05}, {kRenderer, 0.1, 0.85}}, 200},
      {"blocked on two threads that wait at the same time: the longest wait counts",
       {{kMain, 0.0, 0.0}, {kRenderer, 0.1, 0.6}, {kAudio, 0.1, 0.6}},
       800},
      {"running while another thread waits: its running time is its own",
       {{kMain, 0.9, 0.1}, {kRenderer, 0.0, 0.9}},
       1800},
      {"a thread that ends keeps the wait it had",
       {{kMain, 0.0, 0.0}, {kRenderer, 0.0, 0.9, 1000}},
       1100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(givenAfter(2000, c.shares), c.given, 2);
  }
}

// The watch's own waits are not the game's: its looks are late because it
// waited, and no one of the game's threads was held back.
TEST(GivenTime, TheWatchsOwnWaitIsNotTheGames) {
  GivenTime clock(kMain, kWatch, kLookEveryMs * kMs);
  ThreadTimes threads[] = {{kMain, 0, 0}, {kWatch, 0, 0}};
  clock.look(0, threads, 2);
  clock.restart(0);
  for (std::int64_t at = 1; at <= 20; ++at) {
    threads[1].waitNs = at * 40 * kMs;  // each look 40 ms late, waiting for a core
    clock.look(at * (kLookEveryMs + 40) * kMs, threads, 2);
  }
  EXPECT_EQ(clock.givenNs(), clock.wallNs());
}

// A process stopped (SIGSTOP, a freezer) holds every thread, the watch
// included: its late look, not explained by a wait, is not the game's time.
TEST(GivenTime, TimeTheProcessWasStoppedIsNotCounted) {
  EXPECT_NEAR(givenAfter(2000, {{kMain, 1.0, 0.0}}, 1000, 3000), 2000, 2);
  EXPECT_NEAR(givenAfter(2000, {{kMain, 0.0, 0.0}}, 1000, 3000), 2000, 2);
}

// A look late while a thread of the game ran or waited for a core all along,
// or only a little late, is no stop: the watch itself was held (its page
// faults, a lock in the kernel) and the game went on. Only a look late by far
// more than its step while no thread of the game got any time is a stop, and
// the time since a moment leaves out the part of it after that moment.
TEST(GivenTime, OnlyALongLateLookWhileTheGameGotNoTimeIsAStop) {
  const struct {
    const char* name;
    std::int64_t lateMs;
    double mainRun, mainWait;  // the main thread's share of each millisecond it is not stopped
    bool stop;                 // the lateness is a stop of the whole process
    std::int64_t stoppedMs;
  } cases[] = {
      {"late by seconds, the main thread running all along", 3000, 1.0, 0.0, false, 0},
      {"late by seconds, the main thread waiting for a core all along", 3000, 0.1, 0.9, false, 0},
      {"late by seconds, no thread of the game running", 3000, 0.0, 0.0, false, 3000},
      {"stopped for seconds while the main thread spun", 3000, 1.0, 0.0, true, 3000},
      {"late by a little, no thread of the game running", 100, 0.0, 0.0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GivenTime clock(kMain, kWatch, kLookEveryMs * kMs);
    ThreadTimes threads[] = {{kMain, 0, 0}, {kWatch, 0, 0}};
    clock.look(0, threads, 2);
    clock.restart(0);
    std::int64_t at = 0;
    // A look `ms` after the last, the main thread's figures grown for `runningMs`.
    auto lookAfter = [&](std::int64_t ms, std::int64_t runningMs) {
      at += ms;
      threads[0].runNs += std::llround(c.mainRun * static_cast<double>(runningMs * kMs));
      threads[0].waitNs += std::llround(c.mainWait * static_cast<double>(runningMs * kMs));
      clock.look(at * kMs, threads, 2);
    };
    for (int i = 0; i < 10; ++i) lookAfter(kLookEveryMs, kLookEveryMs);
    const std::int64_t gapMs = kLookEveryMs + c.lateMs;
    lookAfter(gapMs, c.stop ? kLookEveryMs : gapMs);
    const std::int64_t foundMs = at;
    for (int i = 0; i < 10; ++i) lookAfter(kLookEveryMs, kLookEveryMs);
    EXPECT_EQ(clock.stoppedSinceNs(0) / kMs, c.stoppedMs);
    EXPECT_EQ(clock.stoppedSinceNs(at * kMs), 0) << "none after the last look";
    // From a moment inside the late gap: the stop's part after it.
    const std::int64_t insideMs = foundMs - c.lateMs / 2;
    EXPECT_EQ(clock.stoppedSinceNs(insideMs * kMs) / kMs, std::min(c.stoppedMs, foundMs - insideMs));
  }
}

// The kernel can charge a thread that was held with the time it was held as
// a wait for a core, once it runs again (when it moved the thread to another
// core meanwhile): a stop then looks like a wait of the watch or of the main
// thread. A wait is taken as one only from a thread that did not give up its
// core meanwhile (the watch gives it up once a step, to sleep), and a stop
// makes every thread give it up.
TEST(GivenTime, AStopTheKernelChargedAsAWaitIsStillAStop) {
  const struct {
    const char* name;
    // In the late look: the watch's wait and the times it gave up its core;
    // the main thread's wait and the times it gave up its core.
    std::int64_t watchWaitMs, watchBlocks, mainWaitMs, mainBlocks;
    bool mainRunnable;       // at every look: waiting for a core all along (else sleeping)
    bool mainStoppedBefore;  // the look before the late one found it stopped already
    std::int64_t stoppedMs;
  } cases[] = {
      {"the stop charged to the watch as a wait", 3000, 2, 0, 1, false, false, 3000},
      {"the stop charged to the main thread as a wait", 0, 2, 3000, 1, false, false, 3000},
      {"the stop charged to a main thread that was stopped at the look before", 0, 2, 3000, 0, true, true, 3000},
      {"the watch waited for a core, giving it up only to sleep", 3000, 1, 0, 1, false, false, 0},
      {"the main thread waited for a core all along, never giving it up", 0, 2, 3000, 0, true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GivenTime clock(kMain, kWatch, kLookEveryMs * kMs);
    ThreadTimes threads[] = {{kMain, 0, 0, 0, c.mainRunnable ? 'R' : 'S'}, {kWatch, 0, 0, 0, 'R'}};
    ThreadTimes& main = threads[0];
    ThreadTimes& watch = threads[1];
    std::int64_t at = 0;
    // A look on time: the watch slept once, the main thread waited or slept.
    auto step = [&] {
      at += kLookEveryMs;
      watch.blocks += 1;
      if (c.mainRunnable)
        main.waitNs += kLookEveryMs * kMs;
      else
        main.blocks += 1;
      clock.look(at * kMs, threads, 2);
    };
    for (int i = 0; i < 10; ++i) step();
    if (c.mainStoppedBefore) {
      // The watch looked while the stop took hold: the main thread stopped.
      main.blocks += 1;
      main.state = 'S';
      at += kLookEveryMs;
      watch.blocks += 1;
      clock.look(at * kMs, threads, 2);
    }
    at += kLookEveryMs + 3000;
    watch.waitNs += c.watchWaitMs * kMs;
    watch.blocks += c.watchBlocks;
    main.waitNs += c.mainWaitMs * kMs;
    main.blocks += c.mainBlocks;
    main.state = c.mainRunnable ? 'R' : 'S';
    clock.look(at * kMs, threads, 2);
    for (int i = 0; i < 10; ++i) step();
    EXPECT_EQ(clock.stoppedSinceNs(0) / kMs, c.stoppedMs);
  }
}

// While no close is timed the watch looks at the main thread and at itself
// alone, so that a stop just before a close is seen too: a stop that began
// right after the close did, before the watch's first look at every thread,
// counts in no stretch of the close. That first look knows no thread's past:
// the long wait a renderer thread had before it is not the close's.
TEST(GivenTime, AStopJustBeforeTheFirstLookAtEveryThreadIsSeen) {
  GivenTime clock(kMain, kWatch, kLookEveryMs * kMs);
  ThreadTimes two[] = {{kMain, 0, 0}, {kWatch, 0, 0}};
  std::int64_t at = 0;
  for (int i = 0; i < 10; ++i) {
    at += kLookEveryMs;
    two[0].runNs += kLookEveryMs * kMs;  // spinning
    clock.look(at * kMs, two, 2, false);
  }
  const std::int64_t closeMs = at + 20;
  at += kLookEveryMs + 3000;  // stopped from just after the close's start
  ThreadTimes all[] = {{kMain, two[0].runNs + 20 * kMs, 0}, {kWatch, 0, 0}, {kRenderer, 900000 * kMs, 600000 * kMs}};
  clock.look(at * kMs, all, 3);
  clock.restart(closeMs * kMs);
  for (int i = 0; i < 20; ++i) {
    at += kLookEveryMs;
    all[0].runNs += kLookEveryMs * kMs;
    clock.look(at * kMs, all, 3);
  }
  EXPECT_EQ(clock.stoppedSinceNs(closeMs * kMs), 3000 * kMs);
  EXPECT_EQ(clock.wallNs(), (at - closeMs) * kMs);
  EXPECT_EQ(clock.givenNs(), (at - closeMs - 3000) * kMs);
}

// Without figures (a kernel without scheduler statistics) the watch counts
// the clock's time, as it did before.
TEST(GivenTime, WithoutFiguresTheClocksTimeCounts) {
  EXPECT_EQ(givenAfter(2000, {{kMain, 0.0, 1.0}}, -1, 0, false), 2000);
}

// A stretch that began between two looks is counted from the look before
// it: what the game was held back since then is not charged to it.
TEST(GivenTime, AStretchCountsFromTheLookBeforeItsStart) {
  GivenTime clock(kMain, kWatch, kLookEveryMs * kMs);
  ThreadTimes threads[] = {{kMain, 0, 0}, {kWatch, 0, 0}};
  clock.look(0, threads, 2);
  threads[0].waitNs = 50 * kMs;  // waiting for a core the whole time
  clock.look(50 * kMs, threads, 2);
  clock.restart(20 * kMs);
  EXPECT_EQ(clock.wallNs(), 30 * kMs);
  EXPECT_EQ(clock.givenNs(), 0);
  // From the first look, there is no look before it.
  GivenTime first(kMain, kWatch, kLookEveryMs * kMs);
  threads[0].waitNs = 0;
  first.look(50 * kMs, threads, 2);
  first.restart(20 * kMs);
  EXPECT_EQ(first.givenNs(), 30 * kMs);
}

pid_t threadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

const ThreadTimes* findThread(const std::vector<ThreadTimes>& threads, pid_t tid) {
  for (const ThreadTimes& t : threads)
    if (t.tid == tid) return &t;
  return nullptr;
}

std::vector<ThreadTimes> readThreads() {
  std::vector<ThreadTimes> threads(GivenTime::kMostThreads);
  const int count = rk::readThreadTimes(threads.data(), GivenTime::kMostThreads);
  threads.resize(count < 0 ? 0 : count);
  return threads;
}

// The kernel's figures as read: two threads spinning on one core take turns,
// each waiting for the core while the other runs.
TEST(GivenTime, ReadsEachThreadsTimeOnACoreAndWaitingForOne) {
  const std::vector<ThreadTimes> before = readThreads();
  if (before.empty()) GTEST_SKIP() << "no scheduler statistics in /proc";
  ASSERT_NE(findThread(before, threadId()), nullptr) << "this thread";

  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &allowed)) ++cpu;
  std::atomic<bool> stop{false};
  std::atomic<pid_t> tids[2] = {{0}, {0}};
  std::vector<std::thread> spinners;
  for (int i = 0; i < 2; ++i) {
    spinners.emplace_back([&, i] {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      sched_setaffinity(0, sizeof one, &one);
      tids[i] = threadId();
      while (!stop.load()) {
      }
    });
  }
  while (!tids[0] || !tids[1]) std::this_thread::yield();
  const std::vector<ThreadTimes> start = readThreads();
  // Both have had the core in turns for a while.
  std::vector<ThreadTimes> now;
  auto grown = [&](int i, std::int64_t ThreadTimes::*field) {
    const ThreadTimes* a = findThread(start, tids[i]);
    const ThreadTimes* b = findThread(now, tids[i]);
    return a && b ? b->*field - a->*field : 0;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    now = readThreads();
  } while ((grown(0, &ThreadTimes::waitNs) < 50 * kMs || grown(1, &ThreadTimes::waitNs) < 50 * kMs ||
            grown(0, &ThreadTimes::runNs) < 50 * kMs || grown(1, &ThreadTimes::runNs) < 50 * kMs) &&
           std::chrono::steady_clock::now() < until);
  // The figures of chosen threads alone: those that can be read, in order.
  const pid_t chosen[] = {tids[1], 0, tids[0]};
  ThreadTimes two[3];
  const int chosenRead = rk::readThreadTimesOf(chosen, 3, two);
  stop = true;
  for (std::thread& t : spinners) t.join();
  ASSERT_EQ(chosenRead, 2);
  EXPECT_EQ(two[0].tid, tids[1]);
  EXPECT_EQ(two[1].tid, tids[0]);
  EXPECT_GE(two[0].runNs, findThread(now, tids[1])->runNs);
  EXPECT_GE(two[1].waitNs, findThread(now, tids[0])->waitNs);
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(grown(i, &ThreadTimes::runNs), 50 * kMs) << "spinner " << i;
    EXPECT_GE(grown(i, &ThreadTimes::waitNs), 50 * kMs) << "spinner " << i;
  }
}

// How often a thread gave up its core, as read: a thread that sleeps gives
// it up each time and is not runnable while it sleeps; one that spins keeps
// it and is; one that has ended cannot be read.
TEST(GivenTime, ReadsHowOftenEachThreadGaveUpItsCore) {
  ThreadTimes self{threadId()};
  if (!rk::readThreadBlocks(&self)) GTEST_SKIP() << "no thread status in /proc";
  EXPECT_TRUE(self.runnable()) << "this thread, running";

  std::mutex mutex;
  std::condition_variable changed;
  int sleeps = 0;
  bool done = false;
  std::atomic<bool> spin{true};
  std::atomic<pid_t> sleeper{0}, spinner{0};
  std::thread sleeping([&] {
    sleeper = threadId();
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return sleeps > 0; });  // until the first reading
    for (; sleeps < 6; ++sleeps) {
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      lock.lock();
    }
    changed.notify_all();
    changed.wait(lock, [&] { return done; });
  });
  std::thread spinning([&] {
    spinner = threadId();
    while (spin.load()) {
    }
  });
  while (!sleeper || !spinner) std::this_thread::yield();
  ThreadTimes slept{sleeper}, spun{spinner};
  ASSERT_TRUE(rk::readThreadBlocks(&slept) && rk::readThreadBlocks(&spun));
  const std::int64_t sleptBefore = slept.blocks;
  const std::int64_t spunBefore = spun.blocks;
  {
    std::unique_lock<std::mutex> lock(mutex);
    sleeps = 1;
    changed.notify_all();
    changed.wait(lock, [&] { return sleeps == 6; });
  }
  // Asleep for good now: once it is off its core, it stays off.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (rk::readThreadBlocks(&slept) && slept.runnable() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(rk::readThreadBlocks(&slept) && rk::readThreadBlocks(&spun));
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  changed.notify_all();
  spin = false;
  sleeping.join();
  spinning.join();
  EXPECT_FALSE(slept.runnable());
  EXPECT_GE(slept.blocks - sleptBefore, 5) << "five sleeps";
  EXPECT_EQ(spun.blocks, spunBefore) << "a spinning thread is only ever preempted";
  EXPECT_TRUE(spun.runnable());

  // A joined thread can still be ending in the kernel, and readable there,
  // for as long as the machine keeps it from its core; then it is gone.
  ThreadTimes ended{sleeper.load()};
  const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (rk::readThreadBlocks(&ended) && std::chrono::steady_clock::now() < gone)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(rk::readThreadBlocks(&ended));
  EXPECT_EQ(ended.blocks, -1);
}

}  // namespace
