/*
 * Builds the game's script library tables once and hands them to the script state manager. Both
 * registerGameLibraries and gameLibraryNames read the one list in libraries(), so names and
 * registrations keep the same order. The save library is registered after that list and is not
 * part of it, so gameLibraryNames does not report it.
 */
#include "qv21_game_libraries.h"

#include <iterator>

#include "actor_body/actor_body.h"
#include "collision/collision_group_script.h"
#include "common/game_common_command.h"
#include "common/game_config_script.h"
#include "enemy/enemy_command.h"
#include "flushgroup/flush_model_range.h"
#include "player/player_command.h"
#include "script/rk_script.h"
#include "status/status_command.h"

namespace qv21 {

namespace {

struct Library {
  const char* name;
  std::vector<rk::script::LuaFunctionPair> entries;
};

// The seven libraries in registration order, each with its whole table.
const std::vector<Library>& libraries() {
  // Scripts pass these names to loadUserLibrary, so they must stay letter for letter as spelled
  // here. The table is static: it is built at the first call, and its name and entry pointers stay
  // valid after registration.
  static const std::vector<Library> all = {
      {"player_command", player_command::playerCommandLib()},
      {"actor_body_command", {{rk::script::guarded<lua_createActorBody>, "createActorBody"}}},
      {"enemy_command", enemy_command::enemyCommandLib()},
      {"status_unit_command", status::statusUnitCommandLib()},
      {"collision_gorup_lib", col_group::collisionGorupLib()},
      {"game_commmon_command_lib", common::gameCommonCommandLib()},
      {"flush_group_command",
       {{rk::script::guarded<flushgroup::lua_createFlushModelAndRangeScope>, "createFlushModelAndRangeScope"}}},
  };
  return all;
}

}  // namespace

const std::vector<std::string>& preloadedModules() {
  // Order matters: a module that uses another module's globals while it loads has to stand after
  // that module.
  static const std::vector<std::string> modules = {
      "script/user_lib",
      "script/global_lib",
      "script/debug/debug",
      "script/defines/define_stage",
      "script/defines/define_task_priority",
      "script/modules/instance",
      "script/modules/math",
      "script/modules/gfxmodel",
      "script/modules/gfxcmd/gfxcmd_fade_in_out",
      "script/modules/camera",
      "script/defines/define_game",
      "script/actor/enemy_base",
  };
  return modules;
}

const std::vector<std::string>& gameLibraryNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const Library& library : libraries()) out.push_back(library.name);
    return out;
  }();
  return names;
}

const char* const kSaveLibraryName = "game_save_lib";

void registerGameLibraries() {
  rk::script::ScriptStateManager* manager = rk::script::ScriptStateManager::getInstance();
  // Without a script state manager nothing is registered and no error is raised.
  if (!manager) return;
  for (const Library& library : libraries())
    manager->registerUserLibrary(library.name, library.entries.data(), static_cast<int>(library.entries.size()));
  // Saving as the player makes things, and the key names CONTROLS shows,
  // stand beside the seven tables, which stay as they are.
  static const rk::script::LuaFunctionPair save[] = {
      {rk::script::guarded<common::lua_saveGameData>, "saveGameData"},
      {rk::script::guarded<common::lua_configKeyLabel>, "configKeyLabel"},
  };
  manager->registerUserLibrary(kSaveLibraryName, save, static_cast<int>(std::size(save)));
}

}  // namespace qv21
