// What keeps the game off an X connection that has ended: the round trip
// before SDL tears the game window down, the look after a message box failed,
// and the watch on the game window from a thread of its own, which also reads
// the window manager's full screen (host/ui/x11/screen_mode.h). A dead
// connection is noted by our I/O error handler (host/ui/x11/errors.cpp)
// during the round trip that meets it.
// The host's headers come first: Xlib's macros (None, Bool, Status) would
// otherwise reach them.
#include "host/thread_name.h"
#include "host/ui/display_loss.h"
#include "host/ui/window_internal.h"
#include "host/ui/x11/failed_queries.h"
#include "host/ui/x11/screen_mode.h"
#include "host/ui/x11/window.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace host::ui {
namespace detail {
namespace {

// The first live window of ours on X11, with its display and X window.
bool gameWindowOnX11(Display** display, ::Window* xwindow) {
  for (const Window* w : allWindows())
    if (w->alive && w->sdl && x11Of(w->sdl, display, xwindow)) return true;
  return false;
}

// A thread with an X connection of its own that watches one X window for its
// end and the window manager's full screen; nothing once the display has gone
// or off X11.
class X11WindowWatch {
 public:
  explicit X11WindowWatch(SDL_Window* window);
  ~X11WindowWatch();
  X11WindowWatch(const X11WindowWatch&) = delete;
  X11WindowWatch& operator=(const X11WindowWatch&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The watch of the game window (the game has one window at a time).
struct WatchSlot {
  std::mutex mutex;
  SDL_Window* window = nullptr;
  std::unique_ptr<X11WindowWatch> watch;
};

WatchSlot& watchSlot() {
  static WatchSlot slot;
  return slot;
}

}  // namespace

bool readyForWindowTeardown(SDL_Window* window) {
  if (displayLost()) return false;
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!x11Of(window, &display, &xwindow)) return true;
  // The window's UnmapNotify is in Xlib's queue once the round trip is back
  // (the server sends events in order); SDL reads it and no longer counts the
  // window as shown, so its teardown neither asks the server whether the
  // window is mapped nor waits for the unmapping.
  XWithdrawWindow(display, xwindow, DefaultScreen(display));
  XSync(display, False);
  if (displayLost()) return false;
  SDL_PumpEvents();  // the events stay queued for the message loop
  return !displayLost();
}

void checkX11Connection() {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!displayConnectionLost() && gameWindowOnX11(&display, &xwindow)) XSync(display, False);
}

void sleepReadingX11Events(std::chrono::steady_clock::duration wait) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + wait;
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!displayConnectionLost() && gameWindowOnX11(&display, &xwindow)) {
    for (Clock::duration left = wait; left > Clock::duration::zero(); left = until - Clock::now()) {
      const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      const timespec limit{static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
      pollfd connection{ConnectionNumber(display), POLLIN, 0};
      const int ready = ppoll(&connection, 1, &limit, nullptr);
      if (ready < 0 && errno == EINTR) continue;
      // A socket that failed or hung up is for the next round trip to note.
      if (ready <= 0 || (connection.revents & ~POLLIN) != 0) break;
      if (displayConnectionLost() || x11ConnectionBroken(display)) break;
      XEventsQueued(display, QueuedAfterReading);
    }
  }
  const Clock::duration left = until - Clock::now();
  if (left > Clock::duration::zero()) std::this_thread::sleep_for(left);
}

// The watch talks to the server over libxcb, on which Xlib itself runs: a
// connection of its own that one thread uses, whose end is a state to read
// rather than a call of the process's I/O error handlers, and which is freed
// without a request (Xlib's close of an ended connection can block for good).
struct X11WindowWatch::Impl {
  xcb_connection_t* connection = nullptr;
  xcb_window_t window = 0;
  std::optional<ManagerStateReader> managerState;
  // The game's own connection's socket, only looked at (never read).
  int gameSocket = -1;
  int wake = -1;
  std::thread thread;

