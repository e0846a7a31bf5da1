#include "kernel/rk_given_time.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "host/thread_figures.h"

namespace rk {

namespace {

// The shortest lateness of a look that counts as a stop of the process: far
// longer than a look's step. On a loaded machine the watch is now and then
// held for some milliseconds without waiting for a core (a page fault, say);
// a stop that a debugger or job control makes lasts seconds, and one shorter
// than this is counted as the game's time.
constexpr std::int64_t kShortestStopNs = 250000000;

// The run and the wait of `tid` from the task folder (host/thread_figures.h).
bool readSchedstat(int taskFolder, pid_t tid, ThreadTimes* out) {
  host::threads::Figures figures;
  if (!host::threads::readFigures(taskFolder, tid, false, &figures)) return false;  // the thread has ended
  out->runNs = figures.runNs;
  out->waitNs = figures.waitNs;
  return true;
}

}  // namespace

int readThreadTimes(ThreadTimes* out, int capacity, pid_t process) {
  char path[32] = "/proc/self/task";
  if (process > 0) std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(process));
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  struct Read {
    int folder;
    ThreadTimes* out;
    int capacity;
    int count = 0;
    bool any = false;
  } read{folder, out, capacity};
  host::threads::forEachThread(
      folder,
      [](pid_t tid, void* context) {
        Read& r = *static_cast<Read*>(context);
        ThreadTimes times;
        times.tid = tid;
        if (!readSchedstat(r.folder, tid, &times)) return;
        r.any = true;
        if (r.count < r.capacity) r.out[r.count++] = times;
      },
      &read);
  close(folder);
  return read.any ? read.count : -1;
}

namespace {

// `tid` in decimal, in `digits` (16 chars), written from its end backwards.
const char* decimal(pid_t tid, char* digits) {
  char* at = digits + 16;
  *--at = '\0';
  for (pid_t rest = tid; rest > 0; rest /= 10) *--at = static_cast<char>('0' + rest % 10);
  return at;
}

}  // namespace

int readThreadTimesOf(const pid_t* tids, int count, ThreadTimes* out) {
  const int folder = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return 0;
  int read = 0;
  for (int i = 0; i < count; ++i) {
    if (tids[i] <= 0) continue;
    out[read] = ThreadTimes{};
    out[read].tid = tids[i];
    if (readSchedstat(folder, tids[i], &out[read])) ++read;
  }
  close(folder);
  return read;
}

// "State:\t<letter>" and "voluntary_ctxt_switches:\t<count>" from the
// thread's status; each begins a line (a name with a line break in it is
// shown escaped).
bool readThreadBlocks(ThreadTimes* thread) {
  thread->blocks = -1;
  thread->state = 0;
  if (thread->tid <= 0) return false;
  char path[48] = "/proc/self/task/";
  char digits[16];
  std::strcat(path, decimal(thread->tid, digits));
  std::strcat(path, "/status");
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;  // the thread has ended
  // Far more than the file holds, even where the CPU and node masks are long.
  char text[8192];
  std::size_t size = 0;
  for (ssize_t got = 1; got > 0 && size < sizeof text;) {
    got = read(fd, text + size, sizeof text - size);
    if (got > 0) size += static_cast<std::size_t>(got);
  }
  close(fd);
  const std::string_view status(text, size);
  const std::size_t state = status.find("\nState:\t");
  const std::size_t switches = status.find("\nvoluntary_ctxt_switches:\t");
  if (state == std::string_view::npos || switches == std::string_view::npos) return false;
  const std::size_t letter = state + std::strlen("\nState:\t");
  std::size_t digit = switches + std::strlen("\nvoluntary_ctxt_switches:\t");
  if (letter >= size || digit >= size || text[digit] < '0' || text[digit] > '9') return false;
  std::int64_t blocks = 0;
  for (; digit < size && text[digit] >= '0' && text[digit] <= '9'; ++digit) blocks = blocks * 10 + (text[digit] - '0');
  thread->blocks = blocks;
  thread->state = text[letter];
  return true;
}

GivenTime::GivenTime(pid_t mainThread, pid_t watchThread, std::int64_t lookEveryNs)
    : mainThread_(mainThread), watchThread_(watchThread), lookEveryNs_(lookEveryNs) {}

GivenTime::Thread* GivenTime::find(pid_t tid) {
  for (int i = 0; i < threadCount_; ++i)
    if (threads_[i].tid == tid) return &threads_[i];
  return nullptr;
}

namespace {

const ThreadTimes* findIn(const ThreadTimes* threads, int count, pid_t tid) {
  for (int i = 0; i < count; ++i)
    if (threads[i].tid == tid) return &threads[i];
  return nullptr;
}

}  // namespace

