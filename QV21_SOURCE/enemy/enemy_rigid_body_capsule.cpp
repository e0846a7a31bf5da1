/*
 * Provides the capsule-shaped enemy body by joining the framework's capsule rigid body with the
 * shared enemy part and two settings for beam-magnum damage. Both initialize and finalize run the
 * framework's step first, then the enemy part, then clear the damage settings, so a reused body
 * carries over neither an owner nor damage. Scripts create it here and get the methods of all
 * these layers on one object.
 */
#include "enemy/enemy_rigid_body_capsule.h"

#include <algorithm>

#include "enemy/enemy_rigid_body_script.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_guard.h"

const rk::script::LuaClass kEnemyRigidBodyCapsuleClass{
    "EnemyRigidBodyCapsule",
    enemy_body_script::castEnemyBody<EnemyRigidBodyCapsule, rk::rigidbody::RigidBodyCapsule>};

// Runs before the base destructors, while the enemy part is still whole. The cast passes that
// part's address, which can differ from the capsule's own.
EnemyRigidBodyCapsule::~EnemyRigidBodyCapsule() {
  rk::rigidbody::forgetRigidBodyEverywhere(static_cast<EnemyRigidBody*>(this));
}

// The larger dimension decides: radius 0.5 and height 2 give 8.
float EnemyRigidBodyCapsule::explosionScale() { return 4.0f * std::max(getRadius(), getHeight()); }

host::HResult EnemyRigidBodyCapsule::initialize() {
  const host::HResult result = RigidBody::initialize();
  initializeEnemyPart();
  // Makes the body collide with its own capsule, whatever the framework's step returned.
  setCollisionBody(static_cast<rk::collision::Capsule*>(this));
  setDamageOneSec(0.0f);
  setMagnumDamage(false);
  return result;
}

void EnemyRigidBodyCapsule::finalize() {
  RigidBody::finalize();
  finalizeEnemyPart();
  setDamageOneSec(0.0f);
  setMagnumDamage(false);
}

namespace {

EnemyRigidBodyCapsule* self(lua_State* L, const char* method) {
  auto* body = rk::script::toLuaObject<EnemyRigidBodyCapsule>(L, 1, kEnemyRigidBodyCapsuleClass);
  if (!body) rk::script::reportNullObject(method);
  return body;
}

int lua_setDamageOneSec(lua_State* L) {
  if (EnemyRigidBodyCapsule* body = self(L, "EnemyRigidBodyCapsule::lua_setDamageOneSec"))
    body->setDamageOneSec(rk::script::toFloatArg(L, 2));
  lua_settop(L, 0);
  return 0;
}

int lua_getDamageOneSec(lua_State* L) {
  EnemyRigidBodyCapsule* body = self(L, "EnemyRigidBodyCapsule::lua_getDamageOneSec");
  // A missing body reads as 0, so the script still gets a number.
  const float value = body ? body->getDamageOneSec() : 0.0f;
  lua_settop(L, 0);
  lua_pushnumber(L, value);
  return 1;
}

const rk::script::NamedBinding kCapsuleOwnMethods[] = {
    {"setDamageOneSec", rk::script::guarded<lua_setDamageOneSec>},
    {"getDamageOneSec", rk::script::guarded<lua_getDamageOneSec>},
    {nullptr, nullptr},
};

}  // namespace

void EnemyRigidBodyCapsule::registerMethods(lua_State* L) {
  rk::rigidbody::lua_rigid_body::registerCommonMethods(L);
  rk::rigidbody::lua_rigid_body::registerCapsuleMethods(L);
  registerEnemyBodyMethods(L);
  registerEnemyOwnerMethods(L);
  rk::script::setMethods(L, kCapsuleOwnMethods);
}

int lua_createEnemyRigidBodyCapsule(lua_State* L) {
  return enemy_body_script::create<EnemyRigidBodyCapsule>(L, kEnemyRigidBodyCapsuleClass);
}
