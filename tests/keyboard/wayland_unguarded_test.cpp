// A keyboard that goes round the keymap guard: SDL's reference to the client
// library's listener call bound to the library's own, as in an SDL that
// loads the library itself. The host says so once, when the keyboard reaches
// the game; never while the guard stands in front of SDL's keyboard, and
// never on another video driver. Each case runs in a process of its own
// (sdl_client.h).
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/ui/display_loss.h"
#include "keyboard/fake_compositor.h"
#include "keyboard/library_binding.h"
#include "keyboard/sdl_client.h"

namespace {

using namespace keyboardtest;

// Binds SDL's calls of wl_proxy_add_listener to the client library's own.
void goRoundTheGuard() {
  void* const own = dlsym(RTLD_NEXT, "wl_proxy_add_listener");
  if (!own || own == dlsym(RTLD_DEFAULT, "wl_proxy_add_listener")) fail("no client library's own listener call");
  if (rebind("libSDL2", "wl_proxy_add_listener", own) == 0) fail("SDL does not call wl_proxy_add_listener");
}

// A keyboard with a usable keymap (SDL goes on without the guard): it enters
// the window twice, a key between.
[[noreturn]] void runOnWayland(bool roundTheGuard) {
  if (roundTheGuard) goRoundTheGuard();
  FakeCompositor compositor;
  SDL_Window* window = startSdlOn(compositor);
  playToSdl(compositor, window,
            {keymap(kLayoutKeymap), enter(), modifiers(0), key(kZ, true), key(kZ, false), leave(), enter()});
  std::_Exit(SDL_GetKeyboardFocus() == window ? 0 : 1);
}

// Keys and the focus as a window system would give them, on SDL's offscreen
// video, whose windows the host watches as any.
[[noreturn]] void runOffscreen() {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) fail(std::string("SDL's video did not start: ") + SDL_GetError());
  SDL_Window* window = SDL_CreateWindow("keys", 0, 0, 64, 64, 0);
  if (!window) fail(std::string("no window: ") + SDL_GetError());
  host::ui::detail::watchWaylandWindow(window);
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  event.window.windowID = SDL_GetWindowID(window);
  SDL_PushEvent(&event);
  for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    event = SDL_Event{};
    event.type = type;
    event.key.windowID = SDL_GetWindowID(window);
    event.key.keysym.scancode = SDL_SCANCODE_Z;
    SDL_PushEvent(&event);
  }
  SDL_PumpEvents();
  std::_Exit(0);
}

// How many times `text` holds the host's line.
int timesSaid(const std::string& text) {
  int times = 0;
  for (auto at = text.find(kUnguardedNote); at != std::string::npos; at = text.find(kUnguardedNote, at + 1)) ++times;
  return times;
}

TEST(WaylandUnguardedKeyboard, IsSaidOnceWhenItReachesTheGameAndOnlyThen) {
  FreshProcesses fresh;
  const bool wayland = sdlHasWaylandVideo();
  const struct {
    const char* name;
    bool onWayland, roundTheGuard;
    int said;
  } cases[] = {
      {"SDL's keyboard round the guard", true, true, 1},
      {"SDL's keyboard behind the guard", true, false, 0},
      {"SDL's offscreen video", false, false, 0},
  };
  for (const auto& c : cases) {
    if (c.onWayland && !wayland) continue;  // SDL has no Wayland video
    EXPECT_EXIT(c.onWayland ? runOnWayland(c.roundTheGuard) : runOffscreen(), ::testing::ExitedWithCode(0),
                ::testing::ResultOf(timesSaid, c.said))
        << c.name;
  }
}

}  // namespace