void GivenTime::look(std::int64_t nowNs, const ThreadTimes* threads, int count, bool allThreads) {
  previousLookNs_ = lastLookNs_;
  lastLookNs_ = nowNs;
  const ThreadTimes* watch = findIn(threads, count, watchThread_);
  const ThreadTimes* main = findIn(threads, count, mainThread_);
  if (looks_ > 0) noteStop(nowNs - previousLookNs_, watch, main);
  watchLast_ = figuresOf(watch);
  mainLast_ = figuresOf(main);
  ++looks_;
  figuresNow_ = false;
  if (!allThreads) {
    fullLooks_ = 0;
    return;
  }
  // The first look of a run: the threads of a run before it are forgotten.
  if (fullLooks_ == 0) threadCount_ = 0;
  for (int i = 0; i < threadCount_; ++i) threads_[i].previous = threads_[i].current;
  for (int i = 0; i < count; ++i) {
    Thread* thread = find(threads[i].tid);
    if (!thread) {
      if (threadCount_ == kMostThreads) continue;
      thread = &threads_[threadCount_++];
      *thread = Thread{};
      thread->tid = threads[i].tid;
      // Seen from the first look of the run on, it had no time before it;
      // one seen later was made since the look before, all its time since.
      if (fullLooks_ == 0) thread->previous = {threads[i].runNs, threads[i].waitNs};
    }
    thread->current = {threads[i].runNs, threads[i].waitNs};
  }
  figuresNow_ = main != nullptr;
  ++fullLooks_;
}

GivenTime::Figures GivenTime::figuresOf(const ThreadTimes* thread) {
  if (!thread) return Figures{-1, 0};
  return Figures{thread->runNs, thread->waitNs, thread->blocks, thread->runnable()};
}

// A look that came `gapNs` after the one before it, with the watch's and the
// main thread's figures (null: not read). Late by far more than its step,
// and not because the watch waited for a core or ran, while the main thread
// did not run or wait for a core that long either: the whole process was
// stopped. A main thread that ran or waited all along says the process went
// on: a watch held up some other way is no stop. A wait is taken as one only
// from a thread that kept its core meanwhile, save for the watch's sleep
// (see the header): one that gave it up may have been charged with the time
// it was held, the stop's included.
void GivenTime::noteStop(std::int64_t gapNs, const ThreadTimes* watch, const ThreadTimes* main) {
  if (!watch || watchLast_.run < 0) return;
  const bool believeWatchWait = watch->blocks < 0 || watchLast_.blocks < 0 || watch->blocks - watchLast_.blocks <= 1;
  const std::int64_t late = gapNs - lookEveryNs_ - (watch->runNs - watchLast_.run) -
                            (believeWatchWait ? watch->waitNs - watchLast_.wait : 0);
  std::int64_t mainBusy = 0;
  if (main && mainLast_.run >= 0) {
    const bool believeMainWait =
        main->blocks < 0 || mainLast_.blocks < 0 || (mainLast_.runnable && main->blocks == mainLast_.blocks);
    mainBusy = (main->runNs - mainLast_.run) + (believeMainWait ? main->waitNs - mainLast_.wait : 0);
  }
  const std::int64_t stopped = std::min(late, gapNs - mainBusy);
  if (stopped < kShortestStopNs) return;
  stops_[stopCount_ % kMostStops] = {lastLookNs_, stopped};
  ++stopCount_;
}

void GivenTime::restart(std::int64_t sinceNs) {
  sinceNs_ = sinceNs;
  const bool fromPrevious = fullLooks_ >= 2;
  for (int i = 0; i < threadCount_; ++i) threads_[i].base = fromPrevious ? threads_[i].previous : threads_[i].current;
}

std::int64_t GivenTime::stoppedSinceNs(std::int64_t sinceNs) const {
  std::int64_t stopped = 0;
  for (int i = std::max(0, stopCount_ - kMostStops); i < stopCount_; ++i) {
    const Stop& stop = stops_[i % kMostStops];
    if (stop.foundNs > sinceNs) stopped += std::min(stop.ns, stop.foundNs - sinceNs);
  }
  return stopped;
}

std::int64_t GivenTime::wallNs() const { return std::max<std::int64_t>(lastLookNs_ - sinceNs_, 0); }

std::int64_t GivenTime::givenNs() const {
  const std::int64_t wall = wallNs();
  const std::int64_t stopped = stoppedSinceNs(sinceNs_);
  std::int64_t held = stopped;
  const Thread* main = nullptr;
  std::int64_t othersWait = 0;
  for (int i = 0; i < threadCount_; ++i) {
    const Thread& thread = threads_[i];
    if (thread.tid == mainThread_)
      main = &thread;
    else if (thread.tid != watchThread_)
      othersWait = std::max(othersWait, thread.current.wait - thread.base.wait);
  }
  if (main && figuresNow_) {
    const std::int64_t run = main->current.run - main->base.run;
    const std::int64_t wait = main->current.wait - main->base.wait;
    const std::int64_t blocked = std::max<std::int64_t>(wall - stopped - run - wait, 0);
    held += wait + std::min(blocked, othersWait);
  }
  return std::clamp<std::int64_t>(wall - held, 0, wall);
}

}  // namespace rk
