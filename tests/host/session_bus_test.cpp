// The game never has a session bus launched for it: where libdbus would find
// none and launch one (forking the game), the address it is given names none.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/ui/session_bus.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace {

enum class AtBus { Nothing, Socket, File, LinkToSocket };

bool makeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);  // the socket file stays, as a bus's does
  return bound;
}

TEST(SessionBus, OnlyASessionBusTheUserHasIsUsedNeverALaunchedOne) {
  const struct {
    const char* name;
    const char* address;  // DBUS_SESSION_BUS_ADDRESS; nullptr: unset
    bool runtimeDir;      // XDG_RUNTIME_DIR set
    AtBus atBus;          // what stands at $XDG_RUNTIME_DIR/bus
    const char* expected;  // the address afterwards; nullptr: unset
  } cases[] = {
      {"an address given", "unix:path=/run/user/1000/bus", true, AtBus::Nothing, "unix:path=/run/user/1000/bus"},
      {"an address given beside a bus socket", "tcp:host=localhost,port=1", true, AtBus::Socket,
       "tcp:host=localhost,port=1"},
      {"the user's bus socket", nullptr, true, AtBus::Socket, nullptr},
      {"nothing", nullptr, true, AtBus::Nothing, host::ui::kNoSessionBus},
      {"an empty address, which libdbus takes for none", "", true, AtBus::Nothing, host::ui::kNoSessionBus},
      {"no runtime folder", nullptr, false, AtBus::Nothing, host::ui::kNoSessionBus},
      {"a file at the bus's name", nullptr, true, AtBus::File, host::ui::kNoSessionBus},
      {"a link to a socket, which libdbus does not follow", nullptr, true, AtBus::LinkToSocket,
       host::ui::kNoSessionBus},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::TempDir dir;
    const std::string bus = dir.file("bus");
    switch (c.atBus) {
      case AtBus::Nothing: break;
      case AtBus::Socket: ASSERT_TRUE(makeSocket(bus)); break;
      case AtBus::File: rktest::writeBytes(bus, ""); break;
      case AtBus::LinkToSocket:
        ASSERT_TRUE(makeSocket(dir.file("real-bus")));
        ASSERT_EQ(symlink(dir.file("real-bus").c_str(), bus.c_str()), 0);
        break;
    }
    rktest::EnvGuard address("DBUS_SESSION_BUS_ADDRESS", c.address);
    rktest::EnvGuard runtime("XDG_RUNTIME_DIR", c.runtimeDir ? dir.path().c_str() : nullptr);
    host::ui::useNoLaunchedSessionBus();
    const char* now = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (c.expected) {
      EXPECT_STREQ(now, c.expected);
    } else {
      EXPECT_EQ(now, nullptr) << now;
    }
  }
}

// The address for no bus, given to the libdbus SDL loads (SDL 2's own
// connection: dbus_bus_get_private for the session bus), with an X display
// named, where libdbus would launch a bus for one: it fails, and no process
// was forked for it.
std::atomic<int> g_forks{0};

TEST(SessionBus, TheAddressForNoneFailsWithoutForking) {
  void* library = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << "SDL's D-Bus library: " << dlerror();
  using Connect = void* (*)(int type, void* error);
  using Connection = void (*)(void* connection);
  const auto connect = reinterpret_cast<Connect>(dlsym(library, "dbus_bus_get_private"));
  const auto closeConnection = reinterpret_cast<Connection>(dlsym(library, "dbus_connection_close"));
  const auto unref = reinterpret_cast<Connection>(dlsym(library, "dbus_connection_unref"));
  ASSERT_TRUE(connect && closeConnection && unref);
  static const bool counting = pthread_atfork([] { ++g_forks; }, nullptr, nullptr) == 0;
  ASSERT_TRUE(counting);

  rktest::TempDir dir;
  int number = 4711;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
  const std::string display = ":" + std::to_string(number);
  rktest::EnvGuard x("DISPLAY", display.c_str());
  rktest::EnvGuard runtime("XDG_RUNTIME_DIR", dir.path().c_str());
  rktest::EnvGuard address("DBUS_SESSION_BUS_ADDRESS", nullptr);
  host::ui::useNoLaunchedSessionBus();
  const int forksBefore = g_forks;
  constexpr int kSessionBus = 0;  // DBUS_BUS_SESSION
  void* connection = connect(kSessionBus, nullptr);
  EXPECT_EQ(connection, nullptr);
  if (connection) {
    closeConnection(connection);
    unref(connection);
  }
  EXPECT_EQ(g_forks, forksBefore);
  // libdbus stays loaded, as SDL's copy of it would.
}

}  // namespace
