// The keyboard's events from the Wayland compositor, looked at before SDL's
// handlers get them. SDL turns keys into symbols through the xkbcommon keymap
// the compositor sends, and SDL 2.26 uses that keymap and its state without
// asking whether it has them: a keyboard given no keymap (sway gives none to
// a client that comes while no keyboard of its seat is the active one, as
// after a virtual keyboard went away), or one SDL cannot map or compile, has
// its modifiers handler crash on the next modifiers event, and its key and
// enter handlers crash once a virtual keyboard's keymap is gone.
//
// So every wl_keyboard's listener is put behind one of ours, which checks
// each keymap as SDL will read and compile it and passes on only one SDL can
// make a state of. While a keyboard has none (none came yet, or the last one
// could not be used), the events that would reach xkbcommon (keys,
// modifiers, the keys held at an enter) are held back; everything else passes
// on unchanged, with the keyboard's user data as its owner set it. The keys
// SDL holds as pressed when a keymap turns out unusable are let go first: the
// compositor's releases of them would be held back.
//
// SDL 2.26 looks a virtual keyboard's keys up (those of a keymap whose
// layout has no name) by their symbol in the layout the last modifiers event
// gave, and has none before the first: xkbcommon then wraps the layout -1
// into a place past the key's layouts and reads beyond them. A compositor
// sends a keyboard's enter, with the keys already held, before its first
// modifiers; so before a key reaches the owner after a keymap, the owner is
// given a layout: the one the compositor last gave, else 0, also where that
// came while the keyboard had no usable keymap (see giveLayout).
//
// SDL 2.26 also makes, at a key's release, the repeats owed for the span
// between the press's time and the release's, all at once. Times of two
// clocks (an input tool's virtual keyboard stamps its keys 0, and the
// compositor stamps with its own clock the release it makes when that
// keyboard goes) make a span of hours: tens of thousands of repeats fill
// SDL's queue, the release is lost, and the key stays down. So a key's time
// that runs backwards, or leaps further ahead than our own clock saw pass, is
// not passed on (see passedTime).
//
// Keymaps cost the client what another client makes them: xkbcommon's
// compiler takes time that grows with the square of a keymap's keys,
// aliases and types (a keymap of 1 MB took seconds, one of 12 MB a minute
// and a half), and a compositor sends a keymap each time another keyboard of
// the seat types, so two keyboards taking turns (an input tool's virtual one
// and the player's) send one after another. So a keymap larger than any
// keyboard's (kLargestKeymap) is not usable; the last few keymaps judged
// are kept with their verdicts, so one that comes again is not compiled
// again; and the owner is given only a keymap other than the one it has.
// What the owner's handler makes of a keymap is released at the next one
// (sdl_keymaps.cpp).
//
// Each keyboard's enter and leave are noted as they pass, and its
// destruction: the surface a keyboard is in is the window's focus on Wayland
// (keyboard_focus.cpp).
//
// The listener comes between at wl_proxy_add_listener, which the definition
// below takes the place of for every caller in the process (as
// wl_display_connect in watch.cpp); the client library's own does the work.
// A registry's listener is put behind a filter there too (registry.cpp).
// An SDL that calls the library by its own means goes round it: that is said
// once, when its keyboard reaches the game.
#include "host/ui/wayland/keyboard.h"
#include "host/next_definition.h"
#include "host/ui/wayland/keyboard_focus.h"
#include "host/ui/wayland/registry.h"
#include "host/ui/wayland/sdl_keymaps.h"

