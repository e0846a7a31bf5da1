// A window that never gets the focus still shows the game: under a window
// manager that maps new windows but focuses none, the pointer elsewhere, the
// game draws until its first whole picture (the title) is in its window,
// then waits without frames as it does without the focus; an exposure shows
// that picture again, and the focus, once given, brings the frames back.
// Read back from the X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "showcase/game_window.h"
#include "showcase/process_window.h"
#include "showcase/refusing_window_manager.h"
#include "showcase/start_up_run.h"
#include "showcase/title_colour.h"
#include "showcase/x_client.h"
#include "showcase/x_server.h"
#include "support/game_ending.h"
#include "support/wait_until.h"

namespace {

using std::chrono::seconds;
// In the game's window as the server reads it back (XServer::capture reads
// the window).
using showcase::titlePixels;

struct Place {
  int x = 0, y = 0, width = 0, height = 0;
};

// Where `window` is on the screen.
Place placeOf(Display* x, ::Window window) {
  XWindowAttributes attributes{};
  Place place;
  ::Window child = 0;
  if (!XGetWindowAttributes(x, window, &attributes)) return place;
  XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &place.x, &place.y, &child);
  place.width = attributes.width;
  place.height = attributes.height;
  return place;
}

TEST(UnfocusedFirstPicture, TheTitleShowsWithoutTheFocusAndFramesComeWithIt) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  showcase::XServer server(640, 480);
  ASSERT_FALSE(server.display().empty());
  showcase::RefusingWindowManager manager(server.display(), showcase::RefusingWindowManager::Refusal::Focus);
  ASSERT_TRUE(manager.ready());
  showcase::XConnection x = showcase::openXConnection(server.display());
  ASSERT_TRUE(x);
  // The pointer far from where the window comes: the focus, PointerRoot,
  // gives it no keys.
  XWarpPointer(x.get(), None, DefaultRootWindow(x.get()), 0, 0, 0, 0, 600, 440);
  XSync(x.get(), False);

  rktest::TempDir dir;
  ASSERT_TRUE(showcase::prepareHookedData(dir, ""));
  rktest::writeGameConfig(dir, showcase::kSmallWindowConfig);
  const std::string log = dir.file("frames.log");
  const pid_t pid = showcase::startGameWindow(dir, server.display(), {"QUORVANDEL_FRAME_LOG=" + log});
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};

  ::Window game = 0;
  ASSERT_TRUE(rktest::waitUntil(pid, seconds(20), [&] {
    return (game = showcase::detail::findWindowOf(x.get(), DefaultRootWindow(x.get()), pid)) != 0;
  })) << rktest::readBytes(dir.file("stderr.txt"));
  Place window;
  EXPECT_TRUE(rktest::waitUntil(pid, seconds(20), [&] {
    window = placeOf(x.get(), game);
    return titlePixels(server.capture()) >= 10;
  }, std::chrono::milliseconds(100))) << "no title in the unfocused window; the game said:\n"
                                     << rktest::readBytes(dir.file("stderr.txt"));
  // Without the focus the frames stop once the picture is there.
  EXPECT_TRUE(rktest::waitUntil(pid, seconds(10), [&] { return showcase::framesWait(log); }))
      << "frames run on without the focus";

  // Covered and uncovered, the window shows its picture again.
  const ::Window cover = XCreateSimpleWindow(x.get(), DefaultRootWindow(x.get()), window.x, window.y,
                                             static_cast<unsigned>(window.width), static_cast<unsigned>(window.height),
                                             0, 0, 0);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  XChangeWindowAttributes(x.get(), cover, CWOverrideRedirect, &attributes);
  XMapRaised(x.get(), cover);
  XSync(x.get(), False);
  EXPECT_TRUE(rktest::waitUntil(pid, seconds(10), [&] { return titlePixels(server.capture()) == 0; }));
  XDestroyWindow(x.get(), cover);
  XSync(x.get(), False);
  EXPECT_TRUE(rktest::waitUntil(pid, seconds(10), [&] { return titlePixels(server.capture()) >= 10; }))
      << "the uncovered window lost its picture";
  EXPECT_TRUE(showcase::framesWait(log)) << "the exposures brought frames without the focus";

  // The focus given: frames again.
  XSetInputFocus(x.get(), game, RevertToPointerRoot, CurrentTime);
  XSync(x.get(), False);
  const long shown = showcase::framesShown(log);
  EXPECT_TRUE(rktest::waitUntil(pid, seconds(10), [&] { return showcase::framesShown(log) >= shown + 10; }))
      << "no frames once focused";

  kill(pid, SIGTERM);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(20));
  killer.pid = -1;
  EXPECT_TRUE(rktest::endedInOrder(run));
  EXPECT_TRUE(showcase::settingsSaved(dir));
}

}  // namespace
