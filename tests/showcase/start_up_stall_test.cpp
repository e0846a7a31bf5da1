// A start-up the window system holds up: an X server that does not answer
// (stopped) while the game opens it, and window managers that never map the
// game's window or destroy it when asked to map it. The start-up must not
// wait on them for good: a close asked meanwhile acts within the close
// watch's ordinary limit, a window never mapped holds the start-up for a
// bounded time only, and a window destroyed ends the game in order at once. Needs Xvfb; skipped
// without it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "showcase/game_window.h"
#include "showcase/refusing_window_manager.h"
#include "showcase/start_up_run.h"
#include "showcase/x_server.h"
#include "support/game_ending.h"

namespace {

using std::chrono::seconds;
using Refusal = showcase::RefusingWindowManager::Refusal;

constexpr char kWindowLogged[] = "The game window was destroyed by another program.";
constexpr char kWindowSaid[] = "The game window was destroyed by another program: the game closes.";

TEST(StartUpStall, ACloseWhileTheDisplayDoesNotAnswerEndsTheGameWithinTheWatchsLimit) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  showcase::XServer server(320, 240);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, showcase::kIdleAutoexec));
  // The server takes the connection (its socket listens) and then says
  // nothing: the game's opening of the display waits for its answer.
  server.pause(true);
  const pid_t pid = showcase::startOnX(dir, dir.path(), server.display());
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  // The watch runs, and the game has taken the termination signals, before
  // the display is opened.
  EXPECT_TRUE(rktest::waitUntil(pid, seconds(30), [&] { return showcase::runsThreadNamed(pid, "rk-close-watch"); }));

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(30));
  killer.pid = -1;
  ASSERT_TRUE(rktest::endedByTheCloseWatch(run, "the start-up was waiting on a display that did not answer"));
  EXPECT_EQ(rktest::readBytes((rktest::gameSaveFolder(dir) / "config.dat").string()), showcase::kSmallWindowConfig)
      << "the settings as they were";
}

// The window manager on the server refuses the game's window; `moment` is
// when the test asks the game to close (SIGTERM), if at all: once the game
// asked for its window to be shown, or once it went on past that unanswered
// request (it raises the window next). The game draws no frame while it has
// no focus, and an unshown window never gets it.
enum class Moment { Never, AtTheMapRequest, PastTheMapRequest };

TEST(StartUpStall, AWindowManagerThatRefusesToMapTheWindowHoldsUpNoStartUp) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  const struct {
    const char* name;
    Refusal refusal;
    Moment close;
  } cases[] = {
      // Destroyed where it should be shown: a lost window, before the frame
      // loop, ends the game at once.
      {"destroyed at its map request", Refusal::Destroy, Moment::Never},
      // Never shown: the close acts while the game waits for the map...
      {"never mapped, closed while the game waits for the map", Refusal::Ignore, Moment::AtTheMapRequest},
      // ...and the start-up goes on without the map.
      {"never mapped, closed once the game went on without it", Refusal::Ignore, Moment::PastTheMapRequest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    showcase::XServer server(320, 240);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    showcase::RefusingWindowManager manager(server.display(), c.refusal);
    ASSERT_TRUE(manager.ready());
    rktest::TempDir dir;
    ASSERT_TRUE(rktest::prepareGameFolder(dir, showcase::kIdleAutoexec));
    const pid_t pid = showcase::startOnX(dir, dir.path(), server.display());
    ASSERT_GT(pid, 0);
    showcase::GameKiller killer{pid};
    if (c.close == Moment::AtTheMapRequest) {
      ASSERT_TRUE(rktest::waitUntil(pid, seconds(60), [&] { return manager.refused() > 0; }));
    } else if (c.close == Moment::PastTheMapRequest) {
      ASSERT_TRUE(rktest::waitUntil(pid, seconds(60), [&] { return manager.requestsAfterRefusal() > 0; }))
          << "the game waits for the map";
    }
    if (c.close != Moment::Never) {
      ASSERT_EQ(kill(pid, SIGTERM), 0);
    }

    const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(30));
    killer.pid = -1;
    if (c.refusal == Refusal::Destroy) {
      ASSERT_TRUE(rktest::endedWithStatus(run, 1));
      EXPECT_EQ(showcase::linesSaid(run.errors), std::vector<std::string>{kWindowSaid});
      EXPECT_NE(rktest::readBytes(rktest::gameErrorLog(dir).string()).find(kWindowLogged), std::string::npos);
    } else {
      // A close as the player asks for it: in order. It came before the game
      // was booted, so the settings were never read, and are not written over.
      ASSERT_TRUE(rktest::endedInOrder(run));
      EXPECT_EQ(rktest::readBytes((rktest::gameSaveFolder(dir) / "config.dat").string()),
                showcase::kSmallWindowConfig)
          << "the settings as they were";
    }
  }
}

}  // namespace
