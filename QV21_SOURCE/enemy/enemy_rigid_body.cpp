/*
 * Implements what the enemy bodies share whatever their shape: the link to the owner enemy, the
 * queue of pending explosions and the script methods for both. The link is kept on two sides, here
 * and in the enemy's list of bodies, and setOwner is what keeps them in step. Explosions are
 * queued as entries that already hold their place and scale, and runDeadInfo later converts each
 * place from the actor camera to the effect camera and plays it. The concrete bodies supply the
 * shape, the rigid body and the scale through virtual methods.
 */
#include "enemy/enemy_rigid_body.h"

#include "audio/rk_audio_context.h"
#include "effect/effect_map_misc.h"
#include "effect/rk_effect_system.h"
#include "effect/rk_effect_unit.h"
#include "enemy/enemy.h"
#include "gfx/rk_camera.h"
#include "kernel/rk_error_log.h"
#include "rigidbody/rk_rigidbody.h"
#include "script/rk_lua_arg.h"
#include "script/rk_script_collision.h"
#include "status/status_unit.h"
#include "script/rk_lua_guard.h"

const rk::script::LuaClass kEnemyRigidBodyClass{"EnemyRigidBody"};
// Class tag of the objects that refer to a body's shape. Its cast answers for the collision-body
// interface alone, so asking such an object for an enemy body or a rigid body gives null.
const rk::script::LuaClass kEnemyBodyShapeClass{
    "EnemyRigidBody::shape", [](void* object, const rk::script::LuaClass& target) -> void* {
      return &target == &rk::script::interfaceClass<rk::collision::CollisionBody>() ? object : nullptr;
    }};

namespace {

constexpr const char* kSource = "QV21_SOURCE/enemy/enemy_rigid_body";
constexpr const char* kExplosionEffect = "effect/bomb01";
constexpr const char* kExplosionSound = "audio/se/common01/explosion02.ogg";

}  // namespace

// Without this the enemy's list would keep a pointer to a destroyed body.
EnemyRigidBody::~EnemyRigidBody() { setOwner(nullptr); }

// Moves the body from one enemy's list to another's. The early return keeps a repeated owner from
// being attached twice. The old owner is told while the link still names it, the new one after the
// link is set.
void EnemyRigidBody::setOwner(Enemy* owner) {
  if (record_.owner_ == owner) return;
  if (record_.owner_) record_.owner_->detachBody(this);
  record_.owner_ = owner;
  if (owner) owner->attachBody(this);
}

void EnemyRigidBody::initializeEnemyPart() {
  // Goes through setOwner rather than clearing the field, so the former enemy's list drops the
  // body too.
  setOwner(nullptr);
  record_.dead_infos_.clear();
  record_.is_shield_ = false;
  record_.is_reflect_ = false;
  record_.frame_name_.clear();
}

// Takes the scale now, so resizing the body afterwards does not alter an entry already queued. A
// point (1, 2, 3) ends up in m[3][0] to m[3][2], where runDeadInfo reads it. Camera and effect
// unit keep their defaults.
EnemyRigidBody::DeadInfo EnemyRigidBody::makeDeadInfo(const rk::math::Vector4& at) {
  DeadInfo info;
  info.matrix = rk::math::matrixTranslation(at.x, at.y, at.z);
  info.scale = explosionScale();
  return info;
}

EnemyRigidBody::DeadInfo EnemyRigidBody::makeDeadInfoAtShape() {
  return makeDeadInfo(rk::collision::centerOf(shape()));
}

