/*
 * Builds the table through which scripts reach the creator functions of the player module: each
 * entry pairs a guarded creator with the name it is known by.
 */
#include "player/player_command.h"

#include "player/player.h"
#include "player/player_beam_capture.h"
#include "player/player_rigid_body.h"
#include "player/player_wepon/beam_magnum.h"
#include "player/player_wepon/beam_shot.h"
#include "player/player_wepon/range_attack.h"
#include "player/player_wepon/range_scope.h"
#include "player/player_wepon/reflect_vulcan.h"

namespace player_command {

const std::vector<rk::script::LuaFunctionPair>& playerCommandLib() {
  // A function-local static is built on the first call and lives until the program ends, so the
  // returned reference stays good for a caller that keeps it. A new creator needs only a further
  // line here.
  static const std::vector<rk::script::LuaFunctionPair> entries = {
      {rk::script::guarded<lua_createBeamCapture>, "createBeamCapture"},
      {rk::script::guarded<lua_createBulletBeamShot>, "createBulletBeamShot"},
      {rk::script::guarded<lua_createReflectVulcan>, "createReflectVulcan"},
      {rk::script::guarded<lua_createBeamMagnum>, "createBeamMagnum"},
      {rk::script::guarded<lua_createPlayerColRigidBody>, "createPlayerColRigidBody"},
      {rk::script::guarded<lua_createPlayerActor>, "createPlayerActor"},
      {rk::script::guarded<lua_createRangeScope>, "createRangeScope"},
      {rk::script::guarded<lua_createRangeAttack>, "createRangeAttack"},
  };
  return entries;
}

}  // namespace player_command
