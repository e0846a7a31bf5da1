/*
 * Grows a capsule body out of a firing position and keeps up to two effects moving with it, under
 * the control of Lua methods. A script hands over the body and the firing position and then calls
 * setup, which records the capsule's size and collapses it; each syncBody call afterwards derives
 * the size from the distance covered until the recorded height is reached. Body and laser point at
 * each other without owning each other, so holder notes and the destructor undo the links, while
 * each effect handle is held by one counted reference.
 */
#include "common/sync_body/sync_body_capsule_beam.h"

#include <string>

#include "common/sync_body/sync_body_links.h"
#include "effect/rk_effect_handle.h"
#include "effect/rk_effect_system.h"
#include "effect/rk_effect_unit.h"
#include "kernel/rk_error_log.h"
#include "rigidbody/rk_rigidbody_shapes.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_guard.h"
#include "script/rk_script_collision.h"
#include "script/rk_script_effect.h"
#include "script/rk_script_graphics.h"
#include "script/rk_script_rigidbody.h"

namespace common {

namespace {

using rk::math::Vector4;

// Passed to the handles' release and to the error log to name the calling place.
constexpr const char* kSource = "QV21_SOURCE/common/sync_body/sync_body_capsule_beam";
constexpr const char* kHeader = "common/sync_body/sync_body_capsule_beam.h";

// The member is cleared before the release, so nothing the release sets off can reach the handle
// through it. A null handle is left alone.
void releaseHandle(rk::effect::EffectHandle*& handle, const char* file, int line) {
  if (rk::effect::EffectHandle* old = handle) {
    handle = nullptr;
    old->release(file, line);
  }
}

}  // namespace

// The cast lets the script object also be taken where an ISyncBody is expected.
const rk::script::LuaClass SyncBodyCapsuleLaser::kLuaClass{
    "common::SyncBodyCapsuleLaser", rk::script::castToInterface<SyncBodyCapsuleLaser, rk::rigidbody::ISyncBody>};

SyncBodyCapsuleLaser::SyncBodyCapsuleLaser() = default;

// The sweep covers all registered bodies, not just body_, because setBody leaves an earlier body
// still pointing here. Both links must be cut before the object is gone, or a body would call
// syncBody on freed memory.
SyncBodyCapsuleLaser::~SyncBodyCapsuleLaser() {
  rk::rigidbody::unregisterRigidBodyHolder(this);
  clearSyncBodyEverywhere(this);
  releaseHandle(main_effect_, kSource, 35);
  releaseHandle(second_effect_, kSource, 36);
}

// The capsule and its RigidBody base may have different addresses, and the notice can carry
// either, so both are compared.
void SyncBodyCapsuleLaser::forgetRigidBody(const void* body) {
  if (body_ && (body == static_cast<const void*>(body_) ||
                body == static_cast<const void*>(static_cast<rk::rigidbody::RigidBody*>(body_))))
    body_ = nullptr;
}

void SyncBodyCapsuleLaser::setMainEffect(rk::effect::EffectHandle* handle) {
  // The new reference is taken before the old one is given back, so setting the same handle again
  // cannot drop its last reference. Null just clears the effect.
  if (handle) handle->addRef();
  releaseHandle(main_effect_, kHeader, 51);
  main_effect_ = handle;
}

// The capsule's end is told first under its own address: noting that one
// reaches the laser before anything of the body is gone.
void SyncBodyCapsuleLaser::setBody(rk::rigidbody::RigidBodyCapsule* body) {
  if (body) rk::rigidbody::noteRigidBodyHeld(this, body);
  if (body_) rk::rigidbody::noteRigidBodyReleased(this, body_);
  body_ = body;
  if (body_) body_->setSyncBody(this);
}

// Call it after setBody and while the capsule still has its full size, since the values read here
// become the limits of the growth. Radius 0.5 and height 4 give a total length of 5: the height
// does not include the round ends.
void SyncBodyCapsuleLaser::setup() {
  if (!body_) return;
  body_->setSyncBody(this);
  const float r = body_->getRadius();
  const float h = body_->getHeight();
  total_length_ = 2.0f * r + h;
  radius_ = r;
  setup_axis_ = body_->getAxisVector();
  height_ = h;
  full_length_ = false;
  body_->setRadius(0.0f);
  body_->setHeight(0.0f);
}

void SyncBodyCapsuleLaser::setUV(float a, float b, float c, float d) {
  uv_[0] = {a, b, 0.0f, 0.0f};
  uv_[1] = {c, d, 0.0f, 0.0f};
}

// The old second effect goes first, so a failed call leaves none. A null name is played as an
// empty one.
bool SyncBodyCapsuleLaser::setEffect(int unitNumber, const char* name, const Vector4& position,
                                     const Vector4& rotation) {
  releaseHandle(second_effect_, kSource, 66);
  rk::effect::EffectSystem* system = rk::effect::EffectSystem::getInstance();
  rk::effect::EffectUnit* unit = system ? system->getEffectUnit(unitNumber) : nullptr;
  // A unit number nobody registered is the script's mistake: reported, no effect.
  if (!unit) {
    rk::debug::writeErrorLog(kSource, 73, "common::SyncBodyCapsuleLaser::setEffect");
    return false;
  }
  auto* handle = new rk::effect::EffectHandle(unit, name ? name : "");
  handle->addRef();
  unit->release(kSource, 74);
  handle->setInstance(unit->play(handle->name(), position, rotation, {1.0f, 1.0f, 1.0f, 0.0f}));
  second_effect_ = handle;
  second_active_ = true;
  return true;
}

// Clearing the flag also stops syncBody from moving the effect. The handle stays held until the
// next setEffect or the destructor.
void SyncBodyCapsuleLaser::setNoneEffect() {
  if (!second_effect_) return;
  second_active_ = false;
  second_effect_->setShown(false);
}

// Showing does not undo an earlier stop; it only sets the shown state.
void SyncBodyCapsuleLaser::setMainEffectVisible(bool visible) {
  if (!main_effect_) return;
  if (visible) {
    main_effect_->setShown(true);
  } else {
    main_effect_->setShown(false);
    main_effect_->stop();
  }
}

void SyncBodyCapsuleLaser::syncBody(const rk::math::Matrix* world) {
  if (!body_ || !world) return;
  const Vector4 axis = body_->getAxisVector();
  const Vector4 t{world->m[3][0], world->m[3][1], world->m[3][2], 0.0f};
  if (!full_length_) {
    // Distance from the firing position along the axis, plus the current radius; sideways drift
    // does not count.
    const float d = (t.x - firing_.x) * axis.x + (t.y - firing_.y) * axis.y + (t.z - firing_.z) * axis.z +
                    body_->getRadius();
    float l = 0.0f;
    // With radius_ 1 and height_ 4: d 0.4 gives a ball of radius 0.4 centred 0.4 along the axis; d
    // 3 gives radius 1, height 2, centre at 3; d 6 would give height 5, so it is cut to 4, the
    // centre goes to 5 and growth ends.
    if (d < radius_) {
      body_->setRadius(d);
      l = d;
    } else {
      body_->setRadius(radius_);
      float h = d - radius_;
      if (h > height_) {
        h = height_;
        full_length_ = true;
      }
      body_->setHeight(h);
      l = h + radius_;
    }
    // Puts the centre back on the beam's line on every growing step. Once full_length_ is set this
    // block is skipped and the body keeps its own motion.
    body_->setCenter({firing_.x + l * axis.x, firing_.y + l * axis.y, firing_.z + l * axis.z, 0.0f});
  }
  // Asked of the body, because `world` was handed in before the size and centre changed above.
  if (main_effect_) main_effect_->setMatrix(body_->getWorldMatrix());
  if (second_active_ && second_effect_) {
    if (second_effect_->isAlive()) {
      // Uses the recorded height, not the current one, so the effect is the full height ahead even
      // while the beam is short: height_ 4 and a body at x 10 flying along x put it at x 14.
      second_effect_->setPos(t.x + height_ * axis.x, t.y + height_ * axis.y, t.z + height_ * axis.z);
    } else {
      second_active_ = false;
      second_effect_->setShown(false);
    }
  }
}

namespace {

// Has already reported a null object when it returns null; the callers therefore report only a bad
// second argument.
SyncBodyCapsuleLaser* selfArg(lua_State* L, const char* method) {
  auto* beam = rk::script::toLuaObject<SyncBodyCapsuleLaser>(L, 1, SyncBodyCapsuleLaser::kLuaClass);
  if (!beam) rk::script::reportNullObject(method);
  return beam;
}


int lua_setSyncMainEffect(lua_State* L) {
  SyncBodyCapsuleLaser* beam = selfArg(L, "common::SyncBodyCapsuleLaser::lua_setSyncMainEffect");
  auto* handle = rk::script::toLuaObject<rk::effect::EffectHandle>(L, 2, rk::script::effect::kEffectHandleClass);
  if (beam && handle)
    beam->setMainEffect(handle);
  else if (beam)
    rk::script::reportNullObject("common::SyncBodyCapsuleLaser::lua_setSyncMainEffect");
  lua_settop(L, 0);
  return 0;
}

int lua_setRigidBodyCapsule(lua_State* L) {
  SyncBodyCapsuleLaser* beam = selfArg(L, "common::SyncBodyCapsuleLaser::lua_setRigidBodyCapsule");
  auto* body = rk::script::toLuaObject<rk::rigidbody::RigidBodyCapsule>(
      L, 2, rk::script::interfaceClass<rk::rigidbody::RigidBodyCapsule>());
  if (beam && body)
    beam->setBody(body);
  else if (beam)
    rk::script::reportNullObject("common::SyncBodyCapsuleLaser::lua_setRigidBodyCapsule");
  lua_settop(L, 0);
  return 0;
}

int lua_setCamera(lua_State* L) {
  // The camera is passed on unchecked, so a null replaces the stored one.
  if (SyncBodyCapsuleLaser* beam = selfArg(L, "common::SyncBodyCapsuleLaser::lua_setCamera"))
    beam->setCamera(rk::script::gph::toCamera(L, 2));
  lua_settop(L, 0);
  return 0;
}

int lua_setup(lua_State* L) {
  if (SyncBodyCapsuleLaser* beam = selfArg(L, "common::SyncBodyCapsuleLaser::lua_setup")) beam->setup();
  lua_settop(L, 0);
  return 0;
}

int lua_setFiringPos(lua_State* L) {
  if (SyncBodyCapsuleLaser* beam = selfArg(L, "common::SyncBodyCapsuleLaser::lua_setFiringPos"))
    beam->setFiringPos(rk::script::toXYZArgs(L, 2));
  lua_settop(L, 0);
  return 0;
}

int lua_setUV(lua_State* L) {
  if (SyncBodyCapsuleLaser* beam = selfArg(L, "common::SyncBodyCapsuleLaser::lua_setUV"))
    beam->setUV(rk::script::toFloatArg(L, 2), rk::script::toFloatArg(L, 3), rk::script::toFloatArg(L, 4),
                rk::script::toFloatArg(L, 5));
  lua_settop(L, 0);
  return 0;
}

int setEffect(lua_State* L) {
  if (SyncBodyCapsuleLaser* beam = selfArg(L, "common::SyncBodyCapsuleLaser::lua_setEffect")) {
    // Arguments are the unit number at 2, the name at 3, the position from 4 and the rotation from
    // 7. The local string keeps the text alive during the call, and the success flag is not given
    // to the script.
    const std::string name = rk::script::toTextOrEmpty(L, 3);
    beam->setEffect(rk::script::toIntArg(L, 2), name.c_str(), rk::script::toXYZArgs(L, 4), rk::script::toXYZArgs(L, 7));
  }
  lua_settop(L, 0);
  return 0;
}

int lua_setNoneEffect(lua_State* L) {
  if (SyncBodyCapsuleLaser* beam = selfArg(L, "common::SyncBodyCapsuleLaser::lua_setNoneEffect")) beam->setNoneEffect();
  lua_settop(L, 0);
  return 0;
}

int lua_setMainEffectVisible(lua_State* L) {
  const bool visible = rk::script::toBoolArg(L, 2);
  if (SyncBodyCapsuleLaser* beam = selfArg(L, "common::SyncBodyCapsuleLaser::lua_setMainEffectVisible"))
    beam->setMainEffectVisible(visible);
  lua_settop(L, 0);
  return 0;
}

const rk::script::NamedBinding kBeamMethods[] = {
    {"setSyncMainEffect", rk::script::guarded<lua_setSyncMainEffect>},
    {"setRigidBodyCapsule", rk::script::guarded<lua_setRigidBodyCapsule>},
    {"setCamera", rk::script::guarded<lua_setCamera>},
    {"setup", rk::script::guarded<lua_setup>},
    {"setFiringPos", rk::script::guarded<lua_setFiringPos>},
    {"setUV", rk::script::guarded<lua_setUV>},
    {"setEffect", rk::script::guarded<setEffect>},
    {"setNoneEffect", rk::script::guarded<lua_setNoneEffect>},
    {"setMainEffectVisible", rk::script::guarded<lua_setMainEffectVisible>},
    {nullptr, nullptr},
};

// Runs when Lua collects the script object; deleting the laser unhooks it from its bodies.
int collectBeam(lua_State* L) {
  return rk::script::lua_gcDeleteObject<SyncBodyCapsuleLaser, SyncBodyCapsuleLaser::kLuaClass>(L);
}

}  // namespace

// The new laser has no body and fires from the origin until the script sets both.
int lua_createSyncBodyCapsuleBeam(lua_State* L) {
  auto* beam = new SyncBodyCapsuleLaser();
  return rk::script::pushLuaObject(L, beam, SyncBodyCapsuleLaser::kLuaClass, kBeamMethods,
                                   rk::script::guardedCollector<collectBeam>);
}

}  // namespace common
