/*
 * Gives a pooled actor hit points and a no-damage state, and exposes both to Lua. The no-damage
 * state has two sources, a plain flag and a period timed by a counter, and isNoDamage answers true
 * when either holds. The counter is fetched in the constructor, kept through initialize and
 * finalize, and released in the destructor. Script wrappers resolve argument 1 to an ActorBody,
 * read what else they need, clear the stack and then push a result if they have one.
 */
#include "actor_body/actor_body.h"

#include <algorithm>

#include "kernel/rk_error_log.h"
#include "kernel/rk_instance_table.h"
#include "math/rk_counter_manager.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_guard.h"

namespace {

constexpr const char* kSource = "QV21_SOURCE/actor_body/actor_body";
// Periods at or below this count as no period in calcNoDamageLerp, which keeps zero and negative
// values out of its division.
constexpr float kEpsilon = 1.1920929e-7f;

}  // namespace

ActorBody::ActorBody() {
  if (rk::math::CounterManager* counters = rk::math::CounterManager::getInstance()) {
    status_.no_damage_counter_ = counters->getCounter(kNoDamageCounterKind, nullptr);
    resetNoDamage();
    status_.no_damage_period_ = 0.0f;
    // resetNoDamage has just raised the flag, so it is lowered again here: a body that is built
    // but not yet initialised has no unconditional protection.
    status_.no_damage_flag_ = false;
  }
}

ActorBody::~ActorBody() {
  // Counters outlive their manager only at shut-down, when nothing steps them.
  if (status_.no_damage_counter_ && rk::singletonExists(rk::InstanceSlot::CounterManager))
    status_.no_damage_counter_->release(kSource, 64);
  status_.no_damage_counter_ = nullptr;
}

// Leaves the flag raised, so after initialize isNoDamage stays true until something lowers the
// flag, for instance the script method setNoDamageFlag.
void ActorBody::resetNoDamage() {
  if (rk::math::Counter* counter = status_.no_damage_counter_) {
    counter->stop();
    counter->setValue(0.0f);
    counter->setAlive(true);
  }
  status_.no_damage_period_ = 0.0f;
  status_.no_damage_flag_ = true;
}

host::HResult ActorBody::initialize() {
  Actor::initialize();
  status_.hp_max_ = 1.0f;
  status_.hp_ = status_.hp_max_;
  resetNoDamage();
  return host::S_OK;
}

// The counter is reset but not released, so a pooled body keeps it for its next use.
void ActorBody::finalize() {
  resetNoDamage();
  Actor::finalize();
}

bool ActorBody::isNoDamage() { return status_.no_damage_flag_ || isNoDamagePeriod(); }

// A period of 2 still holds at counter value 2 and ends just above it. With period 0, a counter
// freshly started at 0 also counts as inside until its value grows.
bool ActorBody::isNoDamagePeriod() {
  const rk::math::Counter* counter = status_.no_damage_counter_;
  return counter && counter->isRunning() && status_.no_damage_period_ >= counter->value();
}

// Period 2 and value 0.5 give 0.25, and value 3 is clamped to 1. A stopped counter still answers
// from the value it stopped at.
float ActorBody::calcNoDamageLerp() {
  const rk::math::Counter* counter = status_.no_damage_counter_;
  if (!counter || status_.no_damage_period_ <= kEpsilon) return 1.0f;
  return std::clamp(counter->value() / status_.no_damage_period_, 0.0f, 1.0f);
}

void ActorBody::startNoDamageCounter() {
  if (rk::math::Counter* counter = status_.no_damage_counter_) {
    counter->setValue(0.0f);
    counter->setAlive(true);
    counter->start();
  }
}

void ActorBody::stopNoDamageCounter() {
  if (rk::math::Counter* counter = status_.no_damage_counter_) counter->stop();
}

void ActorBody::registerMethods(lua_State* L) {
  Actor::registerMethods(L);
  registerActorBodyMethods(L);
}

