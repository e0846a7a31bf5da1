// SDL's own Wayland keyboard handling, as the game runs it, driven by a
// compositor of the test's (fake_compositor.h) whose keyboard has no keymap
// or a broken one: no event of the keyboard crashes the client, keys that
// come with no keymap SDL can read reach nobody (and one note says so), a
// key held when the keymap goes bad is let go, and keys reach SDL again once
// a usable keymap comes. Each case runs in a process of its own (a death
// test's): where a keyboard event crashes the client, only that case fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <wayland-client-core.h>
// Last: SDL's window system header brings Xlib's macros (None, Bool).
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "keyboard/fake_compositor.h"

namespace {

using namespace keyboardtest;

// A layout's keymap: Z and X on the keys evdev numbers 44 and 45.
const std::string kLayoutKeymap = R"km(xkb_keymap {
  xkb_keycodes "test" { minimum = 8; maximum = 255; <AB01> = 52; <AB02> = 53; };
  xkb_types "test" { };
  xkb_compatibility "test" { };
  xkb_symbols "test" { name[Group1] = "Test"; key <AB01> { [ z ] }; key <AB02> { [ x ] }; };
};)km";
// A virtual keyboard's keymap, as input tools make them: a layout with no
// name (SDL then reads each key by its symbol), keys 1 and 2 giving z and Down.
const std::string kVirtualKeymap = R"km(xkb_keymap {
  xkb_keycodes "(unnamed)" { minimum = 8; maximum = 255; <K1> = 9; <K2> = 10; };
  xkb_types "(unnamed)" { };
  xkb_compatibility "(unnamed)" { };
  xkb_symbols "(unnamed)" { key <K1> { [ z ] }; key <K2> { [ Down ] }; };
};)km";
// A keymap cut short: it does not compile.
const std::string kCutKeymap = R"km(xkb_keymap { xkb_symbols "cut" { key <AB01> { [ z )km";

constexpr std::uint32_t kZ = 44, kShift = 42;       // a layout's keys, by evdev number
constexpr std::uint32_t kVirtualZ = 1, kVirtualDown = 2;  // the virtual keyboard's

struct Case {
  const char* name;
  std::vector<KeyboardEvent> events;
  // SDL's key events for them, in order ("+Z" pressed, "-Z" let go).
  std::string keys;
  // Whether keys are held back for want of a keymap (the note on standard error).
  bool heldBack;
};

std::vector<Case> cases() {
  const long page = sysconf(_SC_PAGESIZE);
  return {
      {"a keyboard with no keymap (as sway gives after a virtual keyboard went), then a layout's",
       {enter(), modifiers(0), key(kZ, true), key(kZ, false), leave(), enter({kShift, kZ}), modifiers(1),
        keymap(kLayoutKeymap), modifiers(0), key(kZ, true), key(kZ, false)},
       "+Z -Z",
       true},
      {"a keymap in no format",
       {keymapAsGiven(kNoKeymap, "", 0), enter({kZ}), modifiers(1), key(kZ, true)},
       "",
       true},
      {"a keymap that does not compile",
       {keymap(kCutKeymap), enter({kZ}), modifiers(1), key(kZ, true)},
       "",
       true},
      {"a keymap with no end within its file, whose size reaches past the file",
       {keymapAsGiven(kXkbTextKeymap, std::string(std::size_t(page), 'x'), std::uint32_t(2 * page)),
        enter(), modifiers(0), key(kZ, true)},
       "",
       true},
      {"a virtual keyboard's keymap, one that does not compile while a key is held, then the first again",
       {keymap(kVirtualKeymap), enter(), modifiers(0), key(kVirtualZ, true), keymap(kCutKeymap),
        key(kVirtualZ, false), key(kVirtualDown, true), modifiers(1), leave(), enter({kVirtualZ, kVirtualDown}),
        modifiers(0), keymap(kVirtualKeymap), key(kVirtualDown, false), key(kVirtualDown, true),
        key(kVirtualDown, false)},
       "+Z -Z +Down -Down",
       true},
      {"a layout's keymap, one that does not compile while a key is held, then another group",
       {keymap(kLayoutKeymap), enter(), modifiers(0, 0), key(kZ, true), keymap(kCutKeymap), modifiers(0, 1),
        key(kZ, false)},
       "+Z -Z",
       true},
      {"a layout's keymap whose size leaves out its null (the file's page reads on as nulls)",
       {keymapAsGiven(kXkbTextKeymap, kLayoutKeymap, std::uint32_t(kLayoutKeymap.size())), enter(), modifiers(0),
        key(kZ, true), key(kZ, false)},
       "+Z -Z",
       false},
      {"a layout's keymap all along",
       {keymap(kLayoutKeymap), enter({kShift}), modifiers(1), key(kZ, true), key(kZ, false), leave()},
       "+Left Shift +Z -Z -Left Shift",
       false},
  };
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::_Exit(2);
}

