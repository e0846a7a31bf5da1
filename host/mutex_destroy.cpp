// A mutex another thread still holds is destroyed only once that thread has
// let it go. Taken here, before the C library's, for every caller in the
// process: the build has the linker keep this file in each program of the
// host layer (nothing names the function).
//
// Mesa's software rasterizer frees a fence as soon as it reads the fence's
// count complete, without taking the fence's mutex; the rasterizer thread
// that completed the count still holds that mutex until it has woken the
// waiters and let it go. When that thread is kept from its core right there
// (a busy machine), the fence is freed under it, and its release writes into
// memory the allocator has taken back: the allocator's lists break ("malloc():
// unsorted double linked list corrupted") or the block's next owner finds its
// data changed. Letting go of a mutex is the holder's last write into it, so
// the destroy waits for that; glibc's own destroy would refuse (EBUSY), which
// the rasterizer does not look at.
//
// The wait is bounded in the time the machine gives the holder, as the close
// watch bounds a close: a holder waiting for a core, or stopped with the whole
// process, is not stuck, however long that lasts on the clock.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "thread_figures.h"

namespace {

using host::threads::Figures;

// A holder given this much time (run time and time blocked) without letting
// go holds the mutex for good (a caller's own fault), and the C library
// answers as before.
constexpr std::int64_t kGivenNs = 2'000'000'000;
// The clock's time, stops of the whole process left out, after which the
// wait ends whatever the holder was given.
constexpr std::int64_t kBackstopNs = 60'000'000'000;
// A step later than asked by this much, not spent running or waiting for a
// core: the whole process was stopped (SIGSTOP, a debugger).
constexpr std::int64_t kShortestStopNs = 250'000'000;
// The sleeps between looks, doubling from the first to the longest.
constexpr std::int64_t kFirstStepNs = 20'000;
constexpr std::int64_t kLongestStepNs = 2'000'000;

// glibc's flags in a mutex's kind, and what its lock word holds.
constexpr int kRobust = 16;
constexpr int kPrioInherit = 32;
constexpr int kPrioProtect = 64;
constexpr int kElision = 256;
constexpr int kHolderTidBits = 0x3fffffff;   // robust, priority-inherit
constexpr int kPrioProtectLockBits = 0x7ffff;  // the ceiling sits above

// A holder that is not written in the mutex.
constexpr pid_t kUnknown = -1;

std::int64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The thread that holds `mutex`; 0 when none can let go of it (free, its
// holder died, or a kind that records no holder); kUnknown while the holder
// is between the stores of its lock or of its release.
pid_t holderOf(pthread_mutex_t* mutex) {
  const int kind = __atomic_load_n(&mutex->__data.__kind, __ATOMIC_RELAXED);
  const int lock = __atomic_load_n(&mutex->__data.__lock, __ATOMIC_ACQUIRE);
  if (kind < 0 || (kind & kElision) != 0) return 0;  // destroyed, or elided: no holder written
  // The holder's tid stays in the lock word until the release's last store;
  // the kernel clears it when the holder dies.
  if ((kind & (kRobust | kPrioInherit)) != 0) return lock & kHolderTidBits;
  // Others write the holder after the lock and clear it before the release.
  const bool locked = (kind & kPrioProtect) != 0 ? (lock & kPrioProtectLockBits) != 0 : lock != 0;
  if (!locked) return 0;
  const pid_t owner = __atomic_load_n(&mutex->__data.__owner, __ATOMIC_RELAXED);
  return owner > 0 ? owner : kUnknown;
}

// How long the whole process was stopped in a step of the calling thread's:
// the part of the step it spent neither sleeping as asked, nor running, nor
// waiting for a core. Its wait is believed only when it gave up its core
// once, for its sleep: the kernel can charge a thread held some other way
// with all that time as a wait for a core.
class StopFinder {
 public:
  StopFinder() { known_ = host::threads::readOwnFigures(&last_, &lastBlocks_); }

  std::int64_t stoppedIn(std::int64_t gapNs, std::int64_t askedNs) {
    Figures now;
    std::int64_t blocks = 0;
    const bool read = host::threads::readOwnFigures(&now, &blocks);
    const bool both = known_ && read;
    const bool believeWait = blocks - lastBlocks_ <= 1;
    const std::int64_t late =
        gapNs - askedNs - (now.runNs - last_.runNs) - (believeWait ? now.waitNs - last_.waitNs : 0);
    known_ = read;
    last_ = now;
    lastBlocks_ = blocks;
    return both && late >= kShortestStopNs ? late : 0;
  }

 private:
  bool known_ = false;
  Figures last_;
  std::int64_t lastBlocks_ = 0;
};

// The threads followed, as many as the process has: in pages mapped for
// them, not from the allocator, so the destroy takes no lock a caller may
// hold.
template <typename T>
class MappedTable {
 public:
  MappedTable() = default;
  MappedTable(const MappedTable&) = delete;
  MappedTable& operator=(const MappedTable&) = delete;
  ~MappedTable() {
    if (items_) munmap(items_, bytes_);
  }

  int size() const { return count_; }
  T& operator[](int i) { return items_[i]; }
  const T& operator[](int i) const { return items_[i]; }
  void clear() { count_ = 0; }
  void shrink(int count) { count_ = count; }
  // False when no room could be mapped.
  bool push(const T& item) {
    if (count_ == capacity_ && !grow()) return false;
    items_[count_++] = item;
    return true;
  }

 private:
  bool grow() {
    const std::size_t bytes = std::max<std::size_t>(bytes_ * 2, 16 * 1024);
    void* room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED) return false;
    if (items_) {
      std::memcpy(room, items_, sizeof(T) * static_cast<std::size_t>(count_));
      munmap(items_, bytes_);
    }
    items_ = static_cast<T*>(room);
    bytes_ = bytes;
    capacity_ = static_cast<int>(bytes / sizeof(T));
    return true;
  }

  T* items_ = nullptr;
  std::size_t bytes_ = 0;
  int capacity_ = 0;
  int count_ = 0;
};

// The time the machine gave each thread that may hold the mutex since it was
// followed: the holder, or while none is written, every other thread of the
// process, however many. Given is run time, and time blocked between two
// looks that both found the thread blocked; a wait for a core, and a stop of
// the whole process, give nothing. Where the kernel's figures of a thread
// that lives cannot be read (no /proc, a kernel without scheduler
// statistics, no descriptor or memory left), the clock's time since it was
// followed.
class HolderWatch {
 public:
  HolderWatch(pid_t self, int taskFolder) : self_(self), folder_(taskFolder) {}

