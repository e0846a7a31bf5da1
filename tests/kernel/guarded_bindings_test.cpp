// Memory running out inside a script function or method: the failure is
// parked and comes back out of the protected call as the C++ exception it
// was, and the Lua state goes on to run further chunks.
#include <gtest/gtest.h>

#include <new>
#include <type_traits>
#include <string>

#include "actor/rk_actor.h"
#include "enemy/enemy.h"
#include "enemy/enemy_manager.h"
#include "gfx/rk_model.h"
#include "kernel/failing_allocation.h"
#include "math/rk_counter_manager.h"
#include "qv21_game_libraries.h"
#include "rigidbody/rk_rigidbody_manager.h"
#include "script/rk_lua_guard.h"
#include "script/rk_script.h"
#include "script/rk_script_model.h"
#include "support/error_log_capture.h"
#include "task/rk_task.h"

namespace {

// A collector must be guarded to be a collector at all.
static_assert(!std::is_convertible_v<lua_CFunction, rk::script::Collector>);
static_assert(!std::is_constructible_v<rk::script::Collector, lua_CFunction>);

class GuardedBindings : public ::testing::Test {
 protected:
  void SetUp() override {
    rk::task::TaskManager::createInstance();
    rk::math::CounterManager::createInstance();
    rk::actor::ActorManager::createInstance();
    rk::rigidbody::RigidBodyManager::createInstance();
    states = rk::script::ScriptStateManager::createInstance();
    qv21::registerGameLibraries();
    L = states->createScriptState()->luaState();
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(run("function check(cond, what) if not cond then error(what or 'check failed', 2) end end"), "");
    ASSERT_EQ(run("loadUserLibrary('game_commmon_command_lib') loadUserLibrary(...)", qv21::kSaveLibraryName), "");
    // The game hands scripts its enemy manager; a bare model stands for a scene model.
    rk::script::LuaObjectBlock* block = nullptr;
    rk::script::pushLuaObject(L, enemies, &enemies, kEnemyManagerClass, &block);
    enemies.links().link(block);
    lua_setglobal(L, "enemies");
    static const rk::script::NamedBinding kNoMethods[] = {{nullptr, nullptr}};
    rk::script::pushLuaObject(L, &model, rk::script::gph::kModelClass, kNoMethods, rk::script::guardedCollector<rk::script::lua_gcLeaveAlone>);
    lua_setglobal(L, "model");
  }
  void TearDown() override {
    rktest::failAllocationOf(0);
    rk::script::takeParkedException();
    rk::script::ScriptStateManager::destroyInstance();
    rk::rigidbody::RigidBodyManager::destroyInstance();
    rk::actor::ActorManager::destroyInstance();
    rk::math::CounterManager::destroyInstance();
    rk::task::TaskManager::getInstance()->deleteTasks(true);
    rk::task::TaskManager::destroyInstance();
  }

  // Runs the chunk with its optional argument; the error text, or "" when it ran.
  std::string run(const std::string& code, const char* argument = nullptr) {
    int status = luaL_loadbuffer(L, code.data(), code.size(), "=case");
    if (status == LUA_OK) {
      if (argument) lua_pushstring(L, argument);
      status = rk::script::protectedCall(L, argument ? 1 : 0, 0);
    }
    std::string error;
    if (status != LUA_OK) error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
    lua_settop(L, 0);
    return error;
  }

