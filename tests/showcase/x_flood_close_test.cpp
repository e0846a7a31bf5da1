// The window manager's close while another client floods the game's window:
// the game takes the close and ends in order (status 0, its settings saved)
// within the close watch's limit, however much of the flood is still to come.
// Once a close is under way the game's waits for the server's replies read at
// most a bound of what came before them (host/ui/x11/event_floods.cpp), and
// past it the game lets its display go rather than read on.
// - In a process of the test's own, with a window of the host layer's: what
//   a wait reads once a close is under way, with and without a flood.
// - The game in a window that openbox manages on a virtual X server of its
//   own, flooded with WM_PROTOCOLS messages of a protocol nobody knows from
//   clients of the test's own, one game a case: a client that holds the
//   server sends the close and floods (every request the game makes after
//   the close waits behind the flood for as long as it lasts); the close,
//   then three clients flooding, the close and the first of the flood sent
//   while the game is stopped (as a busy machine holds it back); three
//   clients flooding, and openbox asked to close the window, as wmctrl -c
//   asks.
// Needs Xvfb (and openbox for the game's cases); skipped without them.
// The host's headers and GoogleTest's come first: Xlib's macros (None, Bool,
// Status) would otherwise reach them.
#include <gtest/gtest.h>

#include "host/ui.h"
#include "host/ui/close_request.h"
#include "host/ui/display_loss.h"
#include "host/ui/window_internal.h"
#include "host/ui/x11/event_floods.h"

#include <SDL_syswm.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "showcase/x_client.h"
#include "showcase/x_flooding_client.h"
#include "support/child_errors.h"

namespace {

using std::chrono::seconds;

// Events of a flood sent before the game goes on, by each of its clients:
// several times what the close's waits read at most (events are 32 bytes).
constexpr int kPile = static_cast<int>(4 * host::ui::detail::kX11CloseReadBound / 32);
// A desktop's events during a close, well within the bound.
constexpr int kFewEvents = 100;

// What the host layer says as it lets the display go, and as it loses one.
constexpr char kLetGoLine[] = "lets the display go";
constexpr char kLostLine[] = "was lost";

struct WaitCase {
  const char* name;
  bool close;
  int flood;
  bool letGo;
};

// In a forked process: a window of the host layer's on `display`, `flood`
// events sent to it by another client, a close noted where asked, then a
// round trip on the window's display. Exits 0 when the display was let go
// or held as the case says, and no loss was told.
[[noreturn]] void waitOnceFlooded(const std::string& display, const WaitCase& c) {
  alarm(60);  // a wait for good ends the process
  setenv("DISPLAY", display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  host::ui::Window* window = host::ui::createWindow("CloseInAFlood", "x", 0, 64, 64, host::ui::defWindowProc);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!host::ui::isWindow(window) || !SDL_GetWindowWMInfo(window->sdl, &info) || info.subsystem != SDL_SYSWM_X11)
    _exit(2);
  Display* x = info.info.x11.display;
  XSync(x, False);
  showcase::FloodingClient other(display, static_cast<std::uint32_t>(info.info.x11.window));
  if (!other.connected()) _exit(2);
  other.flood(showcase::Flood::UnknownProtocols, c.flood);
  other.sync();
  if (c.close) host::ui::noteCloseUnderWay();
  XSync(x, False);
  if (host::ui::displayConnectionLost() != c.letGo) _exit(c.letGo ? 3 : 4);
  if (std::string(host::ui::displayLossReason()) != "") _exit(5);
  XSync(x, False);  // a display let go answers at once, nothing
  _exit(0);
}

TEST(CloseInAFlood, TheClosesWaitsReadABoundedPartOfAFlood) {
  showcase::XServer server(320, 240);
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  const WaitCase cases[] = {
      {"no close: a flood read to its end", false, kPile, false},
      {"a close among a desktop's few events", true, kFewEvents, false},
      {"a close in a flood", true, kPile, true},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::ChildWithErrors child([&] { waitOnceFlooded(server.display(), c); });
    ASSERT_GT(child.pid(), 0);
    const std::string said = child.errors();
    const int status = child.waitForEnd();
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << said;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no window; 3: the display held; 4: the display was let go; "
                                         "5: a loss was told\n"
                                      << said;
    EXPECT_EQ(said.find(kLetGoLine) != std::string::npos, c.letGo) << said;
    EXPECT_EQ(said.find(kLostLine), std::string::npos) << said;
  }
}

// Clients of the test's own, each flooding the game's window from a thread of
// its own until stopped: first kPile events, done by the server before the
// client counts as piled, then more for as long as the flood lasts. A client
// that holds the server sends the manager's close first, as openbox sends it,
// and lets the server go as it stops.
class Flood {
 public:
  Flood(const std::string& display, std::uint32_t window, int clients, bool holdsServer) {
    for (int i = 0; i < clients; ++i) threads_.emplace_back([=] { run(display, window, holdsServer); });
  }
  ~Flood() { stop(); }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  // True once every client has its first events done by the server.
  bool piled(seconds limit) {
    return rktest::waitUntil(limit, [&] { return piled_ == static_cast<int>(threads_.size()); }) && connected_;
  }
  void stop() {
    stop_ = true;
    for (std::thread& thread : threads_)
      if (thread.joinable()) thread.join();
  }

