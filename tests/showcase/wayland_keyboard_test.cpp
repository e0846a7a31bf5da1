// The game on Wayland after a virtual keyboard went away: in sway, with one
// virtual keyboard that stays (an input script's, an on-screen keyboard's)
// and a second that came and went, the seat has a keyboard but none that is
// its active one, and a client that comes then gets a keyboard with no
// keymap, then its enter and modifiers. The game starts and runs, says once
// that it leaves keys out, and reads the next virtual keyboard's key (its
// keymap comes with it) in the title's menu.
#include <gtest/gtest.h>
#include <sys/syscall.h>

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
-- The first frame the title's menu reads its keys, and what a menu chose.
local reading = false
local menuAction = Input.menuAction
Input.menuAction = function()
  if not reading then reading = true noteEvent("reading") end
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

// wtype with `arguments` on the compositor (each run makes a virtual
// keyboard of its own, which goes with it).
rktest::ProgramStart wtype(const showcase::WaylandServer& compositor, const std::vector<std::string>& arguments) {
  rktest::ProgramStart start;
  start.command = {showcase::findOnPath("wtype")};
  start.command.insert(start.command.end(), arguments.begin(), arguments.end());
  start.environment = {"WAYLAND_DISPLAY=" + compositor.socket()};
  start.output = start.errors = "/dev/null";
  return start;
}

// Whether the process `pid` sleeps (wtype's -s, once the keys before it are sent).
bool sleeping(pid_t pid) {
  const std::string call = rktest::readBytes("/proc/" + std::to_string(pid) + "/syscall");
  const long number = std::atol(call.c_str());
  return !call.empty() && (number == SYS_clock_nanosleep || number == SYS_nanosleep);
}

TEST(WaylandVirtualKeyboardGone, TheGameRunsAndReadsTheNextKeyboardsKeys) {
  if (showcase::findOnPath("sway").empty() || showcase::findOnPath("grim").empty())
    GTEST_SKIP() << "no sway or grim on PATH";
  if (showcase::findOnPath("wtype").empty()) GTEST_SKIP() << "no wtype on PATH (it makes the virtual keyboards)";
  showcase::WaylandServer compositor(640, 480);
  ASSERT_FALSE(compositor.socket().empty()) << "sway did not start: " << compositor.log();
  // The keyboard that stays, once it has sent its key and sleeps.
  const pid_t staying = rktest::startProgram(wtype(compositor, {"-p", "F20", "-s", "100000000"}));
  ASSERT_GT(staying, 0);
  showcase::GameKiller stayingKiller{staying};
  ASSERT_TRUE(rktest::waitUntil(staying, seconds(30), [&] { return sleeping(staying); }))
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

  // A new virtual keyboard: its keymap, then Return, which starts the game.
  ASSERT_EQ(rktest::runProgram(wtype(compositor, {"-k", "Return"})), 0);
  EXPECT_TRUE(showcase::waitForEvent(dir, pid, "chose title start", 1, seconds(60)))
      << "the title's menu did not take Return\n" << showcase::gameEvents(dir) << errors();
  EXPECT_FALSE(rktest::hasEnded(pid)) << errors();
  const std::string said = errors();
  EXPECT_EQ(said.find(kHeldBack), said.rfind(kHeldBack)) << "said once";
}

}  // namespace
