// A display lost during the start-up ends the run as a start-up loss even
// when the close it noted was taken by an event pump before any window could
// be closed: the frame loop never starts over it. In a process of the test's
// own, which the close watch ends.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/ui/display_loss.h"
#include "kernel/rk_close_watch.h"
#include "support/child_errors.h"
#include "support/temp_dir.h"

namespace {

TEST(StartUpEnd, ALossTakenBeforeAnyWindowStillEndsTheStartUp) {
  rktest::TempDir dir;
  rktest::ChildWithErrors child([&] {
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    rk::CloseWatch watch;
    host::ui::detail::noteX11ConnectionLost();
    // A pump with no window to close takes the loss and drops it.
    host::ui::detail::takeDisplayLoss();
    rk::noteFrameLoopRunning();
    _exit(7);  // the frame loop would run now, over a display that has gone
  });
  ASSERT_GT(child.pid(), 0);
  const std::string said = child.errors();
  const int status = child.waitForEnd();
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), EXIT_FAILURE) << "7: the frame loop was let start";
  EXPECT_EQ(said, "The connection to the X display was lost: the game closes.\n");
}

}  // namespace
