// A virtual keyboard's keys, as SDL's Wayland keyboard reads them: by their
// symbol, in the layout the compositor's last modifiers event gave. A
// compositor sends a keyboard's enter, with the keys already held, before
// its first modifiers; SDL has no layout then, and xkbcommon reads past the
// key's layouts. A layout the compositor gives while the keyboard has no
// keymap SDL can use is the one its keys are in once it has one. xkbcommon
// is not built with the sanitizers, so this binary takes the look-up's place
// (it comes first for SDL's calls), counts the looks made with no layout and
// records the layouts asked for. Each case runs in a process of its own
// (sdl_client.h).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "keyboard/fake_compositor.h"
#include "keyboard/sdl_client.h"

namespace {

// Look-ups of a key's symbols in no layout, in this process.
std::atomic<int> g_looksWithNoLayout{0};
// The layouts keys were looked up in.
std::mutex g_layoutsMutex;
std::set<xkb_layout_index_t> g_layouts;

// Whether `caller` is code of the library that holds `function`.
bool sameLibrary(const void* caller, const void* function) {
  Dl_info callerInfo{}, functionInfo{};
  return dladdr(caller, &callerInfo) && dladdr(function, &functionInfo) &&
         callerInfo.dli_fbase == functionInfo.dli_fbase;
}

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
  // xkbcommon's own walks of a keymap (as it compiles one) come here too:
  // only the looks of its callers are recorded.
  if (!sameLibrary(__builtin_return_address(0), reinterpret_cast<const void*>(next))) {
    std::lock_guard<std::mutex> lock(g_layoutsMutex);
    g_layouts.insert(layout);
  }
  return next ? next(keymap, key, layout, level, syms) : 0;
}

namespace {

using namespace keyboardtest;

// A virtual keyboard's keymap with two layouts: its first key gives z in
// the first and x in the second, its second Down and Up.
const std::string kTwoLayoutVirtualKeymap = R"km(xkb_keymap {
  xkb_keycodes "(unnamed)" { minimum = 8; maximum = 255; <K1> = 9; <K2> = 10; };
  xkb_types "(unnamed)" { };
  xkb_compatibility "(unnamed)" { };
  xkb_symbols "(unnamed)" { key <K1> { [ z ], [ x ] }; key <K2> { [ Down ], [ Up ] }; };
};)km";

constexpr std::uint32_t kShiftMask = 1;  // the real modifier Shift, first in every keymap

struct Case {
  const char* name;
  std::vector<KeyboardEvent> events;
  std::string keys;     // SDL's key events for them, in order ("+Z" pressed, "-Z" let go)
  std::string layouts;  // the layouts SDL looked keys up in ("0 1")
  bool shifted = false;  // SDL holds Shift at the end
};

std::vector<Case> cases() {
  return {
      {"the keyboard comes with a key held (the one that started the game), its modifiers after the enter",
       {keymap(kVirtualKeymap), repeatInfo(25, 600), enter({kVirtualZ}), modifiers(0), key(kVirtualZ, false),
        key(kVirtualDown, true), key(kVirtualDown, false)},
       "+Down -Down",
       "0"},
      {"keys before any modifiers",
       {keymap(kVirtualKeymap), enter(), key(kVirtualZ, true), key(kVirtualZ, false), modifiers(0),
        key(kVirtualDown, true), key(kVirtualDown, false)},
       "+Z -Z +Down -Down",
       "0"},
      {"a second layout given, the keyboard gone and back with its keymap and a key held",
       {keymap(kVirtualKeymap), enter(), modifiers(0, 1), key(kVirtualZ, true), key(kVirtualZ, false), leave(),
        keymap(kVirtualKeymap), enter({kVirtualDown}), key(kVirtualDown, false), key(kVirtualZ, true),
        key(kVirtualZ, false)},
       "+Z -Z +Z -Z",
       "0 1"},  // 0: the key's text, read through xkb's state, which wraps layout 1 into the key's only one
      {"a second layout and Shift given while the keyboard has no keymap, then a keymap with two layouts",
       {keymapAsGiven(kNoKeymap, "", 0), enter(), modifiers(kShiftMask, 1), keymap(kTwoLayoutVirtualKeymap),
        key(kVirtualZ, true), key(kVirtualZ, false)},
       "+X -X",
       "1",
       true},
      {"the same, the compositor's own modifiers after the keymap",
       {keymapAsGiven(kNoKeymap, "", 0), enter(), modifiers(kShiftMask, 1), keymap(kTwoLayoutVirtualKeymap),
        modifiers(0, 0), key(kVirtualZ, true), key(kVirtualZ, false)},
       "+Z -Z",
       "0"},
      {"a second layout given while the keymap does not compile, the keyboard gone and back with a key held",
       {keymap(kTwoLayoutVirtualKeymap), enter(), modifiers(0, 0), keymap("xkb_keymap {"),
        modifiers(0, 1), leave(), keymap(kTwoLayoutVirtualKeymap), enter({kVirtualDown}), key(kVirtualDown, false),
        key(kVirtualZ, true), key(kVirtualZ, false)},
       "+X -X",
       "1"},
  };
}

// In the case's own process: SDL's Wayland video on the test's compositor,
// the case's events read by SDL. Says what SDL made of them, the layouts
// keys were looked up in and how often a key was looked up in no layout;
// ends with status 0 when SDL's key events, layouts and Shift are the
// case's, no key is left held and no look-up lacked a layout.
[[noreturn]] void runCase(const Case& c) {
  FakeCompositor compositor;
  SDL_Window* window = startSdlOn(compositor);
  playToSdl(compositor, window, c.events);
  const std::string keys = takeKeyEvents();
  const int held = keysHeld();
  const bool shifted = (SDL_GetModState() & KMOD_SHIFT) != 0;
  const int looks = g_looksWithNoLayout;
  std::string layouts;
  {
    std::lock_guard<std::mutex> lock(g_layoutsMutex);
    for (const xkb_layout_index_t layout : g_layouts) layouts += (layouts.empty() ? "" : " ") + std::to_string(layout);
  }
  std::fprintf(stderr,
               "SDL's key events: [%s]; keys held: %d; Shift %s; layouts looked up in: [%s]; keys looked up in no "
               "layout: %d\n",
               keys.c_str(), held, shifted ? "held" : "not held", layouts.c_str(), looks);
  std::_Exit(keys == c.keys && held == 0 && shifted == c.shifted && layouts == c.layouts && looks == 0 ? 0 : 1);
}

TEST(WaylandKeyboardLayout, AVirtualKeyboardsKeysAreLookedUpOnlyOnceALayoutIsGiven) {
  if (!sdlHasWaylandVideo()) GTEST_SKIP() << "SDL has no Wayland video";
  FreshProcesses fresh;
  for (const Case& c : cases())
    EXPECT_EXIT(runCase(c), ::testing::ExitedWithCode(0), "keys looked up in no layout: 0\n") << c.name;
}

}  // namespace
