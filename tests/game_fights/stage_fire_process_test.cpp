// The stage's enemy fire and pick-ups in the built game, headless: the
// stage's own modules (StageBullets, StageItems, StageWaves) driven by a
// test autoexec in a copy of the built data folder (models, effects, sounds),
// and the whole game flown by its auto pilot. Each run writes its figures to
// a file and must end with exit code 0 and an empty error log.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "game_fights/stage_folder.h"
#include "support/figures.h"
#include "support/game_run.h"
#include "support/game_scripts.h"
#include "support/script_pack.h"
#include "support/temp_dir.h"

namespace {

namespace fsys = std::filesystem;
using stagetest::expectCleanExit;
using stagetest::prepareStageFolder;
using stagetest::runForFigures;

// StageBullets and StageItems against a still player body with plenty of hit
// points: patterns fire as many bullets as they say, aimed fire hits, every
// bullet and laser is taken back once it has hit or left, a pick-up dropped
// on the player is collected, and what was already released (a bullet body
// finalized by someone else, a second release, fire after release, unknown
// kinds) is survived without an error-log entry.
constexpr char kApiAutoexec[] = R"(
local figures = {}
local function wait(seconds)
  for _ = 1, math.floor(seconds * 60) do coroutine.yield() end
end

function main()
  setFixFrame(true)
  for _, m in ipairs({ "guard", "stage_collision", "stage_player", "stage_bullets", "stage_items", "stage_waves" }) do
    includeModule("script/game/" .. m)
  end
  -- What a stage has: the effect unit of the pick-up messages, the status unit
  -- whose score a bonus raises.
  local effects = createEffectUnit(CAMERA.EFFECT, 10, 0, 0, 0, 64)
  local unit = createGameStatusUnit()
  local collision = StageCollision.new()
  -- The stage's player, held still at (0, -5).
  local player = StagePlayer.new(collision)
  local pilot = player.actor
  pilot:setHpMax(1000) pilot:setHp(1000)
  player:update(0, 0, -1, false)
  local bullets = StageBullets.new(collision)
  local items = StageItems.new(collision)

  bullets:ring("sphere", 0, 20, 10, 12)
  figures.ring = bullets:count()
  bullets:aimed("capsule", 0, 20, 14, 5, 0.2)
  figures.fan = bullets:count() - figures.ring
  figures.unknown = bullets:fire("nonsense", 0, 0, 0, -1) == nil and 1 or 0
  bullets:aimedLaser(3, 20, 20, 8)
  bullets:chain(-3, 20, 12, 6)
  -- One bullet's body let go of by someone else while in flight.
  local stray = bullets:fire("sphere", 10, 20, 0, -5)
  stray.body:finalize()
  local most, incoming = 0, 0
  -- Each fall of the hit points, and whether the machine blinked after one.
  local hits, lastHit, minGap, blinked, hp = 0, nil, math.huge, 0, pilot:getHp()
  for frame = 1, 6 * 60 do
    player:update(1 / 60, 0, 0, false)
    if pilot:getHp() < hp then
      hits = hits + 1
      if lastHit then minGap = math.min(minGap, frame - lastHit) end
      lastHit = frame
    end
    hp = pilot:getHp()
    if lastHit and frame - lastHit < 60 and player.model:isReady() and not player.model:isVisible() then blinked = 1 end
    bullets:update(1 / 60)
    items:update(1 / 60)
    most = math.max(most, bullets:count())
    if frame == 60 then
      -- What the pilot is shown of the fire: points on their way, of which
      -- the aimed ones pass through the machine.
      local px, pz = player:position()
      bullets:threats(function(x, z, vx, vz, r)
        local v2 = vx * vx + vz * vz
        local at = v2 > 0 and ((px - x) * vx + (pz - z) * vz) / v2 or 0
        local dx, dz = px - x - vx * at, pz - z - vz * at
        if at > 0 and dx * dx + dz * dz < (r + 0.8) ^ 2 then incoming = incoming + 1 end
      end)
    end
    if frame == 30 then items:drop(0, -4) end
    coroutine.yield()
  end
  figures.most = most
  figures.left = bullets:count()
  for i, b in ipairs(bullets.live) do
    local x, y, z = b.body:getPos()
    local vx, vy, vz = b.body:getVelocity()
    figures["stuck" .. i] = string.format("%s_%.1f_%.1f_%.1f_v%.1f_%.1f_%.1f_%s", b.kind, x, y, z, vx, vy, vz, tostring(b.body:isValid()))
  end
  figures.lasers_left, figures.chains_left = #bullets.lasers, #bullets.chains
  figures.incoming = incoming
  figures.hits, figures.min_hit_gap, figures.blinked = hits, minGap == math.huge and 9999 or minGap, blinked
  figures.player_hp = pilot:getHp()
  figures.items_dropped = items.dropped
  figures.items_collected = items.collected
  figures.spheres, figures.capsules = bullets.fired.sphere, bullets.fired.capsule
  figures.lasers, figures.chains = bullets.fired.laser, bullets.fired.chain

  -- Bad arguments fire nothing, or a capped pattern; none of them stops
  -- the script.
  local before = bullets:count()
  bullets:fire("sphere", nil, 0, 0, -1)
  bullets:fire("capsule", 0, 0, 0 / 0, -1)
  bullets:aimed("capsule", "x", 0, 5)
  bullets:laser(0, 0, nil, 10)
  bullets:chain(0, 0, nil)
  bullets:fire("sphere", 0, 10, 0, -1, "junk")
  bullets:chain(0, 10, 5, 4, { turn = "fast", life = {} })
  figures.bad_fired = bullets:count() - before
  before = bullets:count()
  bullets:ring("sphere", 0, 10, 5, 1e12, "offset")
  figures.capped_ring = bullets:count() - before
  figures.bad_item = items:drop(nil, 0) == nil and 1 or 0

