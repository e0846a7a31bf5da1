// Signals from outside the game: a hang-up of the terminal that started it
// and SIGINT while a script waits for a command are closes, ended in order
// with the settings and scores saved, unless the game was started with them
// ignored, and a burst of them that outlasts the close changes nothing of its
// end; standard output whose reader has gone is no reason to end at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/game_run.h"

namespace {

namespace fsys = std::filesystem;
using std::chrono::seconds;

// The settings file from an earlier session: the close's save replaces it.
constexpr char kPreviousConfig[] = "# an earlier session\r\nSCREEN_SIZE = (320,180)\r\n";

void expectSavedThisSession(const rktest::TempDir& dir) {
  const std::string config = rktest::readBytes((rktest::gameSaveFolder(dir) / "config.dat").string());
  EXPECT_NE(config.find("SCREEN_SIZE"), std::string::npos) << config;
  EXPECT_EQ(config.find("earlier session"), std::string::npos) << "config.dat is the one from before";
  EXPECT_GE(rktest::readBytes((rktest::gameSaveFolder(dir) / "score_data.sca").string()).size(), 16u)
      << "score_data.sca";
}

// How each run is ended in order: its exit status 0, both saves, nothing to
// report.
void expectEndedInOrder(const rktest::TempDir& dir, const rktest::GameRun& run) {
  ASSERT_TRUE(run.started);
  ASSERT_FALSE(run.timedOut) << "only SIGKILL ended it";
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
  expectSavedThisSession(dir);
  EXPECT_EQ(rktest::readBytes(rktest::gameErrorLog(dir).string()), "");
  EXPECT_EQ(run.errors, "") << "no box";
}

struct SignalCase {
  const char* name;
  int signal;
  std::string script;  // makes "waiting.txt" once the signal finds it where the case is about
};

// SIGHUP while the game plays on, SIGHUP and SIGINT while a script waits in
// os.execute (the command itself makes the mark: the signal comes while it
// runs). The game ends in order; the command is ended with it.
TEST(CloseSignals, HangUpAndInterruptCloseTheGameInOrder) {
  const std::string idle =
      "function main() io.open('waiting.txt', 'w'):close() while true do coroutine.yield() end end\n"
      "entryCoRoutine('main')";
  const std::string inCommand =
      "function main() os.execute('touch waiting.txt; sleep 120') while true do coroutine.yield() end end\n"
      "entryCoRoutine('main')";
  const SignalCase cases[] = {
      {"SIGHUP", SIGHUP, idle},
      {"SIGHUP in os.execute", SIGHUP, inCommand},
      {"SIGINT in os.execute", SIGINT, inCommand},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::TempDir dir;
    ASSERT_TRUE(rktest::prepareGameFolder(dir, c.script));
    rktest::writeGameConfig(dir, kPreviousConfig);
    const pid_t pid = rktest::startGame(dir);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(rktest::waitForFile(dir.file("waiting.txt"), seconds(60)));
    ASSERT_EQ(kill(pid, c.signal), 0);
    expectEndedInOrder(dir, rktest::waitForGame(dir, pid, seconds(30)));
  }
}

// Signals that keep coming through the whole close: the saves, the threads'
// end, and the exit after the run. Each only notes a close again; the game
// ends with the close's own status, never by the signal (143 or 130).
TEST(CloseSignals, ABurstThroughTheWholeCloseEndsWithTheClosesOwnStatus) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    rktest::TempDir dir;
    ASSERT_TRUE(rktest::prepareGameFolder(
        dir, "function main() io.open('waiting.txt', 'w'):close() while true do coroutine.yield() end end\n"
             "entryCoRoutine('main')"));
    rktest::writeGameConfig(dir, kPreviousConfig);
    const pid_t pid = rktest::startGame(dir);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(rktest::waitForFile(dir.file("waiting.txt"), seconds(60)));
    // One signal every millisecond until the game has ended.
    rktest::waitUntil(
        seconds(30),
        [&] {
          if (rktest::hasEnded(pid)) return true;
          kill(pid, signal);
          return false;
        },
        std::chrono::milliseconds(1));
    expectEndedInOrder(dir, rktest::waitForGame(dir, pid, seconds(30)));
  }
}

// Started with a signal ignored, the game keeps ignoring it: SIGHUP as nohup
// starts it (the player asked to outlive the terminal), SIGINT as a shell
// starts a background job (Ctrl-C in that terminal is not meant for it). The
// signal changes nothing, the game plays on, and SIGTERM still closes it in
// order.
TEST(CloseSignals, ASignalIgnoredAtTheStartStaysIgnored) {
  const struct {
    const char* name;
    int signal;
  } cases[] = {{"SIGHUP under nohup", SIGHUP}, {"SIGINT in a background job", SIGINT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::TempDir dir;
    ASSERT_TRUE(rktest::prepareGameFolder(dir, R"(
      function main()
        io.open("waiting.txt", "w"):close()
        while not io.open("signalled.txt") do coroutine.yield() end
        for frame = 1, 30 do coroutine.yield() end
        io.open("played.txt", "w"):close()
        while true do coroutine.yield() end
      end
      entryCoRoutine("main"))"));
    rktest::writeGameConfig(dir, kPreviousConfig);
    rktest::GameRunOptions options;
    options.ignoredSignals = {c.signal};
    const pid_t pid = rktest::startGame(dir, options);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(rktest::waitForFile(dir.file("waiting.txt"), seconds(60)));
    ASSERT_EQ(kill(pid, c.signal), 0);
    rktest::writeBytes(dir.file("signalled.txt"), "");
    EXPECT_TRUE(rktest::waitUntil(pid, seconds(60), [&] { return fsys::exists(dir.file("played.txt")); })) << "the signal closed the game";
    kill(pid, SIGTERM);
    expectEndedInOrder(dir, rktest::waitForGame(dir, pid, seconds(30)));
  }
}

// Standard output is a pipe whose reader has gone (a launcher or a logger that
// ended): the script's lines are lost, the game plays on for its frames and
// then ends in order, also when a line is still in the buffer that the exit
// flushes into the dead pipe.
TEST(CloseSignals, AStandardOutputNobodyReadsIsNoReasonToEnd) {
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, R"(
    function main()
      print("stage summary: waves=1 kills=0")
      io.write("a line nobody reads\n") io.flush()
      io.write("a line left in the buffer until the exit\n")
      for frame = 1, 30 do coroutine.yield() end
      io.open("played.txt", "w"):close()
      exitGame()
      coroutine.yield()
    end
    entryCoRoutine("main"))"));
  rktest::writeGameConfig(dir, kPreviousConfig);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);  // the reader is gone before the game writes
  rktest::GameRunOptions options;
  options.standardOutput = ends[1];
  const pid_t pid = rktest::startGame(dir, options);
  close(ends[1]);
  ASSERT_GT(pid, 0);
  expectEndedInOrder(dir, rktest::waitForGame(dir, pid, seconds(60)));
  EXPECT_TRUE(fsys::exists(dir.file("played.txt"))) << "played on after the lost lines";
}

}  // namespace
