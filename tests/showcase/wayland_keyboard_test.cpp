// The game on Wayland after a virtual keyboard went away: in sway, with one
// virtual keyboard that stays (an input script's, an on-screen keyboard's)
// and a second that came and went, the seat has a keyboard but none that is
// its active one, and a client that comes then gets a keyboard with no
// keymap, then its enter and modifiers. The game starts and runs, says once
// that it leaves keys out, and reads the next virtual keyboard's key (its
// keymap comes with it) in the title's menu. A key that a virtual keyboard
// leaves held as it goes comes up: the keyboard's press carries the tool's
// time, 0, and the release that sway makes carries its own clock, the time
// since the machine started.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "showcase/game_window.h"
#include "showcase/wayland_server.h"
#include "support/game_run.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

using std::chrono::seconds;

const std::string kHook = showcase::kNoteEvent + std::string(R"(
-- The first frame the title's menu reads its keys, what a menu chose, and
-- when the stick goes right and comes back.
local reading = false
local right = false
local menuAction = Input.menuAction
Input.menuAction = function()
  if not reading then reading = true noteEvent("reading") end
  local x = Input.stick()
  if (x > 0) ~= right then
    right = x > 0
    noteEvent(right and "right held" or "right let go")
  end
  return menuAction()
end
local menuRun = Menu.run
Menu.run = function(self, ...)
  local chosen = menuRun(self, ...)
  noteEvent("chose " .. self.id .. " " .. tostring(chosen))
  return chosen
end
)");

constexpr char kHeldBack[] =
    "Wayland: the keyboard has no keymap the game can read; its keys are left out until the compositor sends one.\n";

TEST(WaylandVirtualKeyboardGone, TheGameRunsAndReadsTheNextKeyboardsKeys) {
  if (showcase::findOnPath("sway").empty() || showcase::findOnPath("grim").empty())
    GTEST_SKIP() << "no sway or grim on PATH";
  if (showcase::findOnPath("wtype").empty()) GTEST_SKIP() << "no wtype on PATH (it makes the virtual keyboards)";
  // Keys repeat at the most SDL takes, 1000 a second: a release whose time
  // leaps from its press's by more than a minute and a few seconds then owes
  // repeats enough to fill SDL's queue (which loses the release), however
  // short a time the machine has run.
  showcase::WaylandServer compositor(640, 480, 60, "input type:keyboard repeat_rate 1000\n");
  ASSERT_FALSE(compositor.socket().empty()) << "sway did not start: " << compositor.log();
  // The keyboard that stays, once it has sent its key and sleeps.
  const pid_t staying = rktest::startProgram(wtype(compositor, {"-p", "F20", "-s", "100000000"}));
  ASSERT_GT(staying, 0);
  showcase::GameKiller stayingKiller{staying};
  ASSERT_TRUE(rktest::waitUntil(staying, seconds(30), [&] { return showcase::sleeping(staying); }))
      << "the first wtype did not come to its sleep";
  // The keyboard that comes and goes.
  ASSERT_EQ(rktest::runProgram(wtype(compositor, {"-k", "Down"})), 0);

  rktest::TempDir dir;
  ASSERT_TRUE(showcase::prepareHookedData(dir, kHook));
  rktest::writeGameConfig(dir, "SCREEN_SIZE = (320,180)\r\n");
  const pid_t pid =
      showcase::startGameWindow(dir, "", {"SDL_VIDEODRIVER=wayland", "WAYLAND_DISPLAY=" + compositor.socket()});
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  auto errors = [&] { return rktest::readBytes(dir.file("stderr.txt")); };
  // The window has the keyboard, without a keymap: its enter and modifiers came.
  ASSERT_TRUE(rktest::waitUntil(pid, seconds(90), [&] { return errors().find(kHeldBack) != std::string::npos; }))
      << "no keyboard without a keymap came\n" << errors();
  ASSERT_TRUE(showcase::waitForEvent(dir, pid, "reading", 1, seconds(90))) << "the title's menu never read its keys\n"
                                                                          << errors();

  // A virtual keyboard that goes with Right held: sway lets Right go.
  ASSERT_EQ(rktest::runProgram(wtype(compositor, {"-P", "Right", "-s", "150"})), 0);
  ASSERT_TRUE(showcase::waitForEvent(dir, pid, "right held", 1, seconds(60)))
      << "the title's menu did not read Right\n" << showcase::gameEvents(dir) << errors();
  EXPECT_TRUE(showcase::waitForEvent(dir, pid, "right let go", 1, seconds(60)))
      << "Right stayed held after its keyboard went\n" << showcase::gameEvents(dir) << errors();

  // A new virtual keyboard: its keymap, then Return, which starts the game.
  ASSERT_EQ(rktest::runProgram(wtype(compositor, {"-k", "Return"})), 0);
  EXPECT_TRUE(showcase::waitForEvent(dir, pid, "chose title start", 1, seconds(60)))
      << "the title's menu did not take Return\n" << showcase::gameEvents(dir) << errors();
  EXPECT_FALSE(rktest::hasEnded(pid)) << errors();
  const std::string said = errors();
  EXPECT_EQ(said.find(kHeldBack), said.rfind(kHeldBack)) << "said once";
  EXPECT_EQ(said.find("without its keymap guard"), std::string::npos) << "the guard stands in front of the keyboard";
}

}  // namespace
