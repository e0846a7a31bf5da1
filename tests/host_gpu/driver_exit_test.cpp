// An exit() made while the GL context is made ends the process at once with
// status 1 and a line that says what is known of it: Xlib's exit on an X
// connection that broke (Xlib's own I/O error handler, or the game's once it
// returns, after the start-up) is told as that connection, by its display's
// name, not as memory; any other exit is told as the driver's, for which
// memory may have run out; an exit after the context was made is left alone.
// Each in a process of the test's own. The connections need Xvfb.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "host/gpu/gl/driver_exit.h"
#include "host/ui/display_loss.h"
#include "showcase/x_server.h"
#include "support/child_errors.h"

// A child's own exit would run the sanitizers' leak check over the threads it
// was forked without: it is off in the children.
static bool g_inAChild = false;
#if defined(__SANITIZE_ADDRESS__)
extern "C" int __lsan_is_turned_off() { return g_inAChild ? 1 : 0; }
#endif

namespace {

using host::gpu::gl::detail::MakingContext;

struct Ended {
  int status = -1;
  std::string errors;
};

// Runs `steps` in a child process, its standard error taken; how it ended.
Ended inAChild(const std::function<void()>& steps) {
  Ended ended;
  rktest::ChildWithErrors child([&] {
    g_inAChild = true;
    steps();
  });
  ended.errors = child.errors();
  ended.status = child.waitForEnd();
  return ended;
}

bool exitedWith(const Ended& ended, int status) { return WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == status; }

// Opens a connection to `display` and breaks it under Xlib: the next round
// trip meets it as a server gone.
void breakAConnection(const std::string& display) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) _exit(70);
  shutdown(ConnectionNumber(connection), SHUT_RDWR);
  XSync(connection, False);
  _exit(71);  // Xlib returned: no exit was made
}

TEST(DriverExit, AnXConnectionThatBreaksIsToldAsThatConnectionNotAsMemory) {
  showcase::XServer server(320, 180);
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string line = "host::gpu: the connection to the X display \"" + server.display() +
                           "\" broke while the GL context was made, and Xlib ended the process\n";
  struct Case {
    const char* what;
    std::function<void()> handlers;
  } const cases[] = {
      {"Xlib's own I/O error handler", [] { XSetIOErrorHandler(nullptr); }},
      {"the game's, which returns after the start-up",
       [] {
         host::ui::setStartingUp(false);
         host::ui::detail::installX11Handlers();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ended ended = inAChild([&] {
      c.handlers();
      MakingContext making;
      breakAConnection(server.display());
    });
    EXPECT_TRUE(exitedWith(ended, EXIT_FAILURE)) << ended.status << "\n" << ended.errors;
    EXPECT_NE(ended.errors.find(line), std::string::npos) << ended.errors;
    EXPECT_EQ(ended.errors.find("memory"), std::string::npos) << ended.errors;
  }
}

TEST(DriverExit, AnyOtherExitIsTheDriversAndOneAfterTheMakingIsLeftAlone) {
  const Ended driver = inAChild([] {
    MakingContext making;
    std::exit(-1);  // libglvnd's, for an allocation of its own that failed
  });
  EXPECT_TRUE(exitedWith(driver, EXIT_FAILURE)) << driver.status << "\n" << driver.errors;
  EXPECT_EQ(driver.errors,
            "host::gpu: the GL driver ended the process while it made the GL context (memory may have run out)\n");
  const Ended after = inAChild([] {
    { MakingContext making; }
    std::exit(3);
  });
  EXPECT_TRUE(exitedWith(after, 3)) << after.status << "\n" << after.errors;
  EXPECT_EQ(after.errors, "");
}

}  // namespace
