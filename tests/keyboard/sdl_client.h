// SDL's Wayland video in a process of a test's own, on a compositor of the
// test's (fake_compositor.h): what the Wayland keyboard tests share. Each
// case runs in a process of its own (a death test's): SDL's video starts
// only there, and where a keyboard event crashes the client only that case
// fails.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "keyboard/fake_compositor.h"

struct SDL_Window;

namespace keyboardtest {

bool sdlHasWaylandVideo();

// A layout's keymap: Z and X on the keys evdev numbers 44 and 45 (kZ, kX).
inline const std::string kLayoutKeymap = R"km(xkb_keymap {
  xkb_keycodes "test" { minimum = 8; maximum = 255; <AB01> = 52; <AB02> = 53; };
  xkb_types "test" { };
  xkb_compatibility "test" { };
  xkb_symbols "test" { name[Group1] = "Test"; key <AB01> { [ z ] }; key <AB02> { [ x ] }; };
};)km";
constexpr std::uint32_t kZ = 44, kX = 45;

// A virtual keyboard's keymap, as input tools make them: a layout with no
// name (SDL then reads each key by its symbol), keys 1 and 2 giving z and Down.
inline const std::string kVirtualKeymap = R"km(xkb_keymap {
  xkb_keycodes "(unnamed)" { minimum = 8; maximum = 255; <K1> = 9; <K2> = 10; };
  xkb_types "(unnamed)" { };
  xkb_compatibility "(unnamed)" { };
  xkb_symbols "(unnamed)" { key <K1> { [ z ] }; key <K2> { [ Down ] }; };
};)km";
constexpr std::uint32_t kVirtualZ = 1, kVirtualDown = 2;

// Part of the host's line for a keyboard that goes round the keymap guard.
constexpr char kUnguardedNote[] = "the keyboard reaches the game without its keymap guard";

// Ends the case's process with status 2, saying why on standard error.
[[noreturn]] void fail(const std::string& why);

// Starts SDL's Wayland video on `compositor` and makes a hidden window for
// its keyboard to enter, watched as the host watches each of the game's
// windows; fails when either cannot be had.
SDL_Window* startSdlOn(FakeCompositor& compositor);

// Plays `events` to SDL's keyboard; returns once SDL's handlers have read
// them all and SDL has taken them in. Fails when SDL made no keyboard.
void playToSdl(FakeCompositor& compositor, SDL_Window* window, const std::vector<KeyboardEvent>& events);

// Takes SDL's queue: its key events, in order, as "+Z" for a key pressed
// and "-Z" for one let go, separated by spaces.
std::string takeKeyEvents();
// How many keys SDL holds as pressed.
int keysHeld();

// For its scope, death tests each run in a fresh process; the binary's other
// tests keep the style they had.
class FreshProcesses {
 public:
  FreshProcesses() : style_(GTEST_FLAG_GET(death_test_style)) { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  ~FreshProcesses() { GTEST_FLAG_SET(death_test_style, style_); }
  FreshProcesses(const FreshProcesses&) = delete;
  FreshProcesses& operator=(const FreshProcesses&) = delete;

 private:
  std::string style_;
};

}  // namespace keyboardtest
