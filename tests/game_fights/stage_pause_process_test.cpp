// The pause menu over the stage in the built game, headless: the game's own
// autoexec and scenes, its scene flow replaced by one stage flown by a test
// hook. A chain of kills is built, the machine is hit (its blink starts),
// the player pauses for longer than a chain's time, resumes, then quits.
// The pause must take nothing away: the score, the chain's clock and the
// blink stand as they were, and the machine is shown while paused.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "game_fights/stage_folder.h"
#include "support/figures.h"
#include "support/game_run.h"
#include "support/temp_dir.h"

namespace {

// Inserted into the game's autoexec before it starts its main coroutine.
// "before_*" figures are taken in the frame the pause key is pressed, after
// the last step; "after_*" ones as the pause menu ends, before the next.
constexpr char kHook[] = R"(
local PAUSE_FRAMES = 330  -- more than the chain's 4 s
local combo, score, player
local createCombo, createScore = createGameStatusComboGauge, createGameStatusScoreDisplay
createGameStatusComboGauge = function(...)
  combo = createCombo(...)
  return combo
end
createGameStatusScoreDisplay = function(...)
  score = createScore(...)
  return score
end
local playerUpdate = StagePlayer.update
StagePlayer.update = function(self, ...)
  player = self
  return playerUpdate(self, ...)
end

local figures = {}
local function take(prefix)
  figures[#figures + 1] = string.format("%s_score %d\n%s_chain_seconds %.4f\n%s_chain_ended %d\n%s_blink %.4f\n"
    .. "%s_ship_shown %d\n", prefix, score:get(), prefix, combo:getNowSec(), prefix,
    combo:isComboEnd() and 1 or 0, prefix, player.actor:calcNoDamageLerp(), prefix,
    player.model:isVisible() and 1 or 0)
end

local frame, chainAt, pauses, menuFrames = 0, nil, 0, 0
Input.stick = function() return 0, 0 end
Input.isHeld = function() return false end
Input.isPressed = function(button)
  if button ~= ACTION.PAUSE or not player or not player.model:isReady() then return false end
  frame = frame + 1
  if frame == 30 then
    -- Five kills in quick succession: a chain of four. The machine is hit.
    for _ = 1, 5 do combo:setComboMax() end
    player.actor:startNoDamageCounter()
  end
  -- In the next frame the blink hides the machine: the pause comes then,
  -- and a second one later quits.
  if frame == 31 then take("before") end
  return frame == 31 or frame == 40
end
Input.menuAction = function()
  menuFrames = menuFrames + 1
  if menuFrames == 60 then take("paused") end
  if pauses == 0 and menuFrames >= PAUSE_FRAMES then return "ok" end
  if pauses == 1 then return menuFrames == 1 and "down" or "ok" end
  return nil
end
local menuRun = Menu.run
Menu.run = function(self, ...)
  menuFrames = 0
  local chosen = menuRun(self, ...)
  if pauses == 0 then take("after") end
  pauses = pauses + 1
  return chosen
end

SceneFlow.run = function()
  StageScene.run()
  local file = io.open("figures.txt", "w")
  file:write(table.concat(figures))
  file:close()
end
)";

TEST(StagePause, APauseStopsTheChainsClockAndTheBlinkAndShowsTheMachine) {
  rktest::TempDir dir;
  std::string autoexec = rktest::readBytes(std::string(RK_SOURCE_DIR) + "/data/script/autoexec.lua");
  const std::size_t at = autoexec.rfind("entryCoRoutine(\"main\")");
  ASSERT_NE(at, std::string::npos);
  autoexec.insert(at, kHook);
  ASSERT_TRUE(stagetest::prepareStageFolder(dir, autoexec, true));
  const rktest::GameRun run =
      rktest::runGame(dir, {dir.file("data"), {"QUORVANDEL_UNPACED=1"}}, std::chrono::seconds(120));
  stagetest::expectCleanExit(dir, run);
  const std::string text = rktest::readBytes(dir.file("data/figures.txt"));
  SCOPED_TRACE(text);
  std::map<std::string, double> f = rktest::parseFigures(text);
  ASSERT_EQ(f.count("after_score"), 1u);

  // The chain was up and the machine blinking, hidden, when the pause came.
  EXPECT_EQ(f["before_chain_ended"], 0);
  EXPECT_GT(f["before_chain_seconds"], 3.5);
  EXPECT_LT(f["before_blink"], 0.1);
  EXPECT_EQ(f["before_ship_shown"], 0);

  EXPECT_EQ(f["paused_ship_shown"], 1) << "the machine hidden by its blink through the pause";
  EXPECT_EQ(f["after_score"], f["before_score"]) << "the chain ended and was paid during the pause";
  EXPECT_EQ(f["after_chain_ended"], 0);
  EXPECT_NEAR(f["after_chain_seconds"], f["before_chain_seconds"], 1e-4);
  EXPECT_NEAR(f["after_blink"], f["before_blink"], 1e-4) << "the blink's clock ran on during the pause";
}

}  // namespace
