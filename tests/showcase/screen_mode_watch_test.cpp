// The window manager's full screen reaches the window's procedure while the
// X events stay out of the event pump: SDL_SYSWMEVENT, which would hand every
// event of the game's connection to the pump (an idle, unfocused game's
// included), stays off. In a process of the test's own (the test's process
// keeps its display state), on a virtual X server under openbox; skipped
// without them.
// The host's headers and GoogleTest's come first: Xlib's macros (None, Bool,
// Status) would otherwise reach them.
#include <gtest/gtest.h>

#include "host/ui.h"
#include "host/ui/window_internal.h"

#include <SDL_syswm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "showcase/window_manager.h"
#include "showcase/x_server.h"
#include "support/wait_until.h"

namespace {

namespace ui = host::ui;
using Clock = std::chrono::steady_clock;

// The last WM_DESKTOPFULLSCREEN's wParam; -1 before the first.
int desktopFullScreen = -1;

ui::LResult recordingProc(ui::Window* window, unsigned message, ui::WParam wParam, ui::LParam lParam) {
  if (message == ui::WM_DESKTOPFULLSCREEN) desktopFullScreen = static_cast<int>(wParam);
  return ui::defWindowProc(window, message, wParam, lParam);
}

// In the forked process: a window on `display`, its messages pumped until
// the window manager's full screen reaches its procedure. The exit status
// says what went wrong (0: nothing). Never returns.
[[noreturn]] void runWatchedProcess(const std::string& display) {
  setenv("DISPLAY", display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ui::Window* window = ui::createWindow("ScreenModeWatch", "watch", ui::WS_CAPTION | ui::WS_SYSMENU, 320, 240,
                                       recordingProc);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!ui::isWindow(window) || !SDL_GetWindowWMInfo(window->sdl, &info) || info.subsystem != SDL_SYSWM_X11) _exit(2);
  ui::showWindow(window);
  const showcase::XConnection asker = showcase::openXConnection(display);
  if (!asker) _exit(2);
  const auto until = Clock::now() + rktest::scaledLimit(std::chrono::seconds(20));
  auto nextAsk = Clock::now();
  ui::Message message;
  while (desktopFullScreen != 1 && Clock::now() < until) {
    // Asked again until the manager, which may not manage the window yet, acts.
    if (Clock::now() >= nextAsk) {
      showcase::askFullScreen(asker.get(), info.info.x11.window, true);
      nextAsk += std::chrono::milliseconds(500);
    }
    while (ui::peekMessage(&message)) ui::dispatchMessage(message);
    if (SDL_EventState(SDL_SYSWMEVENT, SDL_QUERY) != SDL_DISABLE) _exit(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  _exit(desktopFullScreen == 1 ? 0 : 4);
}

TEST(ScreenModeWatch, TheWindowManagersFullScreenArrivesWithNoXEventPumped) {
  if (showcase::findXvfb().empty() || showcase::findOnPath("openbox").empty())
    GTEST_SKIP() << "no Xvfb or openbox on PATH";
  showcase::XServer server(640, 480);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  showcase::WindowManager manager(server.display());
  ASSERT_TRUE(manager.ready()) << "openbox did not start";
  const pid_t child = fork();
  if (child == 0) runWatchedProcess(server.display());
  ASSERT_GT(child, 0);
  int status = 0;
  const bool ended =
      rktest::waitUntil(std::chrono::seconds(60), [&] { return waitpid(child, &status, WNOHANG) == child; });
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(ended) << "the process did not end";
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no window on X11; 3: the X events are pumped (SDL_SYSWMEVENT on); "
                                       "4: the manager's full screen did not reach the window";
}

}  // namespace
