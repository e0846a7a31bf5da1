// A display lost during the start-up ends the run as a start-up loss even
// when the close it noted was taken by an event pump before any window could
// be closed: the frame loop never starts over it. In a process of the test's
// own, which the close watch ends.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/ui/display_loss.h"
#include "kernel/rk_close_watch.h"
#include "support/temp_dir.h"

namespace {

TEST(StartUpEnd, ALossTakenBeforeAnyWindowStillEndsTheStartUp) {
  rktest::TempDir dir;
  int errors[2];
  ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    dup2(errors[1], 2);
    rk::CloseWatch watch;
    host::ui::detail::noteX11ConnectionLost();
    // A pump with no window to close takes the loss and drops it.
    host::ui::detail::takeDisplayLoss();
    rk::noteFrameLoopRunning();
    _exit(7);  // the frame loop would run now, over a display that has gone
  }
  close(errors[1]);
  std::string said;
  char buffer[256];
  ssize_t got = 0;
  while ((got = read(errors[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<std::size_t>(got));
  close(errors[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), EXIT_FAILURE) << "7: the frame loop was let start";
  EXPECT_EQ(said, "The connection to the X display was lost: the game closes.\n");
}

}  // namespace
