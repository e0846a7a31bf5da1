// os.execute, with Lua 5.2's results, run without the C library's system():
// system() ignores SIGINT in the caller while the command runs, so a Ctrl-C
// (or SIGINT from a launcher) meant for the game was lost while a script
// waited. Here the command is started and waited for directly: the game's own
// handlers stay in place and note the close, and the close watch ends the
// command so that the script comes back and the game closes in order.
#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "rk_script_internal.h"

extern char** environ;

namespace rk::script {

namespace {

// The command's wait status as system() gives it: the shell's exit status or
// the signal that ended it, exit status 127 when no shell could be started,
// -1 (errno set) when the shell could not be waited for.
int runThroughShell(const char* command) {
  char shell[] = "sh";
  char option[] = "-c";
  char endOfOptions[] = "--";
  char* argv[] = {shell, option, endOfOptions, const_cast<char*>(command), nullptr};
  // The game's signal handlers are reset to the default in the shell when it
  // starts; dispositions set to ignore stay ignored, as with system().
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return W_EXITCODE(127, 0);
  int status = 0;
  while (waitpid(pid, &status, 0) != pid) {
    // A signal the game handles (SA_RESTART) does not end the wait; anything
    // else that interrupts it is tried again, a real failure ends it.
    if (errno != EINTR) return -1;
  }
  return status;
}

// os.execute([command]): true or nil, "exit" or "signal", and the code; with
// no command, whether a shell is there.
int executeCommand(lua_State* L) {
  const char* command = luaL_optstring(L, 1, nullptr);
  if (!command) {
    lua_pushboolean(L, runThroughShell("exit 0") == 0);
    return 1;
  }
  return luaL_execresult(L, runThroughShell(command));
}

}  // namespace

void replaceOsExecute(lua_State* L) {
  lua_getglobal(L, "os");
  if (lua_istable(L, -1)) {
    lua_pushcfunction(L, executeCommand);
    lua_setfield(L, -2, "execute");
  }
  lua_pop(L, 1);
}

}  // namespace rk::script
