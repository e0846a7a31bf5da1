// Script methods of actors and components. The script object holds one
// reference to its actor or component; a method handed anything else reports
// and does nothing.
#include <lua.hpp>

#include "actor/rk_actor.h"
#include "script/rk_lua_shared_methods.h"
#include "script/rk_lua_guard.h"

namespace rk::actor {

const script::LuaClass kActorClass{
    "rk::actor::Actor",
    script::castToInterface<Actor, policy::SharedObject, policy::IInitialize, policy::IFinalize, policy::IIsUse>};
const script::LuaClass kActorComponentClass{"rk::actor::ActorComponent",
                                            script::castToInterface<ActorComponent, policy::SharedObject>};

namespace {

Actor* toActor(lua_State* L, int index) { return script::toLuaObject<Actor>(L, index, kActorClass); }
ActorComponent* toComponent(lua_State* L, int index) {
  return script::toLuaObject<ActorComponent>(L, index, kActorComponentClass);
}

int lua_Actor_setRun(lua_State* L) {
  if (Actor* actor = toActor(L, 1)) {
    actor->setRun();
  } else {
    script::reportNullObject("rk::actor::`anonymous-namespace'::lua_Actor_setRun");
  }
  lua_settop(L, 0);
  return 0;
}

int lua_Actor_isReady(lua_State* L) {
  Actor* actor = toActor(L, 1);
  // The pointer is fetched before the stack is cleared. Clearing may drop the stack's hold on the
  // script object, so nothing that could run the collector may come between here and the last use
  // of actor.
  lua_settop(L, 0);
  if (!actor) script::reportNullObject("rk::actor::`anonymous-namespace'::lua_Actor_isReady");
  // A wrong argument answers false, while an actor without components answers true.
  lua_pushboolean(L, actor && actor->isReady());
  return 1;
}

int lua_Actor_getComponentNum(lua_State* L) {
  Actor* actor = toActor(L, 1);
  lua_settop(L, 0);
  if (!actor) script::reportNullObject("rk::actor::`anonymous-namespace'::lua_Actor_getComponentNum");
  lua_pushinteger(L, actor ? actor->getComponentNum() : 0);
  return 1;
}

int lua_Actor_addComponent(lua_State* L) {
  Actor* actor = toActor(L, 1);
  ActorComponent* component = toComponent(L, 2);
  if (actor && component) {
    // The entry takes no reference on the component, so being listed does not keep it alive; its
    // destructor removes the entry. Adding the same component twice makes two entries, each
    // starting at state 0 and stepped separately.
    actor->pushComponent(component);
  } else {
    script::reportNullObject("rk::actor::`anonymous-namespace'::lua_Actor_addComponent");
  }
  lua_settop(L, 0);
  return 0;
}

int lua_Actor_removeComponent(lua_State* L) {
  Actor* actor = toActor(L, 1);
  ActorComponent* component = toComponent(L, 2);
  if (actor && component) {
    // Only the first matching entry goes, and a component that is not listed is passed over
    // without a report. The owner link stays, so getOwner still gives the same actor.
    actor->removeComponentEntry(component);
  } else {
    script::reportNullObject("rk::actor::`anonymous-namespace'::lua_Actor_removeComponent");
  }
  lua_settop(L, 0);
  return 0;
}

int lua_ActorComponent_getReady(lua_State* L) {
  if (ActorComponent* component = toComponent(L, 1)) {
    // On a component whose state is below 1 this only writes an error log entry; the script gets
    // no result to tell it so.
    component->getReady();
  } else {
    script::reportNullObject("rk::actor::`anonymous-namespace'::lua_ActorComponent_getReady");
  }
  lua_settop(L, 0);
  return 0;
}

int lua_ActorComponent_setWait(lua_State* L) {
  if (ActorComponent* component = toComponent(L, 1)) {
    // Unlike getReady, this works from any state, and does nothing, unreported, when the owner
    // does not list the component.
    component->setWait();
  } else {
    script::reportNullObject("rk::actor::`anonymous-namespace'::lua_ActorComponent_setWait");
  }
  lua_settop(L, 0);
  return 0;
}

int lua_ActorComponent_getKind(lua_State* L) {
  ActorComponent* component = toComponent(L, 1);
  lua_settop(L, 0);
  if (!component) script::reportNullObject("rk::actor::`anonymous-namespace'::lua_ActorComponent_getKind");
  lua_pushinteger(L, component ? component->getKind() : 0);
  return 1;
}

// A component without an owner gives a null actor object.
int lua_ActorComponent_getOwner(lua_State* L) {
  ActorComponent* component = toComponent(L, 1);
  if (!component) script::reportNullObject("rk::actor::`anonymous-namespace'::lua_ActorComponent_getOwner");
  // The argument stays on the stack here, so the component's script object is still referenced
  // while the new object is built.
  return pushActor(L, component ? component->owner() : nullptr);
}

// The null pair ends the table and must stay last; new methods go before it, wrapped in guarded
// like the others. pushActor hands the same table to null objects, whose methods then report
// instead of being missing.
const rk::script::NamedBinding kActorMethods[] = {
    {"initialize", rk::script::guarded<policy::lua_initialize::lua_command_initialize>},
    {"finalize", rk::script::guarded<policy::lua_initialize::lua_command_finalize>},
    {"setUse", rk::script::guarded<policy::lua_initialize::lua_command_setUse>},
    {"isUse", rk::script::guarded<policy::lua_initialize::lua_command_isUse>},
    {"setRun", rk::script::guarded<lua_Actor_setRun>},
    {"isReady", rk::script::guarded<lua_Actor_isReady>},
    {"getComponentNum", rk::script::guarded<lua_Actor_getComponentNum>},
    {"addComponent", rk::script::guarded<lua_Actor_addComponent>},
    {"removeComponent", rk::script::guarded<lua_Actor_removeComponent>},
    {nullptr, nullptr},
};

const rk::script::NamedBinding kComponentMethods[] = {
    {"getReady", rk::script::guarded<lua_ActorComponent_getReady>},
    {"setWait", rk::script::guarded<lua_ActorComponent_setWait>},
    {"getKind", rk::script::guarded<lua_ActorComponent_getKind>},
    {"getOwner", rk::script::guarded<lua_ActorComponent_getOwner>},
    {nullptr, nullptr},
};

}  // namespace

void Actor::registerMethods(lua_State* L) { script::setMethods(L, kActorMethods); }
void Actor::setMetatable(lua_State* L) {
  // Releases the reference that pushActor took with addRef; one without the other would leak the
  // actor or free it too early.
  script::setObjectMetatable(L, script::guardedCollector<script::lua_gcReleaseSharedObject>);
}
void ActorComponent::registerMethods(lua_State* L) { script::setMethods(L, kComponentMethods); }
void ActorComponent::setMetatable(lua_State* L) {
  script::setObjectMetatable(L, script::guardedCollector<script::lua_gcReleaseSharedObject>);
}

int pushActor(lua_State* L, Actor* actor) {
  // With no actor there is no object to supply its own methods and collector, so both are passed
  // by hand and must match registerMethods and setMetatable.
  if (!actor)
    return script::pushLuaObject(L, nullptr, kActorClass, kActorMethods,
                                 script::guardedCollector<script::lua_gcReleaseSharedObject>);
  // Taken before the object is built: building it allocates in Lua, which can run the collector,
  // and that could release the last other reference.
  actor->addRef();
  return script::pushLuaObject(L, *actor, actor, kActorClass);
}

int pushActorComponent(lua_State* L, ActorComponent* component) {
  if (!component)
    return script::pushLuaObject(L, nullptr, kActorComponentClass, kComponentMethods,
                                 script::guardedCollector<script::lua_gcReleaseSharedObject>);
  // Balanced by the release in the collector that ActorComponent::setMetatable installs.
  component->addRef();
  return script::pushLuaObject(L, *component, component, kActorComponentClass);
}

}  // namespace rk::actor