  void follow(pid_t holder) {
    holder_ = holder;
    threads_.clear();
    hint_ = 0;
    ended_ = false;
    clockGivenNs_ = 0;
    byClock_ = folder_ < 0;
    gather();
  }

  void look(std::int64_t gapNs, std::int64_t stoppedNs) {
    clockGivenNs_ += gapNs - stoppedNs;  // from the follow on, should the figures fail later
    if (byClock_) {
      ended_ = holder_ > 0 && hasEnded(holder_);
      return;
    }
    int kept = 0;
    for (int i = 0; i < threads_.size(); ++i) {
      Thread thread = threads_[i];
      Figures now;
      if (!host::threads::readFigures(folder_, thread.tid, true, &now)) {
        if (hasEnded(thread.tid)) continue;
        byClock_ = true;
        return;
      }
      if (now.ended()) continue;
      const std::int64_t run = now.runNs - thread.runNs;
      thread.givenNs += run;
      if (thread.blocked && now.blocked()) thread.givenNs += std::max<std::int64_t>(gapNs - stoppedNs - run, 0);
      thread.runNs = now.runNs;
      thread.blocked = now.blocked();
      threads_[kept++] = thread;
    }
    threads_.shrink(kept);
    if (holder_ == kUnknown) gather();  // threads made since
  }

  // No thread is left that could let go of it.
  bool gone() const { return ended_ || (!byClock_ && threads_.size() == 0); }
  // Each thread that may hold it was given the time.
  bool stuck() const {
    if (byClock_) return clockGivenNs_ >= kGivenNs;
    if (threads_.size() == 0) return false;
    for (int i = 0; i < threads_.size(); ++i)
      if (threads_[i].givenNs < kGivenNs) return false;
    return true;
  }

