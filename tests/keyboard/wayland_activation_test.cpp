// The compositor's window activation is kept from SDL: SDL raises the window
// that has the keyboard after each message box, and an activation asked for
// then is answered as the game's window may be going (sway 1.7 went down on
// it). The window with the keyboard raised asks nothing of a compositor that
// offers activation; an SDL that goes round the host's listeners (as one
// that loads the client library itself) binds it and asks, which shows the
// compositor sees what is asked. The managers of clipboards and drags are
// kept from SDL as well: the game takes neither, and SDL's handling of
// another client's offers and drops has no bound. Each case runs in a process
// of its own (sdl_client.h).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <wayland-client-core.h>

#include <cstdlib>

#include "keyboard/fake_compositor.h"
#include "keyboard/library_binding.h"
#include "keyboard/sdl_client.h"

namespace {

using namespace keyboardtest;

// The window is shown and given the keyboard, then raised as SDL raises it
// after a box; ends with status 0 when the compositor was asked nothing of
// activation, 1 when it was.
[[noreturn]] void raiseTheWindowWithTheKeyboard(bool roundTheListeners) {
  if (roundTheListeners) {
    void* const own = dlsym(RTLD_NEXT, "wl_proxy_add_listener");
    if (!own || rebind("libSDL2", "wl_proxy_add_listener", own) == 0) fail("SDL's listener calls cannot be rebound");
  }
  FakeCompositor compositor;
  SDL_Window* window = startSdlOn(compositor);
  SDL_ShowWindow(window);
  playToSdl(compositor, window, {keymap(kLayoutKeymap), enter()});
  if (SDL_GetKeyboardFocus() != window) fail("the window did not get the keyboard");
  SDL_RaiseWindow(window);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  // The compositor has taken every request once the round trip is answered.
  if (!SDL_GetWindowWMInfo(window, &info) || wl_display_roundtrip(info.info.wl.display) < 0)
    fail("the connection failed");
  std::_Exit(compositor.activationAsks() == 0 ? 0 : 1);
}

// SDL's video started and its window given the keyboard; ends with status 0
// when SDL bound no manager of clipboards or drags, so that no offer (of
// any number of types) and no drop's data (of any size) reaches it.
[[noreturn]] void startWithClipboardsOffered() {
  FakeCompositor compositor;
  SDL_Window* window = startSdlOn(compositor);
  playToSdl(compositor, window, {keymap(kLayoutKeymap), enter()});
  std::_Exit(compositor.sharingBinds() == 0 ? 0 : 1);
}

TEST(WaylandActivation, TheWindowWithTheKeyboardRaisedAsksTheCompositorNothing) {
  if (!sdlHasWaylandVideo()) GTEST_SKIP() << "SDL has no Wayland video";
  FreshProcesses fresh;
  EXPECT_EXIT(raiseTheWindowWithTheKeyboard(false), ::testing::ExitedWithCode(0), "") << "behind the listeners";
  EXPECT_EXIT(raiseTheWindowWithTheKeyboard(true), ::testing::ExitedWithCode(1), "") << "round the listeners";
}

TEST(WaylandSharing, SdlIsOfferedNoClipboardOrDrag) {
  if (!sdlHasWaylandVideo()) GTEST_SKIP() << "SDL has no Wayland video";
  FreshProcesses fresh;
  EXPECT_EXIT(startWithClipboardsOffered(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
