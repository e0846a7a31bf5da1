// Memory running out inside a script object's method: the failure is parked
// and comes back out of the protected call as the C++ exception it was, and
// the Lua state goes on to run further chunks.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "kernel/failing_allocation.h"
#include "script/rk_lua_guard.h"
#include "script/rk_script.h"
#include "task/rk_task.h"

namespace {

class GuardedBindings : public ::testing::Test {
 protected:
  void SetUp() override {
    rk::task::TaskManager::createInstance();
    states = rk::script::ScriptStateManager::createInstance();
    L = states->createScriptState()->luaState();
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(run("function check(cond, what) if not cond then error(what or 'check failed', 2) end end"), "");
  }
  void TearDown() override {
    rktest::failAllocationOf(0);
    rk::script::takeParkedException();
    rk::script::ScriptStateManager::destroyInstance();
    rk::task::TaskManager::getInstance()->deleteTasks(true);
    rk::task::TaskManager::destroyInstance();
  }

  std::string run(const std::string& code) {
    std::string error;
    if (luaL_loadbuffer(L, code.data(), code.size(), "=case") != LUA_OK ||
        rk::script::protectedCall(L, 0, 0) != LUA_OK)
      error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
    lua_settop(L, 0);
    return error;
  }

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

}  // namespace
