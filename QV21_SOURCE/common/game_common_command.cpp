/*
 * Builds the table that pairs C functions callable from Lua with the names scripts use for them.
 * Two kinds of function are defined here, a template that returns a fixed camera number and a
 * product of two arguments; the other entries come from the included headers. Both follow the Lua
 * C convention: arguments are read from the stack, the stack is cleared, one result is pushed and
 * the count 1 is returned. Every entry goes through rk::script::guarded, so a new one should be
 * wrapped the same way.
 */
#include "common/game_common_command.h"

#include "common/game_config_script.h"
#include "common/game_manager.h"
#include "font/initial_font_adapter.h"
#include "common/global_wipe.h"
#include "common/map_camera.h"
#include "common/sync_body/sync_body_capsule_beam.h"
#include "common/sync_body/sync_body_sphere_beam.h"
#include "effect/effect_map_misc.h"
#include "effect/gfx_model_join.h"
#include "enemy/bullet/enemy_bullet_rigidbody_sphere_capsule_list.h"
#include "enemy/enemy_flush_model.h"
#include "enemy/enemy_rigid_body.h"
#include "item/item.h"
#include "sync/sync_collision_boss01.h"
#include "sync/sync_model_capsule_collision.h"
#include "sync/sync_model_obb_collision.h"
#include "sync/sync_beam.h"
#include "script/rk_lua_arg.h"
#include "status/score_command.h"
#include "status/status_command.h"

