// How the game process ends when its scripts misbehave: every case ends with
// an error report or in order, never by a signal, and the settings and the
// high scores are saved on the way out. The exit status tells a launcher
// whether the game ended because of an error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "host/text.h"
#include "support/error_log_capture.h"
#include "support/game_run.h"

namespace {

namespace fsys = std::filesystem;
using std::chrono::seconds;

// The shut-down saved settings and scores.
void expectSaved(const rktest::TempDir& dir) {
  EXPECT_NE(rktest::readBytes((rktest::gameSaveFolder(dir) / "config.dat").string()).find("SCREEN_SIZE"),
            std::string::npos)
      << "config.dat";
  EXPECT_GE(rktest::readBytes((rktest::gameSaveFolder(dir) / "score_data.sca").string()).size(), 16u)
      << "score_data.sca";
}

std::string errorLog(const rktest::TempDir& dir) { return rktest::readBytes(rktest::gameErrorLog(dir).string()); }

// The autoexec runs `body` in its first frame, then exitGame.
std::string autoexecRunning(const std::string& body) {
  return "function main()\n" + body + "\nexitGame()\ncoroutine.yield()\nend\nentryCoRoutine('main')\n";
}

struct Ending {
  const char* name;
  std::string body;      // the first frame of the autoexec
  int status;            // the exit status expected
  const char* report;    // a text the error log or a box holds; null: no report at all
};

TEST(ScriptEndings, EachEndsWithAReportOrInOrderAndSaves) {
  const Ending cases[] = {
      {"exitGame", "", 0, nullptr},
      {"os.exit()", "os.exit()", 0, nullptr},
      {"os.exit(3)", "os.exit(3) error('went on after os.exit')", 3, nullptr},
      {"os.exit(false)", "os.exit(false)", 1, nullptr},
      {"os.exit inside pcall", "pcall(os.exit, 4) while true do end", 4, nullptr},
      {"runtime error", "error('broken on purpose')", 1, "broken on purpose"},
      // A precompiled chunk, one byte changed: refused as text-only, never run.
      {"damaged bytecode through load",
       "local code = string.dump(function() return 1 end)\n"
       "code = code:sub(1, 20) .. string.char((code:byte(21) + 1) % 256) .. code:sub(22)\n"
       "assert(load(code))",
       1, "attempt to load a binary chunk"},
      // A script file's first run opens the base library again: the loaders stay text-only.
      {"damaged bytecode through load after a first run",
       "loadScriptFromFile('script/defines/define_stage'):firstRun()\n"
       "local code = string.dump(function() return 1 end)\n"
       "code = code:sub(1, 20) .. string.char((code:byte(21) + 1) % 256) .. code:sub(22)\n"
       "assert(load(code, 'damaged', 'b'))",
       1, "attempt to load a binary chunk"},
      // No native code: the game's own base library cannot be loaded again.
      {"the base library through package.loadlib", "package.loadlib('', 'luaopen_base')()", 1, "loadlib"},
      {"bytecode through dofile",
       "local f = io.open('chunk.out', 'wb') f:write(string.dump(function() end)) f:close()\n"
       "dofile('chunk.out')",
       1, "attempt to load a binary chunk"},
      // Sizes past every range reach the font functions and are refused.
      {"font sizes out of range",
       "createFontAdapter(-1, -1, -1, -1, -1, -1)\n"
       "createFontAdapter('x', 2^31, 2^31, 2^31)\n"
       "createFontAdapter('x', 64, 2^30, 3)",
       0, "out of range"},
  };
  for (const Ending& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::TempDir dir;
    ASSERT_TRUE(rktest::prepareGameFolder(dir, autoexecRunning(c.body)));
    const rktest::GameRun run = rktest::runGame(dir, seconds(60));
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status) << "\n" << run.errors;
    EXPECT_EQ(WEXITSTATUS(run.status), c.status) << run.errors;
    expectSaved(dir);
    if (c.report) {
      EXPECT_NE((errorLog(dir) + run.errors).find(c.report), std::string::npos) << errorLog(dir) << run.errors;
    } else {
      EXPECT_EQ(errorLog(dir), "");
      EXPECT_EQ(run.errors, "") << "no box";
    }
  }
}

