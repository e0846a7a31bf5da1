// A display lost while the game starts up (host/ui/display_loss.h): the
// threads that meet it wait for the close watch to end the process, and a
// fault on the lost connection is one of those meetings. Mesa's GLX talks to
// the X server over the connection's libxcb half, takes the missing reply of
// a dead connection for data and crashes, before Xlib (and our I/O error
// handler) hear of the loss at all; its Wayland side can do the same.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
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
