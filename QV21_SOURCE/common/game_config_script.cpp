/*
 * Gives Lua scripts access to the settings record of the GameConfig singleton, with a getter and a
 * setter for each field it exposes. A call first resolves the object at index 1 through recordOf,
 * then reads or writes the field in place through a member pointer fixed at compile time, so a
 * setter changes the shared record at once but neither applies nor saves it. Three library
 * functions stand beside these methods: one makes the settings object, one has a saver write its
 * file through RkResSaveLoader, and one turns a key code into its label without needing any
 * settings.
 */
#include "common/game_config_script.h"

#include "common/config_key_names.h"
#include "common/config_parser.h"

#include <cstdint>
#include <string>

#include "common/game_config.h"
#include "kernel/rk_error_log.h"
#include "res/rk_res_save_loader.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_object.h"
#include "status/score_unit.h"
#include "script/rk_lua_guard.h"

namespace common {

namespace {

// lua_createGameConfig pushes objects under this class and the methods ask toLuaObject for the
// same one, so both ends must go on using this constant.
const rk::script::LuaClass kGameConfigClass{"GameConfig"};

using Data = GameConfig::ConfigData;

// The record of the object at index 1; null (reported) for anything else.
Data* recordOf(lua_State* L, const char* method) {
  auto* config = rk::script::toLuaObject<GameConfig>(L, 1, kGameConfigClass);
  if (!config) {
    rk::script::reportNullObject(method);
    return nullptr;
  }
  // Points into the singleton's own record, not at a copy, so two script objects see each other's
  // changes.
  return &config->data();
}

// The field is a template argument, so each binding is a plain C function that needs no upvalue to
// know its field. On a null object it returns no value at all, which a script reads as nil rather
// than 0.
template <std::uint8_t Data::*Field>
int getByte(lua_State* L) {
  Data* d = recordOf(L, "common::lua_GameConfig_getByte");
  if (!d) return 0;
  lua_pushinteger(L, d->*Field);
  return 1;
}

// Truncated toward zero to 32 bits; the low 8 bits are kept.
template <std::uint8_t Data::*Field>
int setByte(lua_State* L) {
  Data* d = recordOf(L, "common::lua_GameConfig_setByte");
  // For example 300 (0x12C) is stored as 0x2C, which is 44, and 256 is stored as 0.
  if (d) d->*Field = static_cast<std::uint8_t>(rk::script::toIntArg(L, 2));
  return 0;
}

template <float Data::*Field>
int getFloat(lua_State* L) {
  Data* d = recordOf(L, "common::lua_GameConfig_getFloat");
  if (!d) return 0;
  // The field has float precision: a stored 0.7 comes back as about 0.69999999, so a script should
  // not compare it for equality with the number it set.
  lua_pushnumber(L, d->*Field);
  return 1;
}

// No range check: 1.5 is written as 150 %.
template <float Data::*Field>
int setFloat(lua_State* L) {
  Data* d = recordOf(L, "common::lua_GameConfig_setFloat");
  if (d) d->*Field = rk::script::toFloatArg(L, 2);
  return 0;
}

int getFontName(lua_State* L) {
  Data* d = recordOf(L, "common::lua_GameConfig_getFontName");
  if (!d) return 0;
  // An empty name reads as nil, and setFontName takes nil as "clear", so a script can hand back
  // what it got without changing the setting.
  if (d->font_name.empty())
    lua_pushnil(L);
  else
    lua_pushlstring(L, d->font_name.data(), d->font_name.size());
  return 1;
}

// nil or nothing clears the name; a value that is no text leaves it alone. The
// name is kept as the settings file can hold it, so that the next start reads
// back what the script sees now.
int setFontName(lua_State* L) {
  Data* d = recordOf(L, "common::lua_GameConfig_setFontName");
  if (!d) return 0;
  if (lua_isnoneornil(L, 2)) {
    d->font_name.clear();
  } else if (lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER) {
    // The type test above matters: lua_tolstring gives null for other types, and a std::string
    // must not be built from null. The text belongs to Lua, so it is copied while the value is
    // still on the stack.
    std::size_t length = 0;
    const char* text = lua_tolstring(L, 2, &length);
    d->font_name = fontNameTheFileReads(std::string(text, length));
  }
  return 0;
}

// Resolves the object itself instead of using recordOf, because the work is done by a GameConfig
// method and not on a single field.
int setDefaultControls(lua_State* L) {
  auto* config = rk::script::toLuaObject<GameConfig>(L, 1, kGameConfigClass);
  if (config)
    config->setDefaultControls();
  else
    rk::script::reportNullObject("common::lua_GameConfig_setDefaultControls");
  return 0;
}

int keepPlayerSettings(lua_State* L) {
  auto* config = rk::script::toLuaObject<GameConfig>(L, 1, kGameConfigClass);
  if (config)
    config->keepPlayerSettings();
  else
    rk::script::reportNullObject("common::lua_GameConfig_keepPlayerSettings");
  return 0;
}

// Several script objects may refer to the one singleton, so collecting one of them must leave the
// settings untouched.
int collectNothing(lua_State*) { return 0; }

// A getter and its setter must name the same field. The byte fields share one type, so a mixed-up
// pair would still compile. The null pair ends the table and has to stay last.
const rk::script::NamedBinding kMethods[] = {
    {"getDikKeyPause", rk::script::guarded<getByte<&Data::key_pause>>},       {"setDikKeyPause", rk::script::guarded<setByte<&Data::key_pause>>},
    {"getDikKeyShot", rk::script::guarded<getByte<&Data::key_shot>>},         {"setDikKeyShot", rk::script::guarded<setByte<&Data::key_shot>>},
    {"getDikKeyTrans", rk::script::guarded<getByte<&Data::key_trans>>},       {"setDikKeyTrans", rk::script::guarded<setByte<&Data::key_trans>>},
    {"getDikKeyCapture", rk::script::guarded<getByte<&Data::key_capture>>},   {"setDikKeyCapture", rk::script::guarded<setByte<&Data::key_capture>>},
    {"getDikKeyGuard", rk::script::guarded<getByte<&Data::key_guard>>},       {"setDikKeyGuard", rk::script::guarded<setByte<&Data::key_guard>>},
    {"getDikKeyLockOn", rk::script::guarded<getByte<&Data::key_lockon>>},     {"setDikKeyLockOn", rk::script::guarded<setByte<&Data::key_lockon>>},
    {"getDikKeyUp", rk::script::guarded<getByte<&Data::key_up>>},             {"setDikKeyUp", rk::script::guarded<setByte<&Data::key_up>>},
    {"getDikKeyDown", rk::script::guarded<getByte<&Data::key_down>>},         {"setDikKeyDown", rk::script::guarded<setByte<&Data::key_down>>},
    {"getDikKeyLeft", rk::script::guarded<getByte<&Data::key_left>>},         {"setDikKeyLeft", rk::script::guarded<setByte<&Data::key_left>>},
    {"getDikKeyRight", rk::script::guarded<getByte<&Data::key_right>>},       {"setDikKeyRight", rk::script::guarded<setByte<&Data::key_right>>},
    {"getJoypadPause", rk::script::guarded<getByte<&Data::pad_pause>>},       {"setJoypadPause", rk::script::guarded<setByte<&Data::pad_pause>>},
    {"getJoypadShot", rk::script::guarded<getByte<&Data::pad_shot>>},         {"setJoypadShot", rk::script::guarded<setByte<&Data::pad_shot>>},
    {"getJoypadTrans", rk::script::guarded<getByte<&Data::pad_trans>>},       {"setJoypadTrans", rk::script::guarded<setByte<&Data::pad_trans>>},
    {"getJoypadCapture", rk::script::guarded<getByte<&Data::pad_capture>>},   {"setJoypadCapture", rk::script::guarded<setByte<&Data::pad_capture>>},
    {"getJoypadGuard", rk::script::guarded<getByte<&Data::pad_guard>>},       {"setJoypadGuard", rk::script::guarded<setByte<&Data::pad_guard>>},
    {"getJoypadLockOn", rk::script::guarded<getByte<&Data::pad_lockon>>},     {"setJoypadLockOn", rk::script::guarded<setByte<&Data::pad_lockon>>},
    {"getFontName", rk::script::guarded<getFontName>},                        {"setFontName", rk::script::guarded<setFontName>},
    {"getTotalVolume", rk::script::guarded<getFloat<&Data::total_volume>>},   {"setTotalVolume", rk::script::guarded<setFloat<&Data::total_volume>>},
    {"getBGMVolume", rk::script::guarded<getFloat<&Data::bgm_volume>>},       {"setBGMVolume", rk::script::guarded<setFloat<&Data::bgm_volume>>},
    {"getSEVolume", rk::script::guarded<getFloat<&Data::se_volume>>},         {"setSEVolume", rk::script::guarded<setFloat<&Data::se_volume>>},
    {"setDefaultControls", rk::script::guarded<setDefaultControls>},
    {"keepPlayerSettings", rk::script::guarded<keepPlayerSettings>},
    {nullptr, nullptr},
};

}  // namespace

int lua_saveGameData(lua_State* L) {
  // Copied into a std::string before the stack is cleared, since clearing it lets Lua free the
  // argument's text.
  const std::string which = rk::script::toTextOrEmpty(L, 1);
  lua_settop(L, 0);
  rk::res::IResSaver* saver = nullptr;
  if (which == "settings") {
    saver = GameConfig::getInstancePtr();
  } else if (which == "scores") {
    saver = status::ScoreUnit::getInstancePtr();
  } else {
    rk::debug::writeErrorLog("common/game_config_script", __LINE__,
                             ("common::lua_saveGameData: no saved data named \"" + which + "\"").c_str());
  }
  // The loader is fetched only when a saver was found. An unknown name or a missing singleton
  // therefore leaves it null, and the script gets false without saveNow being called.
  rk::res::RkResSaveLoader* loader = saver ? rk::res::RkResSaveLoader::getInstance() : nullptr;
  lua_pushboolean(L, loader && loader->saveNow(saver));
  return 1;
}

int lua_configKeyLabel(lua_State* L) {
  // A string that reads as a number counts as one, so "30" works like 30. Anything else becomes
  // code 0, which the range test below turns into nil.
  const bool number = lua_type(L, 1) == LUA_TNUMBER || (lua_type(L, 1) == LUA_TSTRING && lua_isnumber(L, 1));
  const int code = number ? rk::script::toIntArg(L, 1) : 0;
  lua_settop(L, 0);
  // The range is tested before the cast to 8 bits. Otherwise 286 would wrap to 30 and return the
  // label of a different key.
  const char* label = code > 0 && code <= 0xFF ? configKeyLabel(static_cast<std::uint8_t>(code)) : nullptr;
  if (label)
    lua_pushstring(L, label);
  else
    lua_pushnil(L);
  return 1;
}

// Uses the getter that reports, so asking for settings that do not exist leaves a trace, yet the
// script still receives an object whose methods can be called.
int lua_createGameConfig(lua_State* L) {
  // Without settings the object reads as null in every method.
  GameConfig* config = GameConfig::getInstance();
  return rk::script::pushLuaObject(L, config, kGameConfigClass, kMethods, rk::script::guardedCollector<collectNothing>);
}

}  // namespace common
