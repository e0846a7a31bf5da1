// A test binary that ends while one of its tests runs the game on a virtual
// X server takes the server and the game with it, however it ends: killed
// (as the suite's time limit kills it) or asked to end, with no destructor
// run. This binary is run again, its one test a flood of the game's window,
// and ended once the game and its server run; every process it started, and
// theirs, is gone soon after. Needs Xvfb; skipped without it.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "showcase/x_server.h"
#include "support/program_start.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

using std::chrono::seconds;

// A test that starts a server and the game, and runs for some seconds.
constexpr char kRunningTest[] = "EventFloodsOfAnotherClient.MovesOfItsWindowAndOfThePointerLeaveTheGameDrawing";

struct Process {
  pid_t pid = 0;
  pid_t parent = 0;
  std::string name;
  char state = '?';
  unsigned long long start = 0;  // since the machine's start, in clock ticks
};

// What /proc/<pid>/stat says of a process; false when there is none.
bool readProcess(pid_t pid, Process* process) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(file, text)) return false;
  // The name is in parentheses and may hold any character, a ')' too.
  const std::size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  process->pid = pid;
  process->name = text.substr(open + 1, close - open - 1);
  std::istringstream fields(text.substr(close + 1));
  fields >> process->state >> process->parent;
  std::string skipped;
  for (int field = 5; field < 22; ++field) fields >> skipped;  // up to the start time, the 22nd
  fields >> process->start;
  return static_cast<bool>(fields);
}

// The processes below `root` now: its children, theirs, and so on.
std::vector<Process> descendantsOf(pid_t root) {
  std::vector<Process> all;
  if (DIR* folder = opendir("/proc")) {
    while (const dirent* entry = readdir(folder)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      Process process;
      if (pid > 0 && readProcess(pid, &process)) all.push_back(process);
    }
    closedir(folder);
  }
  std::vector<Process> below;
  std::vector<pid_t> parents{root};
  for (std::size_t i = 0; i < parents.size(); ++i)
    for (const Process& process : all)
      if (process.parent == parents[i]) {
        below.push_back(process);
        parents.push_back(process.pid);
      }
  return below;
}

bool named(const std::vector<Process>& processes, const std::string& name) {
  return std::any_of(processes.begin(), processes.end(), [&](const Process& p) { return p.name == name; });
}

// Whether `process` has ended: it is gone, or a zombie that its new parent
// has not reaped (the first process of a container may never reap).
bool ended(const Process& process) {
  Process now;
  return !readProcess(process.pid, &now) || now.start != process.start || now.state == 'Z';
}

std::string thisProgram() {
  char path[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

TEST(TestBinaryEnd, TakesItsServerAndItsGameWithIt) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  for (const int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    // The binary's temporary folders go into one of this test's own.
    rktest::TempDir dir;
    rktest::ProgramStart start;
    start.command = {thisProgram(), std::string("--gtest_filter=") + kRunningTest};
    start.environment = {"TMPDIR=" + dir.path()};
    start.output = start.errors = dir.file("binary.txt");
    const pid_t binary = rktest::startProgram(start);
    ASSERT_GT(binary, 0);
    std::vector<Process> below;
    const bool running = rktest::waitUntil(binary, seconds(60), [&] {
      below = descendantsOf(binary);
      return named(below, "Xvfb") && named(below, "quorvandel");
    });
    kill(binary, signal);
    waitpid(binary, nullptr, 0);
    ASSERT_TRUE(running) << "no server and game came\n" << rktest::readBytes(dir.file("binary.txt"));
    const bool allEnded = rktest::waitUntil(
        seconds(30), [&] { return std::all_of(below.begin(), below.end(), [](const Process& p) { return ended(p); }); });
    std::string left;
    for (const Process& process : below)
      if (!ended(process)) {
        left += " " + process.name + " (" + std::to_string(process.pid) + ")";
        kill(process.pid, SIGKILL);  // nor does this test leave them behind
      }
    EXPECT_TRUE(allEnded) << "left behind:" << left;
  }
}

}  // namespace
