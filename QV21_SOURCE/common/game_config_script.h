// The scripts' settings object: forty accessors over the settings record of the
// GameConfig singleton. They only read and write the record; it reaches the
// disk when the scripts save it (saveGameData) and at shut-down. Beside them,
// setDefaultControls (GameConfig::setDefaultControls) and keepPlayerSettings
// (GameConfig::keepPlayerSettings: every later save writes the settings as
// they are at the call, whatever the record holds then).
#pragma once
#include <lua.hpp>

namespace common {

// "createGameConfig": clears its arguments and returns a new settings object.
// The object does not own the settings; its collector does nothing.
int lua_createGameConfig(lua_State* L);

// "saveGameData"("settings" or "scores"): writes the settings file or the
// score file now, through its saver, as the shut-down does; true when it was
// written. For what the player has just made (settings left, a name entered),
// so that a game ended any way later keeps it. Another name is reported.
int lua_saveGameData(lua_State* L);

// "configKeyLabel"(code): the name CONTROLS shows for a key code (0..255),
// the settings file's own or a spelled-out one the file also reads (see
// configKeyLabel); nil for a code no key has, 0 among them, and for anything
// else.
int lua_configKeyLabel(lua_State* L);

}  // namespace common
