// The game's entry keeps its run's close watch to the process's end. A step
// after the run that fails is told in a box with a watch of its own
// (rk::reportEntryFailure); the process's end after that box is still timed,
// and a teardown at exit that blocks for good is ended within the watch's
// limit. In a process of the test's own, which the close watch ends.
#include <gtest/gtest.h>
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
#include "support/child_errors.h"
#include "support/given_time.h"
#include "support/temp_dir.h"

namespace {

TEST(EntryFailureEnd, AProcessEndThatStallsAfterABoxAfterTheRunIsEnded) {
  rktest::TempDir dir;
  rktest::ChildWithErrors child([&] {
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    host::ui::setMessageBoxSink([](const std::string&, const std::string&, unsigned) {
      std::fputs("the box was answered\n", stderr);
      return int{host::ui::IDOK};
    });
    rk::watchUntilTheProcessEnds();
    { rk::CloseWatch run; }  // the run: its watch stays for the process's end
    rk::reportEntryFailure(std::runtime_error("a step after the run failed"));
    for (;;) pause();  // a library's teardown at exit that blocks for good
  });
  ASSERT_GT(child.pid(), 0);
  const rktest::ProgramEnd end = rktest::waitForProgramEnd(child.pid(), 4 * rk::closeWatchLimit());
  if (!end.ended) {
    kill(child.pid(), SIGKILL);
    waitpid(child.pid(), nullptr, 0);
  }
  const std::string said = child.errors();
  ASSERT_TRUE(end.ended) << "not ended after " << end.given.count() << " ms given\n" << said;
  ASSERT_TRUE(WIFEXITED(end.status)) << said;
  EXPECT_EQ(WEXITSTATUS(end.status), EXIT_FAILURE);
  EXPECT_NE(said.find("the box was answered"), std::string::npos) << said;
  EXPECT_NE(said.find("of its end beginning; the close watch ended it (the run had returned"), std::string::npos)
      << said;
}

}  // namespace
