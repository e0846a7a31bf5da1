/*
 * Supplies the parts the player's shots have in common: a pool of owner bodies, the owner's start
 * and end of use, a speed correction and the reflect sound. A shot takes an owner at initialize
 * and may lose it to a later shot once it is out of use, so the calls that change an owner first
 * check that this shot still holds it.
 */
#include "player/player_wepon/player_bullet.h"

#include "audio/rk_audio_context.h"
#include "collision/convert_pos_between_cameras.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_instance_table.h"

namespace {
constexpr const char* kSource = "QV21_SOURCE/common/bullet/bullet_base";
}

PlayerBulletActorBody* takePlayerBulletActorBody() {
  rk::actor::ActorManager* manager = rk::actor::ActorManager::getInstance();
  PlayerBulletActorBody* body = nullptr;
  if (manager) {
    body = dynamic_cast<PlayerBulletActorBody*>(manager->findByKind(PlayerBulletActorBody::kKind));
    // Taken out here because the body is added again below; it would otherwise be filed twice.
    if (body) manager->erase(body);
  }
  if (!body) body = new PlayerBulletActorBody();
  if (manager) manager->add(6, body);
  body->holder_ = nullptr;  // no shot holds it until one takes it
  body->initialize();
  return body;
}

void PlayerBulletBase::takeFreshOwner() {
  PlayerBulletActorBody* body = takePlayerBulletActorBody();
  takePooledOwner(body);
  body->initialize();
  setOwnerUse(true);
  record().fix_speed_ = kDefaultSpeed;
  record().reflect_flag_ = false;
  record().hit_flag_ = false;
}

void PlayerBulletBase::finalizeOwner() {
  // A shot without an owner has nothing to give back, and this is not reported.
  if (!owner()) return;
  if (!rk::singletonExists(rk::InstanceSlot::ActorManager))
    rk::debug::writeErrorLog(kSource, 78, "common::BulletBase::finalize");
  if (holdsOwner()) owner()->finalize();
}

void PlayerBulletBase::setOwnerUse(bool use) {
  if (!owner()) {
    rk::debug::writeErrorLog(kSource, 108, "common::BulletBase::setUse");
    return;
  }
  if (holdsOwner()) owner()->setUse(use);
}

bool PlayerBulletBase::ownerInUse() { return owner() && owner()->isUse(); }

namespace player_shot {

rk::math::Vector4 atFixedSpeed(const rk::math::Vector4& v, float speed) {
  const float length = rk::math::vec3Length(v);
  // Avoids a division by zero, and the negated test returns a NaN vector unscaled too. At speed 12
  // a velocity of (3,0,4) has length 5 and becomes (7.2,0,9.6).
  if (!(length > 0.0f)) return v;
  return v.scaled(speed / length);
}

void queueReflectSound(const rk::math::Vector4& position) {
  rk::audio::AudioContext* audio = rk::audio::AudioContext::getInstance();
  if (!audio) return;
  rk::math::Vector4 at{0.0f, 0.0f, 0.0f, 0.0f};
  common::convertPosBetweenCameras(common::kActorCamera, common::kMapCamera, at, position);
  audio->addEntrySE("audio/se/common01/reflect.ogg", at, 1.0f, 1);
}

}  // namespace player_shot
