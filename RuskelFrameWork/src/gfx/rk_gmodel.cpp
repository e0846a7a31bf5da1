#include "gfx/rk_gmodel.h"

#include <new>
#include <unordered_map>

#include "col/rk_collision_body.h"
#include "gfx/rk_camera.h"
#include "gfx/rk_model.h"
#include "gfx/rk_model_draw_info.h"
#include "gfx/rk_model_holder.h"
#include "kernel/rk_error_log.h"
#include "rigidbody/rk_rigidbody.h"

namespace rk::gfx {

namespace {
const char kSource[] = "src/gfx/rk_gmodel";

// A frame name as the lookups take it: an empty name is no name.
const char* frameName(const std::string& name) { return name.empty() ? nullptr : name.c_str(); }
}  // namespace

GModel::GModel() { draw_infos_.push_back(new ModelDrawInfo); }

namespace {
// The models that drive each shape; a shape's destructor clears its own. Kept
// in static storage and never destroyed: models may go during static teardown.
using RevSyncModels = std::unordered_multimap<const collision::CollisionBody*, GModel*>;
RevSyncModels& revSyncModels() {
  alignas(RevSyncModels) static unsigned char storage[sizeof(RevSyncModels)];
  static auto* models = new (storage) RevSyncModels;
  return *models;
}

// Takes the model's entry under `target` out, if it has one. Never allocates.
void forgetRevSyncEntry(const collision::CollisionBody* target, const GModel* model) {
  if (!target) return;
  const auto range = revSyncModels().equal_range(target);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == model) {
      revSyncModels().erase(it);
      return;
    }
}
}  // namespace

// Everything here leaves in time proportional to what this model holds: its
// entry in the manager's order, its own children and the bodies that drive it.
// Nothing allocates, so a close short of memory still takes every model down.
GModel::~GModel() {
  forgetModelEverywhere(this);
  forgetRevSyncEntry(rev_sync_target_, this);
  // The manager this model was made for may be gone at shut-down: only the
  // live one is asked.
  if (ModelManager* manager = ModelManager::findInstance()) manager->removeModel(this);
  setParentLink(nullptr);
  while (first_child_) first_child_->setParentLink(nullptr);
  while (first_body_) first_body_->setModel(nullptr);
  while (!draw_infos_.empty()) {
    delete draw_infos_.back();
    draw_infos_.pop_back();
  }
  shared_.reset();
}

void GModel::setParentLink(GModel* parent) noexcept {
  const auto linkOf = [](GModel* model) -> policy::IntrusiveLink<GModel>& { return model->sibling_; };
  if (parent_) policy::intrusiveRemove(parent_->first_child_, this, linkOf);
  parent_ = parent;
  if (parent_) policy::intrusivePushFront(parent_->first_child_, this, linkOf);
}

bool GModel::getFrameMatrix(math::Matrix& out, const char*) {
  out = math::matrixIdentity();
  return true;
}

// The matrix of this model's frame: no name is the model itself (the
// identity, found); an unknown name is reported and the identity stands in.
bool GModel::lookUpFrame(const char* name, math::Matrix& out) {
  out = math::matrixIdentity();
  if (!name || !*name) return true;
  math::Matrix frame = math::matrixIdentity();
  if (getFrameMatrix(frame, name)) {
    out = frame;
    return true;
  }
  frame_reports_.write(kSource, __LINE__, "rk::gfx::GModel::calcFrameMtx", name);
  return false;
}

bool GModel::calcFrameMtx(math::Matrix& out, const char* frame) {
  math::Matrix m;
  // Found only when every lookup on the way found its frame: a missing frame
  // of this model is not made good by its parents' frames.
  bool found = lookUpFrame(frame, m);
  m = math::matrixMultiply(m, getMatrix());
  const GModel* child = this;
  for (GModel* parent = parent_; parent; parent = parent->parent_) {  // attach refuses loops
    m = math::matrixMultiply(m, child->attach_offset_);
    math::Matrix f;
    found = parent->lookUpFrame(frameName(child->attach_frame_), f) && found;
    m = math::matrixMultiply(m, math::matrixMultiply(f, parent->getMatrix()));
    child = parent;
  }
  out = m;
  return found;
}

ModelDrawInfo* GModel::getModelDrawInfo(int) { return draw_infos_.empty() ? nullptr : draw_infos_.back(); }

void GModel::pushModelDrawInfo(int) {
  draw_infos_.push_back(static_cast<ModelDrawInfo*>(draw_infos_.back()->clone()));
}

void GModel::popModelDrawInfo(int) {
  if (draw_infos_.size() <= 1) {
    debug::writeErrorLog(kSource, __LINE__, "rk::gfx::GModel::popModelDrawInfo");
    return;
  }
  delete draw_infos_.back();
  draw_infos_.pop_back();
}

void GModel::revSync() {
  if (!rev_sync_target_) return;
  CameraManager* cameras = CameraManager::getInstance();
  if (!cameras) return;
  Camera* a = cameras->getCameraByMask(static_cast<std::uint32_t>(render_camera_bits_));
  Camera* b = cameras->getCamera(rev_sync_camera_);
  if (!a || !b) return;
  buildMatrix();
  rev_sync_target_->setFromMatrix(math::matrixBetweenCameras(*a, *b, getMatrix()));
}

void GModel::setRenderPriority(int priority) {
  if (manager_ && ModelManager::findInstance() == manager_) manager_->changePriority(this, priority);
  render_priority_ = priority;
}

void GModel::forgetRevSyncTarget(const collision::CollisionBody* target) {
  if (!target) return;
  const auto range = revSyncModels().equal_range(target);
  for (auto it = range.first; it != range.second; ++it) it->second->rev_sync_target_ = nullptr;
  revSyncModels().erase(range.first, range.second);
}

// The new entry is made before the old one goes: a failure changes nothing.
void GModel::setRevSync(collision::CollisionBody* target, int cameraNumber) {
  if (target != rev_sync_target_) {
    if (target) revSyncModels().emplace(target, this);
    forgetRevSyncEntry(rev_sync_target_, this);
  }
  rev_sync_target_ = target;
  rev_sync_camera_ = cameraNumber;
  revSync();
}

void GModel::attach(GModel* parent, const char* frame, const math::Matrix& offset) {
  // A model never hangs on itself or on one of its own descendants.
  for (GModel* p = parent; p; p = p->parent_)
    if (p == this) {
      debug::writeErrorLog(kSource, __LINE__, "rk::gfx::GModel::attach");
      return;
    }
  attach_frame_ = frame ? frame : "";  // first: the only step that may throw
  setParentLink(parent);
  attach_offset_ = offset;
}

}  // namespace rk::gfx
