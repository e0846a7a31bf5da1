/*
 * Runs a small Wayland server on its own thread, joined to one client by a socket pair, and plays
 * scripted keyboard events to it. The builder functions fill KeyboardEvent values; play() hands a
 * list of them to the thread under mutex_ and wakes it through an eventfd. There onPlay() sends
 * them to the keyboard and surface the client made last, then sets done_ to release play(). Client
 * requests go through one dispatcher, which creates the objects asked for and counts the uses of
 * window activation.
 */
#include "keyboard/fake_compositor.h"

#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-server.h>

#include <chrono>
#include <cstring>

namespace keyboardtest {

// The format of an event goes out unconverted, so these constants must equal libwayland's.
static_assert(kNoKeymap == WL_KEYBOARD_KEYMAP_FORMAT_NO_KEYMAP && kXkbTextKeymap == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1);

// The size counts the terminating zero, which the XKB text format includes: a text of 3 characters
// is announced as 4 bytes.
KeyboardEvent keymap(const std::string& text) {
  return keymapAsGiven(kXkbTextKeymap, text + '\0', std::uint32_t(text.size() + 1));
}
// The size is passed apart from the bytes, so a test can announce one that differs from what the
// file holds.
KeyboardEvent keymapAsGiven(std::uint32_t format, const std::string& bytes, std::uint32_t size) {
  KeyboardEvent event{KeyboardEvent::Kind::Keymap};
  event.bytes = bytes;
  event.format = format;
  event.size = size;
  return event;
}
KeyboardEvent enter(std::vector<std::uint32_t> keys) {
  KeyboardEvent event{KeyboardEvent::Kind::Enter};
  event.keys = std::move(keys);
  return event;
}
KeyboardEvent leave() { return KeyboardEvent{KeyboardEvent::Kind::Leave}; }
KeyboardEvent key(std::uint32_t key, bool pressed) {
  KeyboardEvent event{KeyboardEvent::Kind::Key};
  event.key = key;
  event.pressed = pressed;
  return event;
}
KeyboardEvent keyAt(std::uint32_t key, bool pressed, std::uint32_t time) {
  // Needs the namespace, because the parameter named key hides the function.
  KeyboardEvent event = keyboardtest::key(key, pressed);
  event.time = time;
  return event;
}
KeyboardEvent repeatInfo(std::int32_t rate, std::int32_t delay) {
  KeyboardEvent event{KeyboardEvent::Kind::RepeatInfo};
  event.rate = rate;
  event.delay = delay;
  return event;
}
KeyboardEvent modifiers(std::uint32_t depressed, std::uint32_t group) {
  KeyboardEvent event{KeyboardEvent::Kind::Modifiers};
  event.depressed = depressed;
  event.group = group;
  return event;
}

namespace {

// Window activation (xdg_activation_v1) as its protocol gives it: the
// compositor needs its requests' signatures to take them.
extern const wl_interface kActivationTokenInterface;
// A message needs one type entry per argument, null where the argument is no object. Two entries
// cover the messages here that have no typed argument, as none of them has more than one argument.
const wl_interface* kNoTypes[2] = {};
const wl_interface* kGetTokenTypes[] = {&kActivationTokenInterface};
const wl_interface* kActivateTypes[] = {nullptr, &wl_surface_interface};
const wl_message kActivationRequests[] = {
    {"destroy", "", kNoTypes}, {"get_activation_token", "n", kGetTokenTypes}, {"activate", "so", kActivateTypes}};
// The numbers are the version, the request count and the event count; the counts must follow the
// arrays when a message is added.
const wl_interface kActivationInterface = {"xdg_activation_v1", 1, 3, kActivationRequests, 0, nullptr};
const wl_interface* kSetSerialTypes[] = {nullptr, &wl_seat_interface};
const wl_interface* kSetSurfaceTypes[] = {&wl_surface_interface};
const wl_message kTokenRequests[] = {{"set_serial", "uo", kSetSerialTypes}, {"set_app_id", "s", kNoTypes},
                                     {"set_surface", "o", kSetSurfaceTypes}, {"commit", "", kNoTypes},
                                     {"destroy", "", kNoTypes}};
// Declared to complete the interface; nothing here sends it, so a client's token request stays
// unanswered.
const wl_message kTokenEvents[] = {{"done", "s", kNoTypes}};
const wl_interface kActivationTokenInterface = {"xdg_activation_token_v1", 1, 5, kTokenRequests, 1, kTokenEvents};

// The primary selection's manager, with its requests' signatures (its
// source and device take requests only).
const wl_message kNoMessages[] = {{"destroy", "", kNoTypes}};
const wl_interface kSelectionSourceInterface = {"zwp_primary_selection_source_v1", 1, 1, kNoMessages, 0, nullptr};
const wl_interface kSelectionDeviceInterface = {"zwp_primary_selection_device_v1", 1, 1, kNoMessages, 0, nullptr};
const wl_interface* kCreateSourceTypes[] = {&kSelectionSourceInterface};
const wl_interface* kGetDeviceTypes[] = {&kSelectionDeviceInterface, &wl_seat_interface};
const wl_message kSelectionManagerRequests[] = {
    {"create_source", "n", kCreateSourceTypes}, {"get_device", "no", kGetDeviceTypes}, {"destroy", "", kNoTypes}};
const wl_interface kSelectionManagerInterface = {"zwp_primary_selection_device_manager_v1", 1, 3,
                                                 kSelectionManagerRequests, 0, nullptr};

}  // namespace

// What the client makes that the compositor keeps: its keyboard and its
// surfaces, each forgotten when the client destroys it.
struct Made {
  // The comparison matters when a client has made a second keyboard or surface: the end of the
  // older one must not clear the newer.
  static void destroyed(wl_resource* resource) {
    auto* self = static_cast<FakeCompositor*>(wl_resource_get_user_data(resource));
    if (self->keyboard_ == resource) self->keyboard_ = nullptr;
    if (self->surface_ == resource) self->surface_ = nullptr;
  }
  // Takes every request: makes the objects it asks for, destroys the object
  // a destructor is sent to, closes the descriptors it carries.
  static int dispatch(const void*, void* target, std::uint32_t, const wl_message* message, wl_argument* arguments) {
    auto* resource = static_cast<wl_resource*>(target);
    auto* self = static_cast<FakeCompositor*>(wl_resource_get_user_data(resource));
    const char* const kind = wl_resource_get_class(resource);
    // Counts each request on either activation object, a destroy included; bindActivation adds one
    // for the bind itself.
    if (!std::strcmp(kind, kActivationInterface.name) || !std::strcmp(kind, kActivationTokenInterface.name))
      ++self->activationAsks_;
    int index = 0;
    for (const char* c = message->signature; *c; ++c) {
      // Digits (the version a message came with) and '?' (may be null) describe arguments but are
      // none, so index must not move: in "2u?o" the u is argument 0 and the o is argument 1.
      if ((*c >= '0' && *c <= '9') || *c == '?') continue;
      // The new object takes its interface from the message's type entry and its version from the
      // object the request was sent to.
      if (*c == 'n') make(self, wl_resource_get_client(resource), message->types[index],
                          wl_resource_get_version(resource), arguments[index].n);
      // libwayland passes received descriptors on to the dispatcher, so they would leak if left
      // open.
      if (*c == 'h') close(arguments[index].h);
      ++index;
    }
    // Comes last, since the loop above still uses the resource; destroying it also runs
    // destroyed().
    if (!std::strcmp(message->name, "destroy") || !std::strcmp(message->name, "release"))
      wl_resource_destroy(resource);
    return 0;
  }
  // Every object carries the compositor as its user data, which dispatch() and destroyed() rely
  // on. A new keyboard or surface replaces the one remembered before.
  static wl_resource* make(FakeCompositor* self, wl_client* client, const wl_interface* interface,
                           std::uint32_t version, std::uint32_t id) {
    wl_resource* resource = wl_resource_create(client, interface, int(version), id);
    if (!resource) return nullptr;
    wl_resource_set_dispatcher(resource, dispatch, nullptr, self, destroyed);
    if (interface == &wl_keyboard_interface) self->keyboard_ = resource;
    if (interface == &wl_surface_interface) self->surface_ = resource;
    return resource;
  }
  static void bindCompositor(wl_client* client, void* self, std::uint32_t version, std::uint32_t id) {
    make(static_cast<FakeCompositor*>(self), client, &wl_compositor_interface, version, id);
  }
  static void bindOutput(wl_client* client, void* self, std::uint32_t version, std::uint32_t id) {
    wl_resource* output = make(static_cast<FakeCompositor*>(self), client, &wl_output_interface, version, id);
    if (!output) return;
    wl_output_send_geometry(output, 0, 0, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "test", "test",
                            WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(output, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, 640, 480, 60000);
    // Version 1 of wl_output has neither scale nor done, and a client may bind lower than the
    // version offered.
    if (version >= 2) {
      wl_output_send_scale(output, 1);
      wl_output_send_done(output);
    }
  }
  static void bindActivation(wl_client* client, void* self, std::uint32_t version, std::uint32_t id) {
    ++static_cast<FakeCompositor*>(self)->activationAsks_;
    make(static_cast<FakeCompositor*>(self), client, &kActivationInterface, version, id);
  }
  static void bindSharing(wl_client* client, void* self, std::uint32_t version, std::uint32_t id,
                          const wl_interface* interface) {
    ++static_cast<FakeCompositor*>(self)->sharingBinds_;
    make(static_cast<FakeCompositor*>(self), client, interface, version, id);
  }
  static void bindDataDevices(wl_client* client, void* self, std::uint32_t version, std::uint32_t id) {
    bindSharing(client, self, version, id, &wl_data_device_manager_interface);
  }
  static void bindSelections(wl_client* client, void* self, std::uint32_t version, std::uint32_t id) {
    bindSharing(client, self, version, id, &kSelectionManagerInterface);
  }
  static void bindSeat(wl_client* client, void* self, std::uint32_t version, std::uint32_t id) {
    wl_resource* seat = make(static_cast<FakeCompositor*>(self), client, &wl_seat_interface, version, id);
    if (!seat) return;
    // Announces a keyboard alone, so a client has no pointer or touch to ask for.
    wl_seat_send_capabilities(seat, WL_SEAT_CAPABILITY_KEYBOARD);
    if (version >= 2) wl_seat_send_name(seat, "seat0");
  }
};

// Any failing step returns before the thread is started, and clientSocket_ is set only once the
// client exists.
FakeCompositor::FakeCompositor() {
  display_ = wl_display_create();
  if (!display_) return;
  wl_display_init_shm(display_);
  wl_global_create(display_, &wl_compositor_interface, 4, this, Made::bindCompositor);
  wl_global_create(display_, &wl_output_interface, 2, this, Made::bindOutput);
  // Version 5 covers the repeat_info event, which wl_keyboard has from version 4 on.
  wl_global_create(display_, &wl_seat_interface, 5, this, Made::bindSeat);
  wl_global_create(display_, &kActivationInterface, 1, this, Made::bindActivation);
  wl_global_create(display_, &wl_data_device_manager_interface, 3, this, Made::bindDataDevices);
  wl_global_create(display_, &kSelectionManagerInterface, 1, this, Made::bindSelections);
  int ends[2];
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  if (!wl_client_create(display_, ends[0])) {
    close(ends[0]);
    close(ends[1]);
    return;
  }
  clientSocket_ = ends[1];
  wl_event_loop* loop = wl_display_get_event_loop(display_);
  // Added before the thread starts, as the loop belongs to that thread afterwards.
  wl_event_loop_add_fd(loop, wake_, WL_EVENT_READABLE, onPlay, this);
  thread_ = std::thread([this, loop] {
    while (!stopping_) {
      // Waits without limit for a client request or a write to wake_. onPlay() runs inside this
      // call, so a stop it notes is seen at the next loop test.
      wl_event_loop_dispatch(loop, -1);
      wl_display_flush_clients(display_);
    }
  });
}

FakeCompositor::~FakeCompositor() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A wake-up with no events set is the order to stop. The lock is let go before the join,
      // because onPlay() takes it too.
      playing_ = nullptr;
      done_ = false;
    }
    const std::uint64_t one = 1;
    const ssize_t written = write(wake_, &one, sizeof one);  // a counter far from full: it cannot fail
    (void)written;
    thread_.join();
  }
  // Only after the join, since the thread works on the display's loop.
  if (display_) wl_display_destroy(display_);
  if (wake_ >= 0) close(wake_);
}