 private:
  void run(const std::string& display, std::uint32_t window, bool holdsServer) {
    showcase::FloodingClient client(display, window);
    if (!client.connected()) connected_ = false;
    if (holdsServer) {
      client.holdServer(true);
      client.close();
    }
    client.flood(showcase::Flood::UnknownProtocols, kPile);
    client.sync();
    ++piled_;
    while (!stop_ && client.connected()) client.flood(showcase::Flood::UnknownProtocols, 4096);
    if (holdsServer) client.holdServer(false);
  }

  std::atomic<bool> stop_{false};
  std::atomic<bool> connected_{true};
  std::atomic<int> piled_{0};
  std::vector<std::thread> threads_;
};

enum class Close {
  // The game without the focus, its frames waiting: a client holds the
  // server, sends the manager's close and floods. Every request the game
  // makes after the close waits behind the flood for as long as it lasts.
  InAHeldServer,
  // The game stopped: the manager's close, then three clients flooding; the
  // game goes on.
  WhileStopped,
  // Three clients flooding, and openbox asked to close the window.
  AskedOfOpenbox,
};

struct GameCase {
  const char* name;
  Close close;
};

void stopGame(pid_t pid) {
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED), 0);
}

TEST(CloseInAFlood, TheGameEndsInOrderWithItsSaves) {
  if (showcase::findXvfb().empty() || showcase::findOnPath("openbox").empty())
    GTEST_SKIP() << "no Xvfb or openbox on PATH";
  const GameCase cases[] = {
      {"the close and the flood from a client that holds the server", Close::InAHeldServer},
      {"the close, then three clients flooding, while the game is stopped", Close::WhileStopped},
      {"three clients flooding, and openbox asked to close", Close::AskedOfOpenbox},
  };
  for (const GameCase& c : cases) {
    SCOPED_TRACE(c.name);
    showcase::GameForXClient game;
    ASSERT_TRUE(game.manage()) << "openbox did not start";
    ASSERT_TRUE(game.start());
    const auto window = static_cast<std::uint32_t>(game.client().game);
    showcase::FloodingClient other(game.display(), window);
    ASSERT_TRUE(other.connected());
    std::unique_ptr<Flood> flood;
    switch (c.close) {
      case Close::InAHeldServer: {
        // Idle, the game makes no request that the held server would keep
        // from it before it takes the close.
        const auto own = static_cast<std::uint32_t>(game.client().own);
        other.map(own);
        other.focus(own);
        ASSERT_TRUE(rktest::waitUntil(game.pid(), seconds(60), [&] { return game.framesWait(); }))
            << "the frames went on without the focus\n" << game.errors();
        ASSERT_TRUE(game.answersPing()) << game.errors();  // all before it taken
        flood = std::make_unique<Flood>(game.display(), window, 1, true);
        ASSERT_TRUE(flood->piled(seconds(60))) << "the flood did not get under way";
        break;
      }
      case Close::WhileStopped:
        ASSERT_NO_FATAL_FAILURE(stopGame(game.pid()));
        other.close();  // as openbox sends it
        other.sync();
        flood = std::make_unique<Flood>(game.display(), window, 3, false);
        ASSERT_TRUE(flood->piled(seconds(60))) << "the flood did not get under way";
        ASSERT_EQ(kill(game.pid(), SIGCONT), 0);
        break;
      case Close::AskedOfOpenbox:
        flood = std::make_unique<Flood>(game.display(), window, 3, false);
        ASSERT_TRUE(flood->piled(seconds(60))) << "the flood did not get under way";
        ASSERT_TRUE(rktest::waitUntil(game.pid(), seconds(60), [&] {
          return game.errors().find("events came faster") != std::string::npos;
        })) << "the game never met the flood\n" << game.errors();
        other.askManagerToClose();
        break;
    }
    const rktest::GameRun run = game.ended(seconds(60));
    flood->stop();
    EXPECT_TRUE(rktest::endedInOrder(run));
    EXPECT_TRUE(showcase::settingsSaved(game.dir())) << "the close saved no settings";
  }
}

}  // namespace
