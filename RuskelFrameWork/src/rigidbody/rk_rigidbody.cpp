// Rigid body: construction, life cycle, links and the hand-over of the pose.
// The numerical part (forces, integration, inertia) is in rk_rigidbody_dynamics.
#include "rigidbody/rk_rigidbody.h"

#include "col/rk_shape_changes.h"
#include "gfx/rk_gmodel.h"
#include "rigidbody/rk_rigidbody_manager.h"
#include "script/rk_script_rigidbody.h"

namespace rk::rigidbody {

namespace {

// The function-local static is built on the first call, so a driver can be set even while other
// files' globals are still being constructed. One driver serves all bodies.
ModelDriver& driverSlot() {
  static ModelDriver driver;
  return driver;
}

}  // namespace

void setModelDriver(const ModelDriver& driver) { driverSlot() = driver; }
const ModelDriver& modelDriver() { return driverSlot(); }

// Without a manager the body still works but stays unlisted; registered_ records which case held,
// so the destructor removes only a body that was listed.
RigidBody::RigidBody() {
  if (RigidBodyManager* manager = RigidBodyManager::getInstance()) {
    manager->registerRigidBody(this);
    registered_ = true;
  }
}

// Leaves the manager's list, its parent's children and its model's bodies,
// and unlinks its own children: each in time proportional to what this body
// holds, and without allocating.
RigidBody::~RigidBody() {
  RigidBodyManager* manager = RigidBodyManager::findInstance();
  if (manager && registered_) manager->removeRigidBody(this);
  // Unlinking the first child moves first_child_ on to the next one, so the loop below ends once
  // the list is empty.
  setParentLink(nullptr);
  while (first_child_) first_child_->setParentLink(nullptr);
  setModel(nullptr);
  forgetRigidBodyEverywhere(this);
  sync_body_ = nullptr;
  collision_ = nullptr;
}

// The body is left invalid, so the step methods pass it over until setValid(true). Children stay
// attached, since clearLinks drops only the link to the parent.
host::HResult RigidBody::initialize() {
  setValid(false);
  setMass(1.0f);
  position_.zero();
  updateWorldMatrix();
  gravity_ = kDefaultGravity;
  setVelocity({0.0f, 0.0f, 0.0f, 0.0f});
  linear_damping_ = 0.2f;
  angular_damping_ = 0.7f;
  clearLinks();
  omega_.zero();
  torque_.zero();
  force_.zero();
  world_inertia_ = inertia_ = inverse_inertia_ = rotation_ = rotation_transposed_ = math::matrixIdentity();
  world_inverse_inertia_ = math::matrixIdentity();
  // Makes the next integrate rebuild both world tensors from the rotation and the body's own
  // tensors.
  world_tensors_current_ = false;
  orientation_ = {0.0f, 0.0f, 0.0f, 1.0f};
  world_ = math::matrixIdentity();
  use_ = true;
  return host::S_OK;
}

void RigidBody::finalize() {
  setValid(false);
  use_ = false;
  // Must come before clearLinks, which sets model_ to null.
  if (model_ && modelDriver().hide) modelDriver().hide(model_);
  clearLinks();
}

void RigidBody::clearLinks() {
  setParentLink(nullptr);
  sync_body_ = nullptr;
  setModel(nullptr);
  collision_ = nullptr;
  sim_start_ = nullptr;
  sim_init_ = nullptr;
  sim_const_ = nullptr;
  sim_exec_ = nullptr;
  sim_execed_ = nullptr;
  sim_flush_ = nullptr;
}

// Walks up from the new parent and refuses a cycle, on which calcPointVelocity's walk up the
// parents would never end. If A is B's parent, A.setParent(B) goes from B to A, finds this and
// returns false with the links unchanged. Null skips the walk and detaches.
bool RigidBody::setParent(RigidBody* parent) {
  for (RigidBody* up = parent; up; up = up->parent_)
    if (up == this) return false;
  setParentLink(parent);
  return true;
}

void RigidBody::setParentLink(RigidBody* parent) noexcept {
  const auto linkOf = [](RigidBody* body) -> policy::IntrusiveLink<RigidBody>& { return body->sibling_; };
  // sibling_ can be in one list at a time, so the old parent's list is left before the new one is
  // joined.
  if (parent_) policy::intrusiveRemove(parent_->first_child_, this, linkOf);
  parent_ = parent;
  if (parent_) policy::intrusivePushFront(parent_->first_child_, this, linkOf);
}

void RigidBody::setModel(gfx::GModel* model) {
  if (model == model_) return;
  const auto linkOf = [](RigidBody* body) -> policy::IntrusiveLink<RigidBody>& { return body->model_link_; };
  if (model_) policy::intrusiveRemove(model_->first_body_, this, linkOf);
  model_ = model;
  if (model_) policy::intrusivePushFront(model_->first_body_, this, linkOf);
}

void RigidBody::registerMethods(lua_State* L) { lua_rigid_body::registerCommonMethods(L); }

void RigidBody::setMetatable(lua_State* L) {
  script::setObjectMetatable(L, script::guardedCollector<script::lua_gcReleaseSharedObject>);
}

void RigidBody::beginStep() {
  if (valid_ && sim_start_) sim_start_->syncSimStart(this);
}

void RigidBody::afterCollision() {
  if (valid_ && sim_const_) sim_const_->syncSimConst(this);
}

// Hands out world_ as the last updateWorldMatrix left it. The flush hook runs last, after the
// model, shape and sync body have received the pose.
void RigidBody::flushSync() {
  if (!valid_) return;
  if (model_ && modelDriver().setMatrix) modelDriver().setMatrix(model_, world_);
  if (collision_) collision_->setFromMatrix(world_);
  if (sync_body_) sync_body_->syncBody(&world_);
  if (sim_flush_) sim_flush_->syncSimFlush(this);
}

}  // namespace rk::rigidbody
