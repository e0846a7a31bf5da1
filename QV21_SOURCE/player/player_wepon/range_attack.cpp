/*
 * Runs a continuous beam from the range scope to one enemy. Scripts switch it on with modeAttack;
 * each onFrameUpdate then settles a target, rebuilds the beam points, drives the looping sound,
 * moves hit points and handles a kill, and draw turns the stored points into a ribbon with sparks.
 * The record is the shared state: attack_mode and target_shape tell draw whether the points are
 * current. The sound player is borrowed from the audio context and can pass to another user, so
 * its ownership is checked before each use.
 */
#include "player/player_wepon/range_attack.h"

#include <algorithm>
#include <cmath>

#include <boost/thread/lock_guard.hpp>

#include "audio/rk_audio_context.h"
#include "collision/convert_pos_between_cameras.h"
#include "effect/rk_effect_system.h"
#include "effect/rk_effect_unit.h"
#include "enemy/enemy.h"
#include "enemy/enemy_rigid_body.h"
#include "gfx/rk_camera.h"
#include "gfx/rk_draw_vertex.h"
#include "gfx/rk_model.h"
#include "gfx/rk_texture.h"
#include "gfx/rk_texture_manager.h"
#include "kernel/rk_device_context.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_instance_table.h"
#include "math/rk_bezier_curve.h"
#include "math/rk_counter.h"
#include "platform/driver/directx_driver/rk_pipeline_kind.h"
#include "player/player_wepon/draw_over_scene.h"
#include "rigidbody/rk_rigidbody.h"
#include "script/rk_lua_arg.h"
#include "script/rk_script_model.h"
#include "script/rk_script_rigidbody.h"
#include "status/status_unit.h"
#include "script/rk_lua_guard.h"

namespace {

constexpr const char* kSource = "QV21_SOURCE/player/player_wepon/range_attack";
constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kRibbonHalfWidth = 0.05f;
constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFFu;
constexpr int kSparkUnit = 3;

using rk::math::Vector4;

// An enemy still filed in the actor manager: a requested target is a plain
// pointer that may have gone since it was given.
bool isFiledEnemy(Enemy* enemy) {
  // Works on addresses only: the enemy is looked up in the manager's list before anything is read
  // from it.
  rk::actor::ActorManager* actors = rk::actor::ActorManager::getInstance();
  if (!actors || !enemy) return false;
  const std::vector<rk::actor::Actor*> all = actors->actors();
  return std::find(all.begin(), all.end(), static_cast<rk::actor::Actor*>(enemy)) != all.end();
}

// The status unit's combo gauge (an absent unit is reported); null when the
// scripts have entered none.
status::ComboGauge* comboGauge() {
  status::StatusUnit* unit = status::StatusUnit::getInstance();
  return unit ? unit->record().combo_gauge_ : nullptr;
}

// The generation of a 3D player, read under the audio lock.
std::uint32_t generationOf3D(rk::audio::AudioContext& audio, int index) {
  // The generation is stored beside the player's index, so a later check can tell this sound from
  // another one started in the same player.
  boost::lock_guard<boost::mutex> guard(audio.lock());
  rk::audio::AudioPlayer* player = audio.soundEffects3D().player(index);
  return player ? player->generation() : 0;
}

}  // namespace

const rk::script::LuaClass kRangeAttackClass{"PlayerRangeAttack", rk::script::castGModel<PlayerRangeAttack>};

PlayerRangeAttack::PlayerRangeAttack() : Task(kPriority, "PlayerRangeAttack"), record_(std::make_unique<Record>()) {}

PlayerRangeAttack::~PlayerRangeAttack() {
  // The sound, scope, texture and player are let go while the record still exists, since each of
  // these steps reads it.
  releaseBeamSound();
  setRangeScope(nullptr);
  Record& r = *record_;
  if (r.texture) {
    rk::gfx::RkTexture* texture = r.texture;
    r.texture = nullptr;
    texture->release(kSource, __LINE__);
  }
  setPlayer(nullptr);
  links_.clear();
  if (rk::gfx::ModelManager* models = rk::gfx::ModelManager::findInstance()) models->removeModel(this);
}