// True only if the events were sent, which needs a keyboard and a surface from the client by then.
// The list is not copied; it is read while the caller waits here.
bool FakeCompositor::play(const std::vector<KeyboardEvent>& events) {
  std::unique_lock<std::mutex> lock(mutex_);
  playing_ = &events;
  done_ = false;
  const std::uint64_t one = 1;
  // Written with the lock held: onPlay() cannot get past its own lock until wait_for releases this
  // one, so its notification cannot be missed.
  if (write(wake_, &one, sizeof one) != sizeof one) return false;
  // The compositor's thread answers at once; the bound only keeps a broken
  // one from holding the test.
  return played_.wait_for(lock, std::chrono::seconds(60), [&] { return done_; }) && sent_;
}

// On the compositor's thread: plays the events handed over, or, with none,
// stops the thread.
int FakeCompositor::onPlay(int fd, std::uint32_t, void* data) {
  auto* self = static_cast<FakeCompositor*>(data);
  std::uint64_t count;
  // Reading sets the counter back to zero; otherwise the loop would find it readable again at
  // once.
  if (read(fd, &count, sizeof count) != sizeof count) return 0;
  std::lock_guard<std::mutex> lock(self->mutex_);
  if (!self->playing_) {
    self->stopping_ = true;
    return 0;
  }
  self->sent_ = self->keyboard_ && self->surface_;
  if (self->sent_)
    for (const KeyboardEvent& event : *self->playing_) self->send(event);
  // Flushes before done_ is set, so the events are on their way to the client when play() returns.
  wl_display_flush_clients(self->display_);
  self->playing_ = nullptr;
  self->done_ = true;
  self->played_.notify_all();
  return 0;
}

