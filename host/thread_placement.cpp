// Where the game's threads run is the system's to choose: no library moves a
// thread of the game between CPUs or puts one below the others. Both requests
// are taken here, before the C library's, for every caller in the process:
// the build has the linker keep this file in each program of the host layer
// (nothing names these functions). sched_setaffinity, nice and raw system
// calls are not covered.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

// Mesa's software rasterizer, setting up on an AMD Zen processor, moves the
// thread that makes the first GL context (the main thread, as the start-up
// makes the game window) onto every CPU of the machine in turn, to read which
// L3 cache each one has. On a machine whose CPUs are all busy, a thread moved
// onto one of them can wait there many seconds before it runs again (a
// minute and more was seen): the start-up stands still, and so does the
// process's end after the display went, since a process ends only once each
// of its threads has run. So a request to set a thread's CPUs is refused, as
// it is for a CPU that is offline, and the rasterizer works as on a processor
// with one L3 cache.
extern "C" int pthread_setaffinity_np(pthread_t, std::size_t, const cpu_set_t*) noexcept { return EINVAL; }

// Mesa's queues of background work (the shader cache's writer among them)
// put their threads at the lowest priority, nice 19. On a busy machine such a
// thread gets a core for a few milliseconds in seconds, and the process's
// end waits for it twice: the process ends only once each of its threads has
// run, and whoever reaps it waits for that thread's own clean-up of /proc (a
// parent was seen held over a minute). So a request of the process's to
// lower one of its own threads' priority is refused, as it would be without
// the permission; any other goes to the system, and errno is left as it was
// when it succeeds.
extern "C" int setpriority(__priority_which_t which, id_t who, int prio) noexcept {
  if (which == PRIO_PROCESS) {
    const pid_t thread = who == 0 ? static_cast<pid_t>(syscall(SYS_gettid)) : static_cast<pid_t>(who);
    const int before = errno;
    // Ours when it is a thread of this process.
    const bool ours = syscall(SYS_tgkill, getpid(), thread, 0) == 0;
    errno = 0;  // getpriority's -1 is a nice value too: only errno tells a failure
    const int now = ours ? getpriority(PRIO_PROCESS, static_cast<id_t>(thread)) : 0;
    const bool known = ours && errno == 0;
    errno = before;
    // The system takes a value past either end of the range as that end.
    if (known && std::clamp(prio, PRIO_MIN, PRIO_MAX - 1) > now) {
      errno = EPERM;
      return -1;
    }
  }
  return static_cast<int>(syscall(SYS_setpriority, which, who, prio));
}
