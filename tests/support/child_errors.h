// A forked child whose standard error the test reads: for code that ends the
// process (an exit handler, the close watch), run in a process of its own.
#pragma once
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>

#include "support/program_start.h"

namespace rktest {

class ChildWithErrors {
 public:
  // Forks; the child's standard error goes to a pipe this end reads, `steps`
  // run, and the child exits 0 if they return. pid() is below 0 if the fork
  // or the pipe failed. The child ends with the thread that made it
  // (endsWithTheTest).
  explicit ChildWithErrors(const std::function<void()>& steps) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      if (!endsWithTheTest(parent)) _exit(126);
      dup2(ends[1], 2);
      steps();
      _exit(0);
    }
    close(ends[1]);
    if (pid_ < 0) {
      close(ends[0]);
      return;
    }
    errors_ = ends[0];
  }
  ~ChildWithErrors() {
    if (errors_ >= 0) close(errors_);
  }
  ChildWithErrors(const ChildWithErrors&) = delete;
  ChildWithErrors& operator=(const ChildWithErrors&) = delete;

  pid_t pid() const { return pid_; }

  // Waits for the child's end and gives its wait status; -1 without a child.
  // Read errors() first: a child that fills the pipe waits for its reader.
  int waitForEnd() const {
    int status = 0;
    if (pid_ <= 0) return -1;
    while (waitpid(pid_, &status, 0) != pid_)
      if (errno != EINTR) return -1;
    return status;
  }

  // All the child wrote to standard error, read until the pipe's last writer
  // is gone: call it once the child has ended, or is sure to end.
  std::string errors() {
    std::string said;
    char buffer[512];
    while (errors_ >= 0) {
      const ssize_t got = read(errors_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      said.append(buffer, std::size_t(got));
    }
    if (errors_ >= 0) close(errors_);
    errors_ = -1;
    return said;
  }

 private:
  pid_t pid_ = -1;
  int errors_ = -1;
};

}  // namespace rktest
