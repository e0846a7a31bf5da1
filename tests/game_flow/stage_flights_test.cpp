// The sample stage flown by flights other than the auto-play's own pilot, to
// show what it asks of a player: the game's scripts with the pilot's steering
// replaced by a small controller that reads the stage as the pilot does and
// gives the stick and the buttons. Each flight flies one round, unpaced (the
// game steps a fixed 1/60 s, so a round plays the same on any machine), and
// reports where it was lost, the shield it had when the boss came and when
// the boss fell; the game ends after that round's results.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <string>

#include "showcase/game_window.h"
#include "support/figures.h"
#include "support/game_run.h"
#include "support/temp_dir.h"

namespace {

// Put in front of a flight: `FLIGHT(pilot, dt)` gives the stick and the shot
// button in place of the pilot's steering. It prints "flight: lost t=..",
// "flight: boss t=.. shield=.. of=.." and "flight: cleared t=.. shield=..
// of=.."; with STOP_AT_BOSS the round ends when the boss comes.
constexpr char kRecorder[] = R"(
function StagePilot:steer(dt)
  FLOWN = self.stage
  return FLIGHT(self, dt)
end
local function shieldOf(player) return Guard.method(player.actor, "getHp") or -1 end
local update = StagePlayer.update
function StagePlayer:update(...)
  update(self, ...)
  local stage = FLOWN
  if not stage then return end
  if not LOST and not self:isAlive() then
    LOST = true
    print(string.format("flight: lost t=%.1f", stage.time))
  end
  if not BOSS and stage.boss and stage.boss.kind == StageBoss.KINDS.boss then
    BOSS = true
    print(string.format("flight: boss t=%.1f shield=%.1f of=%d", stage.time, shieldOf(self), StagePlayer.HP))
    if STOP_AT_BOSS then function AutoPlay.remaining() return 0 end end
  end
  if not CLEARED and stage.clearAt then
    CLEARED = true
    print(string.format("flight: cleared t=%.1f shield=%.1f of=%d", stage.time, shieldOf(self), StagePlayer.HP))
  end
end
local run = StageScene.run
function StageScene.run()
  local scene, result = run()
  function AutoPlay.remaining() return 0 end
  return scene, result
end
)";

// A player who holds fire and never touches the stick, holding HELD of the
// kit's buttons meanwhile.
constexpr char kHeldStill[] = R"(
function FLIGHT() return 0, 0, true, HELD end
)";

// The auto-play's pilot with its stick LATE frames behind its choice: it
// decides on what it sees now, and the machine moves as it chose a moment
// ago.
constexpr char kLatePilot[] = R"(
local LATE = 20
local steer = StagePilot.steer
function FLIGHT(pilot, dt)
  local x, z = steer(pilot, dt)
  pilot.late = pilot.late or {}
  table.insert(pilot.late, { x, z })
  if #pilot.late <= LATE then return 0, 0, true end
  local stick = table.remove(pilot.late, 1)
  return stick[1], stick[2], true
end
)";

// A player who sees no paths ahead: about three times a second it looks at
// what is within NEAR of the machine now (bullets, enemies, a firing beam)
// and pushes the stick straight away from it, and holds that push until it
// looks again; with nothing near it lines up under the boss or the nearest
// enemy, low in the area. It holds the shot all the time; with KIT set it
// also holds LOCK ON and CAPTURE, and GUARD while it steps aside.
constexpr char kStepper[] = R"(
local EVERY, NEAR, HOME_Z = 0.3, 3, -3
function FLIGHT(pilot, dt)
  local stage = pilot.stage
  pilot.wait = (pilot.wait or 0) - dt
  if pilot.wait > 0 then return pilot.sx, pilot.sz, true, pilot.buttons end
  pilot.wait = EVERY
  local x, z = stage.player:position()
  local px, pz, n = 0, 0, 0
  local function away(bx, bz)
    local dx, dz = x - bx, z - bz
    local d2 = dx * dx + dz * dz
    if d2 < NEAR * NEAR then
      d2 = math.max(d2, 0.01)
      px, pz, n = px + dx / d2, pz + dz / d2, n + 1
    end
  end
  stage.waves.bullets:threats(away, 0)
  for _, e in ipairs(stage.waves.enemies) do away(e.x, e.z) end
  local boss = stage.boss
  for _, b in ipairs(boss and boss:beamSegments() or {}) do
    if b.from == 0 then
      local along = clamp((x - b.x) * b.dx + (z - b.z) * b.dz, 0, b.length)
      away(b.x + b.dx * along, b.z + b.dz * along)
    end
  end
  if n > 0 then
    local area = StagePlayer.AREA
    if x - area.left < 2 then px = px + 1 end
    if area.right - x < 2 then px = px - 1 end
    if z - area.near < 1.5 then pz = pz + 1 end
    local length = math.sqrt(px * px + pz * pz)
    if length < 1e-6 then px, pz, length = 1, 0, 1 end
    pilot.sx, pilot.sz = px / length, pz / length
    pilot.buttons = KIT and { lockon = true, capture = true, guard = true } or nil
    return pilot.sx, pilot.sz, true, pilot.buttons
  end
  local tx = 0
  if boss then
    tx = boss:position()
  else
    local e = stage.waves:nearest(x, z)
    if e then tx = e.x end
  end
  pilot.sx, pilot.sz = clamp((tx - x) / 3, -1, 1), clamp((HOME_Z - z) / 3, -1, 1)
  pilot.buttons = KIT and { lockon = true, capture = true } or nil
  return pilot.sx, pilot.sz, true, pilot.buttons
