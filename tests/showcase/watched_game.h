// The game started in a window on a test's X server, with a connection of
// the test's own to that server to look at the window from outside; the game
// is ended (SIGKILL) when the test leaves before it has.
#pragma once
#include <sys/types.h>

#include <string>

#include "showcase/game_window.h"
#include "showcase/x_server.h"
#include "support/temp_dir.h"

namespace showcase {

struct WatchedGame {
  WatchedGame(const rktest::TempDir& dir, const std::string& display)
      : pid(startGameWindow(dir, display)), killer{pid}, connection(openXConnection(display)) {}
  // The game started and the test's connection opened.
  bool ready() const { return pid > 0 && connection; }
  Display* x() const { return connection.get(); }

  pid_t pid;
  GameKiller killer;
  XConnection connection;
};

}  // namespace showcase
