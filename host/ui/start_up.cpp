// A display lost while the game starts up (host/ui/display_loss.h): the
// threads that meet it wait for the close watch to end the process, and a
// fault on the lost connection is one of those meetings. Mesa's GLX talks to
// the X server over the connection's libxcb half, takes the missing reply of
// a dead connection for data and crashes, before Xlib (and our I/O error
// handler) hear of the loss at all; its Wayland side can do the same.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <iterator>

#include "host/ui/display_loss.h"

namespace host::ui {
namespace {

std::atomic<bool> g_startingUp{false};

// The faults a lost connection causes in GL, and what handled them before.
constexpr int kFaults[] = {SIGSEGV, SIGBUS};
struct sigaction g_previous[std::size(kFaults)];
bool g_guarding = false;

// How long a thread waits for the close watch before it ends the process
// itself: well past the watch's look and its bounded report.
constexpr int kEndWaitMs = 30000;

void onFault(int signal, siginfo_t*, void*) {
  if (g_startingUp.load()) {
    lookAtDisplayConnections();
    if (displayLost()) detail::awaitStartUpEnd();
  }
  // Not the display's: the handling from before takes it (a crash report).
  for (std::size_t i = 0; i < std::size(kFaults); ++i)
    if (kFaults[i] == signal) sigaction(signal, &g_previous[i], nullptr);
  raise(signal);
}

void guardFaults(bool on) {
  if (on == g_guarding) return;
  g_guarding = on;
  if (!on) {
    for (std::size_t i = 0; i < std::size(kFaults); ++i) sigaction(kFaults[i], &g_previous[i], nullptr);
    return;
  }
  struct sigaction action{};
  action.sa_sigaction = onFault;
  sigemptyset(&action.sa_mask);
  // On the crash report's own stack where it set one up (a stack overflow).
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (std::size_t i = 0; i < std::size(kFaults); ++i) sigaction(kFaults[i], &action, &g_previous[i]);
}

}  // namespace

void setStartingUp(bool startingUp) {
  g_startingUp.store(startingUp);
  guardFaults(startingUp);
}

bool startingUp() { return g_startingUp.load(); }

namespace detail {

void awaitStartUpEnd() {
  for (int waited = 0; waited < kEndWaitMs; waited += 10) {
    timespec tenMs{0, 10 * 1000 * 1000};
    nanosleep(&tenMs, nullptr);
  }
  _exit(EXIT_FAILURE);
}

}  // namespace detail

void holdAtStartUpLoss() {
  if (startingUp() && displayLost()) detail::awaitStartUpEnd();
}

}  // namespace host::ui

// Mesa's software rasterizer, setting up on an AMD Zen processor, moves the
// thread that makes the first GL context (the main thread, as the start-up
// makes the game window) onto every CPU of the machine in turn, to read which
// L3 cache each one has. On a machine whose CPUs are all busy, a thread moved
// onto one of them can wait there many seconds before it runs again (a
// minute and more was seen): the start-up stands still, and so does the
// process's end after the display went, since a process ends only once each
// of its threads has run. So no library moves a thread of the game: a
// request to set a thread's CPUs is refused, as it is for a CPU that is
// offline, and the rasterizer works as on a processor with one L3 cache. This
// definition comes before the C library's for every caller in the process.
extern "C" int pthread_setaffinity_np(pthread_t, std::size_t, const cpu_set_t*) noexcept { return EINVAL; }

// Mesa's queues of background work (the shader cache's writer among them)
// put their threads at the lowest priority, nice 19. On a busy machine such a
// thread gets a core for a few milliseconds in seconds, and the process's
// end waits for it twice: the process ends only once each of its threads has
// run, and whoever reaps it waits for that thread's own clean-up of /proc (a
// parent was seen held over a minute). So no thread of the game is put below
// the others: a request of the process's to lower one of its own threads'
// priority is refused, as it would be without the permission; any other goes
// to the system.
extern "C" int setpriority(__priority_which_t which, id_t who, int prio) noexcept {
  if (which == PRIO_PROCESS) {
    const pid_t thread = who == 0 ? static_cast<pid_t>(syscall(SYS_gettid)) : static_cast<pid_t>(who);
    // Ours when it is a thread of this process.
    const bool ours = syscall(SYS_tgkill, getpid(), thread, 0) == 0;
    if (ours) {
      errno = 0;
      const int now = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
      if (errno == 0 && prio > now) {
        errno = EPERM;
        return -1;
      }
    }
  }
  return static_cast<int>(syscall(SYS_setpriority, which, who, prio));
}
