// The parts of Lua's standard library that scripts must not use as they come:
// the loaders, which take precompiled chunks (Lua does not verify them, and a
// damaged one crashes the process), and os.exit, which would end the process
// under the running game instead of closing the game.
#include <cstdlib>

#include "rk_script_internal.h"
#include "script/rk_script_watch.h"

namespace rk::script {

namespace {

// Calls the original loader (upvalue 1) with its argument `modeIndex` set to
// source text only; arguments after it are kept as given, absent ones absent.
int callTextOnly(lua_State* L, int modeIndex) {
  const int given = lua_gettop(L);
  if (given < modeIndex) lua_settop(L, modeIndex - 1);
  lua_pushliteral(L, "t");
  if (given >= modeIndex) lua_replace(L, modeIndex);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

int textOnlyLoad(lua_State* L) { return callTextOnly(L, 3); }      // load(ld, source, mode, env)
int textOnlyLoadfile(lua_State* L) { return callTextOnly(L, 2); }  // loadfile(name, mode, env)

int dofileResults(lua_State* L) { return lua_gettop(L) - 1; }

int textOnlyDofile(lua_State* L) {
  const char* name = luaL_optstring(L, 1, nullptr);
  lua_settop(L, 1);
  if (luaL_loadfilex(L, name, "t") != LUA_OK) return lua_error(L);
  lua_callk(L, 0, LUA_MULTRET, 0, dofileResults);
  return dofileResults(L);
}

// require's searcher of Lua files, reading source text only.
int textOnlySearcher(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  lua_getfield(L, lua_upvalueindex(1), "searchpath");
  lua_pushvalue(L, 1);
  lua_getfield(L, lua_upvalueindex(1), "path");
  lua_call(L, 2, 2);
  if (lua_isnil(L, -2)) return 1;  // the list of files tried
  lua_pop(L, 1);
  const char* file = lua_tostring(L, -1);
  if (luaL_loadfilex(L, file, "t") != LUA_OK)
    return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file, lua_tostring(L, -1));
  lua_insert(L, -2);  // the chunk, then the file name for it
  return 2;
}

// os.exit([status]): true or none is success, false failure, a number itself.
int closeGameForExit(lua_State* L) {
  int status = EXIT_SUCCESS;
  if (lua_isboolean(L, 1))
    status = lua_toboolean(L, 1) ? EXIT_SUCCESS : EXIT_FAILURE;
  else
    status = static_cast<int>(luaL_optinteger(L, 1, EXIT_SUCCESS));
  return stopScriptsForExit(L, status);
}

// Replaces table[name] (table at `index`, a global table when 0) by `function`
// with the old value as its upvalue; nothing when the old value is missing.
void wrapField(lua_State* L, int index, const char* name, lua_CFunction function) {
  if (index == 0) {
    lua_getglobal(L, name);
  } else {
    lua_getfield(L, index, name);
  }
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_pushcclosure(L, function, 1);
  if (index == 0) {
    lua_setglobal(L, name);
  } else {
    lua_setfield(L, index, name);
  }
}

}  // namespace

void restrictStandardLibrary(lua_State* L) {
  wrapField(L, 0, "load", textOnlyLoad);
  wrapField(L, 0, "loadstring", textOnlyLoad);
  wrapField(L, 0, "loadfile", textOnlyLoadfile);
  lua_pushcfunction(L, textOnlyDofile);
  lua_setglobal(L, "dofile");

  lua_getglobal(L, "package");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "searchers");
    if (lua_istable(L, -1)) {
      lua_pushvalue(L, -2);
      lua_pushcclosure(L, textOnlySearcher, 1);
      lua_rawseti(L, -2, 2);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);

  lua_getglobal(L, "os");
  if (lua_istable(L, -1)) {
    lua_pushcfunction(L, closeGameForExit);
    lua_setfield(L, -2, "exit");
  }
  lua_pop(L, 1);
}

}  // namespace rk::script
