#include "host/ui/x11/screen_mode.h"

#include "host/ui/window_internal.h"
#include "host/ui/x11/window.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace host::ui::detail {
namespace {

// The watch's last reading, until the main thread takes it: the X window it
// is of in the low 32 bits, then whether the manager says full screen, then
// whether there is a reading at all. One word, so it is never seen half made.
std::atomic<std::uint64_t> managerReading{0};
constexpr std::uint64_t kFullScreen = std::uint64_t{1} << 32;
constexpr std::uint64_t kRead = std::uint64_t{1} << 33;

void noteManagerState(xcb_window_t window, bool fullScreen) {
  managerReading.store(kRead | (fullScreen ? kFullScreen : 0) | window);
}

unsigned internAtom(xcb_connection_t* connection, const char* name) {
  return xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name).sequence;
}

}  // namespace

ManagerStateReader::ManagerStateReader(xcb_connection_t* connection, xcb_window_t window)
    : connection_(connection), window_(window) {
  ask(internAtom(connection, "_NET_WM_STATE"), Asked::StateAtom);
  ask(internAtom(connection, "_NET_WM_STATE_FULLSCREEN"), Asked::FullScreenAtom);
}

void ManagerStateReader::ask(unsigned sequence, Asked what) {
  if (askedCount_ < static_cast<int>(sizeof asked_ / sizeof asked_[0])) asked_[askedCount_++] = Ask{sequence, what};
  xcb_flush(connection_);
}

bool ManagerStateReader::stateAsked() const {
  for (int i = 0; i < askedCount_; ++i)
    if (asked_[i].what == Asked::State) return true;
  return false;
}

void ManagerStateReader::takeEvent(const xcb_generic_event_t& event) {
  if ((event.response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return;
  const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
  // Before the atoms are known nothing is read; the first reading follows them.
  if (change.window == window_ && state_ != XCB_ATOM_NONE && change.atom == state_) askState();
}

void ManagerStateReader::askState() {
  if (stateAsked()) {
    askStateAgain_ = true;  // the answer awaited may be older than the change
    return;
  }
  ask(xcb_get_property(connection_, 0, window_, state_, XCB_ATOM_ATOM, 0, 64).sequence, Asked::State);
}

bool ManagerStateReader::takeReplies() {
  bool took = false;
  while (askedCount_ > 0) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(connection_, asked_[0].sequence, &reply, &error) == 0) break;
    const Asked what = asked_[0].what;
    for (int i = 1; i < askedCount_; ++i) asked_[i - 1] = asked_[i];
    --askedCount_;
    take(what, reply);  // null after an error: the window has gone, as its end tells
    std::free(reply);
    std::free(error);
    if (what == Asked::State && askStateAgain_) {
      askStateAgain_ = false;
      askState();
    }
    took = true;
  }
  return took;
}

void ManagerStateReader::take(Asked what, const void* reply) {
  if (!reply) return;
  switch (what) {
    case Asked::StateAtom:
      state_ = static_cast<const xcb_intern_atom_reply_t*>(reply)->atom;
      return;
    case Asked::FullScreenAtom:
      fullScreen_ = static_cast<const xcb_intern_atom_reply_t*>(reply)->atom;
      // The state as it stands, whatever changed before it could be told.
      if (state_ != XCB_ATOM_NONE) askState();
      return;
    case Asked::State: {
      const auto* property = static_cast<const xcb_get_property_reply_t*>(reply);
      bool full = false;
      if (property->type == XCB_ATOM_ATOM && property->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(property));
        const int count = xcb_get_property_value_length(property) / 4;
        for (int i = 0; i < count && !full; ++i) full = atoms[i] == fullScreen_;
      }
      noteManagerState(window_, full);
      return;
    }
  }
}

bool screenModeRequest(Window** window, bool* fullScreen) {
  if (managerReading.load(std::memory_order_relaxed) == 0) return false;
  const std::uint64_t reading = managerReading.exchange(0);
  if ((reading & kRead) == 0) return false;
  const unsigned long xwindowRead = reading & 0xFFFFFFFFu;
  const bool managerFull = (reading & kFullScreen) != 0;
  for (Window* w : allWindows()) {
    _XDisplay* display = nullptr;
    unsigned long xwindow = 0;
    if (!w->alive || !x11Of(w->sdl, &display, &xwindow) || xwindow != xwindowRead) continue;
    if (managerFull == w->managerFullScreen) return false;
    w->managerFullScreen = managerFull;
    const bool ownFull = (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_FULLSCREEN) != 0;
    if (managerFull == ownFull) return false;
    *window = w;
    *fullScreen = managerFull;
    return true;
  }
  return false;
}

}  // namespace host::ui::detail
