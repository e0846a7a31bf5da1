// A window manager that shows no window: it takes the screen's redirection
// (SubstructureRedirect on the root, as every window manager does) and then
// destroys each window it is asked to map, or leaves it unmapped for good.
// Or one that shows each window but never gives it the focus, as a desktop's
// manager set to focus no new window does; it names itself on the root as
// managers do (_NET_SUPPORTING_WM_CHECK), so clients know a manager runs.
// Moves and resizes are granted as asked. It runs on a thread of the test with
// an X connection of its own over libxcb, whose errors come back as replies
// rather than through a handler of the whole test process.
#pragma once
#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

namespace showcase {

class RefusingWindowManager {
 public:
  enum class Refusal { Destroy, Ignore, Focus };

  RefusingWindowManager(const std::string& display, Refusal refusal)
      : refusal_(refusal), connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_) != 0) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Refused while another window manager has the screen.
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_change_window_attributes_checked(connection_, screen->root, XCB_CW_EVENT_MASK, &mask));
    if (error) {
      std::free(error);
      return;
    }
    if (refusal_ == Refusal::Focus) nameOnTheRoot(screen);
    wake_ = eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) return;
    thread_ = std::thread([this] { run(); });
    ready_ = true;
  }
  ~RefusingWindowManager() {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      const ssize_t written = write(wake_, &one, sizeof one);
      (void)written;
      thread_.join();
    }
    if (wake_ >= 0) close(wake_);
    xcb_disconnect(connection_);
  }
  RefusingWindowManager(const RefusingWindowManager&) = delete;
  RefusingWindowManager& operator=(const RefusingWindowManager&) = delete;

  // True once it has the screen's redirection.
  bool ready() const { return ready_; }
  // The requests to map a window it has refused so far.
  int refused() const { return refused_.load(); }
  // The requests to move, resize or restack a window since the first map it
  // refused: its client has gone on (raised its window, say).
  int requestsAfterRefusal() const { return requestsAfterRefusal_.load(); }

 private:
  // The check window, named on the root and on itself.
  void nameOnTheRoot(const xcb_screen_t* screen) {
    const xcb_window_t check = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, check, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    static const char kName[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, sizeof kName - 1, kName), nullptr);
    if (!reply) return;
    for (xcb_window_t on : {screen->root, check})
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, on, reply->atom, XCB_ATOM_WINDOW, 32, 1, &check);
    std::free(reply);
    xcb_flush(connection_);
  }

  void run() {
    pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        handle(*event);
        std::free(event);
      }
      if (xcb_connection_has_error(connection_) != 0) return;
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
    }
  }

  void handle(const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7F) {
      case XCB_MAP_REQUEST: {
        const auto& request = reinterpret_cast<const xcb_map_request_event_t&>(event);
        if (refusal_ == Refusal::Destroy) xcb_destroy_window(connection_, request.window);
        if (refusal_ == Refusal::Focus) xcb_map_window(connection_, request.window);
        xcb_flush(connection_);
        ++refused_;
        break;
      }
      case XCB_CONFIGURE_REQUEST: {
        const auto& request = reinterpret_cast<const xcb_configure_request_event_t&>(event);
        // The values in the order of their bits in the mask, as asked.
        const std::uint16_t mask = request.value_mask;
        std::uint32_t values[7];
        int count = 0;
        if (mask & XCB_CONFIG_WINDOW_X) values[count++] = static_cast<std::uint32_t>(request.x);
        if (mask & XCB_CONFIG_WINDOW_Y) values[count++] = static_cast<std::uint32_t>(request.y);
        if (mask & XCB_CONFIG_WINDOW_WIDTH) values[count++] = request.width;
        if (mask & XCB_CONFIG_WINDOW_HEIGHT) values[count++] = request.height;
        if (mask & XCB_CONFIG_WINDOW_BORDER_WIDTH) values[count++] = request.border_width;
        if (mask & XCB_CONFIG_WINDOW_SIBLING) values[count++] = request.sibling;
        if (mask & XCB_CONFIG_WINDOW_STACK_MODE) values[count++] = request.stack_mode;
        xcb_configure_window(connection_, request.window, mask, values);
        xcb_flush(connection_);
        if (refused_.load() > 0) ++requestsAfterRefusal_;
        break;
      }
      default:
        break;
    }
  }

  const Refusal refusal_;
  xcb_connection_t* connection_;
  int wake_ = -1;
  std::thread thread_;
  bool ready_ = false;
  std::atomic<int> refused_{0};
  std::atomic<int> requestsAfterRefusal_{0};
};

}  // namespace showcase
