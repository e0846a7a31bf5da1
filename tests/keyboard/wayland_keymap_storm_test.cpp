// Keymaps that come one after another, as a compositor sends one each time
// another keyboard of the seat types (an input tool's virtual keyboard and
// the player's taking turns): SDL's memory stays as it was however many come,
// and keys still reach SDL in terms of the last one. SDL 2.26's keymap
// handler kept each keymap's objects (and the locale's compose table) for
// good, some hundreds of KB a keymap. The case runs in a process of its own
// (sdl_client.h).
#include <gtest/gtest.h>
#include <malloc.h>
#include <SDL.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "keyboard/fake_compositor.h"
#include "keyboard/sdl_client.h"

namespace {

using namespace keyboardtest;

// A real layout's keymap as a compositor sends it (some 64 KB).
std::string layoutKeymap(const char* layout) {
  xkb_context* const context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
  xkb_keymap* const keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
  char* const text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
  std::string made = text ? text : "";
  std::free(text);
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);
  return made;
}

std::size_t heapInUse() { return mallinfo2().uordblks; }

// Two keyboards' keymaps taking turns, each now and then sent twice, `rounds`
// times; the layout's keymap last.
std::vector<KeyboardEvent> turns(const std::string& first, const std::string& second, int rounds) {
  std::vector<KeyboardEvent> events;
  for (int i = 0; i < rounds; ++i) {
    events.push_back(keymap(second));
    events.push_back(modifiers(0));
    if (i % 4 == 0) events.push_back(keymap(second));
    events.push_back(keymap(first));
    events.push_back(modifiers(0));
  }
  return events;
}

// Ends with status 0 when SDL's heap grew by less than 1 MiB over the turns
// (some 17 MB when each keymap's objects were kept), and Z still reads as Z.
[[noreturn]] void keymapsTakingTurns() {
  setenv("LC_ALL", "C.UTF-8", 1);  // SDL makes a compose table for the locale with each keymap
  const std::string us = layoutKeymap("us"), de = layoutKeymap("de");
  if (us.empty() || de.empty()) fail("xkbcommon made no layout's keymap");
  FakeCompositor compositor;
  SDL_Window* window = startSdlOn(compositor);
  // Each keymap judged once and given once, before the heap is measured.
  playToSdl(compositor, window, turns(us, de, 2));
  playToSdl(compositor, window, {enter()});
  const std::size_t before = heapInUse();
  playToSdl(compositor, window, turns(us, de, 30));
  const std::size_t after = heapInUse();
  playToSdl(compositor, window, {key(kZ, true), key(kZ, false)});
  const std::string keys = takeKeyEvents();
  const long grown = long(after) - long(before);
  std::fprintf(stderr, "the heap grew by %ld bytes over 60 keymaps; SDL's key events: [%s]\n", grown, keys.c_str());
  std::_Exit(grown < 1024 * 1024 && keys == "+Z -Z" ? 0 : 1);
}

TEST(WaylandKeymapStorm, KeymapsTakingTurnsLeaveSdlsMemoryAsItWas) {
  if (!sdlHasWaylandVideo()) GTEST_SKIP() << "SDL has no Wayland video";
  FreshProcesses fresh;
  EXPECT_EXIT(keymapsTakingTurns(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