// Works through the queue without emptying it, so a second call plays the same entries again until
// clearDeadInfo or initialize removes them. An entry that cannot be played is skipped and the rest
// still run.
void EnemyRigidBody::runDeadInfo() {
  if (record_.dead_infos_.empty()) return;
  rk::effect::EffectSystem* effects = rk::effect::EffectSystem::getInstance();
  rk::gfx::CameraManager* cameras = rk::gfx::CameraManager::getInstance();
  for (const DeadInfo& info : record_.dead_infos_) {
    rk::effect::EffectUnit* unit = effects ? effects->getEffectUnit(info.effect_no) : nullptr;
    if (!unit) {
      rk::debug::writeErrorLog(kSource, 226, "EnemyRigidBody::runDeadInfo");
      // No unit was obtained, so there is nothing to release for this entry.
      continue;
    }
    rk::gfx::Camera* effectCamera = cameras ? cameras->getCamera(unit->cameraNumber()) : nullptr;
    rk::gfx::Camera* actorCamera = cameras ? cameras->getCamera(info.camera_no) : nullptr;
    // A missing effect camera passes without a report; only a missing actor camera is logged.
    if (effectCamera && !actorCamera) rk::debug::writeErrorLog(kSource, 241, "EnemyRigidBody::runDeadInfo");
    if (effectCamera && actorCamera) {
      const rk::math::Matrix& src = info.matrix;
      // Builds the matrix from the translation alone, so rotation or scale in an entry has no
      // influence.
      const rk::math::Matrix placed = rk::math::matrixBetweenCameras(
          *actorCamera, *effectCamera, rk::math::matrixTranslation(src.m[3][0], src.m[3][1], src.m[3][2]));
      rk::math::Vector4 at, angles;
      effect_misc::decomposePlacement(placed, at, angles);
      unit->play(kExplosionEffect, at, angles, {info.scale, info.scale, info.scale, 0.0f});
      if (rk::audio::AudioContext* audio = rk::audio::AudioContext::getInstance())
        audio->addEntrySE(kExplosionSound, {placed.m[3][0], placed.m[3][1], placed.m[3][2], 0.0f}, 1.0f, 1);
    }
    // Pairs with getEffectUnit above and runs once per entry, even when a missing camera kept it
    // from playing.
    unit->release(kSource, 279);
  }
}

// Has no effect when there is no status unit or the unit has no combo gauge.
void addEnemyKillCombo() {
  status::StatusUnit* unit = status::StatusUnit::getInstance();
  if (status::ComboGauge* gauge = unit ? unit->record().combo_gauge_ : nullptr) gauge->addCombo();
}

EnemyRigidBody* toEnemyRigidBody(lua_State* L, int index) {
  return rk::script::toLuaObject<EnemyRigidBody>(L, index, kEnemyRigidBodyClass);
}

// ------------------------------------------------------------- script methods

