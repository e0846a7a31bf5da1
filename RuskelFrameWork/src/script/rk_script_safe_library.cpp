// The parts of Lua's standard library that scripts must not use as they come:
// the loaders, which take precompiled chunks (Lua does not verify them, and a
// damaged one crashes the process), and os.exit, which would end the process
// under the running game instead of closing the game.
#include <cstdlib>
#include <cstring>

#include "rk_script_internal.h"
#include "script/rk_script_watch.h"
#include "script/rk_lua_guard.h"

namespace rk::script {

namespace {

// The loaders call Lua's text-only loading themselves and hold no upvalue: a
// script that reads a function's upvalues (debug.getupvalue) finds nothing
// that would load a precompiled chunk.

// Slot that keeps the reader's last piece alive while Lua parses it.
constexpr int kReaderSlot = 5;

const char* readFromFunction(lua_State* L, void*, size_t* size) {
  luaL_checkstack(L, 2, "too many nested functions");
  lua_pushvalue(L, 1);
  lua_call(L, 0, 1);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    *size = 0;
    return nullptr;
  }
  if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
  lua_replace(L, kReaderSlot);
  return lua_tolstring(L, kReaderSlot, size);
}

// The loaded chunk (with `env` as its first upvalue when env is given), or
// nil and the message.
int loadResults(lua_State* L, int status, int envIndex) {
  if (status != LUA_OK) {
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
  }
  if (envIndex != 0) {
    lua_pushvalue(L, envIndex);
    if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
  }
  return 1;
}

// load(ld [, source [, mode [, env]]]) and loadstring: the mode is ignored.
int textOnlyLoad(lua_State* L) {
  const int envIndex = lua_isnone(L, 4) ? 0 : 4;
  size_t length = 0;
  const char* text = lua_tolstring(L, 1, &length);
  int status;
  if (text) {
    const char* chunkName = luaL_optstring(L, 2, text);
    status = luaL_loadbufferx(L, text, length, chunkName, "t");
  } else {
    const char* chunkName = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, kReaderSlot);
    status = lua_load(L, readFromFunction, nullptr, chunkName, "t");
  }
  return loadResults(L, status, envIndex);
}

// loadfile([name [, mode [, env]]]): the mode is ignored.
int textOnlyLoadfile(lua_State* L) {
  const char* name = luaL_optstring(L, 1, nullptr);
  const int envIndex = lua_isnone(L, 3) ? 0 : 3;
  return loadResults(L, luaL_loadfilex(L, name, "t"), envIndex);
}

int dofileResults(lua_State* L) { return lua_gettop(L) - 1; }

int textOnlyDofile(lua_State* L) {
  const char* name = luaL_optstring(L, 1, nullptr);
  lua_settop(L, 1);
  if (luaL_loadfilex(L, name, "t") != LUA_OK) return lua_error(L);
  lua_callk(L, 0, LUA_MULTRET, 0, dofileResults);
  return dofileResults(L);
}

// require's searcher of Lua files, reading source text only along the
// package.path of the moment. The package table is the loaded module's, as
// require itself uses it, whatever the global `package` holds.
int textOnlySearcher(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  if (lua_istable(L, -1)) lua_getfield(L, -1, LUA_LOADLIBNAME);
  if (!lua_istable(L, -1)) return luaL_error(L, "the package library is not loaded");
  const int package = lua_gettop(L);
  lua_getfield(L, package, "searchpath");
  lua_pushvalue(L, 1);
  lua_getfield(L, package, "path");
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

// Sets the text-only loaders in the global table with raw writes: a
// metatable a script gave the globals sees none of it. "loadstring" is set
// only where the base library has it.
void installTextOnlyLoaders(lua_State* L) {
  lua_pushglobaltable(L);
  const int globals = lua_gettop(L);
  const struct {
    const char* name;
    lua_CFunction loader;
  } loaders[] = {{"load", textOnlyLoad}, {"loadstring", textOnlyLoad}, {"loadfile", textOnlyLoadfile},
                 {"dofile", textOnlyDofile}};
  for (const auto& each : loaders) {
    lua_pushstring(L, each.name);
    lua_rawget(L, globals);
    const bool absent = lua_isnil(L, -1);
    lua_pop(L, 1);
    if (absent && std::strcmp(each.name, "loadstring") == 0) continue;
    lua_pushstring(L, each.name);
    lua_pushcfunction(L, each.loader);
    lua_rawset(L, globals);
  }
  lua_settop(L, globals - 1);
}

// The package library without its ways to native code: package.loadlib and
// require's searchers of C libraries go, and the searcher of Lua files reads
// source text only. The table of loaded C libraries loses its closer, whose
// __gc a script could otherwise call (through the debug library) with any
// value; with no C loader left it never holds a library to close.
void restrictPackageLibrary(lua_State* L) {
  const int top = lua_gettop(L);
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  if (lua_istable(L, -1)) lua_getfield(L, -1, LUA_LOADLIBNAME);
  if (lua_istable(L, -1)) {
    lua_pushnil(L);
    lua_setfield(L, -2, "loadlib");
    lua_getfield(L, -1, "searchers");
    if (lua_istable(L, -1)) {
      lua_pushcfunction(L, textOnlySearcher);
      lua_rawseti(L, -2, 2);
      for (int i = static_cast<int>(lua_rawlen(L, -1)); i > 2; --i) {
        lua_pushnil(L);
        lua_rawseti(L, -2, i);
      }
    }
  }
  lua_settop(L, top);
  lua_getfield(L, LUA_REGISTRYINDEX, "_CLIBS");
  if (lua_istable(L, -1)) {
    lua_pushnil(L);
    lua_setmetatable(L, -2);
  }
  lua_pop(L, 1);
}

}  // namespace

int openBaseLibrary(lua_State* L) {
  GcPause pause(L);
  lua_settop(L, 0);
  lua_pushglobaltable(L);
  if (!lua_getmetatable(L, 1)) lua_pushnil(L);
  lua_pushnil(L);
  lua_setmetatable(L, 1);
  lua_pushcfunction(L, luaopen_base);
  const int status = lua_pcall(L, 0, 0, 0);
  installTextOnlyLoaders(L);
  lua_pushvalue(L, 2);
  lua_setmetatable(L, 1);
  if (status != LUA_OK) return lua_error(L);  // the message is on top
  return 0;
}

void restrictStandardLibrary(lua_State* L) {
  // Lua's own loaders are dropped with these assignments: nothing keeps them.
  installTextOnlyLoaders(L);
  restrictPackageLibrary(L);

  lua_getglobal(L, "os");
  if (lua_istable(L, -1)) {
    pushBinding(L, guarded<closeGameForExit>);
    lua_setfield(L, -2, "exit");
  }
  lua_pop(L, 1);
}

}  // namespace rk::script
