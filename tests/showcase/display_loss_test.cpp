// The window system going away under a game at its title, two ways: the X
// server ends, or another client destroys the game's window. Each is a close:
// the game ends by itself with a failure status (never by a signal), its
// settings and scores saved, and says what happened in its error log and on
// its standard error. Needs Xvfb; skipped without it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "showcase/game_window.h"
#include "showcase/process_window.h"
#include "showcase/x_server.h"
#include "support/game_run.h"

namespace {

using std::chrono::seconds;

using showcase::GameKiller;

constexpr char kTitleHook[] = R"(
local titleRun = TitleScene.run
TitleScene.run = function(...)
  local file = io.open("events.txt", "a")
  file:write("title\n")
  file:close()
  return titleRun(...)
end
)";

// Waits until the game has written its title line; false when it ended or
// the limit passed first.
bool waitForTitle(const rktest::TempDir& dir, pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + rktest::scaledLimit(seconds(60));
  while (std::chrono::steady_clock::now() < until) {
    if (rktest::readBytes(dir.file("data") + "/events.txt").find("title\n") != std::string::npos) return true;
    if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(DisplayLoss, TheWindowSystemGoingAwayClosesTheGameInOrderWithAFailureStatus) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  const struct {
    const char* name;
    std::function<void(showcase::XServer&, pid_t)> cause;
    const char* logged;
    const char* said;
  } cases[] = {
      {"the X server ends", [](showcase::XServer& server, pid_t) { server.stop(); },
       "The connection to the X display was lost.", "The connection to the X display was lost: the game closes.\n"},
      {"another client destroys the window",
       [](showcase::XServer& server, pid_t pid) { ASSERT_TRUE(showcase::destroyProcessWindow(server.display(), pid)); },
       "The game window was destroyed by another program.",
       "The game window was destroyed by another program: the game closes.\n"},
  };
  // Both ways frames reach the window: the GL swap touches the connection
  // differently from the copy into the window's pixels.
  for (const char* present : {"copy", "swap"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", present by " + present);
      showcase::XServer server(640, 480);
      ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
      rktest::TempDir dir;
      ASSERT_TRUE(showcase::prepareHookedData(dir, kTitleHook));
      // The saved settings hold every key; this one holds the screen size alone.
      rktest::writeGameConfig(dir, "SCREEN_SIZE = (320,180)\r\n");
      const pid_t pid =
          showcase::startGameWindow(dir, server.display(), {std::string("QUORVANDEL_PRESENT=") + present});
      ASSERT_GT(pid, 0);
      GameKiller killer{pid};
      ASSERT_TRUE(waitForTitle(dir, pid)) << rktest::readBytes(dir.file("stderr.txt"));

      c.cause(server, pid);
      const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(60));
      killer.pid = -1;
      ASSERT_FALSE(run.timedOut);
      ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status) << "\n" << run.errors;
      EXPECT_NE(WEXITSTATUS(run.status), 0);
      const std::string config = rktest::readBytes((rktest::gameSaveFolder(dir) / "config.dat").string());
      EXPECT_NE(config.find("\tSHOT = "), std::string::npos) << "settings not saved:\n" << config;
      EXPECT_GE(rktest::readBytes((rktest::gameSaveFolder(dir) / "score_data.sca").string()).size(), 16u);
      EXPECT_NE(rktest::readBytes(rktest::gameErrorLog(dir).string()).find(c.logged), std::string::npos);
      // That line alone: no X error of the requests still on their way is
      // reported, nor anything worse.
      EXPECT_EQ(showcase::standardErrorBeyondThePresentLine(dir), c.said);
    }
  }
}

}  // namespace
