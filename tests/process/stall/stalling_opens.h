// A game started with the opens of chosen files held, as storage that stalls
// would hold them (stall_open.c, loaded into the game).
#pragma once
#include <string>

#include "support/game_run.h"

namespace rktest {

// Holds the opens of `names` (':' between them) until `dir`/release exists
// (`released`), or for good. The first held open makes `dir`/stalled.
inline GameRunOptions stallingOpens(const TempDir& dir, const std::string& names, bool released) {
  GameRunOptions options;
  options.environment = preloading(RK_STALL_OPEN_MODULE);
  options.environment.push_back("RK_STALL_OPEN=" + names);
  options.environment.push_back("RK_STALL_NOTE=" + dir.file("stalled"));
  if (released) options.environment.push_back("RK_STALL_RELEASE=" + dir.file("release"));
  return options;
}

}  // namespace rktest