int PlayerRangeAttack::initStep(float) {
  Record& r = *record_;
  // Loads only while there is no texture, so repeated calls do not take a second one. The result
  // is 1 until the texture has loaded and 0 from then on.
  if (!r.texture)
    if (rk::gfx::RkTextureManager* textures = rk::gfx::RkTextureManager::getInstance())
      r.texture = textures->loadTexture(kTexture);
  return r.texture && r.texture->info().loaded_ ? 0 : 1;
}

// The request is good for one search: onFrameUpdate clears it after use. With null the scope
// chooses the target.
void PlayerRangeAttack::modeAttack(Enemy* requested) {
  record_->requested = requested;
  record_->attack_mode = true;
  setActive(true);
}

// Tells whether the stored index and generation still name the beam's own sound, and forgets the
// index if not. The lock is held for the check alone and is free again on return, as callers go on
// to take it themselves and boost::mutex cannot be locked twice by one thread.
bool PlayerRangeAttack::ownsBeamSound(rk::audio::AudioContext& audio) {
  Record& r = *record_;
  if (r.sound_player < 0) return false;
  bool current;
  {
    boost::lock_guard<boost::mutex> guard(audio.lock());
    current = audio.soundEffects3D().isCurrent(r.sound_player, r.sound_generation);
  }
  if (!current) r.sound_player = -1;  // stale: the player is someone else's now
  return current;
}

// Halts the sound but keeps its player, so that driveSound can resume it when the attack starts
// again. For giving the player back there is releaseBeamSound.
void PlayerRangeAttack::pause() {
  Record& r = *record_;
  if (rk::audio::AudioContext* audio = rk::audio::AudioContext::getInstance())
    if (ownsBeamSound(*audio)) audio->control3DSoundEffect(r.sound_player, true);
  r.attack_mode = false;
  setActive(false);
}

void PlayerRangeAttack::releaseBeamSound() {
  Record& r = *record_;
  rk::audio::AudioContext* audio = rk::audio::AudioContext::getInstance();
  // The reservation made by lock3DSoundEffect is lifted under the audio lock. The sound is then
  // paused, its loop ended, and the player released last, together with the generation that proves
  // which sound is meant.
  if (audio && ownsBeamSound(*audio)) {
    {
      boost::lock_guard<boost::mutex> guard(audio->lock());
      if (rk::audio::AudioPlayer* player = audio->soundEffects3D().player(r.sound_player))
        player->status().lock = 0;
    }
    audio->control3DSoundEffect(r.sound_player, true);
    audio->set3DSoundEffectLoop(r.sound_player, false);
    audio->release3DSoundEffect(r.sound_player, r.sound_generation);
  }
  // Forgotten even when there was no audio context or the player had passed to another sound.
  r.sound_player = -1;
  r.attack_mode = false;
  setActive(false);
}

// The scope keeps a list of its users, so the old scope must drop this attack before the new one
// takes it.
void PlayerRangeAttack::setRangeScope(range_scope::RangeScope* scope) {
  Record& r = *record_;
  if (r.scope == scope) return;
  if (r.scope) r.scope->removeUser(this);
  r.scope = scope;
  if (scope) scope->addUser(this);
}

// Cuts only this side of the link and does not call removeUser. A call from a scope that is no
// longer the current one changes nothing.
void PlayerRangeAttack::forgetRangeScope(range_scope::RangeScope* scope) {
  if (record_->scope == scope) record_->scope = nullptr;
}

void PlayerRangeAttack::setPlayer(ActorBody* player) {
  Record& r = *record_;
  // The new reference is taken before the old one is released, so setting the same player again
  // cannot drop its last reference in between.
  if (player) player->addRef();
  ActorBody* old = r.player;
  r.player = player;
  if (old) old->release(kSource, __LINE__);
}