namespace {

EnemyRigidBody* self(lua_State* L, const char* method) {
  EnemyRigidBody* body = toEnemyRigidBody(L, 1);
  if (!body) rk::script::reportNullObject(method);
  return body;
}

// The flag is a template argument, so one body serves all three flags and each instance is a plain
// function the method table can hold. Failures are therefore reported under the same name for each
// flag.
template <bool EnemyRigidBody::Record::*Flag>
int lua_setFlag(lua_State* L) {
  if (EnemyRigidBody* body = self(L, "EnemyRigidBody::lua_setFlag"))
    body->record().*Flag = rk::script::toBoolArg(L, 2);
  lua_settop(L, 0);
  return 0;
}

template <bool EnemyRigidBody::Record::*Flag>
int lua_getFlag(lua_State* L) {
  EnemyRigidBody* body = self(L, "EnemyRigidBody::lua_getFlag");
  // A missing body reads as false.
  const bool value = body && body->record().*Flag;
  lua_settop(L, 0);
  lua_pushboolean(L, value);
  return 1;
}

// An unset name comes back as nil, not as an empty string, so setting "" and reading it gives nil.
int lua_getFrameName(lua_State* L) {
  EnemyRigidBody* body = self(L, "EnemyRigidBody::lua_getFrameName");
  lua_settop(L, 0);
  if (body && !body->record().frame_name_.empty())
    lua_pushlstring(L, body->record().frame_name_.data(), body->record().frame_name_.size());
  else
    lua_pushnil(L);
  return 1;
}

int lua_setFrameName(lua_State* L) {
  if (EnemyRigidBody* body = self(L, "EnemyRigidBody::lua_setFrameName"))
    body->record().frame_name_ = rk::script::toTextOrEmpty(L, 2);
  lua_settop(L, 0);
  return 0;
}

int lua_clearDeadInfo(lua_State* L) {
  if (EnemyRigidBody* body = self(L, "EnemyRigidBody::lua_clearDeadInfo")) body->clearDeadInfo();
  lua_settop(L, 0);
  return 0;
}

// Queues the explosion at the rigid body's position, whereas makeDeadInfoAtShape uses the centre
// of the shape.
int lua_pushDeadInfo(lua_State* L) {
  if (EnemyRigidBody* body = self(L, "EnemyRigidBody::lua_pushDeadInfo"))
    body->pushDeadInfo(body->makeDeadInfo(body->rigidBody().getPosition()));
  lua_settop(L, 0);
  return 0;
}

int lua_runDeadInfo(lua_State* L) {
  EnemyRigidBody* body = self(L, "EnemyRigidBody::lua_runDeadInfo");
  lua_settop(L, 0);
  if (body) body->runDeadInfo();
  return 0;
}

// Scripts find the methods by these exact strings, "setShiled" and "isShiled" included, so
// changing a spelling breaks the scripts that use it. The null pair ends the table.
const rk::script::NamedBinding kEnemyBodyMethods[] = {
    {"setShiled", rk::script::guarded<lua_setFlag<&EnemyRigidBody::Record::is_shield_>>},
    {"isShiled", rk::script::guarded<lua_getFlag<&EnemyRigidBody::Record::is_shield_>>},
    {"setReflect", rk::script::guarded<lua_setFlag<&EnemyRigidBody::Record::is_reflect_>>},
    {"isReflect", rk::script::guarded<lua_getFlag<&EnemyRigidBody::Record::is_reflect_>>},
    {"setPlayerHitDead", rk::script::guarded<lua_setFlag<&EnemyRigidBody::Record::is_player_hit_dead_>>},
    {"isPlayerHitDead", rk::script::guarded<lua_getFlag<&EnemyRigidBody::Record::is_player_hit_dead_>>},
    {"getFrameName", rk::script::guarded<lua_getFrameName>},
    {"setFrameName", rk::script::guarded<lua_setFrameName>},
    {"clearDeadInfo", rk::script::guarded<lua_clearDeadInfo>},
    {"pushDeadInfo", rk::script::guarded<lua_pushDeadInfo>},
    {"runDeadInfo", rk::script::guarded<lua_runDeadInfo>},
    {nullptr, nullptr},
};

// Adapters for the generic owner methods: this one finds the body whose link is read or set,
// readOwner the enemy to link.
IOwner<Enemy>* readOwnerLink(lua_State* L) { return self(L, "EnemyRigidBody::lua_Owner"); }

Enemy* readOwner(lua_State* L, int index) {
  Enemy* enemy = toEnemy(L, index);
  if (!enemy) rk::script::reportNullObject("EnemyRigidBody::lua_setOwner");
  return enemy;
}

const rk::script::NamedBinding kOwnerMethods[] = {
    {"getOwner", rk::script::guarded<i_owner::lua_getOwner<Enemy, readOwnerLink, pushEnemy>>},
    {"setOwner", rk::script::guarded<i_owner::lua_setOwner<Enemy, readOwnerLink, readOwner>>},
    {nullptr, nullptr},
};

}  // namespace

// The new object holds a bare pointer into the body, so it must keep the body's script object
// alive. It does so through a user value, a table whose "body" field is that object.
int lua_castEnemyRigidBodyToCollisionBody(lua_State* L) {
  EnemyRigidBody* body = toEnemyRigidBody(L, 1);
  lua_settop(L, 1);
  // Taking the reference pops the object and leaves the stack empty, so the shape object lands at
  // index 1, where the user value is set below. For nil, luaL_ref stores nothing and the later
  // lookup gives nil again.
  const int bodyRef = luaL_ref(L, LUA_REGISTRYINDEX);  // the body's object, while the stack is rebuilt
  static const rk::script::NamedBinding kNoMethods[] = {{nullptr, nullptr}};
  rk::collision::CollisionBody* shape = body ? &body->shape() : nullptr;
  // The shape belongs to the body: its object leaves it alone.
  rk::script::pushLuaObject(L, shape, kEnemyBodyShapeClass, kNoMethods,
                            rk::script::guardedCollector<rk::script::lua_gcLeaveAlone>);
  lua_newtable(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, bodyRef);
  lua_setfield(L, -2, "body");
  lua_setuservalue(L, 1);
  // The user value now keeps the body reachable; a reference left in the registry would stop it
  // from ever being collected.
  luaL_unref(L, LUA_REGISTRYINDEX, bodyRef);
  return 1;
}

void registerEnemyBodyMethods(lua_State* L) { rk::script::setMethods(L, kEnemyBodyMethods); }
void registerEnemyOwnerMethods(lua_State* L) { rk::script::setMethods(L, kOwnerMethods); }
