#include "script/rk_lua_guard.h"

#include <new>
#include <string>

#include "script/rk_script_watch.h"

namespace rk::script {

namespace {
// Lua runs on the main thread only, so one slot serves every state.
std::exception_ptr parked;
}  // namespace

void parkException(std::exception_ptr exception) {
  if (!parked) parked = exception;
}

bool hasParkedException() { return static_cast<bool>(parked); }

std::exception_ptr takeParkedException() {
  std::exception_ptr out = parked;
  parked = nullptr;
  return out;
}

void rethrowParkedException() {
  if (std::exception_ptr out = takeParkedException()) std::rethrow_exception(out);
}

int runCollector(lua_State* L, lua_CFunction body) {
  lua_pushcfunction(L, body);  // a light function: nothing to allocate
  lua_insert(L, 1);
  if (lua_pcall(L, lua_gettop(L) - 1, 0, 0) == LUA_ERRMEM) parkException(std::make_exception_ptr(std::bad_alloc()));
  lua_settop(L, 0);
  return 0;
}

int raiseParkedException(lua_State* L) {
  std::string message = "error";
  if (parked) {
    try {
      std::rethrow_exception(parked);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {  // only our own rethrow can land here
    }
  }
  lua_pushlstring(L, message.data(), message.size());
  return lua_error(L);
}

namespace {

// A call that failed because the game is closing throws ScriptStopped (the
// stop's error value is dropped); a parked exception comes first.
int finishCall(lua_State* L, int status, bool stopped) {
  rethrowParkedException();
  if (stopped) {
    lua_settop(L, 0);
    throw ScriptStopped();
  }
  return status;
}

bool isFailure(int status) { return status != LUA_OK && status != LUA_YIELD; }

}  // namespace

int protectedCall(lua_State* L, int nargs, int nresults) {
  int status;
  bool stopped;
  {
    ScriptRun run;
    status = lua_pcall(L, nargs, nresults, 0);
    stopped = isFailure(status) && ScriptRun::isStopping();
  }
  return finishCall(L, status, stopped);
}

int protectedResume(lua_State* L, lua_State* from, int nargs) {
  int status;
  bool stopped;
  {
    ScriptRun run;
    status = lua_resume(L, from, nargs);
    stopped = isFailure(status) && ScriptRun::isStopping();
  }
  return finishCall(L, status, stopped);
}

}  // namespace rk::script
