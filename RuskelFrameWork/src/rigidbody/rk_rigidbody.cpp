// Rigid body: construction, life cycle, links and the hand-over of the pose.
// The numerical part (forces, integration, inertia) is in rk_rigidbody_dynamics.
#include "rigidbody/rk_rigidbody.h"

#include "col/rk_shape_changes.h"
#include "gfx/rk_gmodel.h"
#include "rigidbody/rk_rigidbody_manager.h"
#include "script/rk_script_rigidbody.h"

namespace rk::rigidbody {

namespace {

ModelDriver& driverSlot() {
  static ModelDriver driver;
  return driver;
}

}  // namespace

void setModelDriver(const ModelDriver& driver) { driverSlot() = driver; }
const ModelDriver& modelDriver() { return driverSlot(); }

namespace {

// Two lists of holders, each in the order they joined it: those the walk
// tells (the watches, and the holders that hold a body) and those that hold
// nothing. Constant-initialised pointers: holders may come and go during
// static teardown, and nothing here allocates.
struct HolderList {
  IRigidBodyHolder* first;
  IRigidBodyHolder* last;
};
HolderList g_told{nullptr, nullptr};
HolderList g_passed{nullptr, nullptr};

// A walk in progress: a holder that leaves moves the walk's next one on.
struct HolderWalk {
  IRigidBodyHolder* next;
  HolderWalk* outer;
};
HolderWalk* g_walks = nullptr;

}  // namespace

struct HolderRegistry {
  enum Place : unsigned char { kNone, kWatch, kHolding, kEmpty };

  static HolderList& listOf(unsigned char place) { return place == kEmpty ? g_passed : g_told; }

  static void join(IRigidBodyHolder* holder, Place place) {
    if (holder->place_ == kNone) link(holder, place);
  }
  static void link(IRigidBodyHolder* holder, Place place) {
    HolderList& list = listOf(place);
    holder->place_ = place;
    holder->next_ = nullptr;
    holder->prev_ = list.last;
    (list.last ? list.last->next_ : list.first) = holder;
    list.last = holder;
  }
  static void unlink(IRigidBodyHolder* holder) {
    if (holder->place_ == kNone) return;
    for (HolderWalk* walk = g_walks; walk; walk = walk->outer)
      if (walk->next == holder) walk->next = holder->next_;
    HolderList& list = listOf(holder->place_);
    (holder->prev_ ? holder->prev_->next_ : list.first) = holder->next_;
    (holder->next_ ? holder->next_->prev_ : list.last) = holder->prev_;
    holder->prev_ = holder->next_ = nullptr;
    holder->place_ = kNone;
  }
  static void move(IRigidBodyHolder* holder, Place from, Place to) {
    if (holder->place_ != from) return;
    unlink(holder);
    link(holder, to);
  }
  static void tell(const void* body) {
    HolderWalk walk{g_told.first, g_walks};
    g_walks = &walk;
    while (IRigidBodyHolder* holder = walk.next) {
      walk.next = holder->next_;
      holder->forgetRigidBody(body);
    }
    g_walks = walk.outer;
  }
};

IRigidBodyHolder::~IRigidBodyHolder() { HolderRegistry::unlink(this); }

void registerRigidBodyHolder(IRigidBodyHolder* holder) { HolderRegistry::join(holder, HolderRegistry::kWatch); }
void registerEmptyRigidBodyHolder(IRigidBodyHolder* holder) { HolderRegistry::join(holder, HolderRegistry::kEmpty); }
void noteRigidBodyHeld(IRigidBodyHolder* holder) {
  HolderRegistry::move(holder, HolderRegistry::kEmpty, HolderRegistry::kHolding);
}
void noteNoRigidBodyHeld(IRigidBodyHolder* holder) {
  HolderRegistry::move(holder, HolderRegistry::kHolding, HolderRegistry::kEmpty);
}
void unregisterRigidBodyHolder(IRigidBodyHolder* holder) { HolderRegistry::unlink(holder); }

// The pair searches' copies are marked stale on every body's end, as they
// were when every group was told of it.
void forgetRigidBodyEverywhere(const void* body) {
  collision::noteShapeChange();
  HolderRegistry::tell(body);
}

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
  setParentLink(nullptr);
  while (first_child_) first_child_->setParentLink(nullptr);
  setModel(nullptr);
  forgetRigidBodyEverywhere(this);
  sync_body_ = nullptr;
  collision_ = nullptr;
}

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
  world_tensors_current_ = false;
  orientation_ = {0.0f, 0.0f, 0.0f, 1.0f};
  world_ = math::matrixIdentity();
  use_ = true;
  return host::S_OK;
}

void RigidBody::finalize() {
  setValid(false);
  use_ = false;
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

bool RigidBody::setParent(RigidBody* parent) {
  for (RigidBody* up = parent; up; up = up->parent_)
    if (up == this) return false;
  setParentLink(parent);
  return true;
}

void RigidBody::setParentLink(RigidBody* parent) noexcept {
  const auto linkOf = [](RigidBody* body) -> policy::IntrusiveLink<RigidBody>& { return body->sibling_; };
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

void RigidBody::flushSync() {
  if (!valid_) return;
  if (model_ && modelDriver().setMatrix) modelDriver().setMatrix(model_, world_);
  if (collision_) collision_->setFromMatrix(world_);
  if (sync_body_) sync_body_->syncBody(&world_);
  if (sim_flush_) sim_flush_->syncSimFlush(this);
}

}  // namespace rk::rigidbody
