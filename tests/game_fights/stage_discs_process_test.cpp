// The stage's round bullets drawn as billboard discs, in the built game,
// headless: StageBullets driven by a test autoexec against a still player
// body. Every round bullet in flight has a shown chip of the billboard and
// no model; a bullet that hits, leaves, is let go of or is cleared hides its
// chip and puts it back; later fire takes the chips put back before it makes
// new ones, so no chip is lost or made twice; needles keep their models.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "game_fights/stage_folder.h"
#include "support/temp_dir.h"

namespace {

using stagetest::runForFigures;

// The audit follows every bullet update, and also the clear and the release, so a chip in the
// wrong state for a single frame still leaves its counter above zero. It balances live round
// bullets plus chips put back against the chips made. The script keeps its own references to the
// aimed and the stray bullet and reads their chips before it fires again, since a later bullet may
// take the same chip. The player gets 1000 hit points so that the hits do not end the run early.
constexpr char kDiscsAutoexec[] = R"(
local figures = { leaks = 0, hidden_in_flight = 0, shown_in_pool = 0, sphere_models = 0, needles_without_model = 0 }
local function bump(key, by) figures[key] = (figures[key] or 0) + (by or 1) end

-- Every disc is either on a live round bullet, shown, or put away, hidden.
local function audit(bullets)
  local live = 0
  for _, b in ipairs(bullets.live) do
    if b.kind == "sphere" then
      live = live + 1
      if not b.disc.chip:isVisible() then bump("hidden_in_flight") end
      if b.model then bump("sphere_models") end
    elseif not b.model or b.disc then
      bump("needles_without_model")
    end
  end
  for _, disc in ipairs(bullets.discs) do
    if disc.chip:isVisible() then bump("shown_in_pool") end
  end
  if live + #bullets.discs ~= bullets.discsMade then bump("leaks") end
end

local function run(bullets, player, frames)
  for _ = 1, frames do
    player:update(1 / 60, 0, 0, false)
    bullets:update(1 / 60)
    audit(bullets)
    coroutine.yield()
  end
end

function main()
  setFixFrame(true)
  for _, m in ipairs({ "guard", "stage_collision", "stage_player", "stage_bullets" }) do
    includeModule("script/game/" .. m)
  end
  local collision = StageCollision.new()
  local player = StagePlayer.new(collision)
  player.actor:setHpMax(1000) player.actor:setHp(1000)
  player:update(0, 0, -1, false)
  local bullets = StageBullets.new(collision)

  -- A ring away from the player and a fan of needles and spheres at it.
  bullets:ring("sphere", 0, 20, 10, 12)
  bullets:aimed("capsule", 0, 20, 14, 3, 0.2)
  local aimed = bullets:fireAngle("sphere", 0, 0, bullets:angleToPlayer(0, 0), 20)
  local stray = bullets:fire("sphere", 10, 10, 0, 0)
  figures.made_first = bullets.discsMade
  -- The discs show once their texture is there.
  local waited = 0
  repeat
    run(bullets, player, 1)
    waited = waited + 1
    local all = true
    for _, b in ipairs(bullets.live) do all = all and b.shown end
  until all or waited > 300
  figures.frames_to_show = waited
  -- One body let go of by someone else: its bullet is put back next update.
  stray.body:finalize()
  run(bullets, player, 1)
  figures.stray_chip_shown = stray.disc.chip:isVisible() and 1 or 0
  run(bullets, player, 4 * 60)
  figures.aimed_chip_shown = aimed.disc.chip:isVisible() and 1 or 0
  figures.hp = player.actor:getHp()
  figures.left_first = bullets:count()
  figures.pool_first = #bullets.discs

  -- Fire again: the chips put back are taken first.
  bullets:ring("sphere", 0, 0, 3, 10)
  figures.made_second = bullets.discsMade
  bullets:ring("sphere", 0, 0, 3, 10, 0.3)
  figures.made_third = bullets.discsMade
  run(bullets, player, 2)
  local held = bullets.live[1]
  bullets:clear()
  audit(bullets)
  figures.cleared_chip_shown = held.disc.chip:isVisible() and 1 or 0
  figures.pool_cleared = #bullets.discs
  bullets:ring("sphere", 0, 0, 3, 4)
  bullets:release()
  audit(bullets)
  figures.after_release = bullets:fire("sphere", 0, 0, 0, -1) == nil and 1 or 0
  figures.discs_gfx_shown = bullets.discGfx:isVisible() and 1 or 0
  collision:release()

  writeFiguresAndExit(figures)
end
entryCoRoutine("main")
)";

// Two sorts of figures are checked: counters summed over all audits, which must stay at zero, and
// snapshots taken at set points of the script, whose values follow from the number of bullets
// fired up to then.
TEST(StageDiscs, RoundBulletsShowOneChipEachAndPutItBackHidden) {
  rktest::TempDir dir;
  std::string text;
  std::map<std::string, double> f = runForFigures(dir, kDiscsAutoexec, &text);
  SCOPED_TRACE(text);
  // The ring's 12, the aimed sphere and the stray one make 14; the three needles of the fan take
  // no chip.
  EXPECT_EQ(f["made_first"], 14) << "one chip for each round bullet";
  // The wait gives up once it has passed 300 frames, so a texture that never loads yields 301 and
  // fails here instead of hanging the run.
  EXPECT_LT(f["frames_to_show"], 300) << "the discs' texture loads";
  EXPECT_EQ(f["sphere_models"], 0) << "round bullets carry no model";
  // A needle that carries a disc is counted here too, not just one that lacks its model.
  EXPECT_EQ(f["needles_without_model"], 0) << "needles keep theirs";
  EXPECT_EQ(f["hidden_in_flight"], 0);
  EXPECT_EQ(f["shown_in_pool"], 0) << "a chip put back is hidden";
  EXPECT_EQ(f["leaks"], 0) << "every chip is on a bullet or put back";
  // The stray bullet has no speed and would never leave the view, so only the loss of its body can
  // take it out of flight. One update must be enough to notice that.
  EXPECT_EQ(f["stray_chip_shown"], 0) << "a bullet let go of hides its chip";
  EXPECT_EQ(f["aimed_chip_shown"], 0) << "a bullet that hit hides its chip";
  EXPECT_LT(f["hp"], 1000) << "the aimed bullet hit";
  EXPECT_EQ(f["left_first"], 0);
  // With nothing left in flight, the pool must hold as many chips as were made, the stray bullet's
  // included.
  EXPECT_EQ(f["pool_first"], 14);
  EXPECT_EQ(f["made_second"], 14) << "ten bullets take ten of the fourteen put back";
  // The second ring of ten follows with no update between, so the first ten still hold their
  // chips: 14 - 10 leaves 4 to take, and 14 + 6 gives 20.
  EXPECT_EQ(f["made_third"], 20) << "four put back, six new";
  EXPECT_EQ(f["cleared_chip_shown"], 0);
  EXPECT_EQ(f["pool_cleared"], 20);
  // The script writes 1 when fire returns nil. The audit after the release still reads the live
  // list and the pool, so both must outlast it.
  EXPECT_EQ(f["after_release"], 1);
  EXPECT_EQ(f["discs_gfx_shown"], 0) << "the released fire draws nothing";
}

}  // namespace
