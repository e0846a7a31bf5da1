// The pause menu played with real key presses (xdotool) in a window on a
// virtual X server, with the default keys and with PAUSE on P. An arrow held
// from the flight through the pause key moves the cursor nowhere, neither as
// the pause key is let go nor by repeating; the pause key, pressed again
// once let go, leaves the pause wherever the cursor is. The test's hook
// writes the menus shown and chosen and each move of a menu's cursor.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "showcase/game_window.h"
#include "showcase/keyed_game.h"
#include "showcase/x_server.h"
#include "support/game_run.h"
#include "support/temp_dir.h"

namespace {

const std::string kHook = showcase::kNoteEvent + std::string(showcase::kNoteFrame) + showcase::kNoteMenus + R"(
SceneFlow.run = function() StageScene.run() end
local flying = false
local stick = Input.stick
Input.stick = function()
  if not flying then flying = true noteEvent("flying") end
  return stick()
end
local apply = Menu.apply
Menu.apply = function(self, action)
  local before = self.cursor
  local chosen = apply(self, action)
  if self.cursor ~= before then noteEvent("moved " .. self.id) end
  return chosen
end
local frameNext = Frame.next
Frame.next = function()
  frameNext()
  noteFrame()
end
)";

struct Case {
  const char* name;
  const char* keyboard;  // the settings' KEYBOARD block, or "" for the defaults
  const char* pauseKey;  // xdotool's name of the key
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"DefaultKeys", "", "Escape"},
    {"PauseOnP", "KEYBOARD = {\r\n\tPAUSE = \"P\"\r\n}\r\n", "p"},
};

class PauseMenuKeys : public showcase::KeyedGame<::testing::TestWithParam<Case>> {
 protected:
  void SetUp() override { prepare(kHook); }
};

TEST_P(PauseMenuKeys, AHeldArrowMovesNothingAndThePauseKeyLeaves) {
  const Case& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(startFlying(c.keyboard));

  // Down held from the flight; the pause key tapped and let go over it.
  ASSERT_EQ(xdotool({"keydown", "Down"}), 0);
  waitFrames(3);
  ASSERT_EQ(xdotool({"key", c.pauseKey}), 0);
  ASSERT_TRUE(waitFor("menu pause")) << events();
  // Held on past the first repeat (a second; frames are at most 1/60 s).
  waitFrames(75);
  EXPECT_EQ(count("moved pause"), 0u) << "the held arrow moved the pause's cursor\n" << events();
  ASSERT_EQ(xdotool({"keyup", "Down"}), 0);
  waitFrames(3);
  // The pause key leaves it.
  ASSERT_EQ(xdotool({"key", c.pauseKey}), 0);
  ASSERT_TRUE(waitFor("chose pause resume")) << events();

  // Again, with the cursor moved to QUIT by the player's own press (the
  // first move of this run): the pause key still resumes.
  waitFrames(3);
  ASSERT_EQ(xdotool({"key", c.pauseKey}), 0);
  ASSERT_TRUE(waitFor("menu pause", 2)) << events();
  waitFrames(3);
  ASSERT_EQ(xdotool({"key", "Down"}), 0);
  ASSERT_TRUE(waitFor("moved pause")) << events();
  waitFrames(3);
  ASSERT_EQ(xdotool({"key", c.pauseKey}), 0);
  ASSERT_TRUE(waitFor("chose pause resume", 2)) << events();
  EXPECT_EQ(count("chose pause quit"), 0u) << events();
}

INSTANTIATE_TEST_SUITE_P(Keys, PauseMenuKeys, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
