#include "kernel/rk_given_time.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace rk {

namespace {

// Looks may come this much later than asked before the lateness counts as a
// stop of the process: the sleep's own slack.
constexpr std::int64_t kLookSlackNs = 1000000;

// The digits at `text` as a number; `text` moves past them and one separator.
std::int64_t takeNumber(const char*& text) {
  std::int64_t value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10 + (*text++ - '0');
  if (*text) ++text;
  return value;
}

// "<run ns> <wait ns> <slices>" from <tid>/schedstat in the task folder.
bool readSchedstat(int taskFolder, const char* tid, ThreadTimes* out) {
  char path[64];
  const std::size_t length = std::strlen(tid);
  if (length + sizeof "/schedstat" > sizeof path) return false;
  std::memcpy(path, tid, length);
  std::memcpy(path + length, "/schedstat", sizeof "/schedstat");
  const int fd = openat(taskFolder, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;  // the thread has ended
  char text[96];
  const ssize_t size = read(fd, text, sizeof text - 1);
  close(fd);
  if (size <= 0 || text[0] < '0' || text[0] > '9') return false;
  text[size] = '\0';
  const char* at = text;
  out->runNs = takeNumber(at);
  out->waitNs = takeNumber(at);
  return true;
}

}  // namespace

int readThreadTimes(ThreadTimes* out, int capacity, pid_t process) {
  char path[32] = "/proc/self/task";
  if (process > 0) std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(process));
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  int count = 0;
  bool any = false;
  alignas(8) char entries[4096];
  for (;;) {
    const long size = syscall(SYS_getdents64, folder, entries, sizeof entries);
    if (size <= 0) break;
    for (long at = 0; at < size;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      ThreadTimes times;
      const char* name = entry->d_name;
      times.tid = static_cast<pid_t>(takeNumber(name));
      if (!readSchedstat(folder, entry->d_name, &times)) continue;
      any = true;
      if (count < capacity) out[count++] = times;
    }
  }
  close(folder);
  return any ? count : -1;
}

GivenTime::GivenTime(pid_t mainThread, pid_t watchThread, std::int64_t lookEveryNs)
    : mainThread_(mainThread), watchThread_(watchThread), lookEveryNs_(lookEveryNs) {}

GivenTime::Thread* GivenTime::find(pid_t tid) {
  for (int i = 0; i < threadCount_; ++i)
    if (threads_[i].tid == tid) return &threads_[i];
  return nullptr;
}

void GivenTime::look(std::int64_t nowNs, const ThreadTimes* threads, int count) {
  previousLookNs_ = lastLookNs_;
  lastLookNs_ = nowNs;
  previousStoppedNs_ = stoppedNs_;
  for (int i = 0; i < threadCount_; ++i) threads_[i].previous = threads_[i].current;
  figuresNow_ = false;
  for (int i = 0; i < count; ++i) {
    Thread* thread = find(threads[i].tid);
    if (!thread) {
      if (threadCount_ == kMostThreads) continue;
      thread = &threads_[threadCount_++];
      *thread = Thread{};
      thread->tid = threads[i].tid;
      // Seen from the first look on, it had no time before it.
      if (looks_ == 0) thread->previous = {threads[i].runNs, threads[i].waitNs};
    }
    thread->current = {threads[i].runNs, threads[i].waitNs};
    figuresNow_ = figuresNow_ || threads[i].tid == mainThread_;
  }
  // A look that came late, and not because the watch waited for a core (or
  // ran): the whole process was stopped meanwhile.
  if (looks_ > 0) {
    std::int64_t late = nowNs - previousLookNs_ - lookEveryNs_;
    if (const Thread* watch = find(watchThread_))
      late -= (watch->current.run - watch->previous.run) + (watch->current.wait - watch->previous.wait);
    if (late > kLookSlackNs) stoppedNs_ += late;
  }
  ++looks_;
}

void GivenTime::restart(std::int64_t sinceNs) {
  sinceNs_ = sinceNs;
  const bool fromPrevious = looks_ >= 2;
  for (int i = 0; i < threadCount_; ++i) threads_[i].base = fromPrevious ? threads_[i].previous : threads_[i].current;
  baseStoppedNs_ = fromPrevious ? previousStoppedNs_ : stoppedNs_;
}

std::int64_t GivenTime::wallNs() const { return std::max<std::int64_t>(lastLookNs_ - sinceNs_, 0); }

std::int64_t GivenTime::givenNs() const {
  const std::int64_t wall = wallNs();
  const std::int64_t stopped = stoppedNs_ - baseStoppedNs_;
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
