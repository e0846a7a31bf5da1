// A game that dies of a fatal signal says where: the backtrace of the thread
// the signal struck goes to standard error and into the error log, and the
// process still dies of that signal (its exit status and core dump as
// before). A log that is a named pipe nobody reads does not hold the dying
// process. Signals the address sanitizer takes over itself are left out of
// its build.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/game_run.h"

namespace {

namespace fsys = std::filesystem;
using std::chrono::seconds;

TEST(CrashReport, AFatalSignalLeavesABacktraceAndStillEndsTheGame) {
  struct Case {
    int signal;
    const char* name;
    bool logIsAPipe = false;  // a named pipe nobody reads: the report goes to standard error alone
  };
  std::vector<Case> cases = {{SIGABRT, "SIGABRT"}, {SIGILL, "SIGILL"}, {SIGABRT, "SIGABRT", true}};
  if (!rktest::kSanitizedBuild) cases.push_back({SIGSEGV, "SIGSEGV"});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.logIsAPipe ? ", the log a named pipe" : ""));
    rktest::TempDir dir;
    ASSERT_TRUE(rktest::prepareGameFolder(dir, R"(
      function main()
        local file = io.open("started.txt", "w") file:write("1") file:close()
        while true do coroutine.yield() end
      end
      entryCoRoutine("main"))"));
    const std::string logPath = rktest::gameErrorLog(dir).string();
    if (c.logIsAPipe) {
      fsys::create_directories(rktest::gameSaveFolder(dir));
      ASSERT_EQ(mkfifo(logPath.c_str(), 0600), 0);
    }
    const pid_t pid = rktest::startGame(dir);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(rktest::waitForFile(dir.file("started.txt"), seconds(60)));
    ASSERT_EQ(kill(pid, c.signal), 0);
    const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(60));
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "exit " << WEXITSTATUS(run.status);
    EXPECT_EQ(WTERMSIG(run.status), c.signal);
    std::vector<std::string> reports = {run.errors};
    if (c.logIsAPipe)
      EXPECT_TRUE(fsys::is_fifo(logPath));
    else
      reports.push_back(rktest::readBytes(logPath));
    for (const std::string& where : reports) {
      EXPECT_NE(where.find(std::string("fatal signal ") + c.name), std::string::npos) << where;
      // backtrace_symbols_fd names the executable on each of its frames.
      EXPECT_NE(where.find("quorvandel("), std::string::npos) << where;
    }
  }
}

}  // namespace
