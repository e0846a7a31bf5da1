// The stage scene's count of kills, from the real stage and waves scripts in
// a bare Lua state: the player's machine, the view, the bullets, the items
// and the bosses are small fakes, and the frames run back to back. The count
// the results panel gets, the HUD's last KILLS and the kills of the stage's
// summary line on standard output are the same figure: the waves' kills and
// every boss destroyed.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdlib>
#include <string>

#include "support/lua_run.h"
#include "support/temp_dir.h"

namespace {

std::string source(const std::string& name) {
  return rktest::readBytes(std::string(RK_SOURCE_DIR) + "/data/script/" + name + ".lua");
}

// What the stage scene uses besides its own and the waves' scripts. Each
// boss is done a second after it comes, destroyed when BOSS_FALLS says so
// for its kind; the waves' enemies (which need the game's library) are
// stood in for by WAVE_KILLS, set as the waves' own count.
constexpr char kStubs[] = R"(
local function none() end
LINES, HUD_KILLS = {}, nil
print = function(line) LINES[#LINES + 1] = line end
Screen = { WIDTH = 1280, HEIGHT = 720, begin = none, finish = none, fill = none, frame = none, centred = none,
           text = function(_, _, text) HUD_KILLS = tonumber(text:match("^KILLS (%d+)$")) or HUD_KILLS end }
COLOUR = {}
Frame = { dt = 1 / 60, next = none }
Transition = { uncover = function(paint) paint() end, cover = function(paint) paint() end }
Input = { stick = function() return 0, 0 end, isHeld = function() return false end,
          isPressed = function() return false end }
BGM_STAGE01 = 1
playMusic, fadeoutMusic = none, none
function getEntrySEDataSize() return 0 end
CAMERA = { STATUS = 7 }
function createCamera() return setmetatable({}, { __index = function() return none end }) end
StageView = { new = function()
  return { distance = 0, update = function(self, dt, speed) self.distance = self.distance + dt * speed end,
           showStageName = none, stageNameShown = none, showWarning = none, release = none }
end }
StageCollision = { new = function() return { add = none, remove = none, release = none } end }
StagePlayer = { new = function()
  return { update = none, joinStage = none, isAlive = function() return true end, release = none }
end }
StageKit = { buttons = function() return {} end }
StageBullets = { new = function()
  return { fired = { sphere = 0, capsule = 0, laser = 0, chain = 0 }, update = none, release = none }
end }
StageItems = { new = function() return { dropped = 0, collected = 0, update = none, release = none } end }
BOSS_FALLS = {}
StageBoss = { canCreate = function() return true end }
function StageBoss.new(stage, kind)
  local boss = { kind = { name = kind }, age = 0, release = none, hpShare = function() return 1 end }
  function boss:update(dt) self.age = self.age + dt end
  function boss:isDone() return self.age >= 1 end
  function boss:isDestroyed() return self:isDone() and BOSS_FALLS[kind] end
  return boss
end
WAVE_KILLS = 0
)";

TEST(StageKills, TheSummaryLineTheHudAndTheResultsCountTheSameKillsBossesIncluded) {
  unsetenv("QUORVANDEL_AUTOPLAY");
  unsetenv("QUORVANDEL_STAGE_SUMMARY");
  struct Case {
    const char* falls;  // the bosses destroyed
    int kills;          // with 34 of the waves' enemies
    bool cleared;
  } cases[] = {
      {"midboss = true, boss = true", 36, true},
      {"midboss = true", 35, false},
      {"boss = true", 35, true},
      {"", 34, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.falls);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    for (const char* module : {"global_lib", "modules/instance", "defines/define_game", "defines/define_stage",
                               "game/guard", "game/autoplay"})
      ASSERT_EQ(rktest::runLua(L, source(module)), "") << module;
    ASSERT_EQ(rktest::runLua(L, kStubs), "");
    for (const char* module : {"game/stage_waves", "game/scene_stage"})
      ASSERT_EQ(rktest::runLua(L, source(module)), "") << module;
    const std::string stage = std::string("BOSS_FALLS = {") + c.falls + "}" + R"(
      local update = StageWaves.update
      function StageWaves:update(dt)
        update(self, dt)
        self.kills = 34
      end
      local next, result = StageScene.run()
      assert(next == "results")
      assert(result.cleared == )" + (c.cleared ? "true" : "false") + R"(, "cleared: " .. tostring(result.cleared))
      assert(result.kills == )" + std::to_string(c.kills) + R"(, "the results' kills: " .. result.kills)
      assert(HUD_KILLS == result.kills, "the HUD's kills: " .. tostring(HUD_KILLS))
      assert(#LINES == 1, #LINES .. " lines printed")
      local kills = tonumber(LINES[1]:match("^stage summary: .* kills=(%d+) "))
      assert(kills == result.kills, LINES[1])
    )";
    EXPECT_EQ(rktest::runLua(L, stage), "");
    lua_close(L);
  }
}

}  // namespace
