/*
 * Runs SDL's video on a compositor owned by the test, plays keyboard events to it and reads back
 * what SDL made of them. The window from startSdlOn gives playToSdl the connection to wait on; the
 * key readers then look at SDL's process-wide queue and key state. A failed step ends the process
 * through fail, so callers check no results.
 */
#include "keyboard/sdl_client.h"

#include "host/ui/display_loss.h"

#include <wayland-client-core.h>
// Last: SDL's window system header brings Xlib's macros (None, Bool).
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace keyboardtest {

bool sdlHasWaylandVideo() {
  // These are the drivers built into SDL, so this can be asked before SDL_Init.
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i)
    if (!std::strcmp(SDL_GetVideoDriver(i), "wayland")) return true;
  return false;
}

void fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  // Skips destructors and exit handlers; 2 stays apart from the 0 and 1 the cases end with.
  std::_Exit(2);
}

SDL_Window* startSdlOn(FakeCompositor& compositor) {
  if (compositor.clientSocket() < 0) fail("the compositor could not be made");
  // The Wayland client library takes its connected socket's number from here, so this must precede
  // SDL_Init.
  setenv("WAYLAND_SOCKET", std::to_string(compositor.clientSocket()).c_str(), 1);
  setenv("SDL_VIDEODRIVER", "wayland", 1);
  setenv("SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR", "0", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) fail(std::string("SDL's video did not start: ") + SDL_GetError());
  SDL_Window* window = SDL_CreateWindow("keys", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
  if (!window) fail(std::string("no window: ") + SDL_GetError());
  SDL_SysWMinfo info;
  // SDL reads this version before it fills in the rest.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) fail("not a Wayland window");
  // As the host does for each of the game's windows.
  host::ui::detail::watchWaylandWindow(window);
  return window;
}

void playToSdl(FakeCompositor& compositor, SDL_Window* window, const std::vector<KeyboardEvent>& events) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) fail("no window information");
  if (!compositor.play(events)) fail("SDL made no keyboard");
  // SDL's handlers read every event played (the round trip's answer comes after them).
  if (wl_display_roundtrip(info.info.wl.display) < 0) fail("the connection failed");
  SDL_PumpEvents();
}

std::string takeKeyEvents() {
  std::string keys;
  // Repeats count as presses: Z held through one repeat gives "+Z +Z -Z". Other events are
  // dropped.
  for (SDL_Event event; SDL_PollEvent(&event);)
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
      keys += std::string(keys.empty() ? "" : " ") + (event.type == SDL_KEYDOWN ? "+" : "-") +
              SDL_GetScancodeName(event.key.keysym.scancode);
  return keys;
}

int keysHeld() {
  int count = 0, held = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  for (int i = 0; i < count; ++i) held += state[i] != 0;
  return held;
}

}  // namespace keyboardtest
