// The player's beam shots in the built game, headless, at a fixed 1/60 s a
// frame: the stage's player fires from the bottom of the play area, and its
// shots must cross the whole view: one that hits nothing is let go only
// once it has left the top, and an enemy near the top is shot down from
// below. The figures go to a file; the run must end cleanly.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "game_fights/stage_folder.h"

namespace {

constexpr char kShotsAutoexec[] = R"(
function main()
  setFixFrame(true)
  for _, m in ipairs({ "guard", "stage_collision", "stage_player", "stage_bullets", "stage_items", "stage_waves" }) do
    includeModule("script/game/" .. m)
  end
  local dt = 1 / 60
  -- What a hit needs: the effect unit of its spark, the status unit a kill
  -- scores on.
  local effects = createEffectUnit(CAMERA.EFFECT, 10, 0, 0, 0, 64)
  local status = createGameStatusUnit()
  local collision = StageCollision.new()
  local player = StagePlayer.new(collision)
  local figures = {}
  -- Down to the bottom left corner of the area.
  for _ = 1, 90 do
    player:update(dt, -1, -1, false)
    coroutine.yield()
  end
  figures.player_x, figures.player_z = player:position()

  -- One shot into an empty view: the highest its body was seen while the
  -- player still held it, and the frames until it was let go.
  player:update(dt, 0, 0, true)
  figures.fired = #player.shots
  local body = player.shots[1] and player.shots[1].body
  local top, frames = -100, 0
  while #player.shots > 0 and frames < 300 do
    coroutine.yield()
    player:update(dt, 0, 0, false)
    frames = frames + 1
    if #player.shots > 0 then
      local _, _, z = body:getPos()
      top = math.max(top, z)
    end
  end
  figures.shot_top, figures.shot_frames, figures.shots_left = top, frames, #player.shots

  -- An enemy held near the top of the view, straight above the machine:
  -- two seconds of fire take its hit points.
  local waves = StageWaves.new({}, collision)
  local x = figures.player_x
  local enemy = waves:spawn("gunner", x, 16, 1)
  figures.enemy_hp_max = enemy.enemy:getHp()
  for _ = 1, 120 do
    enemy.body:setPos(x, 0, 16)
    player:update(dt, 0, 0, true)
    coroutine.yield()
  end
  figures.enemy_hp = enemy.enemy:getHp()
  waves.enemies = { enemy }
  waves:release()
  player:release()
  collision:release()

  writeFiguresAndExit(figures)
end
entryCoRoutine("main")
)";

// The view shows the plane up to z = 17. Shots fly 60 units a second; a
// shot that lived until z 9-10 at the bodies' default speed is let go too
// early, and one kept forever would pile up.
TEST(PlayerShots, CrossTheWholeViewAndHitAnEnemyAtItsTop) {
  rktest::TempDir dir;
  std::string text;
  std::map<std::string, double> f = stagetest::runForFigures(dir, kShotsAutoexec, &text);
  SCOPED_TRACE(text);
  EXPECT_EQ(f["player_z"], -6) << "the machine is at the bottom of the area";
  EXPECT_EQ(f["fired"], 1);
  EXPECT_GT(f["shot_top"], 17) << "the shot flew on past the top of the view";
  EXPECT_LT(f["shot_top"], 22) << "and was let go soon after";
  EXPECT_LE(f["shot_frames"], 30) << "about 24 units at 60 a second";
  EXPECT_EQ(f["shots_left"], 0);
  EXPECT_EQ(f["enemy_hp_max"], 16);
  EXPECT_LE(f["enemy_hp"], 0) << "the shots from the bottom shot down the enemy at the top";
}

}  // namespace