// Fills the beam with points on a curve that leaves the scope along dir and ends at the target.
// Here k is the distance to the target measured along dir; when it is almost zero there is nothing
// to bend and the beam is a straight line of two points.
void PlayerRangeAttack::buildBeam(const Vector4& from, const Vector4& dir, const Vector4& to) {
  std::vector<Vector4>& beam = record_->beam;
  beam.clear();
  const float k = rk::math::vec3Dot(dir, to.minus(from));
  if (std::fabs(0.5f * k) < kEpsilon) {
    beam.push_back(from);
    beam.push_back(to);
    return;
  }
  rk::math::CubicBezierCurve curve;
  // Both inner control points sit here, ahead of the scope even for a target behind it, because k
  // is taken without its sign. From the origin with dir (0,0,1) to (3,0,10), k is 10, the bend is
  // (0,0,10), and the curve passes (0.375,0,8.75) at t = 0.5.
  const Vector4 bend = from.plus(dir.scaled(std::fabs(k)));
  curve.setP0(from.x, from.y, from.z);
  curve.setP1(bend.x, bend.y, bend.z);
  curve.setP2(bend.x, bend.y, bend.z);
  curve.setP3(to.x, to.y, to.z);
  Vector4 point{};
  // Ten points come from the loop. The end is computed separately, as a summed t does not land
  // exactly on 1, which gives eleven in all.
  for (float t = 0.0f; t < 1.0f; t += 0.1f) {
    curve.calc(t, point);
    beam.push_back(point);
  }
  curve.calc(1.0f, point);
  beam.push_back(point);

  // Each interior point moves sideways by up to a quarter of its segment's
  // horizontal extent, afresh every frame.
  if (beam.size() < 3) return;
  const Vector4 up{0.0f, 1.0f, 0.0f, 0.0f};
  Vector4 prev = beam[0];
  // The first and last points stay put, so the beam remains fastened to the scope and the target.
  for (std::size_t i = 1; i + 1 < beam.size(); ++i) {
    // prev is the point already moved, so each shift carries into the direction of the next
    // segment. As d has length one, the side vector is as long as its horizontal part: an upright
    // segment does not shift at all.
    const Vector4 d = rk::math::vec3Normalize(prev.minus(beam[i]));
    const Vector4 side = rk::math::vec3Cross(d, up);
    const float u = static_cast<float>(record_->rand.calcRand());
    // Maps u from 0 to -0.25, from 0.5 to no shift and from 1 to +0.25.
    beam[i] = beam[i].plus(side.scaled(0.5f * u - 0.25f));
    prev = beam[i];
  }
}

// Keeps one looping sound at the beam's start: a sound still owned is resumed and moved, otherwise
// a new one is started.
void PlayerRangeAttack::driveSound(const Vector4& at) {
  rk::audio::AudioContext* audio = rk::audio::AudioContext::getInstance();
  if (!audio) return;
  Record& r = *record_;
  if (ownsBeamSound(*audio)) {
    audio->control3DSoundEffect(r.sound_player, false);
    audio->set3DSoundEffectPos(r.sound_player, at);
    return;
  }
  // A negative index means no sound could be started; the attack goes on in silence and this is
  // tried again next frame.
  r.sound_player = audio->playOneShot3DSoundEffect(kSound, at, 1.0f, false);
  if (r.sound_player >= 0) {
    r.sound_generation = generationOf3D(*audio, r.sound_player);
    audio->lock3DSoundEffect(r.sound_player);
    audio->set3DSoundEffectLoop(r.sound_player, true);
  }
}

