// The player's kit in the built game, headless, at a fixed 1/60 s a frame:
// the stage's view, player, waves, fire and pick-ups driven by a test
// autoexec that presses the kit's buttons (TRANS, LOCK ON, CAPTURE, GUARD)
// through the player's update, as the stage does with the pad's. Each run
// writes its figures to a file and must end cleanly.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "game_fights/kit_world.h"
#include "game_fights/stage_folder.h"
#include "support/figures.h"
#include "support/game_run.h"
#include "support/temp_dir.h"

namespace {

// Runs one case: `kase` defines CASE(stage), which answers the figures; the
// frames run back to back.
std::map<std::string, double> runCase(const rktest::TempDir& dir, const std::string& kase, std::string* text) {
  return stagetest::runForFigures(dir, kase + stagetest::kKitWorld, text, true, {"QUORVANDEL_UNPACED=1"});
}

// TRANS steps through the beam shot, the reflect vulcan and the beam magnum
// and back; each fires its own volley, and the shot level widens the
// vulcan's fan and raises the beam shot's damage. The HUD names the held shot.
constexpr char kTrans[] = R"(
function CASE(stage)
  local f = {}
  local player = stage.player
  local function volley()
    for i = #player.shots, 1, -1 do player:dropShot(i) end
    player.shotTimer = 0
    player:update(DT, 0, 0, true, {})
    local sides = {}
    for _, s in ipairs(player.shots) do sides[s.side] = (sides[s.side] or 0) + 1 end
    return sides
  end
  for press = 0, 3 do
    if press > 0 then step(stage, false, { trans = true }) end
    local sides = volley()
    f["shots_" .. press] = sides.shots or 0
    f["vulcans_" .. press] = sides.vulcans or 0
    f["magnums_" .. press] = sides.magnums or 0
  end
  f.hud_beam = hudLine("BEAM SHOT  LV 1")
  -- Held, the button switches once.
  step(stage, false, { trans = true })
  step(stage, false, { trans = false })
  f.hud_vulcan = hudLine("REFLECT VULCAN  LV 1")
  player.actor:setShotLevel(5)
  f.vulcans_level5 = volley().vulcans or 0
  f.hud_level5 = hudLine("REFLECT VULCAN  LV 5")
  step(stage, false, { trans = true })
  step(stage, false, { trans = true })
  volley()
  f.beam_damage_level5 = player.shots[1].body:getHp()
  return f
end
)";

TEST(Kit, TransSwitchesAmongTheThreeShotsAndTheLevelCountsForThem) {
  rktest::TempDir dir;
  std::string text;
  std::map<std::string, double> f = runCase(dir, kTrans, &text);
  SCOPED_TRACE(text);
  // Presses 0..3: beam, vulcan, magnum, beam again.
  const int shots[4] = {1, 0, 0, 1}, vulcans[4] = {0, 3, 0, 0}, magnums[4] = {0, 0, 1, 0};
  for (int press = 0; press < 4; ++press) {
    const std::string n = std::to_string(press);
    EXPECT_EQ(f["shots_" + n], shots[press]) << "after " << press << " presses";
    EXPECT_EQ(f["vulcans_" + n], vulcans[press]) << "after " << press << " presses";
    EXPECT_EQ(f["magnums_" + n], magnums[press]) << "after " << press << " presses";
  }
  EXPECT_EQ(f["hud_beam"], 1);
  EXPECT_EQ(f["hud_vulcan"], 1) << "one press, held over two frames, is one switch";
  EXPECT_EQ(f["vulcans_level5"], 7);
  EXPECT_EQ(f["hud_level5"], 1);
  EXPECT_EQ(f["beam_damage_level5"], 3);
}

