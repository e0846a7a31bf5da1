// On Wayland the game's window has the keys while a keyboard is in it, and
// nothing else gives them. In sway, the window assigned to a workspace not
// shown gets no keyboard: the game draws until its title is in the window,
// then waits (the frame log's note), and the title is there once the
// workspace shows. Shown and focused, it runs frames once a keyboard is in
// it: at once where the seat has a keyboard, else only when one comes (the
// compositor's activation alone gives no keys). The workspace left, or the
// keyboard gone from the seat, the frames wait again.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "showcase/game_window.h"
#include "showcase/start_up_run.h"
#include "showcase/sway_session.h"
#include "showcase/title_colour.h"
#include "showcase/wayland_server.h"
#include "showcase/x_client.h"
#include "support/game_ending.h"
#include "support/game_run.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

using std::chrono::seconds;

struct Seat {
  const char* name;
  bool keyboardFirst;  // a keyboard in the seat before the game starts
  bool keyboardGoes;   // the keyboard leaves as it goes from the seat, else as the workspace is left
};

void PrintTo(const Seat& value, std::ostream* out) { *out << value.name; }

class WaylandFocus : public ::testing::TestWithParam<Seat> {};

TEST_P(WaylandFocus, AWindowNoKeyboardIsInShowsItsTitleAndWaits) {
  for (const char* program : {"sway", "swaymsg", "grim", "wtype"})
    if (showcase::findOnPath(program).empty()) GTEST_SKIP() << "no " << program << " on PATH";
  showcase::WaylandServer compositor(640, 360, 60, "assign [app_id=\"quorvandel\"] workspace 2\n");
  ASSERT_FALSE(compositor.socket().empty()) << "sway did not start: " << compositor.log();
  if (GetParam().keyboardFirst) {
    ASSERT_TRUE(compositor.addKeyboard()) << "wtype did not come to its sleep";
  }

  rktest::TempDir dir;
  const std::string log = dir.file("frames.log");
  const pid_t pid = showcase::startGameOnWayland(dir, compositor);
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  auto errors = [&] { return rktest::readBytes(dir.file("stderr.txt")); };

  // On the hidden workspace: frames until the title, then the wait.
  ASSERT_TRUE(rktest::waitUntil(pid, seconds(60), [&] { return showcase::framesWait(log); }))
      << showcase::framesShown(log) << " frames, and no wait for the focus\n" << errors();
  const long shownHidden = showcase::framesShown(log);
  EXPECT_GT(shownHidden, 0);

  ASSERT_EQ(compositor.command("workspace 2"), 0) << compositor.log();
  showcase::RgbImage screen;
  EXPECT_TRUE(rktest::waitUntil(pid, seconds(20), [&] {
    screen = compositor.capture();
    return showcase::titlePixels(screen) >= 10;
  }, std::chrono::milliseconds(100))) << "no title in the window once its workspace shows\n" << errors();
  if (!GetParam().keyboardFirst) {
    // Shown and activated, but no keyboard is in it: still the wait, and
    // no frame since. Then a keyboard comes.
    EXPECT_TRUE(showcase::framesWait(log));
    EXPECT_EQ(showcase::framesShown(log), shownHidden) << "frames without a keyboard";
    ASSERT_TRUE(compositor.addKeyboard()) << "wtype did not come to its sleep";
  }
  EXPECT_TRUE(rktest::waitUntil(pid, seconds(30), [&] { return showcase::framesShown(log) >= shownHidden + 10; }))
      << "no frames with a keyboard in the window\n" << errors();

  // The keyboard leaves: the wait again.
  if (GetParam().keyboardGoes) {
    compositor.removeKeyboard();
  } else {
    ASSERT_EQ(compositor.command("workspace 1"), 0) << compositor.log();
  }
  EXPECT_TRUE(rktest::waitUntil(pid, seconds(20), [&] { return showcase::framesWait(log); }))
      << "frames run on once the keyboard left\n" << errors();

  kill(pid, SIGTERM);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(60));
  killer.pid = -1;
  EXPECT_TRUE(rktest::endedInOrder(run));
  EXPECT_TRUE(showcase::settingsSaved(dir)) << run.errors;
}

const Seat kSeats[] = {
    {"KeyboardInTheSeat", true, false},
    {"KeyboardAfterTheWorkspaceShows", false, true},
};

INSTANTIATE_TEST_SUITE_P(Seats, WaylandFocus, ::testing::ValuesIn(kSeats),
                         [](const ::testing::TestParamInfo<Seat>& info) { return std::string(info.param.name); });

}  // namespace
