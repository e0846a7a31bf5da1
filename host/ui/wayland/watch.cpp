// The Wayland compositor going away under the game. SDL learns of it only
// when it next reads its events, and then just queues a quit request, which
// would close the game as if the player had chosen to. Worse, a buffer swap
// can then never return: SDL waits for the compositor's frame callback by
// dispatching its own event queue, and once the connection is broken the
// client library dispatches nothing, so an event read into that queue before
// the end (as happens while no frame is drawn, in the text input) stays there
// and SDL's wait turns round it for good without looking at its deadline.
//
// So the connection is watched by a thread of its own, which notes the loss
// the moment the compositor's end of the socket closes, whatever the main
// thread is doing; and the main thread looks again right before a swap and at
// SDL's quit request, so no swap is asked of a dead connection even when the
// watch has not run yet. The client library is the one SDL loaded: its
// functions are looked up there rather than linked.
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "host/thread_name.h"
#include "host/ui/display_loss.h"
#include "host/ui/wayland/keyboard.h"

struct wl_display;

namespace host::ui {
namespace {

using DisplayFunction = int (*)(wl_display*);

// A function of the Wayland client library already in the process; null
// where there is none (SDL was built without Wayland). The library stays
// loaded for the life of the process.
DisplayFunction clientFunction(const char* name) {
  static void* const library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
  return library ? reinterpret_cast<DisplayFunction>(dlsym(library, name)) : nullptr;
}

// True when the compositor's end of the socket `socket` has closed (or the
// socket failed); does not wait.
bool socketEnded(int socket) {
  pollfd watched{socket, 0, 0};
  return poll(&watched, 1, 0) > 0 && (watched.revents & (POLLHUP | POLLERR)) != 0;
}

// Sleeps in poll until the compositor's end of `socket` closes (then notes
// the loss) or `wake` is written (the watch ends). A thread's whole body:
// it allocates nothing and nothing in it throws.
void watchSocket(int socket, int wake) noexcept {
  threads::nameThisThread("rk-wl-watch");
  pollfd watched[2] = {{socket, 0, 0}, {wake, POLLIN, 0}};
  for (;;) {
    const int ready = poll(watched, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || watched[1].revents) return;
    if (watched[0].revents & (POLLHUP | POLLERR)) {
      detail::noteWaylandConnectionLost();
      return;
    }
  }
}

// The watch of the one Wayland connection the game's windows use.
struct Watch {
  std::mutex mutex;
  SDL_Window* window = nullptr;
  wl_display* display = nullptr;
  // Our own descriptor of the connection's socket: SDL closing its own at its
  // end never leaves the watch polling a number given to another file.
  int socket = -1;
  int wake = -1;
  std::thread thread;
  // The process the thread runs in: a child forked from the game has the
  // descriptors but not the thread, and must leave the game's watch alone.
  pid_t owner = getpid();

  void stopLocked() {
    if (getpid() != owner) return;
    if (thread.joinable()) {
      const std::uint64_t one = 1;
      const ssize_t written = write(wake, &one, sizeof one);  // a counter far from full: it cannot fail
      (void)written;
      thread.join();
    }
    for (int* fd : {&socket, &wake})
      if (*fd >= 0) close(*fd), *fd = -1;
    window = nullptr;
    display = nullptr;
  }

  ~Watch() {
    std::lock_guard<std::mutex> lock(mutex);
    stopLocked();
  }
};

Watch& watch() {
  static Watch w;
  return w;
}

}  // namespace

namespace detail {

void noteWaylandConnectionLost() {
  noteDisplayLoss(DisplayLoss::Connection, "The connection to the Wayland display was lost.",
                  "The connection to the Wayland display was lost: the game closes.");
}

void watchWaylandWindow(SDL_Window* window) {
  if (!window) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND || !info.info.wl.display) return;
  watchForUnguardedKeyboard(window);
  const DisplayFunction socketOf = clientFunction("wl_display_get_fd");
  if (!socketOf) return;
  Watch& w = watch();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.stopLocked();
  w.owner = getpid();
  w.window = window;
  w.display = info.info.wl.display;
  w.socket = fcntl(socketOf(w.display), F_DUPFD_CLOEXEC, 0);
  w.wake = eventfd(0, EFD_CLOEXEC);
  if (w.socket < 0 || w.wake < 0) return;  // the looks of the main thread remain
  try {
    w.thread = std::thread(watchSocket, w.socket, w.wake);
  } catch (const std::system_error&) {
    // No thread to spare: the looks of the main thread remain.
  }
}

void unwatchWaylandWindow(SDL_Window* window) {
  Watch& w = watch();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (window && window == w.window) w.stopLocked();
}

void lookAtWaylandConnection() {
  Watch& w = watch();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (!w.display) return;
  // The client library's own verdict covers a protocol error as well, which
  // ends the connection before the compositor closes the socket.
  const DisplayFunction errorOf = clientFunction("wl_display_get_error");
  if ((errorOf && errorOf(w.display) != 0) || (w.socket >= 0 && socketEnded(w.socket))) noteWaylandConnectionLost();
}

}  // namespace detail
}  // namespace host::ui

// SDL's connection to the compositor is kept as it opens (host/ui/display_loss.h):
// its end can then be seen before the game window and its watch exist. While
// it opens, its thread is known to wait on the compositor. This
// definition comes before the client library's for every caller in the
// process; the library's own does the work.
extern "C" wl_display* wl_display_connect(const char* name) {
  using Connect = wl_display* (*)(const char*);
  static const Connect connect = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "wl_display_connect"));
  wl_display* display = nullptr;
  {
    const host::ui::detail::DisplayOpening opening;
    display = connect ? connect(name) : nullptr;
  }
  if (!display || !host::ui::detail::sdlConnectionsOpening()) return display;
  if (const host::ui::DisplayFunction socketOf = host::ui::clientFunction("wl_display_get_fd"))
    host::ui::detail::keepSdlConnection(host::ui::detail::DisplayServer::Wayland,
                                        fcntl(socketOf(display), F_DUPFD_CLOEXEC, 0));
  return display;
}