// A Destructer's error is told once, with one box and one error-log entry
// that keeps the box's caption and text,
// and the game ends with a failure status: whether the Destructer failed as
// the phase after the CoRoutine (the close that follows must not run it
// again) or during the close after exitGame, when the frame loop that would
// take its quit has already ended.
TEST(ScriptEndings, ADestructersErrorIsToldOnceAndEndsWithAFailure) {
  struct Case {
    const char* name;
    const char* main;   // the autoexec's CoRoutine
    const char* entry;  // the error-log entry of the report
    const char* other;  // the entry of the other way, never written here
  };
  const Case cases[] = {
      {"as a phase", "function main() coroutine.yield() end", "rk::script::scriptResume",
       "rk::script::ScriptState::close"},
      {"at the close", "function main() exitGame() while true do coroutine.yield() end end",
       "rk::script::ScriptState::close", "rk::script::scriptResume"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::TempDir dir;
    ASSERT_TRUE(rktest::prepareGameFolder(dir, std::string(c.main) +
                                                   "\nfunction fin() error('後始末が壊れた: the destructer broke') end\n"
                                                   "entryCoRoutine('main') entryDestructer('fin')\n"));
    const rktest::GameRun run = rktest::runGame(dir, seconds(60));
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.errors;
    EXPECT_EQ(rktest::countOf(run.errors, u8"実行時エラー: "), 1u) << run.errors;  // the headless box
    const std::string log = errorLog(dir);
    EXPECT_EQ(rktest::countOf(log, std::string(c.entry) + "\r\n"), 1u) << log;
    EXPECT_EQ(rktest::countOf(log, std::string(c.other) + "\r\n"), 0u) << log;
    // The entry keeps what the box said, in the log's own CP932.
    std::size_t kept = 0;
    for (const std::string& text : rktest::errorLogTexts(log)) {
      kept += text.rfind(std::string(c.entry) + "\n実行時エラー\n", 0) == 0 &&
              text.find("後始末が壊れた: the destructer broke") != std::string::npos;
    }
    EXPECT_EQ(kept, 1u) << log;
    expectSaved(dir);
  }
}

// A script error ends the run, and that end stalls: a finalizer that never
// returns as the script state closes (hooks are off in finalizers, so the
// script's own watchdog cannot stop it), as the close of a huge state ran
// for minutes. Nobody asked for a close, yet the close watch times that end
// as it times one: the game is ended within its bound, the saves written
// first, with the watch's report.
TEST(ScriptEndings, AnEndThatAScriptErrorStartsIsEndedWhenItStalls) {
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, R"(
    stuck = setmetatable({}, {__gc = function() while true do end end})
    function main() error('broken on purpose') end
    entryCoRoutine('main'))"));
  const rktest::GameRun run = rktest::waitForGameGiven(dir, rktest::startGame(dir), seconds(30));
  ASSERT_FALSE(run.timedOut) << "nothing ended the stalled end";
  ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_NE(run.errors.find("broken on purpose"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("of its end beginning; the close watch ended it (the saves had been written"),
            std::string::npos)
      << run.errors;
  expectSaved(dir);
}

// A script that never yields: a termination signal still ends the game, in
// order, with its settings saved. (Before, only SIGKILL ended it.) The time
// the shut-down took is printed, not asserted: on an idle machine it is well
// under two seconds.
TEST(ScriptEndings, ATerminationSignalEndsAGameStuckInAScriptInOrder) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    rktest::TempDir dir;
    ASSERT_TRUE(rktest::prepareGameFolder(dir, R"(
      function main()
        local file = io.open("stuck.txt", "w") file:write("1") file:close()
        while true do end
      end
      entryCoRoutine("main"))"));
    const pid_t pid = rktest::startGame(dir);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(rktest::waitForFile(dir.file("stuck.txt"), seconds(60)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well inside the loop
    ASSERT_EQ(kill(pid, signal), 0);
    const auto sent = std::chrono::steady_clock::now();
    const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(30));
    const auto took = std::chrono::steady_clock::now() - sent;
    std::printf("signal %d: the game ended %lld ms after it\n", signal,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    expectSaved(dir);
    EXPECT_EQ(errorLog(dir), "");
    EXPECT_EQ(run.errors, "") << "no box";
  }
}

// A script that runs on without yielding is ended as a script error once it
// has used up its time: the error box and an error-log entry, both naming the
// script and the line it was stuck on, and a failure status.
TEST(ScriptEndings, AScriptThatNeverYieldsIsReportedOnceItsTimeIsUp) {
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, R"(
    function main() while true do pcall(function() while true do end end) end end
    entryCoRoutine("main"))"));
  const rktest::GameRun run = rktest::runGame(dir, seconds(120));
  ASSERT_FALSE(run.timedOut);
  ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_NE(run.errors.find("without yielding"), std::string::npos) << run.errors;  // the headless box
  EXPECT_NE(errorLog(dir).find("rk::script::scriptResume"), std::string::npos) << errorLog(dir);
  for (const std::string& report : {run.errors, errorLog(dir)})
    EXPECT_NE(report.find("autoexec.a\"]:2: script ran for more than 10 seconds"), std::string::npos) << report;
  expectSaved(dir);
}

// A save that fails at shut-down is written to the error log as well as
// shown, and the game ends with a failure status: a launcher must not see
// success when the session was lost. Here a folder holding a file takes the
// name, and every name it could be moved aside to is taken too, so the save
// can neither replace it nor move it (which holds whatever permissions the
// tests run with).
TEST(ScriptEndings, ASaveThatFailsIsLoggedAndEndsWithAFailureStatus) {
  for (const char* file : {"config.dat", "score_data.sca"}) {
    SCOPED_TRACE(file);
    rktest::TempDir dir;
    ASSERT_TRUE(rktest::prepareGameFolder(dir, autoexecRunning("")));
    const fsys::path folder = rktest::gameSaveFolder(dir);
    fsys::create_directories(folder / file);
    rktest::writeBytes((folder / file / "inside").string(), "inside");
    for (int n = 1; n <= 100; ++n)
      rktest::writeBytes((folder / (std::string(file) + ".folder-" + std::to_string(n))).string(), "taken");
    const rktest::GameRun run = rktest::runGame(dir, seconds(60));
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status);
    EXPECT_NE(WEXITSTATUS(run.status), 0);
    EXPECT_NE(errorLog(dir).find(file), std::string::npos) << errorLog(dir);
    // The log (in the program's code page) and the score file's box name the
    // file on disk, with one separator throughout.
    const std::string path = (rktest::gameSaveFolder(dir) / file).string();
    EXPECT_NE(errorLog(dir).find(host::text::utf8ToCp932(path)), std::string::npos) << errorLog(dir);
    if (std::string(file) == "score_data.sca") {
      EXPECT_NE(run.errors.find(path), std::string::npos) << run.errors;
    }
    EXPECT_EQ(rktest::readBytes((folder / file / "inside").string()), "inside");
  }
}

}  // namespace
