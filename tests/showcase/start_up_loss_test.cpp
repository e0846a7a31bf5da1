// The X server ended at many moments of the game's first second: while SDL
// opens the display, while the window and its GL context are made, while the
// data loads, and once the frame loop runs; on a calm machine and on cores
// shared with busy work, as on a slow CI machine, where the GL driver's
// set-up alone can keep the main thread away from the display for seconds.
// However far the game got, it ends in order: one line on standard error, an
// entry in its error log, status 1; never a signal (GLX reading a dead
// connection), never Xlib's own exit. A game that had come to the server ends
// within 3 s of the server's end, counted in the time the machine gave it
// (support/given_time.h): on busy cores the kernel can leave one of its
// threads runnable for seconds before it first runs (one was seen never to
// have run 2 s after the loss), and a process ends only once each of its
// threads has run. One still starting, that finds no display when it comes
// to open one, ends however long its start takes on busy cores.
// Needs Xvfb; skipped without it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "showcase/busy_cores.h"
#include "showcase/game_window.h"
#include "showcase/held_main_thread.h"
#include "showcase/set_up_only_display.h"
#include "showcase/start_up_run.h"
#include "showcase/thread_report.h"
#include "showcase/x_server.h"
#include "support/given_time.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kConnectionSaid[] = "The connection to the X display was lost: the game closes.";
constexpr char kNoDisplaySaid[] = u8"エラー: No display could be opened: ";
// How long after the server's end a run may take to end.
constexpr seconds kEndBound{3};
// How long the test waits for a run to end at all, however busy the machine.
constexpr seconds kWaitForTheEnd{30};

// A run from the server's end (or, where the server cut the game off, from
// its connection) to its own, on the test's clock. `reached`: the game had
// come to the server by then. A game that had not, and then found no display
// to open, had nothing of the display to lose: its run is its start, as long
// as cores that other work holds make it, and is waited for generously; every
// other run ends before the machine has given it the bound (`outlived`: it
// had not), however long the clock's time.
struct Span {
  Clock::time_point from;
  Clock::time_point ended;
  bool reached = true;
  bool outlived = false;
  milliseconds given{0};
};

// A span timed on the clock alone: one that took longer than the bound
// outlived it.
Span clockSpan(Clock::time_point from, Clock::time_point ended) {
  const bool outlived = ended - from > rktest::scaledLimit(kEndBound);
  return {from, ended, true, outlived, std::chrono::duration_cast<milliseconds>(ended - from)};
}

// How one run ended: a name for an ending in order, else what was wrong.
struct Outcome {
  bool inOrder = false;
  std::string name;
};

Outcome judge(const rktest::TempDir& dir, const rktest::GameRun& run, const Span& span) {
  if (run.timedOut) return {false, "still running when the test ended it"};
  if (WIFSIGNALED(run.status)) return {false, "ended by signal " + std::to_string(WTERMSIG(run.status))};
  if (WEXITSTATUS(run.status) != 1) return {false, "exit status " + std::to_string(WEXITSTATUS(run.status))};
  const std::vector<std::string> said = showcase::linesSaid(run.errors);
  if (said.size() != 1) return {false, std::to_string(said.size()) + " lines said"};
  if (rktest::readBytes(rktest::gameErrorLog(dir).string()).empty()) return {false, "no error-log entry"};
  const bool opened = said[0].rfind(kNoDisplaySaid, 0) != 0;
  if (opened && said[0] != kConnectionSaid) return {false, "said something else"};
  const Clock::duration taken = span.ended - span.from;
  if ((opened || span.reached) && span.outlived)
    return {false, "ended " + std::to_string(std::chrono::duration_cast<milliseconds>(taken).count()) +
                       " ms after the loss, having been given " + std::to_string(span.given.count()) + " ms"};
  if (!opened) return {true, "the display could not be opened"};
  return {true, showcase::settingsSaved(dir) ? "closed after the start-up, saves written" : "ended during the start-up"};
}