  rktest::ErrorLogCapture log;  // and the saves' folder: nothing reaches the user's
  EnemyManager enemies;
  rk::gfx::Model model;
  rk::script::ScriptStateManager* states = nullptr;
  lua_State* L = nullptr;
};

TEST_F(GuardedBindings, AMethodWhoseMemoryRunsOutEndsTheCallWithTheParkedFailure) {
  struct Case {
    const char* name;
    const char* setup;  // makes `o`
    std::size_t failing;
    const char* call;   // allocates `failing` bytes first
    const char* after;  // the object still answers
  };
  const Case cases[] = {
      // 1024 points of 16 bytes fill the list: the next point doubles it
      {"line converter: lineTo growing its points",
       "o = createPointConvert() o:moveTo(0, 0, 0) for i = 1, 1023 do o:lineTo(i, 0, 0) end", 2048 * 16,
       "o:lineTo(1024, 0, 0)", "o:lineTo(1024, 0, 0) check(o:getConvertPointMax() == 0)"},
      {"FFT: init making a window of 2000 entries", "o = createFFT()", 2000 * 8, "o:init(1000)",
       "o:init(1000) check(o:getResultSize() == 2000, o:getResultSize())"},
      {"sound play cache: play3D copying a 77777-byte name", "o = createSoundEffectPlayCache()", 77778,
       "o:play3D(string.rep('n', 77777), 0, 0, 0, false, 1, false)", "o:releaseAll()"},
      // No settings or score table is made here: saving answers false
      {"saveGameData copying a 77777-byte name", "o = saveGameData", 77778, "o(string.rep('s', 77777))",
       "check(o('settings') == false)"},
      {"enemy manager: createEnemy making an enemy", "o = enemies", sizeof(Enemy), "o:createEnemy(0)",
       "check(o:createEnemy(1) ~= nil)"},
      {"flush component: setFlushModel copying a 77777-byte frame name",
       "o = createEnemyFlushModel(enemies:createEnemy(2), 3)", 77778, "o:setFlushModel(model, string.rep('f', 77777))",
       "o:setFlushModel(model, 'arm') o:setFlushModel(nil)"},
      {"boss sphere sync: setModelAndCollision copying a 77777-byte node name",
       "o = createSyncBoss01CenterSphereCollsion()", 77778, "o:setModelAndCollision(nil, nil, string.rep('n', 77777))",
       "o:setModelAndCollision(nil, nil, 'head')"},
      // 1024 members of 8 bytes fill list A: the next one doubles it
      {"rigid-body group: addGroupA growing its list",
       "o = createCollisionRigidBodySphereSphere(false) s = createRigidBodySphere()"
       " for i = 1, 1024 do o:addGroupA(s) end",
       2048 * 8, "o:addGroupA(s)", "o:addGroupA(s) o:addGroupB(s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run(c.setup), "");
    rktest::failAllocationOf(c.failing);
    EXPECT_THROW(run(c.call), std::bad_alloc);
    rktest::failAllocationOf(0);
    lua_settop(L, 0);
    EXPECT_FALSE(rk::script::hasParkedException());
    EXPECT_EQ(run(c.after), "");
    EXPECT_EQ(run("local t = {} for i = 1, 100 do t[i] = tostring(i) end check(#t == 100)"), "");
  }
}

// Collectors that fail: one runs out of memory, one raises a Lua error.
// Collected in the middle of a script, neither lets anything out into the
// collection: the script goes on, memory running out comes back out of its
// call as std::bad_alloc, and the state runs further chunks.
int collectorOutOfMemory(lua_State*) { throw std::bad_alloc(); }
int collectorRaising(lua_State* L) { return luaL_error(L, "a collector's error"); }

TEST_F(GuardedBindings, NothingLeavesAFailingCollector) {
  struct Case {
    const char* name;
    rk::script::Collector collector;
    bool outOfMemory;
  };
  const Case cases[] = {
      {"std::bad_alloc thrown", rk::script::guardedCollector<collectorOutOfMemory>, true},
      {"a Lua error raised", rk::script::guardedCollector<collectorRaising>, false},
  };
  static const rk::script::NamedBinding kNoMethods[] = {{nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    static int placeholder;
    rk::script::pushLuaObject(L, &placeholder, rk::script::gph::kModelClass, kNoMethods, c.collector);
    lua_setglobal(L, "doomed");
    const char* collect = "doomed = nil collectgarbage() after = true";
    if (c.outOfMemory) {
      EXPECT_THROW(run(collect), std::bad_alloc);
    } else {
      EXPECT_EQ(run(collect), "");
    }
    EXPECT_FALSE(rk::script::hasParkedException());
    EXPECT_EQ(run("check(after) local t = {} for i = 1, 100 do t[i] = tostring(i) end check(#t == 100)"), "");
  }
}

}  // namespace