// Each shot fired straight at a round bullet coming down, and the vulcan at a
// laser: the beam shot and the magnum cancel the bullet (the magnum flies
// on), the vulcan bounces off the bullet and the laser and leaves them be.
constexpr char kAgainstFire[] = R"(
function CASE(stage)
  local f = {}
  local player, bullets = stage.player, stage.waves.bullets
  for i, row in ipairs({ { "beam", 0, "sphere" }, { "vulcan", 1, "sphere" }, { "magnum", 2, "sphere" },
                         { "vulcan", 1, "laser" } }) do
    local name = row[1] .. "_" .. row[3]
    player.kit.held = 1
    for _ = 1, row[2] do step(stage, false, { trans = true }) end
    bullets:clear()
    for j = #player.shots, 1, -1 do player:dropShot(j) end
    if row[3] == "sphere" then bullets:fire("sphere", 0, 9, 0, -6) else bullets:laser(0, 11, 0, 6, 3) end
    player.shotTimer = 0
    player:update(DT, 0, 0, true, {})
    local turned, flying = 0, 0
    for _ = 1, 30 do
      for _, s in ipairs(player.shots) do
        local vx, _, vz = s.body:getVelocity()
        if s.body:isValid() and vz < 0 then turned = 1 end
      end
      step(stage, false)
    end
    for _, s in ipairs(player.shots) do if s.body:isValid() then flying = flying + 1 end end
    f[name .. "_fire_left"] = bullets:count()
    f[name .. "_turned"] = turned
    f[name .. "_shots_flying"] = flying
  end
  return f
end
)";

TEST(Kit, TheShotsCancelOrBounceOffEnemyFireByTheirRules) {
  rktest::TempDir dir;
  std::string text;
  std::map<std::string, double> f = runCase(dir, kAgainstFire, &text);
  SCOPED_TRACE(text);
  struct Row {
    const char* name;
    int fireLeft, turned;
  } rows[] = {
      {"beam_sphere", 0, 0}, {"vulcan_sphere", 1, 1}, {"magnum_sphere", 0, 0}, {"vulcan_laser", 1, 1}};
  for (const Row& r : rows) {
    EXPECT_EQ(f[std::string(r.name) + "_fire_left"], r.fireLeft) << r.name;
    EXPECT_EQ(f[std::string(r.name) + "_turned"], r.turned) << r.name;
  }
  EXPECT_EQ(f["magnum_sphere_shots_flying"], 1) << "the magnum flies on through what it cancels";
}

// The beam magnum burns an enemy by the second while it touches it: a few
// magnums take a still enemy's 16 hit points, and the waves count the kill.
constexpr char kMagnum[] = R"(
function CASE(stage)
  local e = post(stage, 0, 8)
  step(stage, false, { trans = true })
  step(stage, false, { trans = true })
  local frames = 0
  while frames < 180 and stage.waves.kills == 0 do
    step(stage, true)
    frames = frames + 1
  end
  return { kills = stage.waves.kills, frames = frames }
end
)";

TEST(Kit, TheBeamMagnumBurnsAnEnemyDown) {
  rktest::TempDir dir;
  std::string text;
  std::map<std::string, double> f = runCase(dir, kMagnum, &text);
  SCOPED_TRACE(text);
  EXPECT_EQ(f["kills"], 1);
  EXPECT_LT(f["frames"], 180);
}

// LOCK ON: nothing happens until it is held; held, the range attack burns the
// enemy ahead of the nose down (the HUD shows the lock), the one off to the
// side keeps its hit points, and the beam refills the shield a little.
constexpr char kLockOn[] = R"(
function CASE(stage)
  local f = {}
  local ahead, aside = post(stage, 0, 10), post(stage, 9, 1)
  local actor = stage.player.actor
  actor:setHp(20)  -- below a full shield, so the refill shows
  for _ = 1, 30 do step(stage, false) end
  f.ahead_hp_unheld = ahead.enemy:getHp()
  local frames = 0
  while frames < 240 and stage.waves.kills == 0 do
    step(stage, false, { lockon = true })
    frames = frames + 1
    if frames == 30 then
      f.locked_ahead = stage.player.kit.target.body == ahead.body and 1 or 0
      f.hud_lock = hudLine("LOCK ON  ENEMY  HP")
    end
  end
  f.frames, f.kills = frames, stage.waves.kills
  f.aside_hp = aside.enemy:getHp()
  f.shield = actor:getHp()
  for _ = 1, 10 do step(stage, false, { lockon = true }) end
  f.hud_no_target = hudLine("LOCK ON  NO TARGET")
  step(stage, false)
  f.hud_after = hudLine("LOCK ON")
  return f
