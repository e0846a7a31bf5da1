// A game that dies of a fatal signal says where: the backtrace of the thread
// the signal struck goes to standard error and into the error log, and the
// process still dies of that signal (its exit status and core dump as
// before). A log that is a named pipe nobody reads does not hold the dying
// process, and a log that is a link is not written through: the report goes
// to the log in the data folder, as an error-log entry would, its lines ending
// CR LF as the log's do. A log whose folders went away during play (the
// data home itself removed) is written into them made again, every level.
// Signals the address sanitizer takes over itself are
// left out of its build.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
  // What stands at the save folder's log: a regular file, a named pipe nobody
  // reads, a link to a file elsewhere, nothing (the folders above it gone).
  // The report goes into a regular log, else into the log in the data folder,
  // never through a link or into a pipe.
  enum class Log { kFile, kPipe, kLink, kFoldersGone };
  struct Case {
    int signal;
    const char* name;
    Log log = Log::kFile;
  };
  std::vector<Case> cases = {
      {SIGABRT, "SIGABRT"}, {SIGILL, "SIGILL"}, {SIGABRT, "SIGABRT", Log::kPipe}, {SIGABRT, "SIGABRT", Log::kLink},
      {SIGABRT, "SIGABRT", Log::kFoldersGone}};
  if (!rktest::kSanitizedBuild) cases.push_back({SIGSEGV, "SIGSEGV"});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.log == Log::kPipe   ? ", the log a named pipe"
                                        : c.log == Log::kLink ? ", the log a link"
                                        : c.log == Log::kFoldersGone ? ", the log's folders gone"
                                                                     : ""));
    rktest::TempDir dir;
    ASSERT_TRUE(rktest::prepareGameFolder(dir, R"(
      function main()
        local file = io.open("started.txt", "w") file:write("1") file:close()
        while true do coroutine.yield() end
      end
      entryCoRoutine("main"))"));
    const std::string logPath = rktest::gameErrorLog(dir).string();
    const std::string elsewhere = dir.file("elsewhere.txt");
    fsys::create_directories(rktest::gameSaveFolder(dir));
    if (c.log == Log::kPipe) {
      ASSERT_EQ(mkfifo(logPath.c_str(), 0600), 0);
    }
    if (c.log == Log::kLink) {
      rktest::writeBytes(elsewhere, "kept");
      ASSERT_EQ(symlink(elsewhere.c_str(), logPath.c_str()), 0);
    }
    const pid_t pid = rktest::startGame(dir);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(rktest::waitForFile(dir.file("started.txt"), seconds(60)));
    if (c.log == Log::kFoldersGone) {
      fsys::remove_all(dir.file("home"));
      ASSERT_FALSE(fsys::exists(rktest::gameSaveFolder(dir).parent_path()));
    }
    ASSERT_EQ(kill(pid, c.signal), 0);
    const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(60));
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "exit " << WEXITSTATUS(run.status);
    EXPECT_EQ(WTERMSIG(run.status), c.signal);
    std::vector<std::string> reports = {run.errors};
    if (c.log == Log::kFile || c.log == Log::kFoldersGone) {
      EXPECT_FALSE(fsys::exists(dir.file("error_log.txt")));
      reports.push_back(rktest::readBytes(logPath));
    } else {
      reports.push_back(rktest::readBytes(dir.file("error_log.txt")));
      EXPECT_TRUE(c.log == Log::kPipe ? fsys::is_fifo(logPath) : fsys::is_symlink(logPath));
      if (c.log == Log::kLink) {
        EXPECT_EQ(rktest::readBytes(elsewhere), "kept");
      }
    }
    for (const std::string& where : reports) {
      EXPECT_NE(where.find(std::string("fatal signal ") + c.name), std::string::npos) << where;
      // backtrace_symbols_fd names the executable on each of its frames.
      EXPECT_NE(where.find("quorvandel("), std::string::npos) << where;
    }
    // The log's lines, the trace's included, end as the rest of the log's.
    const std::string& log = reports.back();
    for (std::size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 1)) {
      ASSERT_TRUE(at > 0 && log[at - 1] == '\r') << "a line without CR at " << at << " of\n" << log;
    }
  }
}

}  // namespace