// Waits for a run to end from the server's end (`lost`), at most as long as
// the test waits for any run, and gives its span. The bound is on the time
// the machine gave the game, judged only at a look where none of its threads
// waits for a core (their figures are whole then), or on its main thread's
// own run. For the test's failure, where a run that had come to the server is
// slow to end is noted: its threads as they are two thirds into the bound on
// the clock, and once more, with their stacks, once it has outlived the bound.
struct Watched {
  Span span;
  std::string slowRun;  // empty for a run that ended in time
};

Watched watchEnd(pid_t pid, Clock::time_point lost, bool reached) {
  const milliseconds bound = rktest::scaledLimit(kEndBound);
  rktest::GivenTimeOf time(pid);
  bool looked = false, outlived = false;
  milliseconds given{0};
  std::string slowRun;
  rktest::waitUntil(  // until the run ends: nothing else is waited for
      pid, kWaitForTheEnd,
      [&] {
        given = time.look();
        const Clock::duration since = Clock::now() - lost;
        if (reached && !looked && since > bound * 2 / 3) {
          looked = true;
          slowRun += "at " + std::to_string(std::chrono::duration_cast<milliseconds>(since).count()) +
                     " ms after the loss, " + showcase::threadReport(pid, false);
        }
        if (reached && !outlived && ((given >= bound && time.figuresWhole()) || time.mainRun() >= bound)) {
          outlived = true;
          slowRun += "given the bound, " + showcase::threadReport(pid, true);
        }
        return false;
      },
      milliseconds(5));
  return {{lost, Clock::now(), reached, outlived, given}, slowRun};
}

TEST(StartUpLoss, TheXServerEndedInTheFirstSecondEndsEveryRunInOrderWithinTheBound) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  rktest::TempDir data;
  ASSERT_TRUE(rktest::prepareGameFolder(data, showcase::kIdleAutoexec));
  // Milliseconds from the game's start to the server's end; on a fast machine
  // the frame loop runs within about half of them, on a slow one later.
  const int delays[] = {0, 20, 50, 80, 120, 160, 220, 300, 400, 550, 750, 1000};
  // Killed on a calm machine; then asked to end (SIGTERM) with the game and
  // its server on two cores that busy loops share.
  const struct {
    int signal;
    int busyLoops;
  } rounds[] = {{SIGKILL, 0}, {SIGTERM, 2}, {SIGTERM, 2}};
  std::map<std::string, int> outcomes;
  std::vector<std::string> faults;
  Clock::duration slowestReached{}, slowestUnreached{};
  for (const auto& round : rounds) {
    showcase::BusyCores load(round.busyLoops);
    for (const int delay : delays) {
      showcase::XServer server(320, 240);
      ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
      rktest::TempDir dir;
      const Clock::time_point start = Clock::now();
      const pid_t pid = showcase::startOnX(dir, data.path(), server.display());
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_until(start + milliseconds(delay));  // the moment under test
      const bool reached = server.clientCount() > 0;
      server.stop(round.signal);
      const Watched watched = watchEnd(pid, Clock::now(), reached);
      const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(1));  // reaped, or ended now
      Clock::duration& slowest = reached ? slowestReached : slowestUnreached;
      slowest = std::max(slowest, watched.span.ended - watched.span.from);
      const Outcome outcome = judge(dir, run, watched.span);
      ++outcomes[outcome.name];
      if (!outcome.inOrder)
        faults.push_back(std::string(strsignal(round.signal)) + " after " + std::to_string(delay) + " ms, " +
                         std::to_string(round.busyLoops) + " busy loops: " + outcome.name + "\n" + run.errors +
                         watched.slowRun);
    }
  }
  std::string table;
  for (const auto& [name, count] : outcomes) table += "  " + std::to_string(count) + "  " + name + "\n";
  std::cout << "Outcomes of " << std::size(rounds) * std::size(delays) << " runs (the slowest ended "
            << std::chrono::duration_cast<milliseconds>(slowestReached).count()
            << " ms after the loss; of games still to come to the display then, "
            << std::chrono::duration_cast<milliseconds>(slowestUnreached).count() << " ms):\n"
            << table;
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

