// A close is always obeyed: the game stuck where the script watchdog cannot
// see it (one long C call, a finalizer, a script without the hook, a sleep, a
// Destructer that never ends) still ends soon after SIGTERM. Where the main
// thread comes free again (the sleep, the command it waited for, the
// Destructer stopped after its grace) the game saves and ends in order;
// where it stays stuck before the saves, the close watch ends the process
// with a failure status and the files from before stay as they were.
// The time each end took is printed; the limit asserted is generous, the
// order and outcome are what is checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "support/game_run.h"

namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// The settings file from an earlier session: a save replaces it whole.
constexpr char kPreviousConfig[] = "# an earlier session\r\nSCREEN_SIZE = (320,180)\r\n";

constexpr char kTouch[] = R"(
local function touch(name)
  local file = io.open(name, "w") file:write("1") file:close()
end
)";

fsys::path configFile(const rktest::TempDir& dir) { return rktest::gameSaveFolder(dir) / "config.dat"; }
fsys::path scoreFile(const rktest::TempDir& dir) { return rktest::gameSaveFolder(dir) / "score_data.sca"; }

bool savedThisSession(const rktest::TempDir& dir) {
  const std::string config = rktest::readBytes(configFile(dir).string());
  return config.find("SCREEN_SIZE") != std::string::npos && config.find("earlier session") == std::string::npos &&
         rktest::readBytes(scoreFile(dir).string()).size() >= 16;
}

struct Stuck {
  const char* name;
  std::string script;  // touches "stuck.txt" just before it sticks
  bool freesItself;    // the main thread comes free once the close is under way
};

// Starts the game, waits for the script to stick, sends SIGTERM and waits for
// the end: the run (with the time from the signal to the end).
struct Ended {
  rktest::GameRun run;
  std::string configBefore;
};

