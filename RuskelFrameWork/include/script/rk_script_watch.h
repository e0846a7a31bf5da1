// The watch over running scripts. Lua runs on the main thread, so a script
// that never hands control back would freeze the game for good: the window
// could not close and a termination signal could not end it. A count hook on
// every state (its threads inherit it) therefore
//   - raises a script error when one run of Lua, from the host's call until
//     control comes back, lasts longer than the time limit;
//   - stops the running script when the window is asked to close (its close
//     button, a termination signal, os.exit) while a run is long.
// Once raised, the error or stop is raised again at every instruction run
// outside a protected call, so a script's pcall cannot hold it back.
#pragma once
#include <chrono>
#include <exception>

#include <lua.hpp>

namespace rk::script {

// Thrown out of a call into Lua that ended because the game is closing. Not a
// failure: nobody is told, and the game shuts down in order.
class ScriptStopped : public std::exception {
 public:
  const char* what() const noexcept override;
};

// The longest one run of Lua may last (10 s unless set).
void setScriptTimeLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds scriptTimeLimit();

// Held by host code around each call into Lua (protectedCall and
// protectedResume hold one, and throw ScriptStopped for a call a stop ended).
// The outermost one starts the run's clock; when it ends, a stop that was
// unwinding has been taken.
class ScriptRun {
 public:
  ScriptRun();
  ~ScriptRun();
  ScriptRun(const ScriptRun&) = delete;
  ScriptRun& operator=(const ScriptRun&) = delete;
  // True when the call ended because of a stop (check before the run ends).
  static bool isStopping();
};

// Installs the hook on a new state; threads created from it inherit it.
void watchScriptState(lua_State* L);

// Ends the running script because the game closes with `exitStatus`: asks the
// window to close and raises the stop. Does not return.
int stopScriptsForExit(lua_State* L, int exitStatus);

// A script's failure was reported (its box and entry) where no frame loop may
// be left to take the quit it posts: the Destructers run by the shut-down.
void noteFailedReport();

// The status the process ends with when a script asked for one (os.exit);
// else 1 after a failure noted above, else 0. A new run of the game forgets
// them and any stop taken before.
int requestedExitStatus();
void resetScriptWatch();

// The shut-down has begun: from now on what runs (the Destructers, the
// collectors' __gc) gets a short grace and is then stopped, like the scripts
// after a stop. Where a stop came first, the grace runs from the stop.
void beginShutdownGrace();

// The sleeps scripts ask for: in short slices that look for a close; false
// when one cut the sleep short. Main thread.
bool sleepUnlessClosing(unsigned ms);

}  // namespace rk::script
