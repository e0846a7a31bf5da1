// Flight keys across the pause, played with real key presses (xdotool) in a
// window on a virtual X server: the scene flow goes straight to the stage.
// A key held when the pause is taken and let go while its menu shows moves
// the ship no more after RESUME; a key pressed while the menu shows, and held
// at RESUME, moves it from then on, its way only. The test's hook writes what
// the scripts do to events.txt: when the stage reads the stick, the stick as
// the pause menu's frames find it, and the ship's x at RESUME and in each of
// the frames after it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "showcase/game_window.h"
#include "showcase/keyed_game.h"
#include "showcase/x_server.h"
#include "support/game_run.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

// Frames after RESUME whose ship positions are written.
constexpr int kFramesAfter = 8;

const std::string kHook = showcase::kNoteEvent + std::string(showcase::kStagePlayer) + showcase::kNoteFrame + R"(
SceneFlow.run = function() StageScene.run() end
Input.isHeld = function() return false end
local stick = Input.stick
local flying, steered = false, false
Input.stick = function()
  local x, y = stick()
  if not flying then flying = true noteEvent("flying") end
  if x > 0 and not steered then steered = true noteEvent("steered right") end
  return x, y
end
local paused, menuStick, after = false, nil, nil
local menuRun = Menu.run
Menu.run = function(self, ...)
  paused, menuStick = true, nil
  noteEvent("menu " .. self.id)
  local chosen = menuRun(self, ...)
  paused = false
  noteEvent("chose " .. self.id .. " " .. tostring(chosen))
  noteEvent(string.format("resumed at %.4f", stagePlayer.x))
  after = 0
  return chosen
end
local frameNext = Frame.next
Frame.next = function()
  if after then
    after = after + 1
    noteEvent(string.format("after %d %.4f", after, stagePlayer.x))
    if after == )" + std::to_string(kFramesAfter) + R"( then
      after = nil
      noteEvent("after done")
    end
  end
  frameNext()
  noteFrame()
  -- The stick as this menu frame reads it: written when it changes.
  if paused then
    local x = stick()
    if x ~= menuStick then
      menuStick = x
      noteEvent(string.format("menu stick %d", x))
    end
  end
end
)";

class PauseKeys : public showcase::KeyedGame<::testing::Test> {
 protected:
  void SetUp() override { prepare(kHook); }

  // Presses and lets go of `key` in frames of their own.
  void tap(const std::string& key) {
    waitFrames(1);
    ASSERT_EQ(xdotool({"key", key}), 0);
    waitFrames(3);
  }
  // The ship's x at the `pause`th RESUME and in each of the frames after it
  // (empty when they were not all written).
  std::vector<double> shipAfterResume(int pause) const {
    std::istringstream in(events());
    std::string line;
    std::vector<double> xs;
    int resumes = 0;
    while (std::getline(in, line)) {
      if (line.rfind("resumed at ", 0) == 0 && ++resumes == pause) xs.push_back(std::atof(line.c_str() + 11));
      else if (resumes == pause && !xs.empty() && line.rfind("after ", 0) == 0)
        xs.push_back(std::atof(line.c_str() + line.rfind(' ')));
      if (static_cast<int>(xs.size()) == kFramesAfter + 1) return xs;
    }
    return {};
  }

};

TEST_F(PauseKeys, AfterResumeTheShipMovesOnlyByTheKeysHeldThen) {
  ASSERT_NO_FATAL_FAILURE(startFlying(""));

  // Right is held into the pause and let go while its menu shows.
  ASSERT_EQ(xdotool({"keydown", "Right"}), 0);
  ASSERT_TRUE(waitFor("steered right")) << events();
  tap("Escape");
  ASSERT_TRUE(waitFor("menu pause")) << events();
  ASSERT_TRUE(waitFor("menu stick 1")) << events();
  ASSERT_EQ(xdotool({"keyup", "Right"}), 0);
  ASSERT_TRUE(waitFor("menu stick 0")) << events();
  tap("Return");
  ASSERT_TRUE(waitFor("chose pause resume")) << events();
  ASSERT_TRUE(waitFor("after done")) << events();

  // Right again into the second pause, let go there; Left is pressed in the
  // menu and held at RESUME.
  ASSERT_EQ(xdotool({"keydown", "Right"}), 0);
  waitFrames(3);
  tap("Escape");
  ASSERT_TRUE(waitFor("menu pause", 2)) << events();
  ASSERT_TRUE(waitFor("menu stick 1", 2)) << events();
  ASSERT_EQ(xdotool({"keyup", "Right"}), 0);
  ASSERT_EQ(xdotool({"keydown", "Left"}), 0);
  ASSERT_TRUE(waitFor("menu stick -1")) << events();
  tap("Return");
  ASSERT_TRUE(waitFor("chose pause resume", 2)) << events();
  ASSERT_TRUE(waitFor("after done", 2)) << events();
  ASSERT_EQ(xdotool({"keyup", "Left"}), 0);

  SCOPED_TRACE(events());
  const std::vector<double> letGo = shipAfterResume(1);
  ASSERT_EQ(letGo.size(), static_cast<std::size_t>(kFramesAfter + 1));
  for (int frame = 1; frame <= kFramesAfter; ++frame)
    EXPECT_EQ(letGo[frame], letGo[0]) << "the ship moved " << frame << " frames after RESUME with no key held";

  const std::vector<double> turned = shipAfterResume(2);
  ASSERT_EQ(turned.size(), static_cast<std::size_t>(kFramesAfter + 1));
  for (int frame = 1; frame <= kFramesAfter; ++frame)
    EXPECT_LT(turned[frame], turned[frame - 1]) << "frame " << frame << " after RESUME did not fly left";
}

}  // namespace