Ended runStuckAndTerminate(const rktest::TempDir& dir, const std::string& script) {
  Ended ended;
  EXPECT_TRUE(rktest::prepareGameFolder(dir, std::string(kTouch) + script));
  rktest::writeGameConfig(dir, kPreviousConfig);
  const pid_t pid = rktest::startGame(dir);
  ended.configBefore = rktest::readBytes(configFile(dir).string());
  EXPECT_GT(pid, 0);
  if (pid <= 0) return ended;
  EXPECT_TRUE(rktest::waitForFile(dir.file("stuck.txt"), seconds(60))) << rktest::readBytes(dir.file("stderr.txt"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well inside the stuck call
  EXPECT_EQ(kill(pid, SIGTERM), 0);
  ended.run = rktest::waitForGame(dir, pid, seconds(30));
  return ended;
}

TEST(CloseObeyed, SigtermEndsAGameStuckWhereTheWatchdogCannotSee) {
  const Stuck cases[] = {
      {"the pattern matcher backtracking",
       "function main() local s = string.rep('a', 30000) touch('stuck.txt') s:find('.-.-.-.-b') end\n"
       "entryCoRoutine('main')",
       false},
      {"hooks taken away, then a loop",
       "function main() debug.sethook() touch('stuck.txt') while true do end end entryCoRoutine('main')", false},
      {"a finalizer that never returns",
       "function main()\n"
       "  setmetatable({}, {__gc = function() while true do end end})\n"
       "  touch('stuck.txt') collectgarbage()\n"
       "end\n"
       "entryCoRoutine('main')",
       false},
      {"sleepThread", "function main() touch('stuck.txt') sleepThread(600000) while true do coroutine.yield() end end\n"
       "entryCoRoutine('main')", true},
      {"os.execute", "function main() touch('stuck.txt') os.execute('sleep 120') while true do coroutine.yield() end end\n"
       "entryCoRoutine('main')", true},
  };
  for (const Stuck& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::TempDir dir;
    const Ended ended = runStuckAndTerminate(dir, c.script);
    std::printf("%s: the game ended %lld ms after SIGTERM, in which the machine gave it %lld ms\n", c.name,
                static_cast<long long>(ended.run.wall.count()), static_cast<long long>(ended.run.given.count()));
    ASSERT_TRUE(ended.run.started);
    ASSERT_FALSE(ended.run.timedOut) << "only SIGKILL ended it";
    EXPECT_LT(ended.run.given, rktest::scaledLimit(seconds(10)));
    ASSERT_TRUE(WIFEXITED(ended.run.status)) << "signal " << WTERMSIG(ended.run.status);
    const std::string log = rktest::readBytes(rktest::gameErrorLog(dir).string());
    if (c.freesItself) {
      EXPECT_EQ(WEXITSTATUS(ended.run.status), 0) << ended.run.errors;
      EXPECT_TRUE(savedThisSession(dir));
      EXPECT_EQ(log, "");
    } else {
      EXPECT_NE(WEXITSTATUS(ended.run.status), 0);
      EXPECT_EQ(rktest::readBytes(configFile(dir).string()), ended.configBefore) << "the earlier settings";
      EXPECT_FALSE(fsys::exists(scoreFile(dir)));
      EXPECT_NE(log.find("the close watch ended it"), std::string::npos) << log;
    }
  }
}

// The shut-down saves first, then runs the scripts' Destructers with a short
// grace: a Destructer that never ends no longer holds the saves back, nor the
// end of the game for the ten seconds of the watchdog.
TEST(CloseObeyed, ADestructerThatNeverEndsIsStoppedAfterTheSaves) {
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, std::string(kTouch) + R"(
    function main() touch('stuck.txt') while true do coroutine.yield() end end
    function fin() touch('destructer.txt') while true do end end
    entryCoRoutine('main') entryDestructer('fin'))"));
  rktest::writeGameConfig(dir, kPreviousConfig);
  const pid_t pid = rktest::startGame(dir);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(rktest::waitForFile(dir.file("stuck.txt"), seconds(60)));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const auto sent = Clock::now();
  ASSERT_TRUE(rktest::waitForFile(dir.file("destructer.txt"), seconds(20)));
  EXPECT_TRUE(savedThisSession(dir)) << "saved before the Destructer ran";
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(30));
  std::printf("the game ended %lld ms after SIGTERM\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count()));
  ASSERT_FALSE(run.timedOut);
  ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
  EXPECT_EQ(run.errors, "") << "a Destructer stopped by the close is no error";
}

// A global whose finalizer never returns hangs the closing of the Lua state,
// after the saves: the close watch ends the process, the saves stay on disk.
// Whether the close came from outside (SIGTERM) or from the script (exitGame).
TEST(CloseObeyed, AFinalizerThatHangsTheShutDownEndsWithTheSavesOnDisk) {
  for (const bool fromScript : {false, true}) {
    SCOPED_TRACE(fromScript ? "exitGame" : "SIGTERM");
    rktest::TempDir dir;
    ASSERT_TRUE(rktest::prepareGameFolder(dir, std::string(kTouch) + R"(
      keep = setmetatable({}, {__gc = function() touch('finalizer.txt') while true do end end})
      function main()
        touch('stuck.txt')
        while not io.open('end.txt', 'r') do coroutine.yield() end
        exitGame()
        coroutine.yield()
      end
      entryCoRoutine('main'))"));
    rktest::writeGameConfig(dir, kPreviousConfig);
    const pid_t pid = rktest::startGame(dir);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(rktest::waitForFile(dir.file("stuck.txt"), seconds(60)));
    if (fromScript) {
      rktest::writeBytes(dir.file("end.txt"), "1");
    } else {
      ASSERT_EQ(kill(pid, SIGTERM), 0);
    }
    const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(30));
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status);
    EXPECT_TRUE(fsys::exists(dir.file("finalizer.txt")));
    EXPECT_NE(WEXITSTATUS(run.status), 0) << "the shut-down did not finish";
    EXPECT_TRUE(savedThisSession(dir));
    const std::string log = rktest::readBytes(rktest::gameErrorLog(dir).string());
    EXPECT_NE(log.find("the saves had been written"), std::string::npos) << log;
  }
}

}  // namespace
