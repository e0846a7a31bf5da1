// The game's entry keeps its run's close watch to the process's end. A step
// after the run that fails is told in a box with a watch of its own
// (rk::reportEntryFailure); the process's end after that box is still timed,
// and a teardown at exit that blocks for good is ended within the watch's
// limit. In a process of the test's own, which the close watch ends.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "host/ui.h"
#include "kernel/rk_close_watch.h"
#include "kernel/rk_framework.h"
#include "support/given_time.h"
#include "support/temp_dir.h"

namespace {

TEST(EntryFailureEnd, AProcessEndThatStallsAfterABoxAfterTheRunIsEnded) {
  rktest::TempDir dir;
  int errors[2];
  ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    dup2(errors[1], 2);
    host::ui::setMessageBoxSink([](const std::string&, const std::string&, unsigned) {
      std::fputs("the box was answered\n", stderr);
      return int{host::ui::IDOK};
    });
    rk::watchUntilTheProcessEnds();
    { rk::CloseWatch run; }  // the run: its watch stays for the process's end
    rk::reportEntryFailure(std::runtime_error("a step after the run failed"));
    for (;;) pause();  // a library's teardown at exit that blocks for good
  }
  close(errors[1]);
  const rktest::ProgramEnd end = rktest::waitForProgramEnd(child, 4 * rk::closeWatchLimit());
  if (!end.ended) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  std::string said;
  char buffer[512];
  ssize_t got = 0;
  while ((got = read(errors[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<std::size_t>(got));
  close(errors[0]);
  ASSERT_TRUE(end.ended) << "not ended after " << end.given.count() << " ms given\n" << said;
  ASSERT_TRUE(WIFEXITED(end.status)) << said;
  EXPECT_EQ(WEXITSTATUS(end.status), EXIT_FAILURE);
  EXPECT_NE(said.find("the box was answered"), std::string::npos) << said;
  EXPECT_NE(said.find("of its end beginning; the close watch ended it (the run had returned"), std::string::npos)
      << said;
}

}  // namespace
