// The X server killed at many moments of the game's first second: while SDL
// opens the display, while the window and its GL context are made, while the
// data loads, and once the frame loop runs. However far the game got, it ends
// in order: one line on standard error, an entry in its error log, status 1;
// never a signal (GLX reading a dead connection), never Xlib's own exit.
// Needs Xvfb; skipped without it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "showcase/start_up_run.h"
#include "showcase/x_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kConnectionSaid[] = "The connection to the X display was lost: the game closes.";
constexpr char kNoDisplaySaid[] = u8"エラー: No display could be opened: ";

// How one run ended: a name for an ending in order, else what was wrong.
struct Outcome {
  bool inOrder = false;
  std::string name;
};

Outcome judge(const rktest::TempDir& dir, const rktest::GameRun& run, Clock::duration afterTheLoss) {
  if (run.timedOut) return {false, "still running when the test ended it"};
  if (WIFSIGNALED(run.status)) return {false, "ended by signal " + std::to_string(WTERMSIG(run.status))};
  if (WEXITSTATUS(run.status) != 1) return {false, "exit status " + std::to_string(WEXITSTATUS(run.status))};
  const std::vector<std::string> said = showcase::linesSaid(run.errors);
  if (said.size() != 1) return {false, std::to_string(said.size()) + " lines said"};
  if (rktest::readBytes(rktest::gameErrorLog(dir).string()).empty()) return {false, "no error-log entry"};
  // A close that came long after the loss: a wait somewhere, ended by a bound.
  if (afterTheLoss > rktest::scaledLimit(seconds(10))) return {false, "ended long after the loss"};
  if (said[0].rfind(kNoDisplaySaid, 0) == 0) return {true, "the display could not be opened"};
  if (said[0] != kConnectionSaid) return {false, "said something else"};
  return {true, showcase::settingsSaved(dir) ? "closed after the start-up, saves written" : "ended during the start-up"};
}

TEST(StartUpLoss, TheXServerKilledInTheFirstSecondEndsEveryRunInOrder) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  rktest::TempDir data;
  ASSERT_TRUE(rktest::prepareGameFolder(data, showcase::kIdleAutoexec));
  // Milliseconds from the game's start to the server's end; on a fast machine
  // the frame loop runs within about half of them, on a slow one later.
  const int delays[] = {0, 20, 50, 80, 120, 160, 220, 300, 400, 550, 750, 1000};
  constexpr int kRounds = 2;
  std::map<std::string, int> outcomes;
  std::vector<std::string> faults;
  for (int round = 0; round < kRounds; ++round) {
    for (const int delay : delays) {
      showcase::XServer server(320, 240);
      ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
      rktest::TempDir dir;
      const Clock::time_point start = Clock::now();
      const pid_t pid = showcase::startOnX(dir, data.path(), server.display());
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_until(start + milliseconds(delay));  // the moment under test
      server.stop(SIGKILL);
      const Clock::time_point lost = Clock::now();
      const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(30));
      const Outcome outcome = judge(dir, run, Clock::now() - lost);
      ++outcomes[outcome.name];
      if (!outcome.inOrder)
        faults.push_back("killed after " + std::to_string(delay) + " ms: " + outcome.name + "\n" + run.errors);
    }
  }
  std::string table;
  for (const auto& [name, count] : outcomes) table += "  " + std::to_string(count) + "  " + name + "\n";
  std::cout << "Outcomes of " << kRounds * std::size(delays) << " runs:\n" << table;
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

}  // namespace
