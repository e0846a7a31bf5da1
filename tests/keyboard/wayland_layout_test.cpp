// A virtual keyboard's keys, as SDL's Wayland keyboard reads them: by their
// symbol, in the layout the compositor's last modifiers event gave. A
// compositor sends a keyboard's enter, with the keys already held, before
// its first modifiers; SDL has no layout then, and xkbcommon reads past the
// key's layouts. xkbcommon is not built with the sanitizers, so this binary
// takes the look-up's place (it comes first for SDL's calls) and counts the
// looks made with no layout. Each case runs in a process of its own
// (sdl_client.h).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "keyboard/fake_compositor.h"
#include "keyboard/sdl_client.h"

namespace {

// Look-ups of a key's symbols in no layout, in this process.
std::atomic<int> g_looksWithNoLayout{0};

}  // namespace

extern "C" int xkb_keymap_key_get_syms_by_level(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t layout,
                                                 xkb_level_index_t level, const xkb_keysym_t** syms) {
  using Lookup = int (*)(xkb_keymap*, xkb_keycode_t, xkb_layout_index_t, xkb_level_index_t, const xkb_keysym_t**);
  static const Lookup next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "xkb_keymap_key_get_syms_by_level"));
  if (layout == XKB_LAYOUT_INVALID) {
    ++g_looksWithNoLayout;
    *syms = nullptr;
    return 0;  // what a key with no symbols gives, and no read past its layouts
  }
  return next ? next(keymap, key, layout, level, syms) : 0;
}

namespace {

using namespace keyboardtest;


struct Case {
  const char* name;
  std::vector<KeyboardEvent> events;
  std::string keys;  // SDL's key events for them, in order ("+Z" pressed, "-Z" let go)
};

std::vector<Case> cases() {
  return {
      {"the keyboard comes with a key held (the one that started the game), its modifiers after the enter",
       {keymap(kVirtualKeymap), repeatInfo(25, 600), enter({kVirtualZ}), modifiers(0), key(kVirtualZ, false),
        key(kVirtualDown, true), key(kVirtualDown, false)},
       "+Down -Down"},
      {"keys before any modifiers",
       {keymap(kVirtualKeymap), enter(), key(kVirtualZ, true), key(kVirtualZ, false), modifiers(0),
        key(kVirtualDown, true), key(kVirtualDown, false)},
       "+Z -Z +Down -Down"},
      {"a second layout given, the keyboard gone and back with its keymap and a key held",
       {keymap(kVirtualKeymap), enter(), modifiers(0, 1), key(kVirtualZ, true), key(kVirtualZ, false), leave(),
        keymap(kVirtualKeymap), enter({kVirtualDown}), key(kVirtualDown, false), key(kVirtualZ, true),
        key(kVirtualZ, false)},
       "+Z -Z +Z -Z"},
  };
}

// In the case's own process: SDL's Wayland video on the test's compositor,
// the case's events read by SDL. Says what SDL made of them and how often a
// key was looked up in no layout; ends with status 0 when SDL's key events
// are the case's, no key is left held and no look-up lacked a layout.
[[noreturn]] void runCase(const Case& c) {
  FakeCompositor compositor;
  SDL_Window* window = startSdlOn(compositor);
  playToSdl(compositor, window, c.events);
  const std::string keys = takeKeyEvents();
  const int held = keysHeld();
  const int looks = g_looksWithNoLayout;
  std::fprintf(stderr, "SDL's key events: [%s]; keys held: %d; keys looked up in no layout: %d\n", keys.c_str(),
               held, looks);
  std::_Exit(keys == c.keys && held == 0 && looks == 0 ? 0 : 1);
}

TEST(WaylandKeyboardLayout, AVirtualKeyboardsKeysAreLookedUpOnlyOnceALayoutIsGiven) {
  if (!sdlHasWaylandVideo()) GTEST_SKIP() << "SDL has no Wayland video";
  FreshProcesses fresh;
  for (const Case& c : cases())
    EXPECT_EXIT(runCase(c), ::testing::ExitedWithCode(0), "keys looked up in no layout: 0\n") << c.name;
}

}  // namespace
