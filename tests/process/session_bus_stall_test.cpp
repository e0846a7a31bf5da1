// A session bus that answers the game's look at it and then goes silent holds
// SDL's video start inside libdbus, where no close reaches it: the close
// watch ends the game at the start-up's bound for such a wait, and its line
// names the bus, not the display.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "showcase/game_window.h"
#include "support/game_ending.h"
#include "support/game_run.h"
#include "support/session_buses.h"

namespace {

using std::chrono::seconds;
using Manner = rktest::FakeSessionBus::Manner;

TEST(SessionBusStall, ACloseWhileSdlWaitsOnASilentBusEndsTheGameWithoutBlamingTheDisplay) {
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir,
                                        "function main() while true do coroutine.yield() end end\n"
                                        "entryCoRoutine('main')"));
  // The first connection is the game's look, answered whole; SDL's, the next,
  // is taken and never answered.
  const std::string bus = dir.file("bus");
  rktest::FakeSessionBus fake(bus, {Manner::Answered, Manner::Silent});
  ASSERT_TRUE(fake.listening());
  rktest::GameRunOptions options;
  options.environment = {"DBUS_SESSION_BUS_ADDRESS=" + fake.address()};
  const pid_t pid = rktest::startGame(dir, options);
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  // SDL's libdbus has sent its first line and waits for the answer.
  ASSERT_TRUE(rktest::waitUntil(pid, seconds(60), [&] { return fake.authenticating() >= 2; }))
      << "SDL never asked the bus";

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(30));
  killer.pid = -1;
  ASSERT_TRUE(rktest::endedByTheCloseWatch(
      run, "the start-up was waiting on a connection to " + bus + " that did not answer, not on the display"));
  EXPECT_EQ(fake.hellos(), 1) << "the game's look made the whole handshake";
  EXPECT_EQ(run.errors.find("The session bus at"), std::string::npos) << "the bus answered the look";
}

}  // namespace
