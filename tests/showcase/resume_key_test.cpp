// The key that ends the pause menu, played with real key presses (xdotool)
// in a window on a virtual X server: whatever game action the player bound
// it to, it is no new press in the stage (the pause key that leaves does not
// pause again). TRANS (switch the shot) on the key that leaves the pause
// switches nothing at RESUME, while the key is held on or after it is let
// go; its next press switches. Each case leaves the pause
// by the menus' back keys (X, and Escape where it is no longer PAUSE's), by
// OK (Return) and by the pause key, with the default keys (TRANS on X) and
// with TRANS bound to the key that leaves. Escape is PAUSE's alone, never
// another action's. The test's hook
// writes to events.txt when the stage's kit reads a TRANS press.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "showcase/game_window.h"
#include "showcase/keyed_game.h"
#include "showcase/x_server.h"
#include "support/game_run.h"
#include "support/temp_dir.h"

namespace {

const std::string kHook = showcase::kNoteEvent + std::string(showcase::kNoteFrame) + showcase::kNoteMenus + R"(
SceneFlow.run = function() StageScene.run() end
local kitButtons = StageKit.buttons
local flying = false
StageKit.buttons = function()
  local buttons = kitButtons()
  if not flying then flying = true noteEvent("flying") end
  if buttons.trans then noteEvent("trans") end
  return buttons
end
local frameNext = Frame.next
Frame.next = function()
  frameNext()
  noteFrame()
end
)";

struct Case {
  const char* name;
  const char* keyboard;            // the settings' KEYBOARD block, or "" for the defaults
  const char* pauseKey;            // xdotool's names of the keys
  std::vector<const char*> leave;  // each leaves one pause
  const char* transKey;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"DefaultKeys", "", "Escape", {"x", "Return", "Escape"}, "x"},
    {"TransOnOk", "KEYBOARD = {\r\n\tTRANS = \"Enter(MainKeyboard)\"\r\n}\r\n", "Escape", {"Return", "x"}, "Return"},
    {"TransOnBackBesideAnotherPauseKey", "KEYBOARD = {\r\n\tPAUSE = \"P\"\r\n}\r\n", "p",
     {"Escape", "x", "Return", "p"}, "x"},
};

class ResumeKey : public showcase::KeyedGame<::testing::TestWithParam<Case>> {
 protected:
  void SetUp() override { prepare(kHook); }
};

TEST_P(ResumeKey, TheKeyThatLeavesThePauseIsNoPressInTheStage) {
  const Case& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(startFlying(c.keyboard));

  std::size_t pauses = 0;
  for (const char* key : c.leave) {
    SCOPED_TRACE(std::string("leaving by ") + key);
    waitFrames(1);
    ASSERT_EQ(xdotool({"key", c.pauseKey}), 0);
    ASSERT_TRUE(waitFor("menu pause", ++pauses)) << events();
    waitFrames(3);
    const std::size_t before = count("trans");
    // Held over RESUME for a few frames, then let go.
    ASSERT_EQ(xdotool({"keydown", key}), 0);
    ASSERT_TRUE(waitFor("chose pause resume", pauses)) << events();
    waitFrames(3);
    ASSERT_EQ(xdotool({"keyup", key}), 0);
    waitFrames(3);
    EXPECT_EQ(count("trans"), before) << "the key that left the pause switched the shot\n" << events();
  }

  EXPECT_EQ(count("menu pause"), pauses) << "a key that left the pause paused again\n" << events();
  // TRANS's own press still switches once the pause is behind.
  const std::size_t before = count("trans");
  ASSERT_EQ(xdotool({"key", c.transKey}), 0);
  EXPECT_TRUE(waitFor("trans", before + 1)) << "a later press of TRANS did not switch the shot\n" << events();
}

INSTANTIATE_TEST_SUITE_P(Keys, ResumeKey, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
