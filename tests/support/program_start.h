// Starting a program from a test (the game, a display server, a command-line
// tool): its command, environment, working folder and standard output and
// error. Everything is made ready before the fork, so that the child only
// opens, duplicates and executes: the test process may run threads.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace rktest {

// The test's own environment, "NAME=value" each.
inline std::vector<std::string> ownEnvironment() {
  std::vector<std::string> variables;
  for (char** entry = environ; entry && *entry; ++entry) variables.push_back(*entry);
  return variables;
}

// `base` with each of `added` in place of the variables of the same name
// (where a name is given twice, the first is the one a program reads).
inline std::vector<std::string> withVariables(std::vector<std::string> base, const std::vector<std::string>& added) {
  for (const std::string& variable : added) {
    const std::string prefix = variable.substr(0, variable.find('=') + 1);
    base.erase(std::remove_if(base.begin(), base.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }),
               base.end());
  }
  base.insert(base.end(), added.begin(), added.end());
  return base;
}

struct ProgramStart {
  std::vector<std::string> command;  // the executable's path, then its arguments
  // Its environment: the test's own with these put in, or these alone when
  // `keepTestEnvironment` is false.
  std::vector<std::string> environment;
  bool keepTestEnvironment = true;
  std::string folder;  // its working folder; the test's when empty
  // Files for its standard output and error, made anew ("/dev/null" drops
  // what it writes); the test's own when empty. One file for both is opened once.
  std::string output, errors;
  int outputTo = -1;  // a descriptor for its standard output in place of a file (a pipe's end)
  // Runs in the child just before the program replaces it (to drop root's
  // rights, to put a pipe on a descriptor); false gives up (status 126).
  std::function<bool()> inChild;
};

namespace detail {

inline std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> list;
  for (std::string& s : strings) list.push_back(s.data());
  list.push_back(nullptr);
  return list;
}

inline void redirect(const std::string& file, int fd) {
  if (file.empty()) return;
  const int opened = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (opened >= 0 && opened != fd) {
    dup2(opened, fd);
    close(opened);
  }
}

}  // namespace detail

// Ties the calling process, a child of `parent`'s, to the thread of
// `parent` that forked it: it is killed as that ends, however it ends (an
// assertion's exit, Xlib's on an X error, a kill by the suite's timeout). A
// display server or a game left behind would run on for good. False when
// the parent ended before the tie was made. After a change of user, which
// undoes the tie.
inline bool endsWithTheTest(pid_t parent) {
  return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent;
}

// Starts the program; its process id, or -1. The child ends with status 90
// when it cannot enter its folder and 127 when the program cannot be run.
// The program is killed when the thread that started it ends (endsWithTheTest):
// tests start programs on their own thread.
inline pid_t startProgram(const ProgramStart& start) {
  if (start.command.empty()) return -1;
  std::vector<std::string> command = start.command;
  std::vector<std::string> environment =
      start.keepTestEnvironment ? withVariables(ownEnvironment(), start.environment) : start.environment;
  const std::vector<char*> argv = detail::pointers(command), envp = detail::pointers(environment);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid > 0 ? pid : -1;
  if (!start.folder.empty() && chdir(start.folder.c_str()) != 0) _exit(90);
  if (start.outputTo >= 0)
    dup2(start.outputTo, 1);
  else
    detail::redirect(start.output, 1);
  if (!start.errors.empty() && start.errors == start.output)
    dup2(1, 2);
  else
    detail::redirect(start.errors, 2);
  if (start.inChild && !start.inChild()) _exit(126);
  if (!endsWithTheTest(parent)) _exit(126);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

// Runs the program to its end, its standard output kept in `output` when
// given; its exit status, -1 when it could not be run or was ended by a signal.
inline int runProgram(ProgramStart start, std::string* output = nullptr) {
  int fds[2] = {-1, -1};
  if (output) {
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    start.outputTo = fds[1];
  }
  const pid_t pid = startProgram(start);
  if (output) {
    close(fds[1]);
    char buffer[65536];
    for (ssize_t n; pid > 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;) output->append(buffer, std::size_t(n));
    close(fds[0]);
  }
  int status = -1;
  if (pid > 0) waitpid(pid, &status, 0);
  return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace rktest
