// Inside the host layer only: full screen asked for by the window manager
// (_NET_WM_STATE_FULLSCREEN, set by a desktop's key or a tool such as
// wmctrl), which SDL leaves unnoticed: the window would stay its windowed
// size in the corner of a black screen. The X window watch reads the
// manager's state on its own connection and thread, so the game's own
// connection hands no X event to the game for it; the event pump takes the
// last reading on the main thread.
#pragma once
#include <xcb/xcb.h>
#include <xcb/xcbext.h>  // xcb_poll_for_reply: an answer taken without waiting

#include <cstdint>

namespace host::ui {
class Window;
namespace detail {

// Reads the window manager's _NET_WM_STATE of one X window over a
// connection of the watch's own, from the watch's thread, and notes each
// reading for the main thread. It never waits on the server: it sends its
// requests and takes the answers as they come, so a server that stalls
// holds no thread.
class ManagerStateReader {
 public:
  // The events the reader needs of the window.
  static constexpr std::uint32_t kEventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;

  // Asks for the atoms it reads by; the state is read once they are known,
  // and again whenever it changes.
  ManagerStateReader(xcb_connection_t* connection, xcb_window_t window);
  // An event of the connection: a change of the state asks for it anew.
  void takeEvent(const xcb_generic_event_t& event);
  // Takes the answers already read; true when there was one. The socket
  // may be read meanwhile: events found there wait in the connection's queue.
  bool takeReplies();

 private:
  enum class Asked { StateAtom, FullScreenAtom, State };
  struct Ask {
    unsigned sequence;
    Asked what;
  };
  void ask(unsigned sequence, Asked what);
  void askState();
  bool stateAsked() const;
  void take(Asked what, const void* reply);

  xcb_connection_t* connection_;
  xcb_window_t window_;
  xcb_atom_t state_ = XCB_ATOM_NONE;
  xcb_atom_t fullScreen_ = XCB_ATOM_NONE;
  // The answers awaited, in the order they come: the two atoms, and one
  // reading of the state at a time (a change while one is awaited asks again
  // once it has come). Storage of the reader's own: the watch's thread
  // allocates nothing for them.
  Ask asked_[3] = {};
  int askedCount_ = 0;
  bool askStateAgain_ = false;
};

// Main thread: true when the watch's last reading tells that the window
// manager put one of our windows into full screen or took it out again,
// against what the window itself is in; then `window` is that window and
// `fullScreen` what the window manager asks for. Only a change of the
// manager's state counts: the state read while our own switch is under way
// (SDL's flag already changed, the manager's not yet) is no request.
bool screenModeRequest(Window** window, bool* fullScreen);

}  // namespace detail
}  // namespace host::ui
