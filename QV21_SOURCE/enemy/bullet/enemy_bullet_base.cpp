/*
 * Gives scripts access to the enemy part of a bullet, whatever its shape. A script object is
 * resolved through one interface tag in toEnemyBullet, which serves both the methods defined here
 * and the shared bullet methods. A self that does not resolve is reported, and the call then
 * changes nothing.
 */
#include "enemy/bullet/enemy_bullet_base.h"

#include "script/rk_lua_arg.h"
#include "script/rk_lua_guard.h"

// castBullet compares tags by address and not by text, so this must stay the one object that all
// users refer to.
const rk::script::LuaClass kEnemyBulletBaseClass{"EnemyBulletBase"};

EnemyBulletBase* toEnemyBullet(lua_State* L, int index) {
  return rk::script::toLuaObject<EnemyBulletBase>(L, index, kEnemyBulletBaseClass);
}

namespace {

EnemyBulletBase* selfArg(lua_State* L, const char* method) {
  EnemyBulletBase* bullet = toEnemyBullet(L, 1);
  if (!bullet) rk::script::reportNullObject(method);
  return bullet;
}

int lua_getShotColorKind(lua_State* L) {
  EnemyBulletBase* bullet = selfArg(L, "EnemyBulletBase::lua_getShotColorKind");
  const std::int32_t kind = bullet ? bullet->shot_color_kind_ : 0;
  lua_settop(L, 0);
  lua_pushinteger(L, kind);
  return 1;
}

int lua_setShotColorKind(lua_State* L) {
  const int kind = rk::script::toIntArg(L, 2);
  if (EnemyBulletBase* bullet = selfArg(L, "EnemyBulletBase::lua_setShotColorKind")) bullet->shot_color_kind_ = kind;
  lua_settop(L, 0);
  return 0;
}

int lua_setBulletNoDamage(lua_State* L) {
  const bool flag = rk::script::toBoolArg(L, 2);
  if (EnemyBulletBase* bullet = selfArg(L, "EnemyBulletBase::lua_setBulletNoDamage")) bullet->bullet_no_damage_ = flag;
  lua_settop(L, 0);
  return 0;
}

const rk::script::NamedBinding kShotColorMethods[] = {
    {"getShotColorKind", rk::script::guarded<lua_getShotColorKind>},
    {"setShotColorKind", rk::script::guarded<lua_setShotColorKind>},
    {"setBulletNoDamage", rk::script::guarded<lua_setBulletNoDamage>},
    {nullptr, nullptr},
};

// Adapts the enemy lookup to the reader type the shared methods expect. The conversion to the base
// pointer is done by the compiler, and null stays null.
common::BulletBase* readBullet(lua_State* L, int index) { return toEnemyBullet(L, index); }

}  // namespace

void registerShotColorMethods(lua_State* L) { rk::script::setMethods(L, kShotColorMethods); }

void registerEnemyBulletMethods(lua_State* L) { common::registerBulletMethods(L, &readBullet); }