  // The window's end, told apart from the game's connection ending: a server
  // that cuts a client off (xkill) or shuts down closes the client's socket
  // first and then destroys its windows, so by the time their end is told
  // here the game's socket has hung up. A local socket then reads as hung up;
  // over TCP (a display forwarded over ssh) the server's close is a FIN,
  // which shows only as the peer's end of writing.
  void noteWindowEnded() {
    pollfd game{gameSocket, POLLRDHUP, 0};
    const bool gameCutOff =
        gameSocket >= 0 && poll(&game, 1, 0) > 0 && (game.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
    if (gameCutOff || xcb_connection_has_error(connection) != 0)
      noteX11ConnectionLost();
    else
      noteX11WindowGone(window);
  }

  // Notes what one event tells; true once the window has ended. Only the
  // server's own DestroyNotify tells the end: any client may send any event
  // to any window, and one sent (the top bit of its type set) tells nothing.
  bool takeEvent(xcb_generic_event_t* event) {
    const bool gone = event->response_type == XCB_DESTROY_NOTIFY &&
                      reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window;
    if (!gone && managerState) managerState->takeEvent(*event);
    std::free(event);
    if (gone) noteWindowEnded();
    return gone;
  }

  // Notes what the events and answers tell; true once there is nothing more
  // to watch. Looking for either may read the socket and leave the other
  // waiting in the connection's queue: the round ends only when a look at
  // both found nothing, the queued events taken last, so that nothing read
  // waits unseen while the thread sleeps on the socket.
  bool takeEvents() {
    for (bool took = true; took;) {
      took = false;
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        took = true;
        if (takeEvent(event)) return true;
      }
      if (managerState && managerState->takeReplies()) took = true;
      while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection)) {
        took = true;
        if (takeEvent(event)) return true;
      }
    }
    const int error = xcb_connection_has_error(connection);
    if (error == 0) return false;
    // Memory that ran out for the watch's own connection ended that
    // connection, not the display: the window goes unwatched from here, as
    // when no watch could be made, and the main thread's looks remain.
    if (error != XCB_CONN_CLOSED_MEM_INSUFFICIENT) noteX11ConnectionLost();
    return true;
  }

  // The thread's body: it allocates nothing of its own (the reader's asks
  // have storage of their own; libxcb's failures are its connection's
  // state), and nothing in it throws.
  void run() noexcept {
    threads::nameThisThread("rk-x11-watch");
    pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {wake, POLLIN, 0}};
    while (!takeEvents()) {
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
    }
  }
};

X11WindowWatch::X11WindowWatch(SDL_Window* sdlWindow) {
  Display* game = nullptr;
  ::Window window = 0;
  if (displayLost() || !x11Of(sdlWindow, &game, &window)) return;
  auto impl = std::make_unique<Impl>();
  impl->window = static_cast<xcb_window_t>(window);
  impl->gameSocket = ConnectionNumber(game);
  impl->connection = xcb_connect(DisplayString(game), nullptr);
  if (xcb_connection_has_error(impl->connection) != 0) {
    xcb_disconnect(impl->connection);
    checkX11Connection();  // the server may be gone
    return;
  }
  impl->managerState.emplace(impl->connection, impl->window);
  // Another client's window can be watched for its structure and its
  // properties: its end and their changes are told to every client that
  // asked. A window already gone fails the ask.
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | ManagerStateReader::kEventMask;
  xcb_generic_error_t* error = xcb_request_check(
      impl->connection, xcb_change_window_attributes_checked(impl->connection, impl->window, XCB_CW_EVENT_MASK, &mask));
  const bool windowGone = error && error->error_code == BadWindow;
  std::free(error);
  impl->wake = eventfd(0, EFD_CLOEXEC);
  if (windowGone) {
    noteX11WindowGone(window);
  } else if (impl->wake >= 0 && !impl->takeEvents()) {
    try {
      impl->thread = std::thread([watch = impl.get()] { watch->run(); });
    } catch (...) {  // no thread: the window goes unwatched
    }
  }
  impl_ = std::move(impl);
}

X11WindowWatch::~X11WindowWatch() {
  if (!impl_) return;
  if (impl_->thread.joinable()) {
    const std::uint64_t one = 1;
    const ssize_t written = write(impl_->wake, &one, sizeof one);
    (void)written;
    impl_->thread.join();
  }
  if (impl_->wake >= 0) close(impl_->wake);
  xcb_disconnect(impl_->connection);
}

void startX11WindowWatch(SDL_Window* window) {
  WatchSlot& slot = watchSlot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.watch.reset();
  slot.window = window;
  try {
    slot.watch = std::make_unique<X11WindowWatch>(window);
  } catch (const std::exception&) {
    // No connection or memory to spare: the window goes unwatched, and a loss
    // is noted by the main thread when it next asks the server.
  }
}

void stopX11WindowWatch(SDL_Window* window) {
  WatchSlot& slot = watchSlot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (!window || window != slot.window) return;
  slot.watch.reset();
  slot.window = nullptr;
}

}  // namespace detail
}  // namespace host::ui