#include <SDL.h>
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client-protocol.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace {

using Implementation = void (**)(void);

// The keyboard interface's events this listener knows, all of them in the
// client library this was built against (none were added since version 4).
constexpr std::uint32_t kKnownEvents = 6;
static_assert(sizeof(wl_keyboard_listener) == kKnownEvents * sizeof(void (*)()));

// One keyboard, and the listener of its owner that ours stands in front of.
// The proxy's listener is `ours`, the first member: a guard is found from
// its keyboard without a lookup.
// A keymap's text as judged, and whether the owner can make a state of it.
struct JudgedKeymap {
  std::string text;
  bool usable = false;
};

// How many keymaps a guard keeps its verdicts of: the keyboards of a seat
// that take turns.
constexpr std::size_t kJudgedKeymaps = 4;

struct Guard {
  wl_keyboard_listener ours;
  const wl_keyboard_listener* owner;
  // The keymaps judged last, the latest first, and the text of the one the
  // owner was given last; what the owner made of it.
  std::vector<JudgedKeymap> judged;
  std::string given;
  host::ui::detail::OwnerKeymap ownerKeymap;
  // Whether the keys that come are in terms of a keymap the owner has made
  // a state of (the last keymap came and was passed on).
  bool usable = false;
  // Keys the owner was told are pressed and not yet told are let go, and
  // the serial and time of the last events passed on, to let them go.
  std::vector<std::uint32_t> pressed;
  std::uint32_t serial = 0, time = 0;
  // The layout the compositor's last modifiers event gave, passed on or
  // held back.
  std::uint32_t group = 0;
  // The modifiers of the last modifiers event held back since one passed on
  // (the owner's state lacks them): only the real ones, whose places are the
  // same in every keymap; a virtual modifier's place was the unusable
  // keymap's own.
  std::uint32_t depressed = 0, latched = 0, locked = 0;
  // Whether the owner was given a layout (a modifiers event) since the last
  // keymap it was given.
  bool layoutGiven = false;
  // Whether a key's time was passed on, when (by our clock, in ms), and what
  // is added to the compositor's times since one jumped (passedTime).
  bool timed = false;
  std::uint64_t timedAt = 0;
  std::uint32_t shift = 0;
};
static_assert(std::is_standard_layout_v<Guard>, "a guard is found from its first member");

// The guards of the keyboards still there.
std::mutex g_guardsMutex;
std::unordered_set<Guard*> g_guards;
// Whether any keyboard's listener was put behind a guard in the process.
std::atomic<bool> g_guardMade{false};

Guard* guardOf(wl_keyboard* keyboard) {
  using GetListener = const void* (*)(wl_proxy*);
  static const GetListener getListener = host::nextDefinition<GetListener>("wl_proxy_get_listener");
  return reinterpret_cast<Guard*>(const_cast<void*>(getListener(reinterpret_cast<wl_proxy*>(keyboard))));
}

// Said once per process, on standard error as the host's other notes.
void noteHeldBack() {
  static std::atomic<bool> noted{false};
  if (!noted.exchange(true))
    std::fputs("Wayland: the keyboard has no keymap the game can read; its keys are left out until the "
               "compositor sends one.\n",
               stderr);
}

// The largest keymap a keyboard is taken to have: a layout's keymap, as a
// compositor sends it, is some 64 KB, one of four layouts some 80 KB. At
// this size the most costly keymaps take xkbcommon some 0.3 s to compile.
constexpr std::uint32_t kLargestKeymap = 256 * 1024;

// The text of the keymap in `fd`, read as SDL reads it (xkb's text format,
// `size` bytes mapped privately, a string up to its null); false when there
// is none to read. The string must end where the mapping can be read: past
// the pages of the file (or of `size`) a read faults.
bool readKeymap(std::uint32_t format, int fd, std::uint32_t size, std::string* text) {
  struct stat file;
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || fstat(fd, &file) != 0 || !S_ISREG(file.st_mode))
    return false;
  void* const mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return false;
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  auto pages = [&](std::uint64_t bytes) { return (bytes + page - 1) / page * page; };
  const std::uint64_t readable = std::min(pages(size), pages(static_cast<std::uint64_t>(file.st_size)));
  const char* const start = static_cast<const char*>(mapped);
  const void* const end = std::memchr(start, '\0', readable);
  if (end) text->assign(start, static_cast<const char*>(end));
  munmap(mapped, size);
  return end != nullptr;
}

// Whether SDL can make a keymap and a state of `text`, compiled as it
// compiles it.
bool compiles(const std::string& text) {
  xkb_context* const context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* const keymap = context ? xkb_keymap_new_from_string(context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                                  XKB_KEYMAP_COMPILE_NO_FLAGS)
                                     : nullptr;
  xkb_state* const state = keymap ? xkb_state_new(keymap) : nullptr;
  const bool usable = state != nullptr;
  xkb_state_unref(state);
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);
  return usable;
}

