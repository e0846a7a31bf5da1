// The pause menu over the stage in the built game, headless: the game's own
// autoexec and scenes, its scene flow replaced by one stage flown by a test
// hook. A chain of kills is built, the machine is hit (its blink starts),
// the player pauses for longer than a chain's time, resumes, pauses again
// while the first wave's banner shows, resumes, then quits.
// The pause must take nothing away: the score, the chain's clock and the
// blink stand as they were, and the machine is shown while paused. The
// banners across the middle of the screen (the stage's name, the wave's
// number) are not drawn over by the pause panel: they are left out while
// paused, and show again at RESUME for the rest of their time.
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
// Pause n (1 and 2) writes "pause<n>_*" figures of the banners: how many
// were drawn in the last frame before it, in all its menu's frames, and in
// the first frame after it; and the time each banner had left.
constexpr char kHook[] = R"(
local PAUSE_FRAMES = 330  -- more than the chain's 4 s
local combo, score, player, waves, view
local createCombo, createScore = createGameStatusComboGauge, createGameStatusScoreDisplay
createGameStatusComboGauge = function(...)
  combo = createCombo(...)
  return combo
end
createGameStatusScoreDisplay = function(...)
  score = createScore(...)
  return score
end
-- The stage's player, waves and view, as their updates are given them.
local function keepSelf(class, keep)
  local update = class.update
  class.update = function(self, ...)
    keep(self)
    return update(self, ...)
  end
end
keepSelf(StagePlayer, function(self) player = self end)
keepSelf(StageWaves, function(self) waves = self end)
keepSelf(StageView, function(self) view = self end)

local figures = {}
local function put(name, value)
  figures[#figures + 1] = string.format("%s %.4f\n", name, value)
end
local function take(prefix)
  figures[#figures + 1] = string.format("%s_score %d\n%s_chain_seconds %.4f\n%s_chain_ended %d\n%s_blink %.4f\n"
    .. "%s_ship_shown %d\n", prefix, score:get(), prefix, combo:getNowSec(), prefix,
    combo:isComboEnd() and 1 or 0, prefix, player.actor:calcNoDamageLerp(), prefix,
    player.model:isVisible() and 1 or 0)
end

-- Banners drawn in the last frame drawn (a frame's drawing begins with gfxCls).
local function isBanner(text)
  return text:match("^WAVE %d+$") or text == "WARNING" or text == STAGE_NAMES[STAGE.STAGE01]
end
local drawing = 0
local cls, print2D = gfxCls, gfxPrintf2D
gfxCls = function(...)
  drawing = 0
  return cls(...)
end
gfxPrintf2D = function(text, ...)
  if type(text) == "string" and isBanner(text) then drawing = drawing + 1 end
  return print2D(text, ...)
end
local function bannerClocks(prefix)
  put(prefix .. "_name_left", view.shows.stageName)
  put(prefix .. "_wave_left", math.max(0, waves.announce or 0))
end

local frame, pauses, menuFrames, pausedBanners, resumed, quitAt = 0, 0, 0, 0, nil, nil
Input.stick = function() return 0, 0 end
Input.isHeld = function() return false end
local inPause = false
Input.isPressed = function(button)
  -- The pause menu's own read of the pause key is no frame of the stage.
  if inPause then return false end
  if button ~= ACTION.PAUSE or not player or not player.model:isReady() then return false end
  if resumed then
    -- The first frame after a pause has been drawn.
    put(resumed .. "_banners_after", drawing)
    resumed = nil
  end
  frame = frame + 1
  if frame == 30 then
    -- Five kills in quick succession: a chain of four. The machine is hit.
    for _ = 1, 5 do combo:setComboMax() end
    player.actor:startNoDamageCounter()
  end
  -- In the next frame the blink hides the machine: the pause comes then.
  if frame == 31 then
    take("before")
    return true
  end
  -- The second pause comes while a wave's banner shows, and neither it nor
  -- the stage's name is in its last frames (both show again at RESUME); a
  -- third one, soon after, quits.
  local name = view.shows.stageName
  if pauses == 1 and waves.announce and waves.announce > 0.5 and waves.announce < 1.2
     and (name == 0 or name > 0.05) then
    quitAt = frame + 5
    return true
  end
  return frame == quitAt
end
Input.menuAction = function()
  menuFrames = menuFrames + 1
  if menuFrames == 60 and pauses == 0 then take("paused") end
  if pauses == 0 and menuFrames >= PAUSE_FRAMES then return "ok" end
  if pauses == 1 and menuFrames >= 30 then return "ok" end
  if pauses == 2 then return menuFrames == 1 and "down" or "ok" end
  return nil
end
local menuRun = Menu.run
Menu.run = function(self, ...)
  local prefix = "pause" .. (pauses + 1)
  menuFrames, pausedBanners = 0, 0
  put(prefix .. "_banners_before", drawing)
  bannerClocks(prefix .. "_before")
  local pausedPrint = gfxPrintf2D
  gfxPrintf2D = function(text, ...)
    if type(text) == "string" and isBanner(text) then pausedBanners = pausedBanners + 1 end
    return pausedPrint(text, ...)
  end
  inPause = true
  local chosen = menuRun(self, ...)
  inPause = false
  gfxPrintf2D = pausedPrint
  put(prefix .. "_banners_paused", pausedBanners)
  bannerClocks(prefix .. "_after")
  if pauses == 0 then take("after") end
  if chosen == "resume" then resumed = prefix end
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

TEST(StagePause, APauseHoldsTheChainTheBlinkAndTheBannersAndShowsTheMachine) {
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

  // The second pause came while a wave's number showed (the first one
  // while the stage's name did, unless the machine's model was late).
  ASSERT_EQ(f.count("pause2_banners_after"), 1u) << "no second pause";
  EXPECT_GE(f["pause2_banners_before"], 1);
  EXPECT_GT(f["pause2_before_wave_left"], 0.5);
  for (const char* pause : {"pause1", "pause2"}) {
    SCOPED_TRACE(pause);
    const std::string p = pause;
    EXPECT_EQ(f[p + "_banners_paused"], 0) << "a banner drawn through the pause panel";
    EXPECT_EQ(f[p + "_banners_after"], f[p + "_banners_before"]) << "the banners did not show again at RESUME";
    EXPECT_NEAR(f[p + "_after_name_left"], f[p + "_before_name_left"], 1e-4) << "a banner's clock ran on";
    EXPECT_NEAR(f[p + "_after_wave_left"], f[p + "_before_wave_left"], 1e-4) << "a banner's clock ran on";
  }
}

}  // namespace