 private:
  struct Thread {
    pid_t tid;
    std::int64_t runNs;
    bool blocked;
    std::int64_t givenNs;
  };

  bool hasEnded(pid_t tid) const {
    if (folder_ >= 0) return host::threads::hasEnded(folder_, tid);
    return syscall(SYS_tgkill, getpid(), tid, 0) != 0;
  }

  // Adds the threads to follow not followed yet, counting from now.
  void gather() {
    if (holder_ > 0) {
      if (threads_.size() == 0) add(holder_);
      return;
    }
    if (host::threads::forEachThread(folder_, &HolderWatch::visit, this) < 0) byClock_ = true;
  }

  static void visit(pid_t tid, void* watch) {
    auto* self = static_cast<HolderWatch*>(watch);
    if (tid != self->self_ && !self->byClock_ && !self->followed(tid)) self->add(tid);
  }

  // The threads are listed in the same order at each look, those made since
  // at the end: the search starts past the one found last.
  bool followed(pid_t tid) {
    const int count = threads_.size();
    for (int n = 0; n < count; ++n) {
      const int i = (hint_ + n) % count;
      if (threads_[i].tid == tid) {
        hint_ = i + 1;
        return true;
      }
    }
    return false;
  }

  void add(pid_t tid) {
    if (byClock_) return;
    Figures now;
    if (!host::threads::readFigures(folder_, tid, true, &now)) {
      if (!hasEnded(tid)) byClock_ = true;
      return;
    }
    if (now.ended()) return;
    if (!threads_.push({tid, now.runNs, now.blocked(), 0})) byClock_ = true;
  }

  pid_t self_;
  int folder_;
  pid_t holder_ = 0;
  MappedTable<Thread> threads_;
  int hint_ = 0;
  bool ended_ = false;  // the holder, followed by the clock, has ended
  bool byClock_ = false;
  std::int64_t clockGivenNs_ = 0;
};

// Waits, in short sleeps, until `holder` (or whoever holds the mutex after
// it) has let go of `mutex`, has ended, or is stuck.
void waitForRelease(pthread_mutex_t* mutex, pid_t self, pid_t holder) {
  const int folder = host::threads::openTaskFolder();
  HolderWatch watch(self, folder);
  watch.follow(holder);
  StopFinder stops;
  std::int64_t step = kFirstStepNs;
  std::int64_t waitedNs = 0;
  std::int64_t last = nowNs();
  while (!watch.gone() && !watch.stuck() && waitedNs < kBackstopNs) {
    const timespec pause{0, step};
    nanosleep(&pause, nullptr);
    const std::int64_t now = nowNs();
    const std::int64_t stopped = stops.stoppedIn(now - last, step);
    waitedNs += now - last - stopped;
    const pid_t current = holderOf(mutex);
    if (current == 0 || current == self) break;
    if (current != holder) {
      holder = current;  // a new holder, counted afresh
      watch.follow(holder);
    } else {
      watch.look(now - last, stopped);
    }
    last = now;
    step = std::min(step * 2, kLongestStepNs);
  }
  if (folder >= 0) close(folder);
}

}  // namespace

extern "C" int pthread_mutex_destroy(pthread_mutex_t* mutex) noexcept {
  using Destroy = int (*)(pthread_mutex_t*);
  static const Destroy next = reinterpret_cast<Destroy>(dlsym(RTLD_NEXT, "pthread_mutex_destroy"));
  if (__atomic_load_n(&mutex->__data.__lock, __ATOMIC_ACQUIRE) == 0) return next(mutex);  // the common case
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  const pid_t holder = holderOf(mutex);
  if (holder != 0 && holder != self) {
    // No cancellation acts inside, as none does in the C library's destroy:
    // the wait's sleeps and reads are cancellation points, and a cancel's
    // unwinding would end the process at this noexcept function. A cancel
    // asked meanwhile acts at the caller's next cancellation point.
    int cancelState = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
    waitForRelease(mutex, self, holder);
    pthread_setcancelstate(cancelState, nullptr);
  }
  return next(mutex);
}