void PlayerRangeAttack::onFrameUpdate(float dt) {
  Record& r = *record_;
  if (!r.scope || !r.attack_mode) return;

  // The request is checked against the actor manager first, because the enemy may have gone since
  // modeAttack.
  Enemy* requested = r.requested && isFiledEnemy(r.requested) ? r.requested : nullptr;
  // Separates no request from a request whose enemy has gone. Without a request the scope picks
  // freely, while a lost one must end in a pause and not in another enemy being hit.
  const bool wasRequested = r.requested != nullptr;
  Enemy* target = wasRequested && !requested ? nullptr : r.scope->searchTarget(requested);
  // The scope's answer counts for a request only if it is that very enemy.
  if (requested && target != requested) target = nullptr;
  // Cleared before the early exits below, so that draw shows no beam to an old target.
  r.target_shape = nullptr;
  r.target_body = nullptr;
  r.requested = nullptr;
  if (!target) {
    pause();
    return;
  }

  // The low byte of the kind holds the shape, so 513 (2 × 256 + 1) gives 1. Other shapes than 1 to
  // 3 are logged, and the frame passes without beam or damage while the attack stays on.
  const int shapeKind = target->state().root_kind_ & 0xFF;
  if (shapeKind >= 1 && shapeKind <= 3) {
    r.target_body = target->rootBody();
    r.target_shape = r.target_body ? r.target_body->rigidBody().getCollisionBody() : nullptr;
  } else {
    rk::debug::writeErrorLog(kSource, __LINE__, "PlayerRangeAttack::onFrameUpdate");
  }
  // Also covers a target without a root body, so target_body is not null from here on.
  if (!r.target_shape) return;

  const Vector4 from = r.scope->worldPosition();
  const Vector4 to = rk::collision::centerOf(*r.target_shape);
  buildBeam(from, r.scope->worldDirection(), to);

  Vector4 at{0.0f, 0.0f, 0.0f, 0.0f};
  // The beam is in actor camera space, while the sound is placed in the map camera's.
  common::convertPosBetweenCameras(common::kActorCamera, common::kMapCamera, at, r.beam.front());
  driveSound(at);

  target->startDamageFlush();
  ActorBody::Status& hp = target->status();
  // Damage is per second and scaled by the frame time: 30 per second at a dt of 1/60 takes 0.5
  // this frame. Hit points stop at 0, and the player's refill stops at its maximum.
  hp.hp_ = std::max(hp.hp_ - dt * r.damage_per_second, 0.0f);
  if (r.player) {
    ActorBody::Status& shield = r.player->status();
    shield.hp_ = std::min(shield.hp_ + dt * kRefillPerSecond, shield.hp_max_);
  }

  // Holding the beam on a living enemy keeps the combo going; only a kill, further down, adds to
  // it.
  if (!target->isDead()) {
    if (status::ComboGauge* combo = comboGauge()) combo->keepCombo();
    return;
  }
  if (rk::math::Counter* flush = target->state().flush_counter_) {
    flush->stop();
    flush->setValue(0.0f);
  }
  // The death is recorded at the point the beam hit, and then the body leaves the physics step.
  r.target_body->pushDeadInfo(r.target_body->makeDeadInfo(to));
  r.target_body->rigidBody().setValid(false);
  // Without a sound the attack stays on and takes the next target next frame.
  if (r.sound_player >= 0) pause();
  if (status::ComboGauge* combo = comboGauge()) combo->addCombo();
}

