// The connections SDL's video opens to a live X server, as the start-up's
// watch looks at them: one closed on purpose (SDL closes its displays when
// its start fails part way; libxcb shuts the socket down as it closes it) is
// no server that went. Needs Xvfb; skipped without it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>

#include "host/ui/display_loss.h"
#include "showcase/game_window.h"
#include "showcase/start_up_run.h"
#include "support/game_run.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "showcase/x_server.h"  // Xlib's, after the rest: its macros

namespace {

bool anEnded() {
  host::ui::detail::DisplayServer server = host::ui::detail::DisplayServer::Wayland;
  return host::ui::detail::sdlConnectionEnded(&server) && server == host::ui::detail::DisplayServer::X11;
}

TEST(StartUpConnections, ADisplayClosedOnPurposeIsNoServerThatWent) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  showcase::XServer server(64, 64);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  host::ui::detail::SdlConnections connections(false);
  // Both kept as they open, as SDL's are while its video starts.
  Display* closed = XOpenDisplay(server.display().c_str());
  Display* open = XOpenDisplay(server.display().c_str());
  ASSERT_TRUE(closed && open);
  XCloseDisplay(closed);
  EXPECT_FALSE(anEnded()) << "the server lives";
  XCloseDisplay(open);
  EXPECT_FALSE(anEnded()) << "the server lives";
  connections.startFailed();
}

// The clients an X server's log (-audit 4) shows leaving without having
// connected: each "client N disconnected" with no "client N connected" since
// N's last leaving. One of them is a connection made and dropped without a
// word.
std::vector<std::string> leftWithoutConnecting(const std::string& log) {
  std::map<std::string, bool> connected;
  std::vector<std::string> found;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(": client ");
    if (at == std::string::npos) continue;
    std::istringstream words(line.substr(at + 9));
    std::string number, what;
    words >> number >> what;
    if (what == "connected") connected[number] = true;
    if (what != "disconnected") continue;
    if (!connected[number]) found.push_back(line);
    connected[number] = false;
  }
  return found;
}

// A session's X server (xinit's, a kiosk's, a CI runner's) resets as its
// last client leaves, and one that saw a client come and go just as SDL's
// connection arrived was seen to refuse SDL's open. The game, as such a
// server's first client, makes no connection before SDL's: every client the
// server's log shows leaving had connected, and the game opens and draws.
TEST(StartUpConnections, TheFirstClientOfAServerThatResetsMakesNoConnectionBeforeSdls) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  rktest::TempDir dir;
  const std::string audit = dir.file("audit.log");
  showcase::XServer server(320, 240, showcase::XServer::Listen::Local, {true, audit});
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  ASSERT_TRUE(rktest::prepareGameFolder(dir, showcase::kIdleAutoexec));
  const std::string frames = dir.file("frames.log");
  const pid_t pid = showcase::startOnX(dir, dir.path(), server.display(), "x11", {"QUORVANDEL_FRAME_LOG=" + frames});
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  ASSERT_TRUE(rktest::waitUntil(pid, std::chrono::seconds(60), [&] { return !rktest::readBytes(frames).empty(); }))
      << "no frame drawn";
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, std::chrono::seconds(30));
  killer.pid = -1;
  EXPECT_TRUE(!run.timedOut && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.errors;
  const std::string log = rktest::readBytes(audit);
  EXPECT_NE(log.find(" connected from "), std::string::npos) << "no client in the server's log:\n" << log;
  EXPECT_EQ(leftWithoutConnecting(log), std::vector<std::string>{}) << log;
}

}  // namespace
