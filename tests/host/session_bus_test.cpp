// The game never has a session bus launched for it, nor one that does not
// answer: where libdbus would find none and launch one (forking the game), or
// would wait on one that takes the connection and says nothing, the address
// it is given names none.
#include "host/ui/session_bus.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "support/env_guard.h"
#include "support/session_buses.h"
#include "support/temp_dir.h"

namespace host::ui {

// The probe's answers by name in a failure's message.
static void PrintTo(SessionBusProbe probe, std::ostream* out) {
  static const char* const kNames[] = {"Answers", "Silent", "NotReached"};
  *out << kNames[static_cast<int>(probe)];
}

}  // namespace host::ui

namespace {

using Manner = rktest::FakeSessionBus::Manner;
using Probe = host::ui::SessionBusProbe;

constexpr std::chrono::milliseconds kShortBound{250};

enum class AtBus { Nothing, Socket, File, LinkToSocket, SilentBus };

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

TEST(SessionBus, OnlyASessionBusTheUserHasAndThatAnswersIsUsedNeverALaunchedOne) {
  constexpr char kAtBus[] = "at-bus";  // stands for "unix:path=" and the bus's path
  const struct {
    const char* name;
    const char* address;   // DBUS_SESSION_BUS_ADDRESS; nullptr: unset
    bool runtimeDir;       // XDG_RUNTIME_DIR set
    AtBus atBus;           // what stands at $XDG_RUNTIME_DIR/bus
    const char* expected;  // the address afterwards; nullptr: unset
  } cases[] = {
      {"an address given", "unix:path=/nonexistent/bus", true, AtBus::Nothing, "unix:path=/nonexistent/bus"},
      {"an address given beside a bus socket", "tcp:host=localhost,port=1", true, AtBus::Socket,
       "tcp:host=localhost,port=1"},
      {"the user's bus socket, which nothing serves (libdbus fails at once)", nullptr, true, AtBus::Socket, nullptr},
      {"nothing", nullptr, true, AtBus::Nothing, host::ui::kNoSessionBus},
      {"an empty address, which libdbus takes for none", "", true, AtBus::Nothing, host::ui::kNoSessionBus},
      {"no runtime folder", nullptr, false, AtBus::Nothing, host::ui::kNoSessionBus},
      {"a file at the bus's name", nullptr, true, AtBus::File, host::ui::kNoSessionBus},
      {"a link to a socket, which libdbus does not follow", nullptr, true, AtBus::LinkToSocket,
       host::ui::kNoSessionBus},
      {"the user's bus socket, which never answers", nullptr, true, AtBus::SilentBus, host::ui::kNoSessionBus},
      {"an address given of a bus that never answers", kAtBus, true, AtBus::SilentBus, host::ui::kNoSessionBus},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::TempDir dir;
    const std::string bus = dir.file("bus");
    std::optional<rktest::FakeSessionBus> silent;
    switch (c.atBus) {
      case AtBus::Nothing:
        break;
      case AtBus::Socket:
        ASSERT_TRUE(makeSocket(bus));
        break;
      case AtBus::File:
        rktest::writeBytes(bus, "");
        break;
      case AtBus::LinkToSocket:
        ASSERT_TRUE(makeSocket(dir.file("real-bus")));
        ASSERT_EQ(symlink(dir.file("real-bus").c_str(), bus.c_str()), 0);
        break;
      case AtBus::SilentBus:
        silent.emplace(bus, std::vector<Manner>{Manner::Silent});
        ASSERT_TRUE(silent->listening());
        break;
    }
    const std::string given = c.address && c.address == std::string(kAtBus) ? "unix:path=" + bus
                              : c.address                                   ? c.address
                                                                            : "";
    rktest::EnvGuard address("DBUS_SESSION_BUS_ADDRESS", c.address ? given.c_str() : nullptr);
    rktest::EnvGuard runtime("XDG_RUNTIME_DIR", c.runtimeDir ? dir.path().c_str() : nullptr);
    host::ui::chooseSessionBus();
    const char* now = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (c.expected) {
      EXPECT_STREQ(now, c.expected);
    } else {
      EXPECT_EQ(now, nullptr) << now;
    }
    if (silent) {
      EXPECT_EQ(silent->authenticating(), 1) << "the bus was asked";
    }
  }
}

// Every byte of `text` %-escaped, as an address may give any.
std::string escapedWhole(const std::string& text) {
  std::string escaped;
  char hex[4];
  for (const unsigned char c : text) {
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    escaped += hex;
  }
  return escaped;
}

// The probe follows libdbus: the first entry of the address that connects
// is the bus, and only its silence in the authentication or the Hello call
// makes it one that holds the start-up.
TEST(SessionBus, TheProbeTellsABusThatWouldHoldTheStartUp) {
  const struct {
    const char* name;
    std::vector<Manner> manners;  // the bus's at "bus"; none: it never takes a connection
    // "{bus}" and "{escaped}" stand for that bus's path, "{answering}" for
    // one that answers, "{missing}" for a path where nothing is.
    const char* address;
    Probe expected;
    int hellos;  // Hello calls the bus received whole
  } cases[] = {
      {"taken and answered", {Manner::Answered}, "unix:path={bus}", Probe::Answers, 1},
      {"never taken", {}, "unix:path={bus}", Probe::Silent, 0},
      {"taken and never answered", {Manner::Silent}, "unix:path={bus}", Probe::Silent, 0},
      {"the Hello call never answered", {Manner::AuthOnly}, "unix:path={bus}", Probe::Silent, 1},
      {"EXTERNAL refused (libdbus tries on with a bus that answers)",
       {Manner::Rejected},
       "unix:path={bus}",
       Probe::Answers,
       0},
      {"closed at once (libdbus fails at once)", {Manner::ClosedAtOnce}, "unix:path={bus}", Probe::Answers, 0},
      {"with its guid", {Manner::Answered}, "unix:path={bus},guid=0123456789abcdef0123456789abcdef", Probe::Answers, 1},
      {"its path escaped", {Manner::Silent}, "unix:path={escaped}", Probe::Silent, 0},
      {"as the runtime folder's bus", {Manner::Silent}, "unix:runtime=yes", Probe::Silent, 0},
      {"after an entry that does not connect",
       {Manner::Silent},
       "unix:path={missing};unix:path={bus}",
       Probe::Silent,
       0},
      {"after an entry libdbus cannot connect to",
       {Manner::Silent},
       "unix:tmpdir=/tmp;unix:path={bus}",
       Probe::Silent,
       0},
      {"before an entry that would answer",
       {Manner::Silent},
       "unix:path={bus};unix:path={answering}",
       Probe::Silent,
       0},
      {"after a launcher, left to libdbus", {Manner::Silent}, "autolaunch:;unix:path={bus}", Probe::NotReached, 0},
      {"after ours for none", {Manner::Silent}, "disabled:;unix:path={bus}", Probe::NotReached, 0},
      {"with a broken escape", {Manner::Silent}, "unix:path={bus}%4", Probe::NotReached, 0},
      {"no bus where the address points", {Manner::Silent}, "unix:path={missing}", Probe::NotReached, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::TempDir dir;
    const std::string bus = dir.file("bus");
    rktest::FakeSessionBus fake(bus, c.manners);
    rktest::FakeSessionBus answering(dir.file("answering"), {Manner::Answered});
    ASSERT_TRUE(fake.listening() && answering.listening());
    std::string address = c.address;
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{bus}", bus},
                                      {"{answering}", dir.file("answering")},
                                      {"{missing}", dir.file("missing")},
                                      {"{escaped}", escapedWhole(bus)}})
      if (const std::size_t at = address.find(mark); at != std::string::npos) address.replace(at, mark.size(), value);
    rktest::EnvGuard runtime("XDG_RUNTIME_DIR", dir.path().c_str());
    // A bus that answers gets the game's bound; silence is the same in a
    // short one.
    EXPECT_EQ(host::ui::probeSessionBus(address,
                                        c.expected == Probe::Answers ? host::ui::kSessionBusAnswerBound : kShortBound),
              c.expected)
        << address;
    EXPECT_EQ(fake.hellos(), c.hellos);
  }
}

