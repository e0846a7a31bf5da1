/*
 * Keeps two kinds of beam body, a capsule and a box, attached to a named frame of a model that
 * scripts choose with setModelFrame. The capsule takes its axis and position straight from the
 * frame in afterCollision; the box adds an offset and is mapped between cameras in follow. Neither
 * owns its model: both register as model holders, and forgetModel clears the pointer when the
 * model goes, after which the beam keeps its last pose.
 */
#include "sync/sync_beam.h"

#include "gfx/rk_camera.h"
#include "gfx/rk_gmodel.h"
#include "math/rk_matrix.h"
#include "script/rk_lua_arg.h"
#include "script/rk_script_rigidbody.h"
#include "sync/sync_model_mapping.h"
#include "script/rk_lua_guard.h"

namespace qv21::sync {

namespace {

using rk::math::Matrix;
using rk::math::Vector4;

// Starts from identity so the result is defined even if calcFrameMtx leaves it unwritten.
Matrix frameMatrix(rk::gfx::GModel& model, const std::string& frame) {
  Matrix f = rk::math::matrixIdentity();
  model.calcFrameMtx(f, frame.c_str());
  return f;
}

}  // namespace

const rk::script::LuaClass SyncBeamCapsule::kLuaClass{"qv21::sync::SyncBeamCapsule", enemy_bullet::castBullet<SyncBeamCapsule>};
const rk::script::LuaClass SyncBeamOBB::kLuaClass{"qv21::sync::SyncBeamOBB", enemy_bullet::castBullet<SyncBeamOBB>};

// ------------------------------------------------------------------ capsule

SyncBeamCapsule::SyncBeamCapsule() { rk::gfx::registerModelHolder(this); }

// Must happen before the beam is gone, or a later model deletion would call forgetModel on a
// destroyed object.
SyncBeamCapsule::~SyncBeamCapsule() { rk::gfx::unregisterModelHolder(this); }

void SyncBeamCapsule::forgetModel(const rk::gfx::GModel* model) {
  if (model_ == model) model_ = nullptr;
}

void SyncBeamCapsule::setModelFrame(rk::gfx::GModel* model, const std::string& frame) {
  model_ = model;
  frame_name_ = frame;
}

void SyncBeamCapsule::afterCollision() {
  if (!isUse() || !isValid() || !model_) return;
  const Matrix f = frameMatrix(*model_, frame_name_);
  const Matrix p = turnedNode(f);
  // The beam's direction is the second row of the turned matrix, while the position below comes
  // from the unturned frame.
  const Vector4 v{p.m[1][0], p.m[1][1], p.m[1][2], 0.0f};
  setAxisVector(rk::math::vec3Normalize(v));
  setBaseAxis(v);
  setupTensor();
  const float h = getHeight();
  // The frame marks the beam's start, so the body is moved along the axis by its height value.
  // With the frame at (1, 2, 3), v = (0, 1, 0) and h = 5 the position is (1, 7, 3). As v is not
  // normalised here, a scaled frame scales the shift too.
  setPosition({f.m[3][0] + h * v.x, f.m[3][1] + h * v.y, f.m[3][2] + h * v.z, 0.0f});
  updateWorldMatrix();
}

// --------------------------------------------------------------------- box

SyncBeamOBB::SyncBeamOBB() { rk::gfx::registerModelHolder(this); }

SyncBeamOBB::~SyncBeamOBB() {
  rk::gfx::unregisterModelHolder(this);
  offset_.resetTransform();
}

void SyncBeamOBB::forgetModel(const rk::gfx::GModel* model) {
  if (model_ == model) model_ = nullptr;
}

void SyncBeamOBB::setModelFrame(rk::gfx::GModel* model, const std::string& frame) {
  model_ = model;
  frame_name_ = frame;
}

void SyncBeamOBB::follow() {
  if (!isUse() || !isValid() || !model_) return;
  offset_.buildMatrix();
  const Matrix o = offset_.getMatrix();
  const Matrix f = frameMatrix(*model_, frame_name_);
  // The offset stands on the left, so it acts in the frame's own axes and turns with the model.
  const Matrix m = rk::math::matrixMultiply(o, turnedNode(f));
  // Without both cameras there is no mapping: the box keeps its last pose.
  Matrix mapped;
  if (mapToActorCamera(*model_, m, mapped)) rk::collision::OBB::setFromMatrix(mapped);
}

// ------------------------------------------------------------------ script

namespace {

rk::gfx::GModel* modelArg(lua_State* L, int index) {
  return rk::script::toLuaObject<rk::gfx::GModel>(L, index, rk::script::interfaceClass<rk::gfx::GModel>());
}

template <class Beam>
int lua_setModelFrame(lua_State* L) {
  auto* beam = enemy_bullet::toBullet<Beam>(L, 1);
  // A missing model is accepted without a report: the beam then has nothing to follow and stays
  // where it is.
  rk::gfx::GModel* model = modelArg(L, 2);
  const std::string frame = rk::script::toTextOrEmpty(L, 3);
  if (!beam) {
    rk::script::reportNullObject("sync::lua_sync_beam::lua_setModelFrame");
  } else {
    beam->setModelFrame(model, frame);
    // Takes the model by its stack index, so it has to run before the stack is cleared.
    keepLinked(L, "model", 2);
  }
  lua_settop(L, 0);
  return 0;
}

int lua_setFromCamera(lua_State* L) {
  // Checks the object and changes nothing on the beam.
  if (!enemy_bullet::toBullet<SyncBeamOBB>(L, 1)) rk::script::reportNullObject("sync::lua_sync_beam::lua_setFromCamera");
  lua_settop(L, 0);
  return 0;
}

int lua_setOffset(lua_State* L) {
  const Vector4 offset{rk::script::toFloatArg(L, 2), rk::script::toFloatArg(L, 3), rk::script::toFloatArg(L, 4), 0.0f};
  if (auto* beam = enemy_bullet::toBullet<SyncBeamOBB>(L, 1))
    beam->setOffset(offset);
  else
    rk::script::reportNullObject("sync::lua_sync_beam::lua_setOffset");
  lua_settop(L, 0);
  return 0;
}

const rk::script::NamedBinding kCapsuleMethods[] = {
    {"setModelFrame", rk::script::guarded<lua_setModelFrame<SyncBeamCapsule>>},
    {nullptr, nullptr},
};

const rk::script::NamedBinding kOBBMethods[] = {
    {"setFromCamera", rk::script::guarded<lua_setFromCamera>},
    {"setModelFrame", rk::script::guarded<lua_setModelFrame<SyncBeamOBB>>},
    {"setOffset", rk::script::guarded<lua_setOffset>},
    {nullptr, nullptr},
};

}  // namespace

void SyncBeamCapsule::registerMethods(lua_State* L) {
  rk::script::setMethods(L, kCapsuleMethods);
  // This override hides the base's version, so without the explicit call the beam would lack the
  // common bullet methods.
  EnemyBulletRigidBodyCapsule::registerMethods(L);
}

void SyncBeamOBB::registerMethods(lua_State* L) {
  rk::script::setMethods(L, kOBBMethods);
  EnemyBulletRigidBodyOBB::registerMethods(L);
}

int lua_createSyncBeamCapsule(lua_State* L) { return enemy_bullet::createBullet<SyncBeamCapsule>(L); }
int lua_createSyncBeamOBB(lua_State* L) { return enemy_bullet::createBullet<SyncBeamOBB>(L); }

}  // namespace qv21::sync