void FakeCompositor::send(const KeyboardEvent& event) {
  // Every event uses up a serial, even a keymap or repeat info, which carry none.
  const std::uint32_t serial = ++serial_;
  switch (event.kind) {
    case KeyboardEvent::Kind::Keymap: {
      const int file = memfd_create("keymap", MFD_CLOEXEC);
      if (file < 0) return;
      // Sends nothing after a short write. Empty bytes pass the test (0 == 0), so an empty file
      // can go out with whatever size was given.
      if (write(file, event.bytes.data(), event.bytes.size()) == ssize_t(event.bytes.size()))
        wl_keyboard_send_keymap(keyboard_, event.format, file, event.size);
      close(file);  // the event carries a copy
      break;
    }
    case KeyboardEvent::Kind::Enter: {
      wl_array keys;
      wl_array_init(&keys);
      for (const std::uint32_t key : event.keys)
        if (void* at = wl_array_add(&keys, sizeof key)) std::memcpy(at, &key, sizeof key);
      wl_keyboard_send_enter(keyboard_, serial, surface_, &keys);
      wl_array_release(&keys);
      break;
    }
    case KeyboardEvent::Kind::Leave:
      wl_keyboard_send_leave(keyboard_, serial, surface_);
      break;
    case KeyboardEvent::Kind::Key:
      // Without a time of its own a key gets ten times its serial, so the third event ever sent is
      // stamped 30 ms and times keep rising.
      wl_keyboard_send_key(keyboard_, serial, event.time.value_or(serial * 10), event.key,
                           event.pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
      break;
    case KeyboardEvent::Kind::Modifiers:
      // The two zeros are the latched and locked modifiers, which a test cannot set.
      wl_keyboard_send_modifiers(keyboard_, serial, event.depressed, 0, 0, event.group);
      break;
    case KeyboardEvent::Kind::RepeatInfo:
      wl_keyboard_send_repeat_info(keyboard_, event.rate, event.delay);
      break;
  }
}

}  // namespace keyboardtest