// The other kinds the probe reaches: an abstract socket, and TCP to a
// number or to localhost; a host name to look up is left to libdbus.
TEST(SessionBus, TheProbeReachesAbstractAndTcpBuses) {
  const std::string abstractName = "@rktest-bus-" + std::to_string(getpid());
  rktest::FakeSessionBus abstract(abstractName, {Manner::Answered});
  ASSERT_TRUE(abstract.listening());
  EXPECT_EQ(host::ui::probeSessionBus(abstract.address()), Probe::Answers);
  EXPECT_EQ(abstract.hellos(), 1);

  // A TCP socket that listens and never takes a connection: the kernel
  // completes the connect, and nothing answers.
  sockaddr_in address;
  const int listener = rktest::listenOnLoopback(address);
  ASSERT_GE(listener, 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  const struct {
    std::string address;
    Probe expected;
  } cases[] = {
      {"tcp:host=127.0.0.1,port=" + port, Probe::Silent},
      {"tcp:host=localhost,port=" + port + ",family=ipv4", Probe::Silent},
      {"tcp:port=" + port + ",family=ipv4", Probe::Silent},
      {"tcp:host=127.0.0.1,port=" + port + ",family=ipv6", Probe::NotReached},
      {"tcp:host=bus.invalid,port=" + port, Probe::NotReached},
  };
  for (const auto& c : cases) EXPECT_EQ(host::ui::probeSessionBus(c.address, kShortBound), c.expected) << c.address;
  close(listener);
}

// Debian's own bus: running, it answers; stopped (SIGSTOP), it does not.
TEST(SessionBus, TheProbeTellsARealBusFromAStoppedOne) {
  if (!rktest::DbusDaemon::installed()) GTEST_SKIP() << "no dbus-daemon";
  rktest::TempDir dir;
  rktest::DbusDaemon daemon(dir.file("bus"));
  ASSERT_TRUE(daemon.ready());
  EXPECT_EQ(host::ui::probeSessionBus(daemon.address()), Probe::Answers);
  ASSERT_TRUE(daemon.stop(true));
  EXPECT_EQ(host::ui::probeSessionBus(daemon.address(), kShortBound), Probe::Silent);
  ASSERT_TRUE(daemon.stop(false));
  EXPECT_EQ(host::ui::probeSessionBus(daemon.address()), Probe::Answers) << "going on again";
}

// The address for no bus, given to the libdbus SDL loads (SDL 2's own
// connection: dbus_bus_get_private for the session bus), with an X display
// named, where libdbus would launch a bus for one: it fails, and no process
// was forked for it. Run in a process of its own: libdbus keeps the address
// it first read for the process, and another test of the binary may have
// had it read one.
std::atomic<int> g_forks{0};

[[noreturn]] void connectToTheSessionBus() {
  void* library = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "SDL's D-Bus library: %s\n", dlerror());
    std::_Exit(2);
  }
  using Connect = void* (*)(int type, void* error);
  const auto connect = reinterpret_cast<Connect>(dlsym(library, "dbus_bus_get_private"));
  if (!connect || pthread_atfork([] { ++g_forks; }, nullptr, nullptr) != 0) std::_Exit(2);
  constexpr int kSessionBus = 0;  // DBUS_BUS_SESSION
  const bool connected = connect(kSessionBus, nullptr) != nullptr;
  std::fprintf(stderr, "connected: %s; processes forked: %d\n", connected ? "yes" : "no", g_forks.load());
  std::_Exit(!connected && g_forks == 0 ? 0 : 1);
}

TEST(SessionBus, TheAddressForNoneFailsWithoutForking) {
  rktest::TempDir dir;
  int number = 4711;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
  const std::string display = ":" + std::to_string(number);
  rktest::EnvGuard x("DISPLAY", display.c_str());
  rktest::EnvGuard runtime("XDG_RUNTIME_DIR", dir.path().c_str());
  rktest::EnvGuard address("DBUS_SESSION_BUS_ADDRESS", nullptr);
  host::ui::chooseSessionBus();
  ASSERT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), host::ui::kNoSessionBus);
  // A fresh process from the binary (the test runs again there up to this
  // point); the binary's other tests keep the style they had.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(connectToTheSessionBus(), ::testing::ExitedWithCode(0), "connected: no; processes forked: 0");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