namespace common {

namespace {

// Camera numbers of the game's drawing layers.
template <int Number>
int lua_cameraNumber(lua_State* L) {
  // Drops whatever the script passed: extra arguments are ignored, not refused, and the number
  // ends up alone on the stack.
  lua_settop(L, 0);
  // The number is a template argument, so each distinct one is a separate plain function that
  // needs no upvalue: lua_cameraNumber<9> pushes 9.
  lua_pushinteger(L, Number);
  return 1;
}

// damage × reload time, each first taken to single precision.
int lua_calcHpFromDamageReloadTime(lua_State* L) {
  // Both arguments must be read before the stack is cleared below, since indices 1 and 2 hold
  // nothing after that.
  const float damage = rk::script::toFloatArg(L, 1);
  const float reload = rk::script::toFloatArg(L, 2);
  lua_settop(L, 0);
  // The product is a float too and is widened only when pushed. 30 and 2.5 give 75, but above
  // 16777216 whole numbers start to be rounded: 4097 and 4097 give 16785408, not 16785409.
  lua_pushnumber(L, damage * reload);
  return 1;
}

}  // namespace

const std::vector<rk::script::LuaFunctionPair>& gameCommonCommandLib() {
  // Several names share one function on purpose of the table: camera number 10 answers to four
  // names, 2, 6, 8 and 9 to two each, and the three castEnemyRigidBody names lead to the same
  // cast. Changing a number under one name therefore leaves its siblings on the old layer. The
  // strings are what scripts call, so their spelling has to stay as it is.
  static const std::vector<rk::script::LuaFunctionPair> entries = {
      {rk::script::guarded<lua_createItemHandle>, "createItemHandle"},
      {rk::script::guarded<lua_createSyncBodyCapsuleBeam>, "createSyncBodyCapsuleBeam"},
      {rk::script::guarded<lua_createSyncReflectVulcan>, "createSyncReflectVulcan"},
      {rk::script::guarded<lua_createLinkMapCameraObject>, "createLinkMapCameraObject"},
      {rk::script::guarded<lua_createGameConfig>, "createGameConfig"},
      {rk::script::guarded<lua_getGameManager>, "getGameManager"},
      {rk::script::guarded<lua_cameraNumber<0>>, "getCameraNoBackground"},
      {rk::script::guarded<lua_cameraNumber<1>>, "getCameraNoMap"},
      {rk::script::guarded<lua_cameraNumber<2>>, "getCameraNoActor"},
      {rk::script::guarded<lua_cameraNumber<2>>, "getCameraNoActorEffect"},
      {rk::script::guarded<lua_cameraNumber<3>>, "getCameraNoEffect"},
      {rk::script::guarded<lua_cameraNumber<5>>, "getCameraNoDebMap"},
      {rk::script::guarded<lua_cameraNumber<6>>, "getCameraNoStatusDispolay"},
      {rk::script::guarded<lua_cameraNumber<7>>, "getCameraNoMenuUnder"},
      {rk::script::guarded<lua_cameraNumber<8>>, "getCameraNoWeaponModelSelect"},
      {rk::script::guarded<lua_cameraNumber<9>>, "getCameraNoContinue"},
      {rk::script::guarded<lua_cameraNumber<9>>, "getCameraNoWeaponSelect"},
      {rk::script::guarded<lua_cameraNumber<10>>, "getCameraNoWeaponSelectDEMO"},
      {rk::script::guarded<lua_cameraNumber<11>>, "getCameraNoWeaponSelectPowerParam"},
      {rk::script::guarded<lua_cameraNumber<8>>, "getCameraNoWarning"},
      {rk::script::guarded<lua_cameraNumber<4>>, "getCameraNoMapEffect"},
      {rk::script::guarded<lua_cameraNumber<10>>, "getCameraNoRanking"},
      {rk::script::guarded<lua_cameraNumber<10>>, "getCameraNoLogo"},
      {rk::script::guarded<lua_cameraNumber<10>>, "getCameraNoGameOver"},
      {rk::script::guarded<lua_cameraNumber<12>>, "getCameraNoWipeEffect"},
      {rk::script::guarded<lua_cameraNumber<13>>, "getCameraNoTopEffect"},
      {rk::script::guarded<lua_cameraNumber<6>>, "getCameraNoGameWipe"},
      {rk::script::guarded<lua_cameraNumber<14>>, "getCameraNoStageName"},
      {rk::script::guarded<lua_calcHpFromDamageReloadTime>, "calcHpFromDamageReloadTime"},
      {rk::script::guarded<effect_misc::lua_runBomb01Effect>, "runBomb01Effect"},
      {rk::script::guarded<status::lua_getScoreRanking>, "getScoreRanking"},
      {rk::script::guarded<status::lua_getNowRank>, "getNowRank"},
      {rk::script::guarded<font::lua_createInitialFont>, "createInitialFont"},
      {rk::script::guarded<status::lua_insertRankIn>, "insertRankIn"},
      {rk::script::guarded<lua_castEnemyRigidBodyToCollisionBody>, "castEnemyRigidBodySphereToCollisionBody"},
      {rk::script::guarded<lua_castEnemyRigidBodyToCollisionBody>, "castEnemyRigidBodyCapsuleToCollisionBody"},
      {rk::script::guarded<lua_castEnemyRigidBodyToCollisionBody>, "castEnemyRigidBodyOBBToCollisionBody"},
      {rk::script::guarded<qv21::sync::lua_createSyncBoss01CenterSphereCollsion>, "createSyncBoss01CenterSphereCollsion"},
      {rk::script::guarded<qv21::sync::lua_createSyncMapModelCapsule>, "createSyncMapModelCapsule"},
      {rk::script::guarded<qv21::sync::lua_createSyncBeamCapsule>, "createSyncBeamCapsule"},
      {rk::script::guarded<lua_createEnemyFlushModel>, "createEnemyFlushModel"},
      {rk::script::guarded<qv21::sync::lua_createSyncModelFrameOBB>, "createSyncModelFrameOBB"},
      {rk::script::guarded<qv21::sync::lua_createSyncBeamOBB>, "createSyncBeamOBB"},
      {rk::script::guarded<lua_createEnemyBulletRigidBodySphereCapsuleList>, "createEnemyBulletRigidBodySphereCapsuleList"},
      {rk::script::guarded<lua_createGlobalWipe>, "createGlobalWipe"},
      {rk::script::guarded<lua_destroyGlobalWipe>, "destroyGlobalWipe"},
      {rk::script::guarded<lua_getGlobalWipe>, "getGlobalWipe"},
      {rk::script::guarded<effect_misc::lua_joinGfxModelList>, "joinGfxModelList"},
      {rk::script::guarded<status::lua_createStatusGauge>, "createStatusGauge"},
  };
  // The table is a function-local static, built on the first call, so the reference stays valid
  // after return and later calls give the same vector.
  return entries;
}

}  // namespace common
