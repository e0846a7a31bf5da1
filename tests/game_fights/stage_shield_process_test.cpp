// The stage's shield against its fire and its pick-ups, in the built game:
// the stage's player, bullets and pick-ups at their own numbers, driven by a
// test autoexec. The game's pick-up rule mends a fixed amount, so the
// stage's shield scale and its damage decide what a shield pick-up is worth.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "game_fights/stage_folder.h"
#include "support/temp_dir.h"

namespace {

// The machine, held still at its full shield, is hit by one bullet of each
// kind in turn; once it can be hurt again, a shield pick-up is dropped onto
// it. The figures: what each hit took and what each pick-up gave back.
constexpr char kHitThenMend[] = R"(
local function wait(seconds)
  for _ = 1, math.floor(seconds * 60) do coroutine.yield() end
end

function main()
  setFixFrame(true)
  for _, m in ipairs({ "guard", "stage_collision", "stage_player", "stage_bullets", "stage_items" }) do
    includeModule("script/game/" .. m)
  end
  createEffectUnit(CAMERA.EFFECT, 10, 0, 0, 0, 64)
  -- Held for the whole run: collected, the unit would take the status
  -- singleton that the range attack and the pick-ups read with it.
  STATUS_UNIT = createGameStatusUnit()
  local collision = StageCollision.new()
  local player = StagePlayer.new(collision)
  local bullets = StageBullets.new(collision)
  local items = StageItems.new(collision)
  local actor = player.actor
  local file = io.open("figures.txt", "w")
  file:write("full ", actor:getHp(), "\n")
  local function step(seconds)
    for _ = 1, math.floor(seconds * 60) do
      player:update(1 / 60, 0, 0, false)
      bullets:update(1 / 60)
      items:update(1 / 60)
      coroutine.yield()
    end
  end
  local x, z = player:position()
  for _, kind in ipairs({ "sphere", "capsule" }) do
    local before = actor:getHp()
    bullets:fire(kind, x, z + 4, 0, -8)
    step(1)
    local hit = actor:getHp()
    -- Past the blink after the hit.
    step(StagePlayer.NO_DAMAGE_SECONDS)
    items:drop(x, z + 1, StageItems.SHIELD)
    step(1)
    file:write(kind, "_hit ", before - hit, "\n", kind, "_mend ", actor:getHp() - hit, "\n")
  end
  file:write("collected ", items.collected, "\n")
  file:close()
  for _, part in ipairs({ bullets, items, collision }) do part:release() end
  exitGame()
  coroutine.yield()
end
entryCoRoutine("main")
)";

// A shield pick-up gives back at least what one bullet or needle took.
TEST(StageShield, AShieldPickUpMendsAtLeastOneHit) {
  rktest::TempDir dir;
  std::string text;
  std::map<std::string, double> f = stagetest::runForFigures(dir, kHitThenMend, &text);
  SCOPED_TRACE(text);
  EXPECT_EQ(f["collected"], 2);
  for (const char* kind : {"sphere", "capsule"}) {
    SCOPED_TRACE(kind);
    const std::string k = kind;
    EXPECT_GT(f[k + "_hit"], 0) << "the bullet hit";
    EXPECT_GE(f[k + "_mend"], f[k + "_hit"]);
  }
}

}  // namespace