// Whether the keymap `text` is usable: as judged before, or compiled now.
bool usableKeymap(Guard& guard, std::string&& text) {
  std::vector<JudgedKeymap>& judged = guard.judged;
  auto known = std::find_if(judged.begin(), judged.end(), [&](const JudgedKeymap& k) { return k.text == text; });
  if (known == judged.end()) {
    const bool usable = text.size() < kLargestKeymap && compiles(text);
    if (judged.size() == kJudgedKeymaps) judged.pop_back();
    known = judged.insert(judged.begin(), JudgedKeymap{std::move(text), usable});
  } else {
    std::rotate(judged.begin(), known, known + 1);
    known = judged.begin();
  }
  return known->usable;
}

// How much further ahead than our own clock saw pass a key's time may be and
// still pass on unchanged: events the game reads together (in one frame, or
// after a stall of its own) were made further apart than they were read.
constexpr std::uint64_t kReadTogetherMs = 1000;

std::uint64_t monotonicMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// The time the owner is given for a key the compositor stamped `time`. The
// compositor's times pass on while each moves forward from the last (modulo
// 2^32, as they wrap) by no more than our clock saw pass between the two,
// kReadTogetherMs aside. One that runs backwards or leaps becomes the last
// time plus what our clock saw pass, and the times after it keep that shift:
// the spans between them stay as the compositor made them.
std::uint32_t passedTime(Guard& guard, std::uint32_t time) {
  const std::uint64_t now = monotonicMs();
  std::uint32_t passed = time + guard.shift;
  if (guard.timed) {
    const std::uint64_t seen = now - guard.timedAt;
    const std::uint32_t span = passed - guard.time;
    if (span >= 0x80000000u || span > seen + kReadTogetherMs) {
      passed = guard.time + static_cast<std::uint32_t>(std::min<std::uint64_t>(seen, 0x7fffffffu));
      guard.shift = passed - time;
    }
  }
  guard.timed = true;
  guard.timedAt = now;
  guard.time = passed;
  return passed;
}

// Xkb's real modifiers (Shift, Lock, Control, Mod1 to Mod5): the first
// eight of every keymap.
constexpr std::uint32_t kRealModifiers = 0xff;

// Gives the owner a layout before it looks a key up, when none came since
// its keymap: a modifiers event with the layout the compositor last gave
// (else 0) and the modifiers held back from it while the keymap was unusable
// (else none, as a state made from a new keymap has). The compositor's own
// modifiers follow and set them as they are.
void giveLayout(Guard& guard, void* data, wl_keyboard* keyboard) {
  if (guard.layoutGiven) return;
  guard.layoutGiven = true;
  if (guard.owner->modifiers)
    guard.owner->modifiers(data, keyboard, guard.serial, guard.depressed, guard.latched, guard.locked, guard.group);
}

// The owner's handlers are called last in each of ours: one may destroy the
// keyboard, and its guard with it.

void onKeymap(void* data, wl_keyboard* keyboard, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
  Guard* const guard = guardOf(keyboard);
  const wl_keyboard_listener* const owner = guard->owner;
  std::string text;
  // Larger than any keyboard's: not read at all.
  const bool usable =
      size <= kLargestKeymap && readKeymap(format, fd, size, &text) && usableKeymap(*guard, std::move(text));
  if (usable) {
    const std::string& judged = guard->judged.front().text;
    // The keymap the owner has already: its keymap and state stand.
    if (guard->usable && judged == guard->given) return (void)close(fd);
    guard->usable = true;
    guard->layoutGiven = false;
    guard->given = judged;
    if (!owner->keymap) return (void)close(fd);
    host::ui::detail::beginOwnerKeymap();
    owner->keymap(data, keyboard, format, fd, size);
    // The handler may have destroyed the keyboard, and its guard with it:
    // what it made is then the owner's alone.
    host::ui::detail::OwnerKeymap made;
    std::lock_guard<std::mutex> lock(g_guardsMutex);
    host::ui::detail::endOwnerKeymap(g_guards.count(guard) ? guard->ownerKeymap : made);
    return;
  }
  close(fd);
  // The owner keeps the keymap it had, but the keys that come now are in
  // terms of the one it could not have: held back from here on.
  const bool wasUsable = guard->usable;
  guard->usable = false;
  if (!wasUsable) return;
  const std::vector<std::uint32_t> pressed = std::move(guard->pressed);
  guard->pressed.clear();
  const std::uint32_t serial = guard->serial, time = guard->time, group = guard->group;
  for (const std::uint32_t key : pressed)
    if (owner->key) owner->key(data, keyboard, serial, time, key, WL_KEYBOARD_KEY_STATE_RELEASED);
  if (owner->modifiers) owner->modifiers(data, keyboard, serial, 0, 0, 0, group);
}