// In the case's own process: SDL's Wayland video on the test's compositor, a
// window for the keyboard to enter, the case's events read by SDL. Says
// SDL's key events on standard error, and ends with status 0 when they are
// the case's, no key is left held, and the window has the keyboard when the
// compositor's last word was an enter.
[[noreturn]] void runCase(const Case& c) {
  FakeCompositor compositor;
  if (compositor.clientSocket() < 0) fail("the compositor could not be made");
  setenv("WAYLAND_SOCKET", std::to_string(compositor.clientSocket()).c_str(), 1);
  setenv("SDL_VIDEODRIVER", "wayland", 1);
  setenv("SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR", "0", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) fail(std::string("SDL's video did not start: ") + SDL_GetError());
  SDL_Window* window = SDL_CreateWindow("keys", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
  if (!window) fail(std::string("no window: ") + SDL_GetError());
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) fail("not a Wayland window");
  if (!compositor.play(c.events)) fail("SDL made no keyboard");
  // SDL's handlers read every event played (the round trip's answer comes after them).
  if (wl_display_roundtrip(info.info.wl.display) < 0) fail("the connection failed");
  SDL_PumpEvents();
  std::string keys;
  for (SDL_Event event; SDL_PollEvent(&event);)
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
      keys += std::string(keys.empty() ? "" : " ") + (event.type == SDL_KEYDOWN ? "+" : "-") +
              SDL_GetScancodeName(event.key.keysym.scancode);
  int count = 0, held = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  for (int i = 0; i < count; ++i) held += state[i] != 0;
  // The window has the keyboard after an enter, with a keymap or without.
  bool entered = false;
  for (const KeyboardEvent& event : c.events)
    if (event.kind == KeyboardEvent::Kind::Enter || event.kind == KeyboardEvent::Kind::Leave)
      entered = event.kind == KeyboardEvent::Kind::Enter;
  const bool focused = SDL_GetKeyboardFocus() == window;
  std::fprintf(stderr, "SDL's key events: [%s]; keys held: %d; the window %s the keyboard\n", keys.c_str(), held,
               focused ? "has" : "has not");
  std::_Exit(keys == c.keys && held == 0 && focused == entered ? 0 : 1);
}

bool sdlHasWaylandVideo() {
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i)
    if (!std::strcmp(SDL_GetVideoDriver(i), "wayland")) return true;
  return false;
}

TEST(WaylandKeyboard, NoKeymapOrABrokenOneCrashesNothingAndKeysComeBackWithAUsableOne) {
  if (!sdlHasWaylandVideo()) GTEST_SKIP() << "SDL has no Wayland video";
  // Each case in a fresh process, SDL's video started only there; the
  // binary's other tests keep the style they had.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ::testing::Matcher<const std::string&> noted =
      ::testing::HasSubstr("keymap the game can read; its keys are left out until the compositor sends one");
  for (const Case& c : cases())
    EXPECT_EXIT(runCase(c), ::testing::ExitedWithCode(0), c.heldBack ? noted : ::testing::Not(noted)) << c.name;
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
