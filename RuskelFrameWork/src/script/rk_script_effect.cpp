// The effect table: "createEffectUnit", "findEffectUnit", "createEffectHandle",
// and the methods of unit and handle objects. Each object holds one counted
// reference, dropped by its collector. A method handed anything but its own
// kind of object reports it and does nothing; a name that is neither a string
// nor a number is treated as an unknown name.
#include "script/rk_script_effect.h"

#include <string>

#include "effect/rk_effect_handle.h"
#include "effect/rk_effect_system.h"
#include "effect/rk_effect_unit.h"
#include "kernel/rk_hr_exception.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_guard.h"
#include "script/rk_script_math.h"

namespace rk::script {

namespace effect {

using rk::effect::EffectHandle;
using rk::effect::EffectSystem;
using rk::effect::EffectUnit;

// releaseBlock compares a block's class pointer with the address of this object, so the class is
// known by where it lives. A second LuaClass with the same name would not match, and its blocks
// would keep their reference.
const LuaClass kEffectUnitClass{"rk::effect::EffectUnit", castToInterface<EffectUnit, policy::SharedObject>};
const LuaClass kEffectHandleClass{"rk::effect::EffectHandle", castToInterface<EffectHandle, policy::SharedObject>};

namespace {

// The pieces are joined as adjacent literals, so name must be a string literal and not a variable.
#define RK_EFFECT_BINDING(name) "rk::effect::`anonymous-namespace'::" name

// Argument 1 is the object itself when a script calls with a colon, which is why the methods' own
// arguments start at 2. The result is null once the failure has been reported, so callers test it
// and do not report again.
EffectUnit* selfUnit(lua_State* L, const char* binding) {
  auto* unit = toLuaObject<EffectUnit>(L, 1, kEffectUnitClass);
  if (!unit) reportNullObject(binding);
  return unit;
}

EffectHandle* selfHandle(lua_State* L, const char* binding) {
  auto* handle = toLuaObject<EffectHandle>(L, 1, kEffectHandleClass);
  if (!handle) reportNullObject(binding);
  return handle;
}

// The value is worked out by the caller before the stack is cleared here. That order matters in
// calls such as unit->loadEffect(name), where name points at text that Lua keeps only while the
// argument is on the stack.
int pushBool(lua_State* L, bool value) {
  lua_settop(L, 0);
  lua_pushboolean(L, value);
  return 1;
}

// Ends a method that answers nothing. Callers must be done with text or objects taken from the
// arguments, because the stack no longer holds them afterwards.
int nothing(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}

// Reads three consecutive arguments and leaves the fourth component 0.
rk::math::Vector4 vectorArg(lua_State* L, int first) {
  return {toFloatArg(L, first), toFloatArg(L, first + 1), toFloatArg(L, first + 2), 0.0f};
}

// Position from `first`; rotation and scale each from the next group unless
// that group's first argument is nil (an absent argument counts as given).
void transformArgs(lua_State* L, int first, rk::math::Vector4& position, rk::math::Vector4& rotation, rk::math::Vector4& scale) {
  // With first = 3, as lua_EffectUnit_play passes it, position is arguments 3 to 5, rotation 6 to
  // 8 and scale 9 to 11. The method on handles passes 2, which moves every group down by one.
  position = vectorArg(L, first);
  rotation = {0.0f, 0.0f, 0.0f, 0.0f};
  // The neutral size, kept when either test below returns early.
  scale = {1.0f, 1.0f, 1.0f, 0.0f};
  // A nil here ends the reading, so a scale given after a nil rotation is ignored and stays 1, 1,
  // 1.
  if (lua_type(L, first + 3) == LUA_TNIL) return;
  rotation = vectorArg(L, first + 3);
  if (lua_type(L, first + 6) == LUA_TNIL) return;
  scale = vectorArg(L, first + 6);
}

// --------------------------------------------------------------- globals

int lua_createEffectUnit(lua_State* L) {
  // All six numbers are read before the stack is cleared, since the indexes mean nothing
  // afterwards.
  const int camera = toIntArg(L, 1), priority = toIntArg(L, 2), a = toIntArg(L, 3), b = toIntArg(L, 4),
            c = toIntArg(L, 5), maxInstances = toIntArg(L, 6);
  lua_settop(L, 0);
  EffectSystem* system = EffectSystem::getInstance();
  if (!system) return 0;
  EffectUnit* unit = system->createEffectUnit(camera, priority, a, b, c, maxInstances);
  // The push adds a reference for the script object. The one that came with createEffectUnit is
  // dropped only after that, so the count does not touch zero in between.
  const int results = pushEffectUnit(L, unit);
  unit->release("src/script/rk_script_effect", 62);  // the object holds its own
  return results;
}

// Follows the same reference pattern as lua_createEffectUnit: getEffectUnit's result is released
// here once the script object has taken its own reference. Without the release each lookup would
// leave one reference behind.
int lua_findEffectUnit(lua_State* L) {
  const int camera = toIntArg(L, 1);
  lua_settop(L, 0);
  EffectSystem* system = EffectSystem::getInstance();
  EffectUnit* unit = system ? system->getEffectUnit(camera) : nullptr;
  if (!unit) return 0;  // no unit: nil rather than an object around nothing
  const int results = pushEffectUnit(L, unit);
  unit->release("src/script/rk_script_effect", 78);
  return results;
}

// The name is copied into a std::string because both ways out clear the stack. No release follows
// the push, unlike in the unit functions above; the reference added by pushEffectHandle is the one
// the collector later drops.
int lua_createEffectHandle(lua_State* L) {
  EffectUnit* unit = toLuaObject<EffectUnit>(L, 1, kEffectUnitClass);
  const std::string name = toTextOrEmpty(L, 2);
  if (!unit) {
    reportNullObject(RK_EFFECT_BINDING("lua_createEffectHandle"));
    return nothing(L);
  }
  auto* handle = new (std::nothrow) EffectHandle(unit, name);
  if (!handle) throw HrException(host::E_OUTOFMEMORY, "src/script/rk_script_effect", 103, L"*pp");
  return pushEffectHandle(L, handle);
}

// ---------------------------------------------------------- unit methods

int lua_EffectUnit_load(lua_State* L) {
  EffectUnit* unit = selfUnit(L, RK_EFFECT_BINDING("lua_EffectUnit_load"));
  const char* name = toTextArg(L, 2);
  // The tests run from left to right, so a wrong object or a missing name gives false without
  // loadEffect being called.
  return pushBool(L, unit && name && unit->loadEffect(name));
}

int lua_EffectUnit_setup(lua_State* L) {
  EffectUnit* unit = selfUnit(L, RK_EFFECT_BINDING("lua_EffectUnit_setup"));
  const char* name = toTextArg(L, 2);
  return pushBool(L, unit && name && unit->setupEffect(name));
}

int lua_EffectUnit_setupAll(lua_State* L) {
  if (EffectUnit* unit = selfUnit(L, RK_EFFECT_BINDING("lua_EffectUnit_setupAll"))) unit->setupAll();
  return nothing(L);
}

// Gives false for a wrong object too, so a script that waits for true keeps waiting in that case.
int lua_EffectUnit_isSetupAll(lua_State* L) {
  EffectUnit* unit = selfUnit(L, RK_EFFECT_BINDING("lua_EffectUnit_isSetupAll"));
  return pushBool(L, unit && unit->isSetupAll());
}

// A wrong object gives no value, but a valid unit gives a handle in each case that does not throw,
// even when nothing is played. A script can therefore call the handle's methods without testing
// for nil.
int lua_EffectUnit_play(lua_State* L) {
  EffectUnit* unit = selfUnit(L, RK_EFFECT_BINDING("lua_EffectUnit_play"));
  if (!unit) return nothing(L);
  const char* text = toTextArg(L, 2);
  // Copied because the stack is cleared before the name is used. The pointer text is kept only to
  // tell a missing name from an empty one.
  const std::string name = text ? text : "";
  // Without a position: a handle with no name that plays nothing.
  if (lua_type(L, 3) == LUA_TNIL) {
    lua_settop(L, 0);
    auto* handle = new (std::nothrow) EffectHandle(unit, "");
    if (!handle) throw HrException(host::E_OUTOFMEMORY, "src/effect/rk_effect_unit", 928, L"handle");
    return pushEffectHandle(L, handle);
  }
  rk::math::Vector4 position, rotation, scale;
  // Must come before the clearing below, as it reads the arguments by index.
  transformArgs(L, 3, position, rotation, scale);
  lua_settop(L, 0);
  auto* handle = new (std::nothrow) EffectHandle(unit, name);
  if (!handle) throw HrException(host::E_OUTOFMEMORY, "src/effect/rk_effect_unit", 928, L"handle");
  // By now text is only tested, not read, since its argument has left the stack. Without a name no
  // instance is set and the handle is returned as it was constructed.
  if (text) handle->setInstance(unit->play(name, position, rotation, scale));
  return pushEffectHandle(L, handle);
}

// The handle stops itself; the unit is only checked for being there. A nil or absent handle is
// passed over in silence, while another kind of value is reported.
int lua_EffectUnit_stop(lua_State* L) {
  EffectUnit* unit = selfUnit(L, RK_EFFECT_BINDING("lua_EffectUnit_stop"));
  if (unit && !lua_isnoneornil(L, 2)) {
    if (EffectHandle* handle = toLuaObject<EffectHandle>(L, 2, kEffectHandleClass))
      handle->stop();
    else
      reportNullObject(RK_EFFECT_BINDING("lua_EffectUnit_stop"));
  }
  return nothing(L);
}

// A negative instance number means the handle has none, so the unit's manager is not asked. A
// second argument that is not a handle gives false without a report.
int lua_EffectUnit_isAlive(lua_State* L) {
  EffectUnit* unit = selfUnit(L, RK_EFFECT_BINDING("lua_EffectUnit_isAlive"));
  EffectHandle* handle = toLuaObject<EffectHandle>(L, 2, kEffectHandleClass);
  return pushBool(L, unit && handle && handle->instance() >= 0 && unit->manager().exists(handle->instance()));
}

// Removes the effect of that name from the unit. It does not touch the script object's reference,
// which is left to unitCollector.
int lua_EffectUnit_release(lua_State* L) {
  EffectUnit* unit = selfUnit(L, RK_EFFECT_BINDING("lua_EffectUnit_release"));
  const char* name = toTextArg(L, 2);
  if (unit && name) unit->removeEffect(name);
  return nothing(L);
}

// unitMethods hands this list out as a bare pointer without a count, so the null pair has to stay
// last to mark its end.
const NamedBinding kUnitMethods[] = {
    {"load", guarded<lua_EffectUnit_load>},
    {"setup", guarded<lua_EffectUnit_setup>},
    {"setupAll", guarded<lua_EffectUnit_setupAll>},
    {"isSetupAll", guarded<lua_EffectUnit_isSetupAll>},
    {"play", guarded<lua_EffectUnit_play>},
    {"stop", guarded<lua_EffectUnit_stop>},
    {"isAlive", guarded<lua_EffectUnit_isAlive>},
    {"release", guarded<lua_EffectUnit_release>},
    {nullptr, nullptr},
};

// -------------------------------------------------------- handle methods

int lua_EffectHandle_isAlive(lua_State* L) {
  EffectHandle* handle = selfHandle(L, RK_EFFECT_BINDING("lua_EffectHandle_isAlive"));
  return pushBool(L, handle && handle->isAlive());
}

int lua_EffectHandle_playEffect(lua_State* L) {
  EffectHandle* handle = selfHandle(L, RK_EFFECT_BINDING("lua_EffectHandle_playEffect"));
  if (handle) {
    rk::math::Vector4 position, rotation, scale;
    // Position is arguments 2 to 4, rotation 5 to 7 and scale 8 to 10, with the same nil rules as
    // when a unit plays an effect.
    transformArgs(L, 2, position, rotation, scale);
    handle->playEffect(position, rotation, scale);
  }
  return nothing(L);
}

int lua_EffectHandle_stop(lua_State* L) {
  if (EffectHandle* handle = selfHandle(L, RK_EFFECT_BINDING("lua_EffectHandle_stop"))) handle->stop();
  return nothing(L);
}

int lua_EffectHandle_setEffectShown(lua_State* L) {
  EffectHandle* handle = selfHandle(L, RK_EFFECT_BINDING("lua_EffectHandle_setEffectShown"));
  if (handle) handle->setShown(toBoolArg(L, 2));
  return nothing(L);
}

int lua_EffectHandle_setPos(lua_State* L) {
  EffectHandle* handle = selfHandle(L, RK_EFFECT_BINDING("lua_EffectHandle_setPos"));
  if (handle) handle->setPos(toFloatArg(L, 2), toFloatArg(L, 3), toFloatArg(L, 4));
  return nothing(L);
}

// The matrix is used while its argument is still on the stack; nothing() clears it only
// afterwards. A second argument that is no matrix is reported under the same name as a wrong
// handle, and the handle keeps its state.
int lua_EffectHandle_setMatrix(lua_State* L) {
  EffectHandle* handle = selfHandle(L, RK_EFFECT_BINDING("lua_EffectHandle_setMatrix"));
  if (handle) {
    if (const rk::math::Matrix* matrix = rk::script::math::toMatrix(L, 2))
      handle->setMatrix(*matrix);
    else
      reportNullObject(RK_EFFECT_BINDING("lua_EffectHandle_setMatrix"));
  }
  return nothing(L);
}

// A wrong object gives no value rather than a number, so it cannot be mistaken for a camera.
int lua_EffectHandle_getCameraNo(lua_State* L) {
  EffectHandle* handle = selfHandle(L, RK_EFFECT_BINDING("lua_EffectHandle_getCameraNo"));
  lua_settop(L, 0);
  if (!handle) return 0;
  lua_pushinteger(L, handle->owner()->cameraNumber());
  return 1;
}

const NamedBinding kHandleMethods[] = {
    {"isAlive", guarded<lua_EffectHandle_isAlive>},
    {"playEffect", guarded<lua_EffectHandle_playEffect>},
    {"stop", guarded<lua_EffectHandle_stop>},
    {"setEffectShown", guarded<lua_EffectHandle_setEffectShown>},
    {"setPos", guarded<lua_EffectHandle_setPos>},
    {"setMatrix", guarded<lua_EffectHandle_setMatrix>},
    {"getCameraNo", guarded<lua_EffectHandle_getCameraNo>},
    {nullptr, nullptr},
};

// Drops the block's reference. A release that fails has already written its
// log entry; the exception must not cross the collector.
template <class T>
int releaseBlock(lua_State* L, const LuaClass& cls, const char* file, int line) {
  LuaObjectBlock* block = luaObjectBlock(L, 1);
  // The class is checked before the cast below, because the block stores its object as a plain
  // void pointer and the cast itself would accept any kind.
  if (block && block->cls == &cls && block->object) {
    T* object = static_cast<T*>(block->object);
    // Cleared before the release, so a second run on the same block finds nothing to drop, even if
    // the release throws.
    block->object = nullptr;
    try {
      object->release(file, line);
    } catch (const std::exception&) {
    }
  }
  lua_settop(L, 0);
  return 0;
}

// Here the function comes before the name, the reverse of the method lists, and the length comes
// from sizeof, so no null pair may be added at the end.
const LuaFunctionPair kEffectFunctions[] = {
    {guarded<lua_createEffectUnit>, "createEffectUnit"},
    {guarded<lua_findEffectUnit>, "findEffectUnit"},
    {guarded<lua_createEffectHandle>, "createEffectHandle"},
};

}  // namespace

const NamedBinding* unitMethods() { return kUnitMethods; }
const NamedBinding* handleMethods() { return kHandleMethods; }

int unitCollector(lua_State* L) {
  return releaseBlock<EffectUnit>(L, kEffectUnitClass, "src/effect/rk_effect_unit", 1020);
}

int handleCollector(lua_State* L) {
  return releaseBlock<EffectHandle>(L, kEffectHandleClass, "src/effect/rk_effect_handle", 217);
}

// Takes a reference of its own, so the caller still owns the one it came with and must release
// that itself. For null it returns zero results and adds nothing.
int pushEffectUnit(lua_State* L, EffectUnit* unit) {
  if (!unit) {
    lua_settop(L, 0);
    return 0;
  }
  unit->addRef();
  // The pointer is stored as void made from exactly this type, which is what lets releaseBlock
  // cast it straight back to EffectUnit.
  return pushLuaObject(L, *unit, static_cast<void*>(unit), kEffectUnitClass);
}

// Works like pushEffectUnit; the added reference is balanced by handleCollector.
int pushEffectHandle(lua_State* L, EffectHandle* handle) {
  if (!handle) {
    lua_settop(L, 0);
    return 0;
  }
  handle->addRef();
  return pushLuaObject(L, *handle, static_cast<void*>(handle), kEffectHandleClass);
}

}  // namespace effect

LuaFunctionTable effectFunctionTable() {
  return {effect::kEffectFunctions,
          static_cast<int>(sizeof effect::kEffectFunctions / sizeof effect::kEffectFunctions[0])};
}

}  // namespace rk::script