void onEnter(void* data, wl_keyboard* keyboard, std::uint32_t serial, wl_surface* surface, wl_array* keys) {
  Guard* const guard = guardOf(keyboard);
  const wl_keyboard_listener* const owner = guard->owner;
  guard->serial = serial;
  host::ui::detail::noteKeyboardEntered(keyboard, surface);
  wl_array none{0, 0, nullptr};
  if (guard->usable) {
    const auto* first = static_cast<const std::uint32_t*>(keys->data);
    guard->pressed.assign(first, first + keys->size / sizeof(std::uint32_t));
    if (keys->size) giveLayout(*guard, data, keyboard);
  } else {
    if (keys->size) noteHeldBack();
    keys = &none;
  }
  if (owner->enter) owner->enter(data, keyboard, serial, surface, keys);
}

void onLeave(void* data, wl_keyboard* keyboard, std::uint32_t serial, wl_surface* surface) {
  Guard* const guard = guardOf(keyboard);
  guard->serial = serial;
  guard->pressed.clear();  // the owner lets every key go at a leave
  host::ui::detail::noteKeyboardLeft(keyboard);
  if (guard->owner->leave) guard->owner->leave(data, keyboard, serial, surface);
}

void onKey(void* data, wl_keyboard* keyboard, std::uint32_t serial, std::uint32_t time, std::uint32_t key,
           std::uint32_t state) {
  Guard* const guard = guardOf(keyboard);
  if (!guard->usable) return noteHeldBack();
  guard->serial = serial;
  time = passedTime(*guard, time);
  std::vector<std::uint32_t>& pressed = guard->pressed;
  pressed.erase(std::remove(pressed.begin(), pressed.end(), key), pressed.end());
  if (state == WL_KEYBOARD_KEY_STATE_PRESSED) pressed.push_back(key);
  giveLayout(*guard, data, keyboard);
  if (guard->owner->key) guard->owner->key(data, keyboard, serial, time, key, state);
}

void onModifiers(void* data, wl_keyboard* keyboard, std::uint32_t serial, std::uint32_t depressed,
                 std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
  Guard* const guard = guardOf(keyboard);
  guard->group = group;
  if (!guard->usable) {
    // Kept for the owner, to be given once a keymap is usable.
    guard->depressed = depressed & kRealModifiers;
    guard->latched = latched & kRealModifiers;
    guard->locked = locked & kRealModifiers;
    return noteHeldBack();
  }
  guard->serial = serial;
  guard->depressed = guard->latched = guard->locked = 0;
  guard->layoutGiven = true;
  if (guard->owner->modifiers) guard->owner->modifiers(data, keyboard, serial, depressed, latched, locked, group);
}

void onRepeatInfo(void* data, wl_keyboard* keyboard, std::int32_t rate, std::int32_t delay) {
  const wl_keyboard_listener* const owner = guardOf(keyboard)->owner;
  if (owner->repeat_info) owner->repeat_info(data, keyboard, rate, delay);
}

// Whether the listener for `proxy` is a keyboard's this guard can stand in
// front of: a keyboard of an interface with no events beyond those it knows.
bool guarded(wl_proxy* proxy) {
  using GetClass = const char* (*)(wl_proxy*);
  using GetVersion = std::uint32_t (*)(wl_proxy*);
  static const GetClass getClass = host::nextDefinition<GetClass>("wl_proxy_get_class");
  static const GetVersion getVersion = host::nextDefinition<GetVersion>("wl_proxy_get_version");
  static const auto* const known = reinterpret_cast<const wl_interface*>(dlsym(RTLD_DEFAULT, "wl_keyboard_interface"));
  if (!getClass || !getVersion || !known || !proxy || std::strcmp(getClass(proxy), "wl_keyboard") != 0) return false;
  return known->event_count == static_cast<int>(kKnownEvents) && getVersion(proxy) <= std::uint32_t(known->version);
}

