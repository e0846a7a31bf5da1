// The time a busy machine has given the game since a moment: the time on the
// clock, less what the machine held back. A close watch that counts the clock
// alone cannot tell a shut-down slowed by other work on the cores from one
// that is stuck; counted this way, a game slowed by the machine is not
// charged for it, and one that is stuck still runs out of time:
// - the main thread's time waiting for a core is held back;
// - so is its time blocked while another thread of the game waited for a core
//   (the renderer's threads it waits on each frame and at the device's end,
//   the load and audio threads it joins): the longest such wait counts;
// - so is time in which the whole process was stopped (SIGSTOP, a debugger,
//   a freezer): the watch, which looks in short steps all along, found a
//   step far longer than asked in which it neither waited for a core nor
//   ran, and in which the main thread did not run or wait for a core all
//   along either. A game starved of cores is not stopped: its threads wait.
//   The kernel can charge a thread that was held (stopped, blocked) with
//   all of that time as a wait for a core, once it runs again: it does so
//   when it moved the thread to another core while it was held. A wait is
//   therefore taken as one only from a thread that did not give up its core
//   meanwhile: the watch beyond its one sleep a step, the main thread at
//   all, having been running or waiting for a core at the look before. A
//   stop makes every thread give up its core.
// A main thread that spins inside one call is given the time it runs; one
// blocked for good (a lock, storage that stalls) is given the clock's time.
// The figures are the kernel's per-thread scheduler statistics
// (/proc/self/task/<tid>/schedstat): reading them allocates nothing, takes no
// lock and opens nothing a game thread can hold; so does reading how often a
// thread gave up its core (its status there). Without them the time given is
// the clock's.
#pragma once
#include <sys/types.h>

#include <cstdint>

namespace rk {

// One thread's scheduler figures: nanoseconds on a core, and waiting for one;
// how often it gave up its core to wait for something else (its voluntary
// context switches; -1: not read), and its state then (the kernel's letter:
// 'R' running or waiting for a core, 'S' or 'D' blocked; 0: not read).
struct ThreadTimes {
  pid_t tid = 0;
  std::int64_t runNs = 0;
  std::int64_t waitNs = 0;
  std::int64_t blocks = -1;
  char state = 0;
  bool runnable() const { return state == 'R'; }
};

// The figures of up to `capacity` threads of this process (of `process`,
// when one is given: a test's look at a program it started); how many, or -1
// when they cannot be read. Any thread; allocates nothing.
int readThreadTimes(ThreadTimes* out, int capacity, pid_t process = 0);
// The figures of those of the `count` threads `tids` that can be read, in
// that order; how many. Any thread; allocates nothing.
int readThreadTimesOf(const pid_t* tids, int count, ThreadTimes* out);
// Reads `thread`'s blocks and state, for a thread of this process; false,
// with blocks -1 and state 0, when they cannot be read. Any thread; allocates
// nothing.
bool readThreadBlocks(ThreadTimes* thread);

class GivenTime {
 public:
  // Room for every thread the game waits on: Mesa's software rasteriser
  // alone makes two for each core, up to 32 each, so on a machine of many
  // cores 64 left some out, and the main thread's waits on them for a core
  // were charged to the game. The commands it started and, during start-up,
  // a display server on this machine come in too.
  static constexpr int kMostThreads = 256;

  // `mainThread`: the thread whose progress is timed. `watchThread`: the one
  // that looks, every `lookEveryNs`; its own waits are not the game's.
  GivenTime(pid_t mainThread, pid_t watchThread, std::int64_t lookEveryNs);

  // A look at `count` threads' figures (-1: none could be read) at `nowNs`
  // (CLOCK_MONOTONIC), one every `lookEveryNs`. `allThreads`: they are every
  // thread's (while a close is timed); else only the main thread's and the
  // watch's, which are all that a stop needs (with the blocks of these two).
  // The time given is counted over an unbroken run of looks at every thread,
  // whose first knows no past.
  void look(std::int64_t nowNs, const ThreadTimes* threads, int count, bool allThreads = true);
  // Counts from `sinceNs`, when a new stretch began (at most one look back):
  // from the figures of the look before the last, or of the last when it was
  // the first of its run.
  void restart(std::int64_t sinceNs);
  // As of the last look, since the restart: the clock's time, and the time
  // given.
  std::int64_t wallNs() const;
  std::int64_t givenNs() const;
  // As of the last look: the time since `sinceNs` (CLOCK_MONOTONIC) in which
  // the whole process was stopped. Each stop is taken to have ended at the
  // look that found it; the oldest are forgotten past kMostStops (their time
  // then counts as the game's).
  std::int64_t stoppedSinceNs(std::int64_t sinceNs) const;
  static constexpr int kMostStops = 32;

 private:
  struct Figures {
    std::int64_t run = 0;
    std::int64_t wait = 0;
    std::int64_t blocks = -1;
    bool runnable = false;
  };
  struct Thread {
    pid_t tid = 0;
    Figures base, previous, current;
  };
  Thread* find(pid_t tid);
  static Figures figuresOf(const ThreadTimes* thread);  // run -1 for none
  void noteStop(std::int64_t gapNs, const ThreadTimes* watch, const ThreadTimes* main);

  pid_t mainThread_;
  pid_t watchThread_;
  std::int64_t lookEveryNs_;
  Thread threads_[kMostThreads];
  int threadCount_ = 0;
  int looks_ = 0;
  int fullLooks_ = 0;        // the unbroken run of looks at every thread, to the last
  bool figuresNow_ = false;  // the last look read the main thread's figures
  // The watch's and the main thread's figures at the last look (run -1: not
  // read there), for the next look's stop.
  Figures watchLast_{-1, 0}, mainLast_{-1, 0};
  std::int64_t sinceNs_ = 0;
  std::int64_t previousLookNs_ = 0, lastLookNs_ = 0;
  // The stops found, in a ring: when the look found each, and how long.
  struct Stop {
    std::int64_t foundNs = 0;
    std::int64_t ns = 0;
  };
  Stop stops_[kMostStops];
  int stopCount_ = 0;
};

}  // namespace rk
