// Collecting N dropped draw commands: a script makes N stretch blits on one
// gfx model, keeps them in a table, drops the table, and one full collection
// runs every command's collector (each takes its command out of the model's
// list and deletes it). The reference is the same script over N plain
// userdata with a C collector that does nothing, the collection's own cost.
// Only the collection is timed; making the objects is not.
#include <benchmark/benchmark.h>

#include <lua.hpp>
#include <string>

#include "RuskelFrameWork/src/script/rk_script_gfx_model_internal.h"
#include "gfx/rk_gfx_model.h"
#include "script/rk_lua_object.h"

namespace {

int leaveAlone(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}

int plainObject(lua_State* L) {
  lua_newuserdata(L, 16);
  lua_newtable(L);
  lua_pushcfunction(L, leaveAlone);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  return 1;
}

bool runChunk(lua_State* L, const std::string& code, benchmark::State& state) {
  if (luaL_loadstring(L, code.c_str()) == LUA_OK && lua_pcall(L, 0, 0, 0) == LUA_OK) return true;
  state.SkipWithError(lua_tostring(L, -1));
  return false;
}

// Times the full collection after `made` filled the table t with N objects.
template <class Check>
void collectDropped(benchmark::State& state, lua_State* L, const std::string& made, Check emptied) {
  const std::string count = std::to_string(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    if (!runChunk(L, "t = {} for i = 1, " + count + " do t[i] = " + made + " end t = nil", state)) break;
    state.ResumeTiming();
    lua_gc(L, LUA_GCCOLLECT, 0);
    state.PauseTiming();
    const bool ok = emptied();
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("the collection left commands listed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void DroppedCommandsCollected(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  rk::gfx::GfxModel model;
  // The benchmark owns the model; its object's collector leaves it alone.
  rk::script::pushLuaObject(L, &model, rk::script::gph::kGfxModelClass, rk::script::gph::kGfxModelMethods,
                            rk::script::guardedCollector<leaveAlone>);
  lua_setglobal(L, "g");
  collectDropped(state, L, "g:createStrechBlt()", [&] { return model.commands().empty(); });
  lua_close(L);
}

void DroppedUserdataCollected(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  lua_register(L, "plainObject", plainObject);
  collectDropped(state, L, "plainObject()", [] { return true; });
  lua_close(L);
}

}  // namespace

BENCHMARK(DroppedCommandsCollected)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(DroppedUserdataCollected)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);
