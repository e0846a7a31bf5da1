// A destroyed boss's explosions, from the stage's boss script in a bare Lua
// state with the game's explosion call recorded: the blasts land over the
// hull on the actors' plane, where the game's explosion takes them (it
// carries them over to the scrolled map-effect camera itself), however far
// the map has scrolled, and the last one is the big one.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "support/lua_run.h"
#include "support/temp_dir.h"

namespace {

std::string source(const std::string& name) {
  return rktest::readBytes(std::string(RK_SOURCE_DIR) + "/data/script/" + name + ".lua");
}

TEST(BossExplosion, BlastsLandOverTheHullHoweverFarTheMapHasScrolled) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  for (const char* module : {"global_lib", "modules/instance", "game/guard", "game/stage_boss"})
    ASSERT_EQ(rktest::runLua(L, source(module)), "") << module;
  for (const char* scrolled : {"0", "900"}) {
    SCOPED_TRACE(scrolled);
    EXPECT_EQ(rktest::runLua(L, std::string("SCROLLED = ") + scrolled + R"(
      local blasts = {}
      Guard.call = function(name, ...) if name == "runBomb01Effect" then blasts[#blasts + 1] = { ... } end end
      SE = { EXPLOSION = "explosion" }
      playOneShotSoundEffect3D = function() end
      local boss = setmetatable({ x = 2, z = 10, stage = { view = { distance = SCROLLED } },
                                  model = { setPosition = function() end }, takeOut = function() end },
                                { __index = StageBoss })
      for _ = 1, 600 do
        boss:explode(1 / 60)
        if boss.state == "gone" then break end
      end
      assert(boss.state == "gone", "the explosion never ended")
      assert(#blasts >= 10, #blasts .. " blasts")
      for _, b in ipairs(blasts) do
        assert(math.abs(b[1] - 2) <= 4 and b[2] == 0 and math.abs(b[3] - 10) <= 2,
               string.format("a blast at %g %g %g", b[1], b[2], b[3]))
      end
      assert(blasts[#blasts][4] == 3 * blasts[1][4], "the last one three times the size of the others")
    )"),
              "");
  }
  lua_close(L);
}

}  // namespace
