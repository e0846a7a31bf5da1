/*
 * Turns the flight of an owned sphere into a capsule that lengthens behind it, or shortens in the
 * no-damage state. initialize hooks the laser to the sphere's step: syncSimExec notes the position
 * before the move, then syncSimExeced measures the move and passes control to grow or shrink.
 * Lengths here are half-lengths, from the capsule's centre to one end, which is why distances are
 * halved. The hooks must come off before the sphere is released. The Lua functions at the end
 * expose the sphere, the drawing command and the target length.
 */
#include "enemy/bullet/enemy_bullet_rigidbody_laser_capsule.h"

#include <cmath>

#include "actor_body/actor_body.h"
#include "gfx/gfx_model_command/rk_gfx_billboard.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_hr_exception.h"
#include "rigidbody/rk_rigidbody_manager.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_guard.h"
#include "script/rk_script_gfx_parts.h"

namespace {

using rk::math::Vector4;

constexpr const char* kSource = "QV21_SOURCE/enemy/bullet/enemy_bullet_rigidbody_laser_capsule";
constexpr float kEpsilon = 1.1920929e-7f;

float length3(const Vector4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

const rk::script::LuaClass EnemyBulletRigidBodyLaserCapsule::kLuaClass{
    "EnemyBulletRigidBodyLaserCapsule", enemy_bullet::castBullet<EnemyBulletRigidBodyLaserCapsule>};

EnemyBulletRigidBodyLaserCapsule::EnemyBulletRigidBodyLaserCapsule() { rk::gfx::registerGfxPartHolder(this); }

EnemyBulletRigidBodyLaserCapsule::~EnemyBulletRigidBodyLaserCapsule() {
  rk::gfx::unregisterGfxPartHolder(this);
  // Normally given back by the last release; a laser deleted directly lets go here.
  if (EnemyBulletRigidBodySphere* lead = lead_) {
    // lead_ is emptied before the release, so code reached from there finds no sphere. The hooks
    // go too: another reference may keep the sphere alive, and it would then call into a destroyed
    // laser.
    lead_ = nullptr;
    lead->setSyncSimExec(nullptr);
    lead->setSyncSimExeced(nullptr);
    lead->release(kSource, 367);
  }
}

void EnemyBulletRigidBodyLaserCapsule::setRadius(float radius) {
  EnemyBulletRigidBodyCapsule::setRadius(radius);
  if (lead_) lead_->setRadius(radius);
}

void EnemyBulletRigidBodyLaserCapsule::setupTensor() {
  EnemyBulletRigidBodyCapsule::setupTensor();
  if (lead_) lead_->setupTensor();
}

host::HResult EnemyBulletRigidBodyLaserCapsule::initialize() {
  if (!lead_) {
    lead_ = rk::rigidbody::RigidBodyManager::create<EnemyBulletRigidBodySphere>();
    // A failed creation is only logged. The steps below then skip the sphere, and the result can
    // still be S_OK.
    if (!lead_) rk::debug::writeErrorLog(kSource, 290, "EnemyBulletRigidBodyLaserCapsule::initialize");
  }
  const host::HResult result = EnemyBulletRigidBodyCapsule::initialize();
  // On failure the new sphere stays in lead_, and a later call uses it again.
  if (result < 0) return result;
  if (lead_) lead_->initialize();
  // The qualified name calls this base version directly, past any override.
  RigidBodyCapsule::setUse(true);
  setValid(true);
  if (owner()) owner()->status().no_damage_flag_ = false;
  if (lead_) {
    lead_->setUse(true);
    lead_->setValid(true);
  }
  setHeight(0.0f);
  setRadius(1.0f);
  total_length_ = 1.0f;
  current_length_ = 0.0f;
  if (lead_) {
    // Hooked last, so no substep reaches grow or shrink before the lengths are reset.
    lead_->setSyncSimExec(this);
    lead_->setSyncSimExeced(this);
  }
  return host::S_OK;
}

void EnemyBulletRigidBodyLaserCapsule::finalize() {
  EnemyBulletRigidBodyCapsule::finalize();
  if (!lead_) return;
  lead_->rk::rigidbody::RigidBodySphere::setUse(false);
  lead_->setValid(false);
  lead_->setSyncSimExec(nullptr);
  lead_->setSyncSimExeced(nullptr);
}

void EnemyBulletRigidBodyLaserCapsule::destroy() {
  // Must run while lead_ is still set, because finalize takes the hooks off through it.
  finalize();
  if (EnemyBulletRigidBodySphere* lead = lead_) {
    lead_ = nullptr;
    lead->release(kSource, 367);
  }
}

void EnemyBulletRigidBodyLaserCapsule::syncSimExec(rk::rigidbody::RigidBody* body, float) {
  // Taken afresh each substep while growing, so grow adds only that substep's travel and counts no
  // distance twice.
  if (body && !isNoDamage()) start_ = body->getPosition();
}

void EnemyBulletRigidBodyLaserCapsule::syncSimExeced(rk::rigidbody::RigidBody* body, float) {
  if (!body) return;
  if (isNoDamage())
    shrink(body->getPosition());
  else
    grow(body->getPosition());
}

// Puts the front end at the sphere's new position p and the centre current_length_ behind it. With
// a total of 1 and 0.5 travelled per substep, the length goes 0.25, 0.5, 0.75, 1; the sphere has
// then flown 2, the full span from end to end.
void EnemyBulletRigidBodyLaserCapsule::grow(const Vector4& p) {
  current_length_ += 0.5f * length3(p.minus(start_));
  // The clamp also shortens a laser whose total was lowered below its current length.
  if (current_length_ >= total_length_) {
    current_length_ = total_length_;
    setVelocity(lead_->getVelocity());
  }
  const Vector4& v = lead_->getVelocity();
  const float speed = length3(v);
  // A resting sphere has no direction: the zero axis avoids a division by zero and puts the centre
  // on p itself.
  const Vector4 axis = speed > 0.0f ? Vector4{v.x / speed, v.y / speed, v.z / speed, 0.0f} : Vector4{};
  setAxisVector(axis);
  setCenter({p.x - current_length_ * axis.x, p.y - current_length_ * axis.y, p.z - current_length_ * axis.z, 0.0f});
  setHeight(current_length_);
}

// start_ is frozen here, so d is half the whole distance flown since then, not one substep's
// share. current_length_ therefore stays untouched and is the base of each subtraction: from 1, a
// sphere 0.5 past start_ gives d = 0.25 and height 0.75.
void EnemyBulletRigidBodyLaserCapsule::shrink(const Vector4& p) {
  const float d = 0.5f * length3(p.minus(start_));
  if (d * d <= kEpsilon) return;
  const float h = current_length_ - d;
  // Used up: the height stops at 0 instead of going negative, and the centre stays where it was.
  if (h <= kEpsilon) {
    setHeight(0.0f);
    return;
  }
  setHeight(h);
  const Vector4& axis = getAxisVector();
  // With the centre h ahead of start_, the rear end stays on start_ while the front draws in.
  setCenter({start_.x + h * axis.x, start_.y + h * axis.y, start_.z + h * axis.z, 0.0f});
}

void EnemyBulletRigidBodyLaserCapsule::flushSync() {
  EnemyBulletRigidBodyCapsule::flushSync();
  if (!capsule_laser_) return;
  auto& params = capsule_laser_->params();
  params.axis = getAxisVector();
  params.radius = getRadius();
  params.length = getHeight();
  // The cast selects the collision capsule base, so the command is given the same centre that
  // collision uses.
  params.position = rk::collision::centerOf(static_cast<const rk::collision::Capsule&>(*this));
}

namespace {

EnemyBulletRigidBodyLaserCapsule* selfArg(lua_State* L, const char* method) {
  auto* laser = enemy_bullet::toBullet<EnemyBulletRigidBodyLaserCapsule>(L, 1);
  if (!laser) rk::script::reportNullObject(method);
  return laser;
}

int getLeadSphere(lua_State* L) {
  EnemyBulletRigidBodyLaserCapsule* laser = selfArg(L, "EnemyBulletRigidBodyLaserCapsule::lua_getLeadSphere");
  if (!laser) {
    lua_settop(L, 0);
    return 0;
  }
  EnemyBulletRigidBodySphere* lead = laser->leadSphere();
  // A laser without a sphere raises an error, whereas a wrong first argument is reported and
  // returns no results.
  if (!lead) throw HrException(host::E_OUTOFMEMORY, kSource, 25, L"*ppA");
  return enemy_bullet::pushBullet(L, lead);
}

// nil detaches; an object that is not a capsule-laser command is reported.
int lua_setGfxCapsuleLaser(lua_State* L) {
  EnemyBulletRigidBodyLaserCapsule* laser = selfArg(L, "EnemyBulletRigidBodyLaserCapsule::lua_setGfxCapsuleLaser");
  const bool isNil = lua_isnoneornil(L, 2);
  // A null command can mean nil or a wrong object; isNil tells the two apart, so a wrong object
  // leaves the attached command in place.
  rk::gfx::gfx_model_command::CapsuleLaser* command = rk::script::gph::toCapsuleLaser(L, 2);
  if (laser && (isNil || command))
    laser->setCapsuleLaser(command);
  else if (laser)
    rk::script::reportNullObject("EnemyBulletRigidBodyLaserCapsule::lua_setGfxCapsuleLaser");
  lua_settop(L, 0);
  return 0;
}

// The value is a half-length: 3 lets the laser reach 6 from end to end. Set it after initialize,
// which puts it back to 1.
int lua_setTotalLength(lua_State* L) {
  const float length = rk::script::toFloatArg(L, 2);
  if (EnemyBulletRigidBodyLaserCapsule* laser = selfArg(L, "EnemyBulletRigidBodyLaserCapsule::lua_setTotalLength"))
    laser->setTotalLength(length);
  lua_settop(L, 0);
  return 0;
}

const rk::script::NamedBinding kLaserMethods[] = {
    {"getLeadSphere", rk::script::guarded<getLeadSphere>},
    {"setGfxCapsuleLaser", rk::script::guarded<lua_setGfxCapsuleLaser>},
    {"setTotalLength", rk::script::guarded<lua_setTotalLength>},
    {nullptr, nullptr},
};

}  // namespace

void EnemyBulletRigidBodyLaserCapsule::registerMethods(lua_State* L) {
  EnemyBulletRigidBodyCapsule::registerMethods(L);
  rk::script::setMethods(L, kLaserMethods);
}

int lua_createEnemyBulletRigidBodyLaserCapsule(lua_State* L) {
  return enemy_bullet::createBullet<EnemyBulletRigidBodyLaserCapsule>(L);
}
