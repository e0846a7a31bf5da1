/*
 * Supplies actor bodies by reusing a free one from the actor manager or making a new one, and lets
 * scripts read and write the colour number stored in each. The script functions fetch an actor
 * first and then narrow it with a dynamic cast, so an actor of another class is reported like a
 * null object and stays unchanged.
 */
#include "enemy/bullet/enemy_bullet_actor_body.h"

#include "actor/rk_actor.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_guard.h"

EnemyBulletActorBody::EnemyBulletActorBody() : record_(std::make_unique<Record>()) {}

EnemyBulletActorBody::~EnemyBulletActorBody() = default;

EnemyBulletActorBody* EnemyBulletActorBody::create(rk::actor::ActorManager* manager) {
  EnemyBulletActorBody* body = nullptr;
  if (manager) {
    // Only this class answers kind 4; another class of that kind is left alone.
    rk::actor::Actor* free = manager->findByKind(kKind);
    body = dynamic_cast<EnemyBulletActorBody*>(free);
    // Taken out here because the add below files reused and new bodies alike; without this a
    // reused body would be added while still listed.
    if (body) manager->erase(body);
  }
  if (!body) body = new EnemyBulletActorBody();
  if (manager) manager->add(kManagerNumber, body);
  // A reused body can still point at its former holder, so the link is cleared before the body is
  // initialised.
  body->holder_ = nullptr;
  body->initialize();
  return body;
}

namespace {

EnemyBulletActorBody* selfArg(lua_State* L, const char* method) {
  auto* actor = rk::script::toLuaObject<rk::actor::Actor>(L, 1, rk::actor::kActorClass);
  auto* body = dynamic_cast<EnemyBulletActorBody*>(actor);
  if (!body) rk::script::reportNullObject(method);
  return body;
}

int lua_setEnemyShotColorKind(lua_State* L) {
  const int kind = rk::script::toIntArg(L, 2);
  if (EnemyBulletActorBody* body = selfArg(L, "EnemyBulletActorBody::lua_setEnemyShotColorKind"))
    body->setEnemyShotColorKind(kind);
  lua_settop(L, 0);
  return 0;
}

int lua_getEnemyShotColorKind(lua_State* L) {
  EnemyBulletActorBody* body = selfArg(L, "EnemyBulletActorBody::lua_getEnemyShotColorKind");
  // A self that does not resolve gives 0, so the script still receives one integer.
  const int kind = body ? body->getEnemyShotColorKind() : 0;
  lua_settop(L, 0);
  lua_pushinteger(L, kind);
  return 1;
}

const rk::script::NamedBinding kColorKindMethods[] = {
    {"setEnemyShotColorKind", rk::script::guarded<lua_setEnemyShotColorKind>},
    {"getEnemyShotColorKind", rk::script::guarded<lua_getEnemyShotColorKind>},
    {nullptr, nullptr},
};

}  // namespace

void EnemyBulletActorBody::registerMethods(lua_State* L) {
  ActorBody::registerMethods(L);
  rk::script::setMethods(L, kColorKindMethods);
}

int lua_createEnemyBulletActorBody(lua_State* L) {
  const int kind = rk::script::toIntArg(L, 1);
  lua_settop(L, 0);
  EnemyBulletActorBody* body = EnemyBulletActorBody::create(rk::actor::ActorManager::getInstance());
  // Set on every creation, because create does not touch the colour kind itself and a reused body
  // may bring an old one along.
  body->setEnemyShotColorKind(kind);
  return rk::actor::pushActor(L, body);
}
