/*
 * Gives Lua scripts four actor globals. Two push fixed component numbers, one calls setAllUnused
 * on the actor manager, and one only empties the stack. actorFunctionTable returns them, each
 * wrapped in guarded, as an array with its length.
 */
#include "script/rk_script_actor.h"

#include "actor/rk_actor.h"
#include "script/rk_lua_guard.h"

namespace rk::script {

namespace {

int getActorComponentUserID(lua_State* L) {
  lua_settop(L, 0);
  lua_pushinteger(L, 2);
  return 1;
}

int getEnemyFlushModelComponentID(lua_State* L) {
  lua_settop(L, 0);
  lua_pushinteger(L, 3);
  return 1;
}

int clearNotUseActor(lua_State* L) {
  lua_settop(L, 0);
  // With no manager the call is skipped and the script still gets a normal return.
  if (actor::ActorManager* manager = actor::ActorManager::getInstance()) manager->setAllUnused();
  return 0;
}

int testCommand(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}

const LuaFunctionPair kActorFunctions[] = {
    {guarded<getActorComponentUserID>, "getActorComponentUserID"},
    {guarded<getEnemyFlushModelComponentID>, "getEnemyFlushModelComponentID"},
    {guarded<clearNotUseActor>, "clearNotUseActor"},
    {guarded<testCommand>, "testCommand"},
};

}  // namespace

LuaFunctionTable actorFunctionTable() {
  return {kActorFunctions, static_cast<int>(sizeof kActorFunctions / sizeof kActorFunctions[0])};
}

}  // namespace rk::script