void PlayerRangeAttack::draw(int, bool shadowPass) {
  Record& r = *record_;
  // The points stay in the record after a pause, so the mode and shape tests are what hide an old
  // beam.
  if (shadowPass || r.beam.size() < 2 || !r.texture || !r.texture->info().loaded_ || !r.attack_mode ||
      !r.target_shape)
    return;
  rk::gfx::CameraManager* cameras = rk::gfx::CameraManager::getInstance();
  rk::gfx::Camera* camera = cameras ? cameras->getCameraByMask(getRenderCameraBit()) : nullptr;
  rk::DeviceContext* context = rk::DeviceContext::getInstance();
  if (!camera || !context) return;

  // Declared outside the inner scope because the sparks read its ends after the drawing state has
  // been put back.
  std::vector<rk::gfx::StripVertex> ribbon;
  {
    context->setTexture(r.texture);
    player_draw::OverScene over(*context, kOpaqueWhite);
    if (!over.ready()) return;
    context->pushPipeline(rk::PIPELINE_DEFAULT2D_TRIANGLE);
    context->setWorldMatrix(rk::math::matrixIdentity());

    const Vector4 view = rk::math::vec3Normalize(camera->at().minus(camera->eye()));
    const std::size_t n = r.beam.size();
    // Spreads the beam over a texture range starting at 0.5625. With eleven points the step is
    // about 0.034 and the last pair lies at about 0.903, one step short of 0.9375.
    const float step = 0.375f / static_cast<float>(n);
    float v = 0.5625f;
    auto pair = [&](const Vector4& p, const Vector4& side) {
      const Vector4 a = p.plus(side.scaled(kRibbonHalfWidth)), b = p.minus(side.scaled(kRibbonHalfWidth));
      ribbon.push_back({a.x, a.y, a.z, kOpaqueWhite, 0.125f, v});
      ribbon.push_back({b.x, b.y, b.z, kOpaqueWhite, 0.5f, v});
    };
    for (std::size_t i = 1; i < n; ++i) {
      // A side at right angles to both segment and view turns the ribbon's flat face to the
      // camera. It narrows to nothing where the beam runs along the view.
      const Vector4 side = rk::math::vec3Cross(rk::math::vec3Normalize(r.beam[i - 1].minus(r.beam[i])), view);
      // The first point has no segment before it and borrows the side of the first one. Each point
      // adds two vertices, so eleven points make 22.
      if (i == 1) {
        pair(r.beam[0], side);
        v += step;
      }
      pair(r.beam[i], side);
      v += step;
    }
    context->drawColorUVStrip(ribbon.data(), static_cast<int>(ribbon.size()));
    context->setTexture(nullptr);
    context->popPipeline();
  }

  // Sparks at both ends of the ribbon and at the scope, started anew each frame.
  if (!rk::singletonExists(rk::InstanceSlot::EffectSystem)) return;
  rk::effect::EffectUnit* unit = rk::effect::EffectSystem::getInstance()->getEffectUnit(kSparkUnit);
  if (!unit) return;
  const Vector4 none{0.0f, 0.0f, 0.0f, 0.0f}, one{1.0f, 1.0f, 1.0f, 0.0f};
  // The ribbon holds at least two pairs here, as draw has refused a shorter beam. These are edge
  // vertices, so the sparks sit slightly beside the beam's centre line.
  const Vector4 first{ribbon.front().x, ribbon.front().y, ribbon.front().z, 0.0f};
  const Vector4 last{ribbon.back().x, ribbon.back().y, ribbon.back().z, 0.0f};
  unit->play("effect/lighting01", first, none, one);
  unit->play("effect/lighting01", last, none, one);
  if (r.scope) unit->play("effect/lighting02", r.scope->record().position, none, one);
  unit->release(kSource, __LINE__);
}

PlayerRangeAttack* toRangeAttack(lua_State* L, int index) {
  return rk::script::toLuaObject<PlayerRangeAttack>(L, index, kRangeAttackClass);
}

