/*
 * Builds the table through which scripts reach the creators of enemy bodies, enemy bullets and the
 * groups that test the player against those bullets. It has no logic of its own: each entry pairs
 * a creator, wrapped in the script guard, with the name scripts call it by. The creators are
 * implemented elsewhere, the group creators in the col_group namespace. A new creator becomes
 * visible to scripts through this table only once it has an entry here.
 */
#include "enemy/enemy_command.h"

#include "collision/collision_group_script.h"
#include "enemy/bullet/enemy_bullet_actor_body.h"
#include "enemy/bullet/enemy_bullet_display.h"
#include "enemy/bullet/enemy_bullet_rigidbody.h"
#include "enemy/bullet/enemy_bullet_rigidbody_laser_capsule.h"
#include "enemy/bullet/enemy_bullet_rigidbody_list.h"
#include "enemy/enemy_rigid_body_capsule.h"
#include "enemy/enemy_rigid_body_obb.h"
#include "enemy/enemy_rigid_body_sphere.h"

namespace enemy_command {

// Hands out a reference to one shared table, so callers must not expect a copy of their own.
const std::vector<rk::script::LuaFunctionPair>& enemyCommandLib() {
  // Built on the first call and kept until the program ends, which is why returning a reference is
  // valid. The pair puts the function first and the name second, the reverse of the NamedBinding
  // tables used for object methods. No null pair closes the list, because the vector knows its
  // size.
  static const std::vector<rk::script::LuaFunctionPair> entries = {
      {rk::script::guarded<lua_createEnemyRigidBodyCapsule>, "createEnemyRigidBodyCapsule"},
      {rk::script::guarded<lua_createEnemyRigidBodyOBB>, "createEnemyRigidBodyOBB"},
      {rk::script::guarded<lua_createEnemyRigidBodySphere>, "createEnemyRigidBodySphere"},
      {rk::script::guarded<lua_createEnemyBulletRigidBodySphere>, "createEnemyBulletRigidBodySphere"},
      {rk::script::guarded<lua_createEnemyBulletRigidBodyCapsule>, "createEnemyBulletRigidBodyCapsule"},
      {rk::script::guarded<lua_createEnemyBulletRigidBodyOBB>, "createEnemyBulletRigidBodyOBB"},
      {rk::script::guarded<lua_createEnemyBulletRigidBodyLaserCapsule>, "createEnemyBulletRigidBodyLaserCapsule"},
      {rk::script::guarded<lua_createEnemyBulletActorBody>, "createEnemyBulletActorBody"},
      {rk::script::guarded<lua_createEnemyBulletDisplayBillboard>, "createEnemyBulletDisplayBillboard"},
      {rk::script::guarded<lua_createEnemyBulletRigidBodySphereList>, "createEnemyBulletRigidBodySphereList"},
      {rk::script::guarded<lua_createEnemyBulletRigidBodyCapsuleList>, "createEnemyBulletRigidBodyCapsuleList"},
      {rk::script::guarded<lua_createEnemyBulletRigidBodyOBBList>, "createEnemyBulletRigidBodyOBBList"},
      {rk::script::guarded<lua_createEnemyBulletRigidBodyLaserCapsuleList>, "createEnemyBulletRigidBodyLaserCapsuleList"},
      {rk::script::guarded<lua_createEnemyBulletRigidBodySphereCapsuleListList>, "createEnemyBulletRigidBodySphereCapsuleListList"},
      {rk::script::guarded<col_group::lua_createColGroupPlayerEnemyBulletSphere>, "createColGroupPlayerEnemyBulletSphere"},
      {rk::script::guarded<col_group::lua_createColGroupPlayerEnemyBulletCapsule>, "createColGroupPlayerEnemyBulletCapsule"},
      {rk::script::guarded<col_group::lua_createColGroupPlayerEnemyBulletOBB>, "createColGroupPlayerEnemyBulletOBB"},
      {rk::script::guarded<col_group::lua_createColGroupPlayerEnemyBulletLaserCapsule>, "createColGroupPlayerEnemyBulletLaserCapsule"},
      {rk::script::guarded<col_group::lua_createColGroupPlayerEnemyBulletCapsuleLaserList>,
       "createColGroupPlayerEnemyBulletCapsuleLaserList"},
  };
  return entries;
}

}  // namespace enemy_command