namespace {

// The actor body held by argument 1 (any class of actor body), else null after
// the method's report.
ActorBody* bodyArg(lua_State* L, const char* method) {
  // The class check accepts any framework actor, and the cast then narrows it to ActorBody. A null
  // actor stays null through the cast, so both failures end in the same report.
  auto* actor = rk::script::toLuaObject<rk::actor::Actor>(L, 1, rk::actor::kActorClass);
  auto* body = dynamic_cast<ActorBody*>(actor);
  if (!body) rk::script::reportNullObject(method);
  return body;
}

int lua_setNoDamageFlag(lua_State* L) {
  if (ActorBody* body = bodyArg(L, "ActorBody::lua_setNoDamageFlag"))
    body->status().no_damage_flag_ = rk::script::toBoolArg(L, 2);
  lua_settop(L, 0);
  return 0;
}

int lua_startNoDamageCounter(lua_State* L) {
  if (ActorBody* body = bodyArg(L, "ActorBody::lua_startNoDamageCounter")) body->startNoDamageCounter();
  lua_settop(L, 0);
  return 0;
}

int lua_stopNoDamageCounter(lua_State* L) {
  if (ActorBody* body = bodyArg(L, "ActorBody::lua_stopNoDamageCounter")) body->stopNoDamageCounter();
  lua_settop(L, 0);
  return 0;
}

int lua_setNoDamageCounter(lua_State* L) {
  if (ActorBody* body = bodyArg(L, "ActorBody::lua_setNoDamageCounter"))
    body->setNoDamageCounter(rk::script::toFloatArg(L, 2));
  lua_settop(L, 0);
  return 0;
}

// The call through the member pointer is still virtual, so a derived class's override answers. A
// bad argument yields false, for isDead as well.
template <bool (ActorBody::*Query)()>
int lua_query(lua_State* L) {
  ActorBody* body = bodyArg(L, "ActorBody::lua_query");
  const bool result = body && (body->*Query)();
  lua_settop(L, 0);
  lua_pushboolean(L, result);
  return 1;
}

int lua_calcNoDamageLerp(lua_State* L) {
  ActorBody* body = bodyArg(L, "ActorBody::lua_calcNoDamageLerp");
  const float lerp = body ? body->calcNoDamageLerp() : 0.0f;
  lua_settop(L, 0);
  lua_pushnumber(L, lerp);
  return 1;
}

// One wrapper serves each float of Status through a pointer to the field. A bad argument reads as
// 0.
template <float ActorBody::Status::*Field>
int lua_getField(lua_State* L) {
  ActorBody* body = bodyArg(L, "ActorBody::lua_getHp");
  const float value = body ? body->status().*Field : 0.0f;
  lua_settop(L, 0);
  lua_pushnumber(L, value);
  return 1;
}

// The value is stored without clamping, so hit points may exceed the maximum or go below 0, which
// isDead counts as dead.
template <float ActorBody::Status::*Field>
int lua_setField(lua_State* L) {
  if (ActorBody* body = bodyArg(L, "ActorBody::lua_setHp")) body->status().*Field = rk::script::toFloatArg(L, 2);
  lua_settop(L, 0);
  return 0;
}

const rk::script::NamedBinding kActorBodyMethods[] = {
    {"setNoDamageFlag", rk::script::guarded<lua_setNoDamageFlag>},
    {"startNoDamageCounter", rk::script::guarded<lua_startNoDamageCounter>},
    {"stopNoDamageCounter", rk::script::guarded<lua_stopNoDamageCounter>},
    {"setNoDamageCounter", rk::script::guarded<lua_setNoDamageCounter>},
    {"isNoDamage", rk::script::guarded<lua_query<&ActorBody::isNoDamage>>},
    {"isNoDamagePeriod", rk::script::guarded<lua_query<&ActorBody::isNoDamagePeriod>>},
    {"calcNoDamageLerp", rk::script::guarded<lua_calcNoDamageLerp>},
    {"isDead", rk::script::guarded<lua_query<&ActorBody::isDead>>},
    {"getHp", rk::script::guarded<lua_getField<&ActorBody::Status::hp_>>},
    {"setHp", rk::script::guarded<lua_setField<&ActorBody::Status::hp_>>},
    {"getHpMax", rk::script::guarded<lua_getField<&ActorBody::Status::hp_max_>>},
    {"setHpMax", rk::script::guarded<lua_setField<&ActorBody::Status::hp_max_>>},
    {nullptr, nullptr},
};

}  // namespace

void registerActorBodyMethods(lua_State* L) { rk::script::setMethods(L, kActorBodyMethods); }

int lua_createActorBody(lua_State* L) {
  const int number = rk::script::toIntArg(L, 1);
  const int kind = rk::script::toIntArg(L, 2);
  rk::actor::ActorManager* manager = rk::actor::ActorManager::getInstance();
  rk::actor::Actor* actor = manager ? manager->findByKind(kind) : nullptr;
  // A found actor is taken out before it is added again, so that it moves to the new number. The
  // kind only steers the search: a newly made ActorBody reports kind 0 whatever was asked for.
  if (actor)
    manager->erase(actor);
  else
    actor = new ActorBody();
  if (manager) manager->add(number, actor);
  // Initialize is virtual, so a reused actor of a derived class runs its own version. It resets
  // hit points and flag, so scripts must set theirs after creation.
  static_cast<rk::policy::IInitialize*>(actor)->initialize();
  // A reused actor keeps its class and with it its methods.
  return rk::actor::pushActor(L, actor);
}
