/*
 * Passes a bullet's use, death and no-damage state through to the actor body it references, and
 * offers the same operations to Lua scripts. A pooled body can move on to another bullet while
 * this one still references it, so finalize, setUse and the destructor ask holdsOwner before
 * acting on the body. The script functions find their bullet through a reader stored with each
 * registered method, do nothing or answer with a fixed value when there is none, and empty the
 * stack before pushing a result.
 */
#include "common/bullet/bullet_base.h"

#include "actor/rk_actor.h"
#include "actor_body/actor_body.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_instance_table.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_object.h"
#include "script/rk_lua_guard.h"

namespace common {

namespace {
constexpr const char* kSource = "QV21_SOURCE/common/bullet/bullet_base";
}

BulletBase::BulletBase(std::int32_t actorKind) { record_.actor_kind_ = actorKind; }

namespace {
// Null for a null body and for one that is not a PooledBulletBody; holdsOwner reads that null as
// "not shared with other bullets".
PooledBulletBody* pooled(ActorBody* body) { return dynamic_cast<PooledBulletBody*>(body); }
}  // namespace

BulletBase::~BulletBase() {
  if (ActorBody* owner = record_.owner_) {
    if (holdsOwner()) {
      // The body can outlive this bullet, so its back pointer must go before the bullet does.
      if (pooled_) pooled_->holder_ = nullptr;
      owner->finalize();
    }
    // Both pointers are cleared first because the release may drop the last reference and destroy
    // the body.
    record_.owner_ = nullptr;
    pooled_ = nullptr;
    owner->release(kSource, 52);
  }
}

bool BulletBase::holdsOwner() const {
  if (!record_.owner_) return false;
  // If bullet A takes a pooled body and bullet B takes it later, holder_ names B: A gets false
  // here although its reference still stands. A body outside any pool has no holder to compare and
  // counts as held.
  return !pooled_ || pooled_->holder_ == this;
}

void BulletBase::takePooledOwner(ActorBody* owner) {
  // Must come before setOwner, whose release may destroy the old body. Taking the same body again
  // skips this, since holder_ is set to this bullet below anyway.
  if (PooledBulletBody* old = pooled_; old && record_.owner_ != owner && old->holder_ == this) old->holder_ = nullptr;
  setOwner(owner);
  if (pooled_) pooled_->holder_ = this;
}

void BulletBase::setOwner(ActorBody* owner) {
  // The new reference is taken before the old one is given back, so setting the same body again
  // cannot drop its count to zero in between.
  if (owner) owner->addRef();
  ActorBody* old = record_.owner_;
  record_.owner_ = owner;
  // holder_ is left as it is: a pooled body set here without takePooledOwner counts as held only
  // if it already names this bullet.
  pooled_ = pooled(owner);
  if (old) old->release(kSource, 310);
}

host::HResult BulletBase::initialize() {
  if (record_.owner_) record_.owner_->initialize();
  // Follows the owner's own initialize, so the use flag set here is the last word. Without an
  // owner this logs an error, and the call still returns S_OK.
  setUse(true);
  record_.fix_speed_ = kDefaultSpeed;
  record_.reflect_flag_ = false;
  record_.hit_flag_ = false;
  return host::S_OK;
}

void BulletBase::finalize() {
  if (!record_.owner_) return;
  // A missing actor manager is only logged; the owner is finalized all the same.
  if (!rk::singletonExists(rk::InstanceSlot::ActorManager)) rk::debug::writeErrorLog(kSource, 78, "common::BulletBase::finalize");
  if (holdsOwner()) record_.owner_->finalize();
}

void BulletBase::setUse(bool use) {
  if (!record_.owner_) {
    rk::debug::writeErrorLog(kSource, 108, "common::BulletBase::setUse");
    return;
  }
  if (holdsOwner()) record_.owner_->setUse(use);
}

bool BulletBase::isUse() { return holdsOwner() && record_.owner_->isUse(); }

void BulletBase::setNoDamageCounter(float seconds) {
  if (record_.owner_) record_.owner_->setNoDamageCounter(seconds);
}

// This and the other no-damage and death queries ask the owner whether or not this bullet still
// holds it; isUse is the one that turns false once another bullet takes the body.
bool BulletBase::isNoDamage() { return record_.owner_ && record_.owner_->isNoDamage(); }

bool BulletBase::isNoDamagePeriod() { return record_.owner_ && record_.owner_->isNoDamagePeriod(); }

float BulletBase::calcNoDamageLerp() { return record_.owner_ ? record_.owner_->calcNoDamageLerp() : 1.0f; }

bool BulletBase::isDead() { return !record_.owner_ || record_.owner_->isDead(); }

namespace {

// The bullet of argument 1, read by the bullet class's reader kept as the
// method's upvalue; null after the method's report.
BulletBase* bulletArg(lua_State* L, const char* method) {
  // The upvalue is a userdata block holding the function pointer itself, hence the extra
  // dereference. Without it the reader stays null and the call is reported like an unreadable
  // bullet.
  BulletReader reader = nullptr;
  if (void* cell = lua_touserdata(L, lua_upvalueindex(1))) reader = *static_cast<BulletReader*>(cell);
  BulletBase* bullet = reader ? reader(L, 1) : nullptr;
  if (!bullet) rk::script::reportNullObject(method);
  return bullet;
}

// Also null for a bullet without an owner, but that case is not reported.
ActorBody* ownerArg(lua_State* L, const char* method) {
  BulletBase* bullet = bulletArg(L, method);
  return bullet ? bullet->owner() : nullptr;
}

int lua_setFixVelocity(lua_State* L) {
  if (BulletBase* bullet = bulletArg(L, "common::BulletBase::lua_setFixVelocity"))
    bullet->record().fix_speed_ = rk::script::toFloatArg(L, 2);
  lua_settop(L, 0);
  return 0;
}

int lua_getFixVelocity(lua_State* L) {
  BulletBase* bullet = bulletArg(L, "common::BulletBase::lua_getFixVelocity");
  const float speed = bullet ? bullet->record().fix_speed_ : 0.0f;
  lua_settop(L, 0);
  lua_pushnumber(L, speed);
  return 1;
}

int lua_setNoDamageFlag(lua_State* L) {
  if (ActorBody* owner = ownerArg(L, "common::BulletBase::lua_setNoDamageFlag"))
    owner->status().no_damage_flag_ = rk::script::toBoolArg(L, 2);
  lua_settop(L, 0);
  return 0;
}

int lua_startNoDamageCounter(lua_State* L) {
  if (ActorBody* owner = ownerArg(L, "common::BulletBase::lua_startNoDamageCounter")) owner->startNoDamageCounter();
  lua_settop(L, 0);
  return 0;
}

int lua_stopNoDamageCounter(lua_State* L) {
  if (ActorBody* owner = ownerArg(L, "common::BulletBase::lua_stopNoDamageCounter")) owner->stopNoDamageCounter();
  lua_settop(L, 0);
  return 0;
}

// Goes through the bullet's virtual method, so an override takes effect; the start and stop
// functions above call the owner directly.
int lua_setNoDamageCounter(lua_State* L) {
  if (BulletBase* bullet = bulletArg(L, "common::BulletBase::lua_setNoDamageCounter"))
    bullet->setNoDamageCounter(rk::script::toFloatArg(L, 2));
  lua_settop(L, 0);
  return 0;
}

// isNoDamage, isNoDamagePeriod and isDead; a bullet that cannot be read
// answers as one without an owner.
template <bool (BulletBase::*Query)()>
int lua_query(lua_State* L) {
  BulletBase* bullet = bulletArg(L, "common::BulletBase::lua_query");
  // The call through the member pointer is virtual. With no bullet, isDead answers true and the
  // other two false.
  const bool result = bullet ? (bullet->*Query)() : Query == &BulletBase::isDead;
  lua_settop(L, 0);
  lua_pushboolean(L, result);
  return 1;
}

int lua_calcNoDamageLerp(lua_State* L) {
  BulletBase* bullet = bulletArg(L, "common::BulletBase::lua_calcNoDamageLerp");
  const float lerp = bullet ? bullet->calcNoDamageLerp() : 1.0f;
  lua_settop(L, 0);
  lua_pushnumber(L, lerp);
  return 1;
}

// Serves hp_ and hp_max_ alike, so a failed getHpMax is reported under the getHp name too; the
// value is then 0.
template <float ActorBody::Status::*Field>
int lua_getOwnerField(lua_State* L) {
  ActorBody* owner = ownerArg(L, "common::BulletBase::lua_getHp");
  const float value = owner ? owner->status().*Field : 0.0f;
  lua_settop(L, 0);
  lua_pushnumber(L, value);
  return 1;
}

template <float ActorBody::Status::*Field>
int lua_setOwnerField(lua_State* L) {
  if (ActorBody* owner = ownerArg(L, "common::BulletBase::lua_setHp"))
    owner->status().*Field = rk::script::toFloatArg(L, 2);
  lua_settop(L, 0);
  return 0;
}

int lua_setRun(lua_State* L) {
  if (ActorBody* owner = ownerArg(L, "common::BulletBase::lua_setRun")) owner->setRun();
  lua_settop(L, 0);
  return 0;
}

int lua_isReady(lua_State* L) {
  ActorBody* owner = ownerArg(L, "common::BulletBase::lua_isReady");
  const bool ready = owner && owner->isReady();
  lua_settop(L, 0);
  lua_pushboolean(L, ready);
  return 1;
}

const rk::script::NamedBinding kBulletMethods[] = {
    {"setFixVelocity", rk::script::guarded<lua_setFixVelocity>},
    {"getFixVelocity", rk::script::guarded<lua_getFixVelocity>},
    {"setNoDamageFlag", rk::script::guarded<lua_setNoDamageFlag>},
    {"startNoDamageCounter", rk::script::guarded<lua_startNoDamageCounter>},
    {"stopNoDamageCounter", rk::script::guarded<lua_stopNoDamageCounter>},
    {"setNoDamageCounter", rk::script::guarded<lua_setNoDamageCounter>},
    {"isNoDamage", rk::script::guarded<lua_query<&BulletBase::isNoDamage>>},
    {"isNoDamagePeriod", rk::script::guarded<lua_query<&BulletBase::isNoDamagePeriod>>},
    {"calcNoDamageLerp", rk::script::guarded<lua_calcNoDamageLerp>},
    {"isDead", rk::script::guarded<lua_query<&BulletBase::isDead>>},
    {"getHp", rk::script::guarded<lua_getOwnerField<&ActorBody::Status::hp_>>},
    {"setHp", rk::script::guarded<lua_setOwnerField<&ActorBody::Status::hp_>>},
    {"getHpMax", rk::script::guarded<lua_getOwnerField<&ActorBody::Status::hp_max_>>},
    {"setHpMax", rk::script::guarded<lua_setOwnerField<&ActorBody::Status::hp_max_>>},
    {"setRun", rk::script::guarded<lua_setRun>},
    {"isReady", rk::script::guarded<lua_isReady>},
    {nullptr, nullptr},
};

}  // namespace

// Gives every method its own userdata copy of the reader as its one upvalue. Index 3 is absolute,
// so the values pushed here do not shift the table. The loop ends at the null name, which must
// stay last in kBulletMethods.
void registerBulletMethods(lua_State* L, BulletReader toBullet) {
  for (const rk::script::NamedBinding* m = kBulletMethods; m->name; ++m) {
    *static_cast<BulletReader*>(lua_newuserdata(L, sizeof(BulletReader))) = toBullet;
    rk::script::pushBinding(L, m->func, 1);
    lua_setfield(L, 3, m->name);
  }
}

}  // namespace common