end
)";

TEST(Kit, LockOnBurnsTheEnemyAheadWithTheRangeAttack) {
  rktest::TempDir dir;
  std::string text;
  std::map<std::string, double> f = runCase(dir, kLockOn, &text);
  SCOPED_TRACE(text);
  EXPECT_EQ(f["ahead_hp_unheld"], 16);
  EXPECT_EQ(f["locked_ahead"], 1);
  EXPECT_EQ(f["hud_lock"], 1);
  EXPECT_EQ(f["kills"], 1) << "the range attack destroyed the enemy ahead";
  EXPECT_NEAR(f["frames"], 120, 15) << "16 hit points at 8 a second";
  EXPECT_EQ(f["aside_hp"], 16) << "outside the cone";
  EXPECT_GT(f["shield"], 20.2) << "the beam refills the shield";
  EXPECT_EQ(f["hud_no_target"], 1);
  EXPECT_EQ(f["hud_after"], 0) << "let go, the HUD shows no lock";
}

// CAPTURE: a pick-up far up the area drifts down too slowly to reach the
// ship in time by itself; held, the capture catches it and hauls it in.
constexpr char kCapture[] = R"(
function CASE(stage)
  local f = {}
  local items = stage.waves.items
  items:drop(1, 14, StageItems.SHIELD)
  for _ = 1, 60 do step(stage, false) end
  f.collected_unheld = items.collected
  local frames = 0
  while frames < 120 and items.collected == 0 do
    step(stage, false, { capture = true })
    frames = frames + 1
  end
  f.collected, f.frames = items.collected, frames
  return f
end
)";

TEST(Kit, CaptureHaulsAPickUpToTheShip) {
  rktest::TempDir dir;
  std::string text;
  std::map<std::string, double> f = runCase(dir, kCapture, &text);
  SCOPED_TRACE(text);
  EXPECT_EQ(f["collected_unheld"], 0);
  EXPECT_EQ(f["collected"], 1);
  EXPECT_LT(f["frames"], 120);
}

// GUARD: round bullets aimed at the still ship are cancelled by the bar while
// the gauge lasts; once it has run out they hit again, so the guard cannot
// be held for good.
constexpr char kGuard[] = R"(
function CASE(stage)
  local f = {}
  local actor = stage.player.actor
  local bullets = stage.waves.bullets
  local function barrage(frames, held)
    local hp = actor:getHp()
    for frame = 1, frames do
      if frame % 15 == 0 then bullets:aimed("sphere", 0, 10, 12) end
      step(stage, false, { guard = held })
    end
    return hp - actor:getHp()
  end
  f.lost_guarded = barrage(120, true)
  f.lost_after = barrage(150, true)
  f.guard_broken = stage.player.kit.guardBroken and 1 or 0
  return f
end
)";

TEST(Kit, GuardCancelsRoundBulletsWhileItsGaugeLasts) {
  rktest::TempDir dir;
  std::string text;
  std::map<std::string, double> f = runCase(dir, kGuard, &text);
  SCOPED_TRACE(text);
  EXPECT_EQ(f["lost_guarded"], 0) << "two seconds behind the guard";
  EXPECT_GT(f["lost_after"], 0) << "the gauge ran out";
  EXPECT_EQ(f["guard_broken"], 1);
}

}  // namespace
