/*
 * Makes an effect follow a sphere body by copying the body's world matrix to it on each syncBody
 * call; the sphere's size is left alone. A script sets the effect, body and camera and then calls
 * setup, which reports what is missing and places the effect. The body is linked by plain pointers
 * in both directions, which detachBody, forgetRigidBody and the destructor take apart, while the
 * effect is held by a counted reference.
 */
#include "common/sync_body/sync_body_sphere_beam.h"

#include "common/sync_body/sync_body_links.h"
#include "effect/rk_effect_handle.h"
#include "kernel/rk_error_log.h"
#include "rigidbody/rk_rigidbody_shapes.h"
#include "script/rk_lua_arg.h"
#include "script/rk_script_collision.h"
#include "script/rk_script_effect.h"
#include "script/rk_script_graphics.h"
#include "script/rk_script_rigidbody.h"
#include "script/rk_lua_guard.h"

namespace common {

namespace {
constexpr const char* kSource = "QV21_SOURCE/common/sync_body/sync_body_sphere_beam";
}  // namespace

const rk::script::LuaClass SyncBodySphereLaser::kLuaClass{
    "common::SyncBodySphereLaser", rk::script::castToInterface<SyncBodySphereLaser, rk::rigidbody::ISyncBody>};

SyncBodySphereLaser::SyncBodySphereLaser() = default;

// Cuts the body links while the object is still whole, so no body can call syncBody on a deleted
// laser. The effect pointer is cleared before its release, so nothing the release sets off finds
// it here.
SyncBodySphereLaser::~SyncBodySphereLaser() {
  rk::rigidbody::unregisterRigidBodyHolder(this);
  clearSyncBodyEverywhere(this);
  if (rk::effect::EffectHandle* handle = main_effect_) {
    main_effect_ = nullptr;
    handle->release(kSource, 20);
  }
}

// Compares both the sphere's own address and that of its RigidBody base, which may differ. With
// body_ null, later steps and setup leave the effect where it is.
void SyncBodySphereLaser::forgetRigidBody(const void* body) {
  if (body_ && (body == static_cast<const void*>(body_) ||
                body == static_cast<const void*>(static_cast<rk::rigidbody::RigidBody*>(body_))))
    body_ = nullptr;
}

void SyncBodySphereLaser::setMainEffect(rk::effect::EffectHandle* handle) {
  // Taken before the old reference is given back, so setting the same handle again cannot drop its
  // last reference.
  if (handle) handle->addRef();
  if (rk::effect::EffectHandle* old = main_effect_) old->release(kSource, 30);
  main_effect_ = handle;
}

// The sphere's end is told first under its own address: noting that one
// reaches the laser before anything of the body is gone.
void SyncBodySphereLaser::setBody(rk::rigidbody::RigidBodySphere* body) {
  if (body) rk::rigidbody::noteRigidBodyHeld(this, body);
  // Has to run before body_ is overwritten, since it works on the old pointer. Setting the same
  // body again unhooks it here and hooks it again below.
  detachBody();
  body_ = body;
  if (body_) body_->setSyncBody(this);
}

void SyncBodySphereLaser::detachBody() {
  // Only this laser's own hook is removed; a follower that has since taken over the body keeps it.
  // Without a body nothing happens, so a second call does no harm.
  if (body_ && body_->getSyncBody() == this) body_->setSyncBody(nullptr);
  if (body_) rk::rigidbody::noteRigidBodyReleased(this, body_);
  body_ = nullptr;
}

void SyncBodySphereLaser::setup() {
  // Each missing part is logged on its own, but only the effect and the body are needed to go on;
  // a missing camera is merely reported.
  if (!main_effect_) rk::debug::writeErrorLog(kSource, 35, "common::SyncBodySphereLaser::setup");
  if (!body_) rk::debug::writeErrorLog(kSource, 36, "common::SyncBodySphereLaser::setup");
  if (!camera_) rk::debug::writeErrorLog(kSource, 37, "common::SyncBodySphereLaser::setup");
  if (!main_effect_ || !body_) return;
  const rk::math::Vector4& p = body_->getPosition();
  // Places the effect at once, as it would otherwise keep its old position until the first
  // syncBody call.
  main_effect_->setPos(p.x, p.y, p.z);
}

void SyncBodySphereLaser::syncBody(const rk::math::Matrix* world) {
  if (body_ && body_->isValid() && main_effect_ && world) main_effect_->setMatrix(*world);
}

namespace {

// Reports a null object itself, so the callers add a report only for a bad second argument.
SyncBodySphereLaser* selfArg(lua_State* L, const char* method) {
  auto* laser = rk::script::toLuaObject<SyncBodySphereLaser>(L, 1, SyncBodySphereLaser::kLuaClass);
  if (!laser) rk::script::reportNullObject(method);
  return laser;
}

// Accepts its arguments and ignores them, so scripts can call it without effect.
int lua_setChip(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}

int lua_setSyncMainEffect(lua_State* L) {
  SyncBodySphereLaser* laser = selfArg(L, "common::SyncBodySphereLaser::lua_setSyncMainEffect");
  auto* handle = rk::script::toLuaObject<rk::effect::EffectHandle>(L, 2, rk::script::effect::kEffectHandleClass);
  if (laser && handle)
    laser->setMainEffect(handle);
  else if (laser)
    rk::script::reportNullObject("common::SyncBodySphereLaser::lua_setSyncMainEffect");
  lua_settop(L, 0);
  return 0;
}

int lua_setRigidBodySphere(lua_State* L) {
  SyncBodySphereLaser* laser = selfArg(L, "common::SyncBodySphereLaser::lua_setRigidBodySphere");
  auto* body = rk::script::toLuaObject<rk::rigidbody::RigidBodySphere>(
      L, 2, rk::script::interfaceClass<rk::rigidbody::RigidBodySphere>());
  if (laser && body)
    laser->setBody(body);
  else if (laser)
    rk::script::reportNullObject("common::SyncBodySphereLaser::lua_setRigidBodySphere");
  lua_settop(L, 0);
  return 0;
}

int lua_setCamera(lua_State* L) {
  if (SyncBodySphereLaser* laser = selfArg(L, "common::SyncBodySphereLaser::lua_setCamera"))
    laser->setCamera(rk::script::gph::toCamera(L, 2));
  lua_settop(L, 0);
  return 0;
}

int lua_setup(lua_State* L) {
  if (SyncBodySphereLaser* laser = selfArg(L, "common::SyncBodySphereLaser::lua_setup")) laser->setup();
  lua_settop(L, 0);
  return 0;
}

// The main effect stays held and keeps its last position after this; only the body link ends.
int lua_detachRigidBodySphere(lua_State* L) {
  if (SyncBodySphereLaser* laser = selfArg(L, "common::SyncBodySphereLaser::lua_detachRigidBodySphere"))
    laser->detachBody();
  lua_settop(L, 0);
  return 0;
}

// The keys are the names scripts call; the null pair stays last as the end mark.
const rk::script::NamedBinding kLaserMethods[] = {
    {"setChip", rk::script::guarded<lua_setChip>},
    {"setSyncMainEffect", rk::script::guarded<lua_setSyncMainEffect>},
    {"setRigidBodySphere", rk::script::guarded<lua_setRigidBodySphere>},
    {"setCamera", rk::script::guarded<lua_setCamera>},
    {"setup", rk::script::guarded<lua_setup>},
    {"detachRigidBodySphere", rk::script::guarded<lua_detachRigidBodySphere>},
    {nullptr, nullptr},
};

int collectLaser(lua_State* L) {
  return rk::script::lua_gcDeleteObject<SyncBodySphereLaser, SyncBodySphereLaser::kLuaClass>(L);
}

}  // namespace

// The laser starts with no body, effect or camera, and is deleted by the collector of the script
// object returned here.
int lua_createSyncReflectVulcan(lua_State* L) {
  auto* laser = new SyncBodySphereLaser();
  return rk::script::pushLuaObject(L, laser, SyncBodySphereLaser::kLuaClass, kLaserMethods,
                                   rk::script::guardedCollector<collectLaser>);
}

}  // namespace common
