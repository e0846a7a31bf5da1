// The auto-play's pilot (StagePilot) in the built game, headless: the stage's
// player, bullets and pick-ups driven by a test autoexec under a steady
// barrage of aimed bullets, needles, growing lasers and rings, once with the
// machine held still and once flown by the pilot. The figures go to a file;
// each run must end with exit code 0 and an empty error log.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "game_fights/stage_folder.h"
#include "support/figures.h"
#include "support/game_run.h"
#include "support/temp_dir.h"

namespace {

// `FLOWN` and `SHIELD` are set in front of this script: whether the pilot
// steers, and the share of a full shield the machine starts with. A full-shield
// pick-up drifts down on the far side at 2 s. The figures: how often the
// shield fell, the shield at the end, and a full one.
constexpr char kBarrage[] = R"(
function main()
  setFixFrame(true)
  for _, m in ipairs({ "guard", "stage_collision", "stage_player", "stage_bullets", "stage_items", "stage_pilot" }) do
    includeModule("script/game/" .. m)
  end
  createEffectUnit(CAMERA.EFFECT, 10, 0, 0, 0, 64)
  local collision = StageCollision.new()
  local player = StagePlayer.new(collision)
  local actor = player.actor
  actor:setHp(SHIELD * StagePlayer.HP)
  local bullets = StageBullets.new(collision)
  local items = StageItems.new(collision)
  local stage = { player = player, waves = { bullets = bullets, enemies = {}, items = items }, time = 0 }
  local pilot = FLOWN and StagePilot.new(stage)
  local falls, hp, lowest = 0, actor:getHp(), actor:getHp()
  local dt = 1 / 60
  for frame = 1, 14 * 60 do
    stage.time = frame * dt
    local sx, sz = 0, 0
    if pilot then sx, sz = pilot:steer(dt) end
    player:update(dt, sx, sz, false)
    -- Fans from along the top, needles, a laser now and then and rings.
    if frame % 20 == 0 then bullets:aimed("sphere", (frame / 20 % 5 - 2) * 5, 16, 12, 3, 0.25) end
    if frame % 50 == 0 then bullets:aimed("capsule", (frame / 50 % 3 - 1) * 7, 16, 16) end
    if frame % 140 == 0 then bullets:aimedLaser((frame / 140 % 2) * 12 - 6, 15, 18, 4) end
    if frame % 180 == 0 then bullets:ring("sphere", 0, 12, 7, 12, frame) end
    if frame == 120 then items:drop(10, 12, StageItems.FULL_SHIELD) end
    bullets:update(dt)
    items:update(dt)
    if actor:getHp() < hp then falls = falls + 1 end
    hp = actor:getHp()
    lowest = math.min(lowest, hp)
    coroutine.yield()
  end
  local file = io.open("figures.txt", "w")
  file:write("falls ", falls, "\nshield ", actor:getHp(), "\nlowest ", lowest, "\nfull ", StagePlayer.HP, "\n")
  file:write("fired ", bullets.fired.sphere + bullets.fired.capsule, "\n")
  file:close()
  bullets:release()
  items:release()
  collision:release()
  exitGame()
  coroutine.yield()
end
entryCoRoutine("main")
)";

std::map<std::string, double> barrage(bool flown, double shield, std::string* text) {
  rktest::TempDir dir;
  const std::string autoexec = std::string("FLOWN = ") + (flown ? "true" : "false") + "\nSHIELD = " +
                               std::to_string(shield) + "\n" + kBarrage;
  if (!stagetest::prepareStageFolder(dir, autoexec, true)) {
    ADD_FAILURE() << "no stage folder";
    return {};
  }
  const rktest::GameRun run = rktest::runGame(dir, {dir.file("data"), {}}, std::chrono::seconds(120));
  stagetest::expectCleanExit(dir, run);
  *text = rktest::readBytes(dir.file("data/figures.txt"));
  return rktest::parseFigures(*text);
}

// Held still, the machine is hit again and again (ten times; a pilot that
// only pushed away from the nearest bullets was hit seven times); flown by
// the pilot it weaves through the same fire, hit once at most, and fetches
// the full shield it needs from the far side of the area.
TEST(StagePilot, WeavesThroughABarrageAndFetchesAFullShield) {
  std::string still, flown;
  std::map<std::string, double> s = barrage(false, 0.6, &still);
  std::map<std::string, double> f = barrage(true, 0.6, &flown);
  SCOPED_TRACE("still: " + still + "flown: " + flown);
  EXPECT_GE(s["falls"], 5) << "the barrage hits a machine that stays put";
  EXPECT_GE(f["fired"], 150);
  EXPECT_LE(f["falls"], 1);
  EXPECT_EQ(f["shield"], f["full"]) << "the full shield was fetched";
  EXPECT_LT(s["shield"], 0.6 * s["full"]) << "out of reach of a machine that stays put";
}

}  // namespace
