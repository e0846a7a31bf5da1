/*
 * Keeps a list of pushed lights for each light number and uploads the last one of each to the
 * device. The light and its manager list each other, so whichever is destroyed first can take
 * itself out of the other. An upload does nothing while lighting is off; otherwise it sends the
 * ambient colour and then goes through the numbers in order, switching off those without a light.
 */
#include "gfx/rk_light.h"

#include <algorithm>

#include "gfx/rk_color.h"
#include "gfx/rk_model_draw_info.h"
#include "kernel/rk_device_context.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_instance_table.h"

namespace rk::gfx {

namespace {
const char kSource[] = "src/gfx/rk_light";
const SingletonReport kReport{"src/gfx/rk_light", "rk::gfx::LightManager", 196, 205, 214};

// Takes out one match only: a light pushed twice is listed twice and needs two pops.
template <typename T>
bool eraseFirst(std::vector<T>& list, T value) {
  auto it = std::find(list.begin(), list.end(), value);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// Gives lights() something to return by reference when the number is out of range.
const std::vector<Light*> kNoLights;

}  // namespace

LightManager* LightManager::createInstance() {
  return singletonCreate<LightManager>(InstanceSlot::LightManager, kReport);
}
LightManager* LightManager::getInstance() { return singletonGet<LightManager>(InstanceSlot::LightManager, kReport); }
void LightManager::destroyInstance() { singletonDestroy<LightManager>(InstanceSlot::LightManager, kReport); }

Light::Light(int number) : number_(number) {
  // The type must be set before setDefaults, which keeps it and chooses the other values by it.
  param_.type = 3;
  setDefaults();
}

Light::~Light() {
  // popLight shortens owners_ during the loop, so the front is read afresh each round instead of
  // holding an iterator.
  while (!owners_.empty()) {
    const std::size_t before = owners_.size();
    owners_.front()->popLight(this);
    // An owner that did not let go must not keep this loop alive.
    if (owners_.size() == before) owners_.erase(owners_.begin());
  }
}

ShadowLight::ShadowLight() : light_(0), parameter_(new ShadowParameter) {
  // Replaces the values the Light constructor chose for type 3.
  LightParameter& p = light_.param_;
  p = LightParameter{};
  p.type = 2;
  for (float& c : p.diffuse) c = 1.0f;
  // Placed at height range and aimed straight down the Y axis; theta is half of pi.
  p.position[1] = parameter_->range;
  p.direction[1] = -1.0f;
  p.theta = 1.5707964f;
}

ShadowLight::~ShadowLight() { delete parameter_; }

void Light::setDefaults() {
  const std::int32_t type = param_.type;
  param_ = LightParameter{};
  param_.type = type;
  if (type != 1 && type != 2) {
    param_.diffuse[0] = param_.diffuse[1] = param_.diffuse[2] = 0.5f;
    // Each component is 1/√3 in size, so the direction has length 1.
    param_.direction[0] = -0.57735026f;
    param_.direction[1] = -0.57735026f;
    param_.direction[2] = 0.57735026f;
  }
}

LightManager::LightManager() : states_(1) {}

// Lights outlive the manager at shut-down; they must not pop from it later.
LightManager::~LightManager() {
  // The first visit removes every entry for this manager, so a light listed more than once is
  // simply found without one later.
  for (auto& list : lights_)
    for (Light* light : list) light->owners_.erase(std::remove(light->owners_.begin(), light->owners_.end(),
                                                               static_cast<ILightOwner*>(this)),
                                                   light->owners_.end());
}

void LightManager::pushLight(Light* light) {
  if (!light) return;
  // The number indexes lights_, so one out of range is reported and the light is not listed.
  if (light->number_ < 0 || light->number_ >= kLightNumbers) {
    debug::writeErrorLog(kSource, 240, "rk::gfx::LightManager::pushLight");
    return;
  }
  // Both sides or neither: an owner the manager does not list would be left
  // in the light when the manager goes.
  auto& list = lights_[light->number_];
  list.push_back(light);
  try {
    light->owners_.push_back(this);
  } catch (...) {
    list.pop_back();
    throw;
  }
}

void LightManager::popLight(Light* light) {
  if (!light) return;
  const int number = light->number_;
  // The current number is tried first. A light pushed under 0 and then renumbered to 1 is missed
  // here and found by the loop below.
  bool removed = number >= 0 && number < kLightNumbers && eraseFirst(lights_[number], light);
  // A light renumbered after its push is still listed under its old number.
  for (int n = 0; !removed && n < kLightNumbers; ++n) removed = eraseFirst(lights_[n], light);
  // Done even when no list held the light, so the loop in the light's destructor can move on.
  eraseFirst(light->owners_, static_cast<ILightOwner*>(this));
}

const std::vector<Light*>& LightManager::lights(int number) const {
  return number >= 0 && number < kLightNumbers ? lights_[number] : kNoLights;
}

Light* LightManager::lastLight(int number) const {
  const std::vector<Light*>& list = lights(number);
  return list.empty() ? nullptr : list.back();
}

void LightManager::uploadLights() {
  const LightingState& state = lightingState();
  if (!state.lighting) return;
  const Color ambient = colorFromArgb(state.ambient);
  DeviceContext* context = DeviceContext::getInstance();
  context->setColorStateRGBA(true, ambient);
  for (int n = 0; n < kLightNumbers; ++n) {
    // Switched off explicitly, since an earlier upload may have left this number on.
    if (lights_[n].empty()) {
      context->setLightingNo(n, false);
      continue;
    }
    const Light* light = lights_[n].back();
    context->setLightingNo(light->number_, light->enabled_);
    // A disabled light sends only its switch, not its parameters.
    if (light->enabled_) context->setLightParameter(light->number_, light->param_);
  }
}

}  // namespace rk::gfx
