// SDL's own Wayland keyboard handling, as the game runs it, driven by a
// compositor of the test's (fake_compositor.h) whose keyboard has no keymap
// or a broken one: no event of the keyboard crashes the client, keys that
// come with no keymap SDL can read reach nobody (and one note says so), a
// key held when the keymap goes bad is let go, and keys reach SDL again once
// a usable keymap comes. Each case runs in a process of its own
// (sdl_client.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "keyboard/fake_compositor.h"
#include "keyboard/sdl_client.h"

namespace {

using namespace keyboardtest;

// A keymap cut short: it does not compile.
const std::string kCutKeymap = R"km(xkb_keymap { xkb_symbols "cut" { key <AB01> { [ z )km";

constexpr std::uint32_t kShift = 42;  // a layout's key, by evdev number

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
      {"a layout's keymap made larger than any keyboard's (256 KiB) by a comment",
       {keymap(kLayoutKeymap + "\n//" + std::string(std::size_t(256) * 1024, 'x') + "\n"), enter(), modifiers(0),
        key(kZ, true), key(kZ, false)},
       "",
       true},
      {"a layout's keymap all along",
       {keymap(kLayoutKeymap), enter({kShift}), modifiers(1), key(kZ, true), key(kZ, false), leave()},
       "+Left Shift +Z -Z -Left Shift",
       false},
  };
}

// In the case's own process: SDL's Wayland video on the test's compositor, a
// window for the keyboard to enter, the case's events read by SDL. Says
// SDL's key events on standard error, and ends with status 0 when they are
// the case's, no key is left held, and the window has the keyboard when the
// compositor's last word was an enter.
[[noreturn]] void runCase(const Case& c) {
  FakeCompositor compositor;
  SDL_Window* window = startSdlOn(compositor);
  playToSdl(compositor, window, c.events);
  const std::string keys = takeKeyEvents();
  const int held = keysHeld();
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

TEST(WaylandKeyboard, NoKeymapOrABrokenOneCrashesNothingAndKeysComeBackWithAUsableOne) {
  if (!sdlHasWaylandVideo()) GTEST_SKIP() << "SDL has no Wayland video";
  FreshProcesses fresh;
  const ::testing::Matcher<const std::string&> noted =
      ::testing::HasSubstr("keymap the game can read; its keys are left out until the compositor sends one");
  // The guard stands in front of SDL's keyboard: never said to be missing.
  const ::testing::Matcher<const std::string&> guarded = ::testing::Not(::testing::HasSubstr(kUnguardedNote));
  for (const Case& c : cases())
    EXPECT_EXIT(runCase(c), ::testing::ExitedWithCode(0),
                ::testing::AllOf(c.heldBack ? noted : ::testing::Not(noted), guarded))
        << c.name;
}

}  // namespace