namespace {

PlayerRangeAttack* self(lua_State* L, const char* method) {
  PlayerRangeAttack* attack = toRangeAttack(L, 1);
  if (!attack) rk::script::reportNullObject(method);
  return attack;
}

int lua_modeAttack(lua_State* L) {
  // A null enemy is passed on without a report and means that the scope chooses.
  Enemy* enemy = toEnemy(L, 2);
  if (PlayerRangeAttack* attack = self(L, "PlayerRangeAttack::lua_modeAttack")) attack->modeAttack(enemy);
  lua_settop(L, 0);
  return 0;
}

int lua_modeRelease(lua_State* L) {
  // Releasing the mode only pauses, so the sound player stays reserved for the next attack.
  if (PlayerRangeAttack* attack = self(L, "PlayerRangeAttack::lua_modeRelease")) attack->pause();
  lua_settop(L, 0);
  return 0;
}

int lua_isModeAttack(lua_State* L) {
  PlayerRangeAttack* attack = self(L, "PlayerRangeAttack::lua_isModeAttack");
  // A wrong object is reported and answered with false, so the script gets one result in either
  // case.
  const bool on = attack && attack->record().attack_mode;
  lua_settop(L, 0);
  lua_pushboolean(L, on);
  return 1;
}

int lua_setRangeScope(lua_State* L) {
  range_scope::RangeScope* scope = range_scope::toRangeScope(L, 2);
  if (PlayerRangeAttack* attack = self(L, "PlayerRangeAttack::lua_setRangeScope")) attack->setRangeScope(scope);
  lua_settop(L, 0);
  return 0;
}

int lua_setDamageOneSec(lua_State* L) {
  const float damage = rk::script::toFloatArg(L, 2);
  if (PlayerRangeAttack* attack = self(L, "PlayerRangeAttack::lua_setDamageOneSec"))
    attack->record().damage_per_second = damage;
  lua_settop(L, 0);
  return 0;
}

// An actor body links it; nil unlinks; anything else is reported.
int lua_setPlayer(lua_State* L) {
  PlayerRangeAttack* attack = self(L, "PlayerRangeAttack::lua_setPlayer");
  auto* body = dynamic_cast<ActorBody*>(rk::script::toLuaObject<rk::actor::Actor>(L, 2, rk::actor::kActorClass));
  if (attack && (body || lua_isnoneornil(L, 2)))
    attack->setPlayer(body);
  else if (attack)
    rk::script::reportNullObject("PlayerRangeAttack::lua_setPlayer");
  lua_settop(L, 0);
  return 0;
}

const rk::script::NamedBinding kAttackMethods[] = {
    {"modeAttack", rk::script::guarded<lua_modeAttack>},     {"modeRelease", rk::script::guarded<lua_modeRelease>},
    {"isModeAttack", rk::script::guarded<lua_isModeAttack>}, {"setRangeScope", rk::script::guarded<lua_setRangeScope>},
    {"setDamageOneSec", rk::script::guarded<lua_setDamageOneSec>}, {"setPlayer", rk::script::guarded<lua_setPlayer>},
    {nullptr, nullptr},
};

// The script object owns the attack outright, so collecting it deletes the attack. The pointer is
// read first and the block emptied before the delete, so the block does not point at a destroyed
// object.
int lua_collect(lua_State* L) {
  rk::script::LuaObjectBlock* block = rk::script::luaObjectBlock(L, 1);
  if (block && block->cls == &kRangeAttackClass) {
    PlayerRangeAttack* attack = toRangeAttack(L, 1);
    rk::script::LuaObjectLinks::release(block);
    block->object = nullptr;
    delete attack;  // releases the sound and leaves the model manager
  }
  lua_settop(L, 0);
  return 0;
}

}  // namespace

void PlayerRangeAttack::registerMethods(lua_State* L) {
  rk::script::gph::setModelRenderMethods<PlayerRangeAttack, kRangeAttackClass>(L);
  rk::script::setMethods(L, kAttackMethods);
}

void PlayerRangeAttack::setMetatable(lua_State* L) {
  rk::script::setObjectMetatable(L, rk::script::guardedCollector<lua_collect>);
}

int lua_createRangeAttack(lua_State* L) {
  lua_settop(L, 0);
  rk::gfx::ModelManager* models = rk::gfx::ModelManager::getInstance();
  auto* attack = new PlayerRangeAttack();
  // Without a model manager the attack is still created and handed to the script, but it is not
  // entered anywhere to be updated or drawn.
  if (models) {
    attack->setManager(models);
    models->addModel(attack);
  }
  rk::script::LuaObjectBlock* block = nullptr;
  rk::script::pushLuaObject(L, *attack, attack, kRangeAttackClass, &block);
  // The block is linked to the attack; the destructor clears these links.
  attack->links().link(block);
  return 1;
}