  -- Fire right before the end, then release twice and fire after it.
  bullets:ring("sphere", 0, 0, 5, 8)
  bullets:aimedLaser(0, 10, 10)
  bullets:release()
  bullets:release()
  figures.after_release = bullets:fire("sphere", 0, 0, 0, -1) == nil and 1 or 0
  bullets:update(1 / 60)
  items:release()
  collision:release()
  wait(0.5)

  writeFiguresAndExit(figures)
end
entryCoRoutine("main")
)";

TEST(StageFire, PatternsHitAreTakenBackAndPickUpsAreCollected) {
  rktest::TempDir dir;
  std::string text;
  std::map<std::string, double> f = runForFigures(dir, kApiAutoexec, &text);
  SCOPED_TRACE(text);
  EXPECT_EQ(f["ring"], 12);
  EXPECT_EQ(f["fan"], 5);
  EXPECT_EQ(f["unknown"], 1) << "an unknown kind fires nothing";
  EXPECT_EQ(f["lasers"], 1);
  EXPECT_EQ(f["chains"], 1);
  EXPECT_GE(f["most"], 19);
  EXPECT_EQ(f["left"], 0) << "every bullet and laser was taken back";
  EXPECT_LT(f["player_hp"], 1000) << "aimed fire hit the still player";
  // A hit leaves the machine unhurtable, blinking, for 1.2 s: a stream of
  // bullets takes it down once per period, not once per bullet or frame.
  EXPECT_GE(f["hits"], 1);
  EXPECT_GE(f["min_hit_gap"], 70) << "frames between two falls of the hit points";
  EXPECT_EQ(f["blinked"], 1);
  EXPECT_GE(f["incoming"], 1) << "the pilot is shown the fire aimed at the machine";
  EXPECT_EQ(f["items_dropped"], 1);
  EXPECT_EQ(f["items_collected"], 1);
  EXPECT_EQ(f["after_release"], 1) << "released bullets fire nothing";
  EXPECT_EQ(f["bad_fired"], 2) << "only the sphere with junk options and the chain with junk options fire";
  EXPECT_EQ(f["capped_ring"], 64);
  EXPECT_EQ(f["bad_item"], 1);
}

// Benders take no damage until they have fired their first bendable laser:
// the pilot shoots an ordinary one down as it comes into view, before it
// fires. After that one they are shot down as usual.
constexpr char kBendersFireFirst[] = R"(
local spawn, fire = StageWaves.spawn, StageWaves.fire
function StageWaves:spawn(kind, ...)
  local e = spawn(self, kind, ...)
  if e and kind == "bender" then Guard.method(e.enemy, "setNoDamageFlag", true) end
  return e
end
function StageWaves:fire(e, dt)
  fire(self, e, dt)
  if e.kind == "bender" and e.shots > 0 then Guard.method(e.enemy, "setNoDamageFlag", false) end
end
StageScene.run()
)";

// The game's own scripts with the scene flow replaced by one stage: the
// stage flown by its auto pilot for QUORVANDEL_AUTOPLAY seconds of game time,
// frames back to back, in a small window (the software renderer draws it on
// CI machines). The first pick-ups come down through aimed fire: 48 s gives
// the pilot two of them. Its enemies fire
// bullets, needles, lasers and a bendable laser, the pilot shoots some down
// and picks up what they leave, and the game ends cleanly.
TEST(StageFire, AutoPlayedStageFiresEveryKindAndCollectsAPickUp) {
  rktest::TempDir dir;
  std::string autoexec = rktest::readBytes(std::string(RK_SOURCE_DIR) + "/data/script/autoexec.lua");
  const std::string flow = "SceneFlow.run(\"title\")";
  const std::size_t at = autoexec.find(flow);
  ASSERT_NE(at, std::string::npos);
  autoexec.replace(at, flow.size(), kBendersFireFirst);
  ASSERT_TRUE(prepareStageFolder(dir, autoexec, true));
  rktest::writeGameConfig(dir, "SCREEN_SIZE = (640,360)\r\n");
  const std::string summary = dir.file("summary.txt");
  rktest::GameRunOptions options{dir.file("data"), {"QUORVANDEL_UNPACED=1", "QUORVANDEL_AUTOPLAY=48", "QUORVANDEL_STAGE_SUMMARY=" + summary}};
  const rktest::GameRun run = rktest::runGame(dir, options, std::chrono::seconds(240));
  expectCleanExit(dir, run);
  EXPECT_EQ(run.errors, "");
  const std::string text = rktest::readBytes(summary);
  SCOPED_TRACE(text);
  ASSERT_NE(text.find("stage summary: "), std::string::npos);
  std::map<std::string, double> f = rktest::parseFigures(text);
  EXPECT_GE(f["kills"], 3);
  EXPECT_GE(f["spheres"], 10);
  EXPECT_GE(f["capsules"], 2);
  EXPECT_GE(f["lasers"], 1);
  EXPECT_GE(f["chains"], 1) << "a bendable laser";
  EXPECT_GE(f["items_collected"], 1);
}

}  // namespace
