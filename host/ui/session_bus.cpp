// Where libdbus (1.14) finds the session bus, and the address that leaves it
// none to launch or to wait on.
#include "host/ui/session_bus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace host::ui {
namespace {

// The session bus's socket in the runtime folder, as libdbus takes it
// there: a socket of this user's, not a link; empty when there is none.
std::string runtimeBus() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime) return {};
  const std::string bus = std::string(runtime) + "/bus";
  struct stat status {};
  if (lstat(bus.c_str(), &status) != 0 || status.st_uid != getuid() || !S_ISSOCK(status.st_mode)) return {};
  return bus;
}

void writeStandardError(const std::string& text) {
  const ssize_t written = write(2, text.data(), text.size());
  (void)written;
}

}  // namespace

void chooseSessionBus() {
  const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string address, where;
  if (given && *given) {
    address = where = given;
  } else {
    where = runtimeBus();
    address = "unix:runtime=yes";  // libdbus's name for that socket
  }
  if (where.empty()) {
    setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 1);
    return;
  }
  if (probeSessionBus(address) != SessionBusProbe::Silent) return;
  setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 1);
  writeStandardError("The session bus at " + where + " did not answer within " +
                     std::to_string(kSessionBusAnswerBound.count() / 1000) + " s: the game runs without it.\n");
}

}  // namespace host::ui
