// Where libdbus (1.14) finds the session bus, and the address that leaves it
// none to launch.
#include "host/ui/session_bus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace host::ui {
namespace {

bool sessionBusFound() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime) return false;
  const std::string bus = std::string(runtime) + "/bus";
  struct stat status {};
  return lstat(bus.c_str(), &status) == 0 && status.st_uid == getuid() && S_ISSOCK(status.st_mode);
}

}  // namespace

void useNoLaunchedSessionBus() {
  if (!sessionBusFound()) setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 1);
}

}  // namespace host::ui
