// A Wayland compositor of the test's own, in the test's process, for SDL's
// Wayland video to connect to: one output, one seat with a keyboard and
// nothing else, surfaces, shared memory (for Mesa's software EGL to make a
// window's GL surface), window activation (whose binds and requests it
// counts), and the managers of clipboards and drags (whose binds it counts). Every other request is taken and does nothing but make the
// objects it asks for. The keyboard's events are the test's: it
// plays a list of them to the client's keyboard, on the surface it made
// last (its window's: SDL makes its cursor's before).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct wl_display;
struct wl_resource;

namespace keyboardtest {

// The keymap formats of the protocol.
constexpr std::uint32_t kNoKeymap = 0, kXkbTextKeymap = 1;

// One event of the keyboard, as the compositor sends it.
struct KeyboardEvent {
  enum class Kind { Keymap, Enter, Leave, Key, Modifiers, RepeatInfo } kind;
  // Keymap: the file's bytes, its format and the size the event gives.
  std::string bytes;
  std::uint32_t format = 0, size = 0;
  // Enter: the keys held; Key: the key, whether it is pressed, and its
  // time (none: ten times the event's serial, times that move on).
  std::vector<std::uint32_t> keys;
  std::uint32_t key = 0;
  bool pressed = false;
  std::optional<std::uint32_t> time;
  // Modifiers: those held and the layout's group.
  std::uint32_t depressed = 0, group = 0;
  // RepeatInfo: repeats a second, and the delay before the first in ms.
  std::int32_t rate = 0, delay = 0;
};

// A keymap in xkb's text format, whole (its null included in the size).
KeyboardEvent keymap(const std::string& text);
// A keymap event as given: `bytes` in the file, `size` and `format` in the event.
KeyboardEvent keymapAsGiven(std::uint32_t format, const std::string& bytes, std::uint32_t size);
KeyboardEvent enter(std::vector<std::uint32_t> keys = {});
KeyboardEvent leave();
KeyboardEvent key(std::uint32_t key, bool pressed);
KeyboardEvent keyAt(std::uint32_t key, bool pressed, std::uint32_t time);
KeyboardEvent modifiers(std::uint32_t depressed, std::uint32_t group = 0);
KeyboardEvent repeatInfo(std::int32_t rate, std::int32_t delay);

class FakeCompositor {
 public:
  FakeCompositor();
  ~FakeCompositor();
  FakeCompositor(const FakeCompositor&) = delete;
  FakeCompositor& operator=(const FakeCompositor&) = delete;

  // The client's end of its connection, for WAYLAND_SOCKET (the client
  // library takes it); -1 when the compositor could not be made.
  int clientSocket() const { return clientSocket_; }
  // Sends `events` to the client's keyboard; returns once they are on their
  // way (a round trip of the client's then reads them all). False when the
  // client has no keyboard or no surface (or the compositor did not answer).
  bool play(const std::vector<KeyboardEvent>& events);

  // How many times the client bound window activation or sent one of its
  // requests (for a token, or an activation with one).
  int activationAsks() const { return activationAsks_; }
  // How many times the client bound the managers of clipboards and drags
  // (wl_data_device_manager, zwp_primary_selection_device_manager_v1),
  // which the compositor offers.
  int sharingBinds() const { return sharingBinds_; }

 private:
  static int onPlay(int fd, std::uint32_t mask, void* self);
  void send(const KeyboardEvent& event);

  wl_display* display_ = nullptr;
  int clientSocket_ = -1, wake_ = -1;
  std::thread thread_;
  bool stopping_ = false;  // read and written on the compositor's thread

  // Set by the compositor's thread as the client makes them.
  friend struct Made;
  wl_resource* keyboard_ = nullptr;
  wl_resource* surface_ = nullptr;
  std::uint32_t serial_ = 0;
  std::atomic<int> activationAsks_{0};
  std::atomic<int> sharingBinds_{0};

  // A play handed to the compositor's thread, and its outcome.
  std::mutex mutex_;
  std::condition_variable played_;
  const std::vector<KeyboardEvent>* playing_ = nullptr;
  bool done_ = false, sent_ = false;
};

}  // namespace keyboardtest