end
)";

struct Flight {
  double lostAt = -1, bossAt = -1, bossShield = -1, clearedAt = -1, clearedShield = -1, full = 0;
};

// The figures of the run's "flight:" lines.
Flight readFlight(const std::string& output) {
  Flight f;
  auto line = [&](const std::string& what) -> std::map<std::string, double> {
    const std::size_t at = output.find("flight: " + what);
    if (at == std::string::npos) return {};
    return rktest::parseFigures(output.substr(at, output.find('\n', at) - at));
  };
  std::map<std::string, double> lost = line("lost"), boss = line("boss"), cleared = line("cleared");
  if (lost.count("t")) f.lostAt = lost["t"];
  if (boss.count("t")) f.bossAt = boss["t"], f.bossShield = boss["shield"], f.full = boss["of"];
  if (cleared.count("t")) f.clearedAt = cleared["t"], f.clearedShield = cleared["shield"], f.full = cleared["of"];
  return f;
}

// Flies one round with `flight` (Lua defining FLIGHT) and answers its figures;
// the game must end cleanly after the round.
Flight fly(const std::string& flight, bool stopAtBoss, std::string* output) {
  rktest::TempDir dir;
  const std::string hook = std::string(stopAtBoss ? "STOP_AT_BOSS = true\n" : "") + flight + kRecorder;
  if (!showcase::prepareHookedData(dir, hook)) {
    ADD_FAILURE() << "no hooked data folder";
    return {};
  }
  rktest::writeGameConfig(dir, "SCREEN_SIZE = (160,90)\r\n");
  rktest::GameRunOptions options{dir.file("data"), {"QUORVANDEL_UNPACED=1", "QUORVANDEL_AUTOPLAY=230"}};
  const rktest::GameRun run = rktest::runGame(dir, options, std::chrono::seconds(270));
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.timedOut);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status << "\n" << run.errors;
  EXPECT_FALSE(std::filesystem::exists(rktest::gameSaveFolder(dir) / "error_log.txt"))
      << rktest::readBytes((rktest::gameSaveFolder(dir) / "error_log.txt").string());
  *output = run.output;
  return readFlight(run.output);
}

// The enemies' aimed fire and rings find a machine that stays put whenever
// it is not blinking after a hit, and its shield runs out before the boss
// comes, though its shots reach every enemy in its line and the pick-ups
// those leave drift down onto it.
TEST(StageFlights, AMachineThatHoldsFireWithoutMovingIsLostBeforeTheBoss) {
  std::string output;
  const Flight f = fly("HELD = nil\n" + std::string(kHeldStill), true, &output);
  EXPECT_GT(f.lostAt, 0) << output;
  EXPECT_LT(f.bossAt, 0) << output;
}

// Nor do the lock-on's refill and the guard keep it: held all along, the
// guard's gauge runs out, and the beam refills far less than the fire takes;
// it lives longer, and is lost all the same.
TEST(StageFlights, AMachineThatHoldsFireLockOnAndGuardWithoutMovingIsLostToo) {
  std::string output;
  const Flight f = fly("HELD = { lockon = true, guard = true }\n" + std::string(kHeldStill), false, &output);
  EXPECT_GT(f.lostAt, 0) << output;
  EXPECT_LT(f.clearedAt, 0) << output;
}

// Flies `flight` to the boss (or, with `toTheEnd`, to the end of the round)
// and answers the share of the shield it had there: a flight lost on the way
// fails.
double shieldLeft(const std::string& flight, bool toTheEnd) {
  std::string output;
  const Flight f = fly(flight, !toTheEnd, &output);
  EXPECT_LT(f.lostAt, 0) << output;
  const double at = toTheEnd ? f.clearedAt : f.bossAt;
  EXPECT_GT(at, 0) << output;
  const double shield = toTheEnd ? f.clearedShield : f.bossShield;
  return at > 0 && f.full > 0 ? shield / f.full : 0;
}

// The pilot acting a third of a second late still clears the stage, with
// over a third of its shield left: the stage asks for quick dodging, not for
// foresight of every bullet's path to the frame.
TEST(StageFlights, APilotAThirdOfASecondLateClearsTheStageWithShieldToSpare) {
  EXPECT_GT(shieldLeft(kLatePilot, true), 1.0 / 3);
}

// A player who only steps out of the fire near the machine a few times a
// second, with the shot alone, lives through the waves and the mid-boss and
// meets the boss with a good part of the shield.
TEST(StageFlights, StepsOutOfNearFireAFewTimesASecondReachTheBossWithTheShotAlone) {
  EXPECT_GT(shieldLeft(kStepper, false), 0.25);
}

// The same player with the kit: the range attack burns what it is lined up
// under and gives the shield back, the capture hauls the pick-ups in, and the
// guard stops the bullets it steps away from; it clears the stage.
TEST(StageFlights, StepsOutOfNearFireWithTheKitClearTheStage) {
  EXPECT_GT(shieldLeft(std::string("KIT = true\n") + kStepper, true), 0);
}

}  // namespace
