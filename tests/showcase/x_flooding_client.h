// Another client of the game's X server on a libxcb connection of its own
// that selects no event and reads no reply until it is told to wait for the
// server, so that it sends requests by the ten thousand in a few
// milliseconds: floods of what any client may do to the game's window, keys
// pressed and let go through XTEST (where the server offers it), the focus
// given to a window, the server held, and the window manager's close.
#pragma once
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace showcase {

enum class Flood {
  UnknownProtocols,  // WM_PROTOCOLS messages of a protocol nobody knows
  ClientMessages,    // client messages of another type
  PointerWarps,      // the pointer warped about inside the window
  WindowMoves,       // the window moved
  RootProperties,    // a property of the root changed
  XTestKeys,         // another key pressed and let go through XTEST
};

class FloodingClient {
 public:
  FloodingClient(const std::string& display, std::uint32_t window)
      : connection_(xcb_connect(display.c_str(), nullptr)), window_(window) {
    if (!connected()) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection_, &xtestExtension());
    xtest_ = xtest && xtest->present;
  }
  ~FloodingClient() { xcb_disconnect(connection_); }
  FloodingClient(const FloodingClient&) = delete;
  FloodingClient& operator=(const FloodingClient&) = delete;

  bool connected() const { return xcb_connection_has_error(connection_) == 0; }
  bool hasXTest() const { return xtest_; }

  // `count` requests of the kind, each an event to the game's window (the
  // root's property changes come to every client that selects them there).
  void flood(Flood kind, int count) {
    const xcb_atom_t unknown = atom("RKTEST_UNKNOWN_PROTOCOL"), other = atom("RKTEST_FLOOD"),
                     protocols = atom("WM_PROTOCOLS");
    for (int i = 0; i < count; ++i) {
      const auto step = static_cast<std::uint32_t>(i);
      switch (kind) {
        case Flood::UnknownProtocols:
          tell(protocols, unknown, step);
          break;
        case Flood::ClientMessages:
          tell(other, step, 0);
          break;
        case Flood::PointerWarps:
          xcb_warp_pointer(connection_, XCB_NONE, window_, 0, 0, 0, 0, static_cast<std::int16_t>(2 + step % 50),
                           static_cast<std::int16_t>(2 + step % 37));
          break;
        case Flood::WindowMoves: {
          const std::uint32_t place[] = {step % 40, step % 30 + 1};
          xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
          break;
        }
        case Flood::RootProperties:
          xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, other, XCB_ATOM_CARDINAL, 32, 1, &step);
          break;
        case Flood::XTestKeys:
          fakeKey(floodKey_, i % 2 == 0);
          break;
      }
    }
    if (kind == Flood::XTestKeys && count % 2 == 1) fakeKey(floodKey_, false);
    xcb_flush(connection_);
  }
  // The key an XTEST flood presses and lets go (an X key code).
  void setFloodKey(std::uint8_t keycode) { floodKey_ = keycode; }

  // A key pressed or let go through XTEST, as the keyboard's own.
  void key(std::uint8_t keycode, bool down) {
    fakeKey(keycode, down);
    xcb_flush(connection_);
  }
  // The keyboard's focus given to `window` (back to the root when it goes).
  void focus(std::uint32_t window) {
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    xcb_flush(connection_);
  }
  void map(std::uint32_t window) {
    xcb_map_window(connection_, window);
    xcb_flush(connection_);
  }
  // The window manager's close of the game's window (WM_DELETE_WINDOW).
  void close() {
    tell(atom("WM_PROTOCOLS"), atom("WM_DELETE_WINDOW"), XCB_CURRENT_TIME);
    xcb_flush(connection_);
  }
  // Asks the window manager to close the game's window, as a desktop's close
  // button, its key or wmctrl -c do: _NET_CLOSE_WINDOW to the root, on which
  // the manager sends the window its close.
  void askManagerToClose() {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window_;
    event.type = atom("_NET_CLOSE_WINDOW");
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }
  // Holds the server (a grab): it serves this client alone until let go.
  void holdServer(bool held) {
    if (held)
      xcb_grab_server(connection_);
    else
      xcb_ungrab_server(connection_);
    xcb_flush(connection_);
  }
  // The window manager's offer of the focus (WM_TAKE_FOCUS), as a manager
  // that lets its clients take the focus themselves sends it.
  void offerFocus() {
    tell(atom("WM_PROTOCOLS"), atom("WM_TAKE_FOCUS"), XCB_CURRENT_TIME);
    xcb_flush(connection_);
  }
  // Returns once the server has done all that was asked before.
  void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

 private:
  static xcb_extension_t& xtestExtension() {
    static xcb_extension_t extension = {"XTEST", 0};
    return extension;
  }

  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
  }

  void tell(xcb_atom_t type, std::uint32_t word0, std::uint32_t word1) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window_;
    event.type = type;
    event.data.data32[0] = word0;
    event.data.data32[1] = word1;
    xcb_send_event(connection_, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  }

  // XTEST's FakeInput, written out: the library for it is no dependency of
  // the build.
  void fakeKey(std::uint8_t keycode, bool down) {
    if (!xtest_) return;
    struct {
      std::uint8_t major, minor;
      std::uint16_t length;
      std::uint8_t type, detail, pad0[2];
      std::uint32_t time, root;
      std::uint8_t pad1[8];
      std::int16_t rootX, rootY;
      std::uint8_t pad2[7], device;
    } request{};
    static_assert(sizeof request == 36, "FakeInput is nine words");
    request.type = static_cast<std::uint8_t>(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE);
    request.detail = keycode;
    xcb_protocol_request_t protocol{};
    protocol.count = 2;
    protocol.ext = &xtestExtension();
    protocol.opcode = 2;  // FakeInput
    protocol.isvoid = 1;
    iovec parts[4] = {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    xcb_send_request(connection_, 0, parts + 2, &protocol);
  }

  xcb_connection_t* connection_;
  std::uint32_t window_;
  xcb_window_t root_ = XCB_NONE;
  bool xtest_ = false;
  std::uint8_t floodKey_ = 0;
};

}  // namespace showcase
