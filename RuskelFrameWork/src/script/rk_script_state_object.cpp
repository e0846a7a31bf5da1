// The script-state object of createScriptState: a state held by a script,
// whose phase and entries it may set. Its collector closes and frees the state.
#include <string>

#include "kernel/rk_instance_table.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_guard.h"
#include "script/rk_lua_object.h"
#include "script/rk_script.h"
#include "rk_script_system_internal.h"

namespace rk::script::system {

namespace {

// Gives scripts a handle on a native script state owned by the state manager.
// lua_createScriptState asks the manager for a state and wraps it with the method table and a
// collector; the methods then look the state up from argument 1, and the collector hands it back
// to the manager once. The address of this class object identifies such handles.
const LuaClass kScriptStateClass{"rk::script::ScriptState"};

// Returns null after logging when argument 1 is no script state, so callers test it. It must run
// before the stack is cleared.
ScriptState* stateArg(lua_State* L, const char* name) {
  auto* state = toLuaObject<ScriptState>(L, 1, kScriptStateClass);
  if (!state) reportNullObject(name);
  return state;
}

int lua_ScriptState_isReady(lua_State* L) {
  ScriptState* state = stateArg(L, "rk::script::system::`anonymous-namespace'::lua_ScriptState_isReady");
  lua_settop(L, 0);
  // An unusable argument 1 answers false.
  lua_pushboolean(L, state && state->phase() == ScriptState::kReady);
  return 1;
}

int lua_ScriptState_getReady(lua_State* L) {
  // Despite its name it returns nothing: it sets the phase to kInitialize, whatever the phase was.
  if (ScriptState* state = stateArg(L, "rk::script::system::`anonymous-namespace'::lua_ScriptState_getReady"))
    state->setPhase(ScriptState::kInitialize);
  lua_settop(L, 0);
  return 0;
}

int setFunction(lua_State* L, ScriptState::Phase phase, const char* name) {
  const std::string function = toTextOrEmpty(L, 2);
  // Replaces the function name alone; the entry's field is read back and passed in again so that
  // it survives the change.
  if (ScriptState* state = stateArg(L, name)) state->setEntry(phase, function, state->entry(phase).field);
  lua_settop(L, 0);
  return 0;
}

int lua_ScriptState_entryInitalize(lua_State* L) {
  return setFunction(L, ScriptState::kInitialize, "rk::script::system::`anonymous-namespace'::lua_ScriptState_entryInitalize");
}
int lua_ScriptState_entryDataLoad(lua_State* L) {
  return setFunction(L, ScriptState::kDataLoad, "rk::script::system::`anonymous-namespace'::lua_ScriptState_entryDataLoad");
}
int lua_ScriptState_entryCoRoutine(lua_State* L) {
  return setFunction(L, ScriptState::kCoRoutine, "rk::script::system::`anonymous-namespace'::lua_ScriptState_entryCoRoutine");
}
int lua_ScriptState_entryDestructer(lua_State* L) {
  return setFunction(L, ScriptState::kDestructer,
                     "rk::script::system::`anonymous-namespace'::lua_ScriptState_entryDestructer");
}

int lua_ScriptState_gc(lua_State* L) {
  LuaObjectBlock* block = luaObjectBlock(L, 1);
  // A script may reach this function with some other value, so the class is checked before the
  // cast. A null object means the state was already released.
  if (block && block->cls == &kScriptStateClass && block->object) {
    auto* state = static_cast<ScriptState*>(block->object);
    // Cleared before the release, so a second run on the same handle finds nothing to free.
    block->object = nullptr;
    // At shutdown the manager may be gone before the last handle is collected; the state is then
    // left alone.
    if (singletonExists(InstanceSlot::ScriptStateManager))
      ScriptStateManager::getInstance()->releaseScriptState(state);
  }
  lua_settop(L, 0);
  return 0;
}

const NamedBinding kMethods[] = {
    {"isReady", guarded<lua_ScriptState_isReady>},
    {"getReady", guarded<lua_ScriptState_getReady>},
    {"entryInitalize", guarded<lua_ScriptState_entryInitalize>},
    {"entryDataLoad", guarded<lua_ScriptState_entryDataLoad>},
    {"entryCoRoutine", guarded<lua_ScriptState_entryCoRoutine>},
    {"entryDestructer", guarded<lua_ScriptState_entryDestructer>},
    {nullptr, nullptr},
};

}  // namespace

int lua_createScriptState(lua_State* L) {
  lua_settop(L, 0);
  // Without a manager the script receives no value.
  if (!singletonExists(InstanceSlot::ScriptStateManager)) return 0;
  ScriptState* state = ScriptStateManager::getInstance()->createScriptState();
  return pushLuaObject(L, state, kScriptStateClass, kMethods, guardedCollector<lua_ScriptState_gc>);
}

}  // namespace rk::script::system
