// Where libdbus (1.14) finds the session bus, and the address that leaves it
// none to launch or to wait on.
#include "host/ui/session_bus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "host/ui/close_request.h"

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

// `path` as an address's value: %-escaped but for the bytes libdbus leaves.
std::string escaped(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       (c != 0 && std::strchr("-_/.\\*", c));
    if (plain) {
      text += static_cast<char>(c);
    } else {
      text += '%';
      text += kHex[c >> 4];
      text += kHex[c & 0xF];
    }
  }
  return text;
}

void writeStandardError(const std::string& text) {
  const ssize_t written = write(2, text.data(), text.size());
  (void)written;
}

// The address libdbus is to use. Without memory to set it, libdbus would
// launch a bus of its own from the old one: memory ran out, and is told so.
void setBusAddress(const char* address) {
  if (setenv("DBUS_SESSION_BUS_ADDRESS", address, 1) != 0) throw std::bad_alloc();
}

}  // namespace

void chooseSessionBus() {
  const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const bool isGiven = given && *given;
  const std::string runtime = isGiven ? std::string() : runtimeBus();
  ProbedSessionBus bus;
  if (isGiven) bus = probeSessionBus(given, kSessionBusAnswerBound, closeUnderWay);
  if (!runtime.empty()) bus = probeSessionBus("unix:path=" + escaped(runtime), kSessionBusAnswerBound, closeUnderWay);
  if (bus.probe == SessionBusProbe::Answers) {
    // Only the entry that answered: libdbus would try the others, past the
    // bound (a launcher, a host name to look up) or for nothing.
    if (isGiven) setBusAddress(bus.entry.c_str());
    return;
  }
  setBusAddress(kNoSessionBus);
  if (bus.probe == SessionBusProbe::Unreadable) {
    // Given by the user's session, and libdbus would refuse it: say why the
    // game goes on without a bus.
    writeStandardError("The session bus at " + bus.entry + " is given in a form D-Bus cannot read: the game runs "
                       "without it.\n");
    return;
  }
  // A probe a close cut short had no time to hear the bus: nothing to say.
  if (bus.probe != SessionBusProbe::Silent) return;
  writeStandardError("The session bus at " + (isGiven ? bus.entry : runtime) + " did not answer within " +
                     std::to_string(kSessionBusAnswerBound.count() / 1000) + " s: the game runs without it.\n");
}

}  // namespace host::ui
