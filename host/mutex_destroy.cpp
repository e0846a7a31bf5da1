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
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace {

// Longest the destroy waits for a holder: beyond it the mutex is held for
// good (a caller's own fault), and the C library answers as before.
constexpr std::int64_t kLongestWaitNs = 2'000'000'000;

std::int64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Held by a thread other than the caller: locked (glibc's lock word is
// not 0 from the lock to the release's last store), and not by the caller,
// who would wait for itself.
bool heldByAnother(pthread_mutex_t* mutex, pid_t self) {
  if (__atomic_load_n(&mutex->__data.__lock, __ATOMIC_ACQUIRE) == 0) return false;
  return __atomic_load_n(&mutex->__data.__owner, __ATOMIC_RELAXED) != self;
}

}  // namespace

extern "C" int pthread_mutex_destroy(pthread_mutex_t* mutex) noexcept {
  using Destroy = int (*)(pthread_mutex_t*);
  static const Destroy next = reinterpret_cast<Destroy>(dlsym(RTLD_NEXT, "pthread_mutex_destroy"));
  if (__atomic_load_n(&mutex->__data.__lock, __ATOMIC_ACQUIRE) == 0) return next(mutex);  // the common case
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  const std::int64_t until = nowNs() + kLongestWaitNs;
  // The holder is between two stores of its release, or waiting for a core:
  // a few yields lend it this one, then short sleeps.
  for (int tries = 0; heldByAnother(mutex, self) && nowNs() < until; ++tries) {
    if (tries < 64) {
      sched_yield();
    } else {
      const timespec pause{0, 100'000};
      nanosleep(&pause, nullptr);
    }
  }
  return next(mutex);
}
