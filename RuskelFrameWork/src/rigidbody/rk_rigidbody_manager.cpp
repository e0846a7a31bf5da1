// The physics step and the list of bodies it walks.
#include "rigidbody/rk_rigidbody_manager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "audio/rk_audio_context.h"
#include "col/rk_collision_group.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_instance_table.h"
#include "math/rk_vector.h"
#include "rigidbody/rk_rigidbody.h"

namespace rk::rigidbody {

namespace {

constexpr const char* kSource = "src/rigidbody/rk_rigidbody";
const SingletonReport kReport{kSource, "rk::rigidbody::RigidBodyManager", 826, 838, 847};
constexpr int kRegisterLine = 975;
constexpr int kRemoveLine = 991;
constexpr int kNotListedLine = 1001;

}  // namespace

struct RigidBodyManager::Impl {
  // A body that leaves leaves a null entry (found through the body's own
  // index, without a search) that loops skip; the entries are compacted once
  // a loop is done, or once half of them are holes.
  std::vector<RigidBody*> bodies;
  std::size_t holes = 0;
  bool stepping = false;
  bool paused = false;
  std::uint32_t calc_count = kDefaultCalcCount;
};

RigidBodyManager* RigidBodyManager::createInstance() {
  return singletonCreate<RigidBodyManager>(InstanceSlot::RigidBodyManager, kReport);
}

RigidBodyManager* RigidBodyManager::getInstance() {
  return singletonGet<RigidBodyManager>(InstanceSlot::RigidBodyManager, kReport);
}

RigidBodyManager* RigidBodyManager::findInstance() {
  return static_cast<RigidBodyManager*>(instanceSlot(InstanceSlot::RigidBodyManager));
}

void RigidBodyManager::destroyInstance() {
  singletonDestroy<RigidBodyManager>(InstanceSlot::RigidBodyManager, kReport);
}

RigidBodyManager::RigidBodyManager() : task::Task(kPriority, "RigidBodyManager"), impl_(std::make_unique<Impl>()) {
  setActive(true);
  setAlive(true);
}

// The task manager may delete the task first: the slot must not keep it.
RigidBodyManager::~RigidBodyManager() {
  if (findInstance() == this) instanceSlot(InstanceSlot::RigidBodyManager) = nullptr;
}

void RigidBodyManager::registerRigidBody(RigidBody* body) {
  if (impl_->stepping)
    debug::writeErrorLog(kSource, kRegisterLine, "rk::rigidbody::RigidBodyManager::registerRigidBody");
  body->list_index_ = impl_->bodies.size();
  impl_->bodies.push_back(body);
}

void RigidBodyManager::removeRigidBody(RigidBody* body) {
  if (impl_->stepping) debug::writeErrorLog(kSource, kRemoveLine, "rk::rigidbody::RigidBodyManager::removeRigidBody");
  Impl& m = *impl_;
  if (!body || body->list_index_ >= m.bodies.size() || m.bodies[body->list_index_] != body) {
    std::string text, caption;
    debug::showErrorCodeMessage(text, caption, host::E_FAIL, kSource, kNotListedLine);
    return;
  }
  m.bodies[body->list_index_] = nullptr;
  ++m.holes;
  if (!m.stepping && m.holes * 2 > m.bodies.size()) compact();
}

// Keeps the order; each body's index follows its entry. Never allocates.
void RigidBodyManager::compact() noexcept {
  Impl& m = *impl_;
  std::size_t kept = 0;
  for (RigidBody* body : m.bodies) {
    if (!body) continue;
    body->list_index_ = kept;
    m.bodies[kept++] = body;
  }
  m.bodies.erase(m.bodies.begin() + static_cast<std::ptrdiff_t>(kept), m.bodies.end());
  m.holes = 0;
}

bool RigidBodyManager::isPause() const { return impl_->paused; }
void RigidBodyManager::setPause(bool pause) { impl_->paused = pause; }
std::uint32_t RigidBodyManager::getCalcCount() const { return impl_->calc_count; }
void RigidBodyManager::setCalcCount(std::uint32_t count) {
  if (count > kMaxCalcCount) {
    debug::writeErrorLog(kSource, __LINE__, "rk::rigidbody::RigidBodyManager::setCalcCount");
    count = kMaxCalcCount;
  }
  impl_->calc_count = count;
}
bool RigidBodyManager::isStepping() const { return impl_->stepping; }

std::vector<RigidBody*> RigidBodyManager::bodies() const {
  std::vector<RigidBody*> live;
  for (RigidBody* body : impl_->bodies)
    if (body) live.push_back(body);
  return live;
}

// Bodies added during the loop are visited by it as well.
template <class F>
void RigidBodyManager::forEachBody(F&& step) {
  Impl& m = *impl_;
  m.stepping = true;
  for (std::size_t i = 0; i < m.bodies.size(); ++i)
    if (RigidBody* body = m.bodies[i]) step(*body);
  m.stepping = false;
  if (m.holes) compact();
}

void RigidBodyManager::update(float dt) {
  if (std::fabs(dt) < math::kFloatEpsilon) return;
  if (impl_->paused) return;
  const std::uint32_t count = impl_->calc_count;

  // The sound entries the scripts read are those of the last step that ran:
  // the list is emptied before any body or group of this step adds to it.
  if (auto* audio = static_cast<audio::AudioContext*>(instanceSlot(InstanceSlot::AudioContext))) audio->clearEntrySE();

  forEachBody([](RigidBody& body) { body.beginStep(); });
  if (count > 0) {
    const float h = dt / static_cast<float>(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      forEachBody([](RigidBody& body) { body.beginSubstep(); });
      if (collision::CollisionGroupManager* groups = collision::CollisionGroupManager::findInstance())
        groups->execGroups();
      forEachBody([](RigidBody& body) { body.afterCollision(); });
      forEachBody([h](RigidBody& body) { body.integrate(h); });
    }
  }
  forEachBody([](RigidBody& body) {
    if (body.isValid()) body.flushSync();
  });
}

}  // namespace rk::rigidbody
