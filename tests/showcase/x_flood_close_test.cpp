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
//   clients of the test's own, one game a case: the close, then a flood from
//   a client that holds the server meanwhile (every request of the game waits
//   behind the flood for as long as it lasts); the close, then three clients
//   flooding, the close and the first of the flood sent while the game is
//   stopped (as a busy machine holds it back); three clients flooding, and
//   openbox asked to close the window, as wmctrl -c asks.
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
// client counts as piled, then more for as long as the flood lasts. One that
// holds the server lets it go as it stops.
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
    if (holdsServer) client.holdServer(true);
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
  SentFirst,        // the manager's close, then the flood, while the game is stopped
  AskedOfOpenbox,   // openbox asked, while the flood runs
};

struct GameCase {
  const char* name;
  int clients;
  bool holdsServer;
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
      {"the close, then a flood from a client that holds the server", 1, true, Close::SentFirst},
      {"the close, then three clients flooding", 3, false, Close::SentFirst},
      {"three clients flooding, and openbox asked to close", 3, false, Close::AskedOfOpenbox},
  };
  for (const GameCase& c : cases) {
    SCOPED_TRACE(c.name);
    showcase::GameForXClient game;
    ASSERT_TRUE(game.manage()) << "openbox did not start";
    ASSERT_TRUE(game.start());
    const auto window = static_cast<std::uint32_t>(game.client().game);
    showcase::FloodingClient closer(game.display(), window);
    ASSERT_TRUE(closer.connected());
    std::unique_ptr<Flood> flood;
    if (c.close == Close::SentFirst) {
      ASSERT_NO_FATAL_FAILURE(stopGame(game.pid()));
      closer.close();  // as openbox sends it
      closer.sync();
      flood = std::make_unique<Flood>(game.display(), window, c.clients, c.holdsServer);
      ASSERT_TRUE(flood->piled(seconds(60))) << "the flood did not get under way";
      ASSERT_EQ(kill(game.pid(), SIGCONT), 0);
    } else {
      flood = std::make_unique<Flood>(game.display(), window, c.clients, c.holdsServer);
      ASSERT_TRUE(flood->piled(seconds(60))) << "the flood did not get under way";
      ASSERT_TRUE(rktest::waitUntil(game.pid(), seconds(60), [&] {
        return game.errors().find("events came faster") != std::string::npos;
      })) << "the game never met the flood\n" << game.errors();
      closer.askManagerToClose();
    }
    const rktest::GameRun run = game.ended(seconds(60));
    flood->stop();
    EXPECT_TRUE(rktest::endedInOrder(run));
    EXPECT_TRUE(showcase::settingsSaved(game.dir())) << "the close saved no settings";
  }
}

}  // namespace