// The main thread away in work of its own when the server ends, as in the GL
// driver's set-up, which on a busy machine can take it seconds: ptrace holds
// it there, though never inside the allocator's or stdio's locks, which no
// running thread keeps for long (showcase/held_main_thread.h). The run ends
// all the same, in order and within the bound, without the main thread ever
// meeting the loss.
TEST(StartUpLoss, TheXServerEndedWhileTheMainThreadIsAwayEndsTheRunWithoutIt) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  showcase::XServer server(320, 240);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, showcase::kIdleAutoexec));
  const pid_t pid = showcase::startOnX(dir, dir.path(), server.display());
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  // The GL driver's threads: it is being set up on the main thread, inside
  // SDL's making of the window, or has been.
  const bool driverSetUp =
      rktest::waitUntil(pid, seconds(60), [&] { return showcase::runsThreadNamed(pid, "llvmpipe"); }, milliseconds(1));
  if (!driverSetUp && !rktest::hasEnded(pid)) GTEST_SKIP() << "the game ran no thread of llvmpipe's (another GL driver)";
  ASSERT_TRUE(driverSetUp) << "the game ended before its GL driver was set up";
  // Only the main thread stops; the game's other threads run on.
  std::string heldIn;
  ASSERT_TRUE(showcase::holdMainThread(pid, rktest::scaledLimit(seconds(10)), &heldIn)) << heldIn;

  server.stop(SIGTERM);
  const Clock::time_point lost = Clock::now();
  const bool endedHeld = rktest::waitUntil(kEndBound + seconds(1), [&] { return rktest::hasEnded(pid); });
  if (!endedHeld) ptrace(PTRACE_DETACH, pid, nullptr, nullptr);  // let it go on, and end by itself
  const rktest::GameRun run = rktest::waitForGame(dir, pid, kWaitForTheEnd);
  killer.pid = -1;
  const Outcome outcome = judge(dir, run, clockSpan(lost, Clock::now()));
  EXPECT_TRUE(endedHeld) << "it ended only once its main thread, held in " << heldIn << ", went on";
  EXPECT_TRUE(outcome.inOrder) << outcome.name << " (its main thread held in " << heldIn << ")\n" << run.errors;
}

// SDL's video starting on a server that ends each connection right after its
// set-up: Xlib's first round trip meets the end inside SDL's start. SDL takes
// the driver's name in any case and as a list; however it is spelled, our X
// handlers come before SDL's start, and the run ends in order, never through
// Xlib's own exit.
TEST(StartUpLoss, TheXServerEndedDuringSdlsStartEndsTheRunInOrderHoweverTheDriverIsSpelled) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  showcase::XServer server(320, 240);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  showcase::SetUpOnlyDisplay cutting(server.display());
  ASSERT_FALSE(cutting.display().empty()) << "no display number to listen on";
  rktest::TempDir data;
  ASSERT_TRUE(rktest::prepareGameFolder(data, showcase::kIdleAutoexec));
  for (const char* driver : {"x11", "X11", "x11,wayland", "wayland,X11"}) {
    SCOPED_TRACE(driver);
    rktest::TempDir dir;
    const pid_t pid = showcase::startOnX(dir, data.path(), cutting.display(), driver);
    ASSERT_GT(pid, 0);
    // The connection ends just after it is made: timed from there.
    std::optional<Clock::time_point> connected;
    rktest::waitUntil(
        pid, kWaitForTheEnd, [&] { return (connected = cutting.takeFirstClient()).has_value(); },
        milliseconds(1));
    const Watched watched = watchEnd(pid, connected.value_or(Clock::now()), true);
    const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(1));  // reaped, or ended now
    ASSERT_TRUE(connected) << "the game never came to the display\n" << run.errors;
    const Outcome outcome = judge(dir, run, watched.span);
    EXPECT_TRUE(outcome.inOrder) << outcome.name << "\n" << run.errors << watched.slowRun;
    EXPECT_EQ(showcase::linesSaid(run.errors), std::vector<std::string>{kConnectionSaid});
  }
}

}  // namespace