// Said once per process, when SDL's keyboard reached the game and no guard
// was ever made: SDL makes its keyboard's listener before the keyboard's
// first event, so with a guard in place one was made by then.
void noteUnguarded() {
  static std::atomic<bool> noted{false};
  if (!g_guardMade && !noted.exchange(true))
    std::fputs("Wayland: the keyboard reaches the game without its keymap guard (as from an SDL that loads the "
               "Wayland client library itself); a keymap that is missing or cannot be read can crash the game.\n",
               stderr);
}

// SDL's events as it makes them (before any filter or a full queue): a key,
// or the keyboard's focus given to a window, comes from its keyboard.
int lookAtKeyboardEvent(void*, SDL_Event* event) {
  if (event->type == SDL_KEYDOWN || event->type == SDL_KEYUP ||
      (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED &&
       SDL_GetKeyboardFocus()))
    noteUnguarded();
  return 1;
}

}  // namespace

bool host::ui::detail::keyboardGuardMade() { return g_guardMade; }

void host::ui::detail::watchForUnguardedKeyboard(SDL_Window* window) {
  // Once for SDL's events, which forget their watches when SDL's video ends.
  SDL_DelEventWatch(lookAtKeyboardEvent, nullptr);
  SDL_AddEventWatch(lookAtKeyboardEvent, nullptr);
  if (window && SDL_GetKeyboardFocus() == window) noteUnguarded();
}

extern "C" int wl_proxy_add_listener(wl_proxy* proxy, Implementation implementation, void* data) {
  using AddListener = int (*)(wl_proxy*, Implementation, void*);
  static const AddListener addListener = host::nextDefinition<AddListener>("wl_proxy_add_listener");
  if (!addListener) return -1;
  // A registry's listener goes behind the registry's filter (registry.cpp).
  if (const Implementation filter = host::ui::detail::registryFilterFor(proxy, implementation)) {
    const int result = addListener(proxy, filter, data);
    if (result != 0) host::ui::detail::dropRegistryFilter(filter);  // the registry has a listener already
    return result;
  }
  if (!implementation || !guarded(proxy)) return addListener(proxy, implementation, data);
  Guard* const guard = new Guard{{onKeymap, onEnter, onLeave, onKey, onModifiers, onRepeatInfo},
                                 reinterpret_cast<const wl_keyboard_listener*>(implementation)};
  const int result = addListener(proxy, reinterpret_cast<Implementation>(&guard->ours), data);
  if (result != 0) {
    delete guard;  // the keyboard has a listener already
    return result;
  }
  std::lock_guard<std::mutex> lock(g_guardsMutex);
  g_guards.insert(guard);
  g_guardMade = true;
  return result;
}

// A keyboard destroyed takes its guard with it, and a registry its filter;
// it is in no surface any more.
// (A keyboard released through its destroying request, wl_keyboard_release,
// goes without passing here: its guard stays, a few bytes for each keyboard
// a seat loses, and the surface it was in still counts it there. SDL 2.26
// destroys its keyboards, at a seat's loss of its keyboard and at its end.)
extern "C" void wl_proxy_destroy(wl_proxy* proxy) {
  using Destroy = void (*)(wl_proxy*);
  using GetListener = const void* (*)(wl_proxy*);
  static const Destroy destroy = host::nextDefinition<Destroy>("wl_proxy_destroy");
  static const GetListener getListener = host::nextDefinition<GetListener>("wl_proxy_get_listener");
  const void* const listener = getListener && proxy ? getListener(proxy) : nullptr;
  Guard* guard = nullptr;
  if (listener) {
    auto* const candidate = static_cast<Guard*>(const_cast<void*>(listener));
    std::lock_guard<std::mutex> lock(g_guardsMutex);
    if (g_guards.erase(candidate)) guard = candidate;
  }
  if (guard) host::ui::detail::noteKeyboardLeft(reinterpret_cast<wl_keyboard*>(proxy));
  if (destroy) destroy(proxy);
  delete guard;
  if (listener) host::ui::detail::dropRegistryFilter(listener);
}
