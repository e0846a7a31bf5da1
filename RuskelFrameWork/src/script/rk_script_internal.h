// Helpers the Lua runtime's sources share.
#pragma once
#include <lua.hpp>

#include <string>

#include "host/ui.h"

namespace rk::script {

// Makes Lua's loaders take source text only and os.exit close the game
// (rk_script_safe_library.cpp). Runs on a fresh state, after the libraries.
void restrictStandardLibrary(lua_State* L);

// A lua_CFunction, called protected: opens Lua's base library on a state or a
// thread of it (their global table is shared) and puts the text-only loaders
// back at once, so that no script ever reaches Lua's own.
int openBaseLibrary(lua_State* L);

// Makes os.execute wait for its command without setting SIGINT aside, so a
// close still reaches the game (rk_script_os_execute.cpp). After the libraries.
void replaceOsExecute(lua_State* L);

// The error-log entry of a failure a box reports: `entry`, then on the lines
// below it the box's caption and text (each left out when null), so the log
// keeps what the box said. Memory running out leaves the entry alone.
void writeReportEntry(const char* file, int line, const char* entry, const char* caption,
                      const std::string* text) noexcept;

// The game window, owner of the runtime's boxes (null while there is none).
host::ui::Window* ownerWindow();

// Stops the collector while host code calls the Lua API outside a protected
// call: a collection step there could run a script's __gc, and an error in it
// would have no protected call to return to. Restarts it only when it ran.
class GcPause {
 public:
  explicit GcPause(lua_State* L) : L_(L), wasRunning_(lua_gc(L, LUA_GCISRUNNING, 0) != 0) {
    if (wasRunning_) lua_gc(L_, LUA_GCSTOP, 0);
  }
  ~GcPause() {
    if (wasRunning_) lua_gc(L_, LUA_GCRESTART, 0);
  }
  GcPause(const GcPause&) = delete;
  GcPause& operator=(const GcPause&) = delete;

 private:
  lua_State* L_;
  bool wasRunning_;
};

}  // namespace rk::script
