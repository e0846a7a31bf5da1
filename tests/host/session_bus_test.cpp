// The game never has a session bus launched for it, nor one that does not
// answer: where libdbus would find none and launch one (forking the game), or
// would wait on one that takes the connection and says nothing, the address
// it is given names none.
#include "host/ui/session_bus.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/env_guard.h"
#include "support/run_scale.h"
#include "support/session_buses.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace host::ui {

// The probe's answers by name in a failure's message.
static void PrintTo(SessionBusProbe probe, std::ostream* out) {
  static const char* const kNames[] = {"Answers", "Silent", "NotReached", "Unreadable", "CutShort"};
  *out << kNames[static_cast<int>(probe)];
}

}  // namespace host::ui

namespace {

using Manner = rktest::FakeSessionBus::Manner;
using Probe = host::ui::SessionBusProbe;

constexpr std::chrono::milliseconds kShortBound{250};

enum class AtBus { Nothing, Socket, File, LinkToSocket, SilentBus, AnsweringBus };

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
    bool oddFolder = false;  // the runtime folder's name has bytes an address escapes
  } cases[] = {
      {"an address given where nothing listens", "unix:path=/nonexistent/bus", true, AtBus::Nothing,
       host::ui::kNoSessionBus},
      {"an address given beside a bus socket", "tcp:host=localhost,port=1", true, AtBus::Socket,
       host::ui::kNoSessionBus},
      {"the user's bus socket, which nothing serves", nullptr, true, AtBus::Socket, host::ui::kNoSessionBus},
      {"the user's bus, which answers", nullptr, true, AtBus::AnsweringBus, nullptr},
      {"the user's bus in a folder whose name is escaped", nullptr, true, AtBus::AnsweringBus, nullptr, true},
      {"the user's silent bus in a folder whose name is escaped", nullptr, true, AtBus::SilentBus,
       host::ui::kNoSessionBus, true},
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
    const std::string folder = c.oddFolder ? dir.file("run time,=;%") : dir.path();
    ASSERT_TRUE(std::filesystem::is_directory(folder) || std::filesystem::create_directory(folder));
    const std::string bus = folder + "/bus";
    std::optional<rktest::FakeSessionBus> silent, answering;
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
      case AtBus::AnsweringBus:
        answering.emplace(bus, std::vector<Manner>{Manner::Answered});
        ASSERT_TRUE(answering->listening());
        break;
    }
    const std::string given = c.address && c.address == std::string(kAtBus) ? "unix:path=" + bus
                              : c.address                                   ? c.address
                                                                            : "";
    rktest::EnvGuard address("DBUS_SESSION_BUS_ADDRESS", c.address ? given.c_str() : nullptr);
    rktest::EnvGuard runtime("XDG_RUNTIME_DIR", c.runtimeDir ? folder.c_str() : nullptr);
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
    if (answering) {
      EXPECT_EQ(answering->hellos(), 1) << "the bus was asked";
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
    // "{bus}", "{escaped}" (every byte %-escaped) and "{space-escaped}" (as
    // libdbus escapes it) stand for that bus's path, "{answering}" for one
    // that answers, "{missing}" for a path where nothing is.
    const char* address;
    Probe expected;
    int hellos;  // Hello calls the bus received whole
    const char* busName = "bus";  // the bus's file in the case's folder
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
      {"as the runtime folder's bus, which libdbus only listens on", {Manner::Answered}, "unix:runtime=yes",
       Probe::NotReached, 0},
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
      {"after a launcher, passed over", {Manner::Silent}, "autolaunch:;unix:path={bus}", Probe::Silent, 0},
      {"after ours for none, which libdbus passes over", {Manner::Silent}, "disabled:;unix:path={bus}", Probe::Silent,
       0},
      {"with a broken escape", {Manner::Silent}, "unix:path={bus}%4", Probe::Unreadable, 0},
      // libdbus refuses an address whose values hold a byte it wants
      // escaped, or none at all, and connects nowhere.
      {"a space in its path, as given", {Manner::Answered}, "unix:path={bus}", Probe::Unreadable, 0, "a bus"},
      {"a space in its path, escaped", {Manner::Answered}, "unix:path={escaped}", Probe::Answers, 1, "a bus"},
      {"a space in its path, escaped as libdbus escapes it", {Manner::Answered}, "unix:path={space-escaped}",
       Probe::Answers, 1, "a bus"},
      {"a later entry's path with a space", {Manner::Answered}, "unix:path={bus};unix:path={missing} x",
       Probe::Unreadable, 0},
      {"an entry with a value left empty before it", {Manner::Answered}, "unix:path=;unix:path={bus}",
       Probe::Unreadable, 0},
      {"an entry left empty before it", {Manner::Answered}, "unix:path={missing};;unix:path={bus}", Probe::Unreadable,
       0},
      {"an end after the last entry", {Manner::Answered}, "unix:path={bus};", Probe::Answers, 1},
      {"after an entry of no kind, passed over", {Manner::Answered}, ":path={missing};unix:path={bus}", Probe::Answers,
       1},
      {"its path and more after a zero byte, which libdbus leaves out", {Manner::Answered}, "unix:path={bus}%00x",
       Probe::Answers, 1},
      {"no bus where the address points", {Manner::Silent}, "unix:path={missing}", Probe::NotReached, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::TempDir dir;
    const std::string bus = dir.file(c.busName);
    rktest::FakeSessionBus fake(bus, c.manners);
    rktest::FakeSessionBus answering(dir.file("answering"), {Manner::Answered});
    ASSERT_TRUE(fake.listening() && answering.listening());
    std::string address = c.address;
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{bus}", bus},
                                      {"{answering}", dir.file("answering")},
                                      {"{missing}", dir.file("missing")},
                                      {"{escaped}", escapedWhole(bus)},
                                      {"{space-escaped}", rktest::addressValue(bus)}})
      if (const std::size_t at = address.find(mark); at != std::string::npos) address.replace(at, mark.size(), value);
    rktest::EnvGuard runtime("XDG_RUNTIME_DIR", dir.path().c_str());
    // A bus that answers gets the game's bound; silence is the same in a
    // short one.
    EXPECT_EQ(host::ui::probeSessionBus(address,
                                        c.expected == Probe::Answers ? host::ui::kSessionBusAnswerBound : kShortBound)
                  .probe,
              c.expected)
        << address;
    EXPECT_EQ(fake.hellos(), c.hellos);
  }
}

// Each byte in a bus's path, as it is and %-escaped: the probe reaches the
// bus exactly where the libdbus SDL loads parses the address (its own parse
// is the judge). Each byte's name in the folder is a link to the bus.
TEST(SessionBus, TheProbeTakesAnAddressExactlyWhereLibdbusParsesIt) {
  void* library = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!library) GTEST_SKIP() << "no libdbus: " << dlerror();
  using Parse = unsigned (*)(const char* address, void*** entries, int* count, void* error);
  using Release = void (*)(void** entries);
  const auto parse = reinterpret_cast<Parse>(dlsym(library, "dbus_parse_address"));
  const auto release = reinterpret_cast<Release>(dlsym(library, "dbus_address_entries_free"));
  ASSERT_TRUE(parse && release);
  auto libdbusParses = [&](const std::string& address) {
    void** entries = nullptr;
    int count = 0;
    if (!parse(address.c_str(), &entries, &count, nullptr)) return false;
    release(entries);
    return true;
  };
  rktest::TempDir dir;
  rktest::FakeSessionBus bus(dir.file("bus"), {Manner::Answered});
  ASSERT_TRUE(bus.listening());
  // The judge itself: it refuses a space and takes one escaped.
  ASSERT_FALSE(libdbusParses("unix:path=" + dir.file("a b")));
  ASSERT_TRUE(libdbusParses("unix:path=" + dir.file("a%20b")));
  int parsed = 0;
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == '/') continue;  // no byte of a file's name
    const std::string name = std::string("x") + static_cast<char>(byte) + "y";
    ASSERT_EQ(symlink(dir.file("bus").c_str(), dir.file(name).c_str()), 0) << byte;
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
    for (const std::string& address :
         {"unix:path=" + dir.file(name), "unix:path=" + dir.file(std::string("x") + escaped + "y")}) {
      const bool parses = libdbusParses(address);
      parsed += parses;
      EXPECT_EQ(host::ui::probeSessionBus(address).probe, parses ? Probe::Answers : Probe::Unreadable) << address;
    }
  }
  EXPECT_EQ(bus.hellos(), parsed);
}

// A socket path or abstract name around the length libdbus connects to: the
// probe reaches the bus exactly where libdbus's own connect does (the judge)
// and never where the kernel would take the name cut short. libdbus fails
// an entry past its bound when it connects, and goes on to the next entry.
TEST(SessionBus, TheProbeReachesAUnixBusExactlyWhereLibdbusConnects) {
  void* library = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!library) GTEST_SKIP() << "no libdbus: " << dlerror();
  using Open = void* (*)(const char* address, void* error);
  using Close = void (*)(void* connection);
  const auto open = reinterpret_cast<Open>(dlsym(library, "dbus_connection_open_private"));
  const auto closeConnection = reinterpret_cast<Close>(dlsym(library, "dbus_connection_close"));
  const auto unref = reinterpret_cast<Close>(dlsym(library, "dbus_connection_unref"));
  ASSERT_TRUE(open && closeConnection && unref);
  auto libdbusConnects = [&](const std::string& address) {
    void* connection = open(address.c_str(), nullptr);
    if (!connection) return false;
    closeConnection(connection);
    unref(connection);
    return true;
  };
  const std::string tag = std::to_string(getpid());
  const struct {
    bool abstract;
    std::size_t length;  // of the path, or of the name after its zero byte
    bool connects;       // libdbus 1.14: a path of at most 99 bytes, a name of at most 98
  } cases[] = {
      {false, 99, true},   {false, 100, false}, {false, 101, false}, {false, 102, false}, {false, 103, false},
      {false, 104, false}, {false, 105, false}, {false, 106, false}, {false, 107, false}, {false, 108, false},
      {true, 98, true},    {true, 99, false},   {true, 100, false},  {true, 101, false},  {true, 102, false},
      {true, 103, false},  {true, 104, false},  {true, 105, false},  {true, 106, false},  {true, 107, false},
  };
  for (const auto& c : cases) {
    rktest::TempDir dir;
    std::string name;
    if (c.abstract) {
      name = "rktest-" + tag + "-";
      name += std::string(c.length - name.size(), 'a');
    } else {
      if (dir.path().size() + 2 > c.length) GTEST_SKIP() << "the temporary folder's name is too long: " << dir.path();
      name = dir.file(std::string(c.length - dir.path().size() - 1, 'p'));
    }
    ASSERT_EQ(name.size(), c.length);
    SCOPED_TRACE((c.abstract ? "an abstract name of " : "a path of ") + std::to_string(c.length) + " bytes");
    // A path of 108 bytes has no room for its end in sun_path: the bus then
    // listens at its first 107, where a connect to the path cut short lands.
    rktest::FakeSessionBus bus(c.abstract ? "@" + name : name, {Manner::Answered});
    ASSERT_TRUE(bus.listening());
    const std::string address = (c.abstract ? "unix:abstract=" : "unix:path=") + name;
    const host::ui::ProbedSessionBus probed = host::ui::probeSessionBus(address);
    EXPECT_EQ(probed.probe, c.connects ? Probe::Answers : Probe::NotReached);
    EXPECT_EQ(bus.hellos(), c.connects ? 1 : 0);
    EXPECT_EQ(libdbusConnects(address), c.connects) << "the judge";
    // Past the bound, libdbus goes on to the next entry, and so does the
    // probe, which keeps that one.
    rktest::FakeSessionBus next(dir.file("next"), {Manner::Answered});
    ASSERT_TRUE(next.listening());
    const std::string both = address + ";" + next.address();
    EXPECT_EQ(host::ui::probeSessionBus(both).entry, c.connects ? address : next.address());
    EXPECT_EQ(next.hellos(), c.connects ? 0 : 1);
  }
}

// The other kinds the probe reaches: an abstract socket, and TCP to a
// number or to localhost; a host name is not looked up.
TEST(SessionBus, TheProbeReachesAbstractAndTcpBuses) {
  const std::string abstractName = "@rktest-bus-" + std::to_string(getpid());
  rktest::FakeSessionBus abstract(abstractName, {Manner::Answered});
  ASSERT_TRUE(abstract.listening());
  EXPECT_EQ(host::ui::probeSessionBus(abstract.address()).probe, Probe::Answers);
  EXPECT_EQ(abstract.hellos(), 1);
  // libdbus reads a value up to its first zero byte.
  EXPECT_EQ(host::ui::probeSessionBus(abstract.address() + "%00x").probe, Probe::Answers);
  EXPECT_EQ(abstract.hellos(), 2);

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
  for (const auto& c : cases)
    EXPECT_EQ(host::ui::probeSessionBus(c.address, kShortBound).probe, c.expected) << c.address;
  close(listener);
}

std::atomic<bool> g_stopAsked{false};
bool stopAsked() { return g_stopAsked.load(); }

// The caller's stop (the game closing) ends the probe's wait on a bus that
// does not answer at once, long before the bound: asked before the probe
// starts, the bus is not even asked.
TEST(SessionBus, TheCallersStopCutsTheProbeShort) {
  const std::chrono::milliseconds bound = rktest::scaledLimit(std::chrono::seconds(120));
  for (const bool stopWhileWaiting : {false, true}) {
    SCOPED_TRACE(stopWhileWaiting ? "while it waits" : "before it starts");
    rktest::TempDir dir;
    rktest::FakeSessionBus silent(dir.file("bus"), {Manner::Silent});
    ASSERT_TRUE(silent.listening());
    g_stopAsked = !stopWhileWaiting;
    std::thread stopper([&] {
      if (stopWhileWaiting && rktest::waitUntil(std::chrono::seconds(120), [&] { return silent.authenticating() >= 1; },
                                                std::chrono::milliseconds(1)))
        g_stopAsked = true;
    });
    const host::ui::ProbedSessionBus probed = host::ui::probeSessionBus(silent.address(), bound, stopAsked);
    stopper.join();
    EXPECT_EQ(probed.probe, Probe::CutShort);
    EXPECT_EQ(silent.asked(), stopWhileWaiting);
  }
  g_stopAsked = false;
}

// A host name that this machine resolves to its IPv4 loopback address, as
// libdbus would for a tcp entry; one that may not, where none is found.
std::string loopbackName() {
  std::vector<std::string> names = {"localhost.localdomain", "ip6-localhost"};
  char own[256] = {};
  if (gethostname(own, sizeof own - 1) == 0 && *own) names.insert(names.begin(), own);
  for (const std::string& name : names) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool loopback = (ntohl(address->sin_addr.s_addr) >> 24) == 127;
    freeaddrinfo(found);
    if (loopback) return name;
  }
  return names.back();
}

// Whatever form each entry of the address takes, the game decides within
// the bound and keeps at most one entry, one that answered: libdbus, given
// the address whole, would run a launcher from the game, look a name up, or
// pass over an entry it does not connect to and wait on a silent bus after
// it.
TEST(SessionBus, TheGameKeepsOnlyAnEntryThatAnsweredAndDecidesWithinTheBound) {
  const std::string nonce = "0123456789abcdef";
  const std::string name = loopbackName();
  const struct {
    const char* name;
    // "{good}", "{silent}", "{never}" stand for unix buses that answer, stay
    // silent, never take the connection; "{tcp}" and "{tcp-silent}" for the
    // ports of TCP buses on the loopback address that answer and stay silent,
    // "{nonce}" for that of a nonce-tcp bus that answers; "{noncefile}" for
    // its nonce file, "{fifo}" for a pipe, "{missing}" for a path where
    // nothing is, "{name}" for a host name of the loopback address;
    // "{spaced}" for a unix bus that answers at a path with a space, its
    // space %-escaped, and "{spaced-raw}" for that path as it is.
    const char* address;
    const char* kept;  // nullptr: none
    std::vector<std::string> unasked;  // buses that must see no connection
  } cases[] = {
      {"a silent bus", "unix:path={silent}", nullptr, {}},
      {"a bus that never takes the connection", "unix:path={never}", nullptr, {}},
      {"an address that refuses", "unix:path={missing}", nullptr, {}},
      {"a good bus after one that refuses", "unix:path={missing};unix:path={good}", "unix:path={good}", {}},
      {"a good bus before a launcher", "unix:path={good};autolaunch:", "unix:path={good}", {}},
      {"a good bus with its guid", "unix:path={good},guid=0123456789abcdef0123456789abcdef",
       "unix:path={good},guid=0123456789abcdef0123456789abcdef", {}},
      {"a silent bus before a good one", "unix:path={silent};unix:path={good}", nullptr, {"{good}"}},
      {"TCP to a number", "tcp:host=127.0.0.1,port={tcp}", "tcp:host=127.0.0.1,port={tcp}", {}},
      {"TCP to localhost", "tcp:host=localhost,port={tcp},family=ipv4", "tcp:host=localhost,port={tcp},family=ipv4",
       {}},
      {"TCP to a silent bus", "tcp:host=127.0.0.1,port={tcp-silent};unix:path={good}", nullptr, {"{good}"}},
      {"TCP to a host name", "tcp:host={name},port={tcp}", nullptr, {"{tcp}"}},
      {"TCP to a host name, then a good bus", "tcp:host={name},port={tcp};unix:path={good}", "unix:path={good}",
       {"{tcp}"}},
      {"TCP to a host name, then a silent bus", "tcp:host={name},port={tcp};unix:path={silent}", nullptr, {"{tcp}"}},
      {"nonce-tcp with its nonce file", "nonce-tcp:host=127.0.0.1,port={nonce},noncefile={noncefile}",
       "nonce-tcp:host=127.0.0.1,port={nonce},noncefile={noncefile}", {}},
      {"nonce-tcp to localhost", "nonce-tcp:host=localhost,port={nonce},family=ipv4,noncefile={noncefile}",
       "nonce-tcp:host=localhost,port={nonce},family=ipv4,noncefile={noncefile}", {}},
      {"nonce-tcp to a silent bus", "nonce-tcp:host=127.0.0.1,port={tcp-silent},noncefile={noncefile};unix:path={good}",
       nullptr, {"{good}"}},
      {"nonce-tcp without its nonce file, then a good bus",
       "nonce-tcp:host=127.0.0.1,port={nonce},noncefile={missing};unix:path={good}", "unix:path={good}", {"{nonce}"}},
      {"nonce-tcp without its nonce file, then a silent bus",
       "nonce-tcp:host=127.0.0.1,port={nonce},noncefile={missing};unix:path={silent}", nullptr, {"{nonce}"}},
      {"nonce-tcp with a pipe for its nonce file", "nonce-tcp:host=127.0.0.1,port={nonce},noncefile={fifo};unix:path={good}",
       "unix:path={good}", {"{nonce}"}},
      {"nonce-tcp to a host name", "nonce-tcp:host={name},port={nonce},noncefile={noncefile}", nullptr, {"{nonce}"}},
      {"the runtime folder's bus by runtime=yes", "unix:runtime=yes", nullptr, {"{runtime}"}},
      {"runtime=yes, then a good bus", "unix:runtime=yes;unix:path={good}", "unix:path={good}", {"{runtime}"}},
      {"a bus's own folder, then a good bus", "unix:tmpdir={missing};unix:path={good}", "unix:path={good}", {}},
      {"autolaunch", "autolaunch:", nullptr, {}},
      {"autolaunch, then a good bus", "autolaunch:;unix:path={good}", "unix:path={good}", {}},
      {"autolaunch, then a silent bus", "autolaunch:;unix:path={silent}", nullptr, {}},
      {"a program to run, then a good bus", "unixexec:path={fifo};unix:path={good}", "unix:path={good}", {}},
      {"launchd, then a good bus", "launchd:env=DBUS_LAUNCHD_SESSION_BUS_SOCKET;unix:path={good}", "unix:path={good}",
       {}},
      {"an address libdbus cannot parse", "unix:path={good};nocolon", nullptr, {"{good}"}},
      {"a good bus at a path with a space, escaped", "unix:path={spaced}", "unix:path={spaced}", {}},
      {"a good bus at a path with a space, as it is (libdbus refuses it)", "unix:path={spaced-raw}", nullptr,
       {"{spaced}"}},
      {"a good bus, then a path with a space (libdbus refuses the address)", "unix:path={good};unix:path={spaced-raw}",
       nullptr, {"{good}", "{spaced}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::TempDir dir;
    using Bus = rktest::FakeSessionBus;
    Bus good(dir.file("good"), {Manner::Answered}), silent(dir.file("silent"), {Manner::Silent}),
        never(dir.file("never"), {}), runtimeBus(dir.file("bus"), {Manner::Answered}),
        spaced(dir.file("good bus"), {Manner::Answered});
    Bus tcp(Bus::OnLoopback{}, {Manner::Answered}), tcpSilent(Bus::OnLoopback{}, {Manner::Silent});
    Bus nonceBus(Bus::OnLoopback{nonce}, {Manner::Answered});
    for (const Bus* bus : {&good, &silent, &never, &runtimeBus, &tcp, &tcpSilent, &nonceBus, &spaced})
      ASSERT_TRUE(bus->listening());
    rktest::writeBytes(dir.file("noncefile"), nonce);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const std::vector<std::pair<std::string, const Bus*>> buses = {
        {"{good}", &good},         {"{silent}", &silent},     {"{never}", &never},   {"{runtime}", &runtimeBus},
        {"{tcp}", &tcp},           {"{tcp-silent}", &tcpSilent}, {"{nonce}", &nonceBus},  {"{spaced}", &spaced}};
    const std::vector<std::pair<std::string, std::string>> values = {
        {"{good}", dir.file("good")},
        {"{silent}", dir.file("silent")},
        {"{never}", dir.file("never")},
        {"{tcp}", std::to_string(tcp.port())},
        {"{tcp-silent}", std::to_string(tcpSilent.port())},
        {"{nonce}", std::to_string(nonceBus.port())},
        {"{noncefile}", dir.file("noncefile")},
        {"{fifo}", dir.file("fifo")},
        {"{missing}", dir.file("missing")},
        {"{name}", name},
        {"{spaced}", rktest::addressValue(dir.file("good bus"))},
        {"{spaced-raw}", dir.file("good bus")}};
    auto filled = [&](std::string text) {
      for (const auto& [mark, value] : values)
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
      return text;
    };
    const std::string address = filled(c.address);
    rktest::EnvGuard given("DBUS_SESSION_BUS_ADDRESS", address.c_str());
    rktest::EnvGuard runtime("XDG_RUNTIME_DIR", dir.path().c_str());
    const auto start = std::chrono::steady_clock::now();
    host::ui::chooseSessionBus();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), c.kept ? filled(c.kept).c_str() : host::ui::kNoSessionBus)
        << address;
    EXPECT_LT(took, host::ui::kSessionBusAnswerBound + rktest::scaledLimit(std::chrono::seconds(10)));
    for (const auto& [mark, bus] : buses) {
      if (c.kept && std::string(c.kept).find(mark) != std::string::npos) {
        EXPECT_EQ(bus->hellos(), 1) << mark << " answered the game's Hello";
      }
      if (std::find(c.unasked.begin(), c.unasked.end(), mark) != c.unasked.end()) {
        EXPECT_FALSE(bus->asked()) << mark;
      }
    }
  }
}

// Debian's own bus: running, it answers; stopped (SIGSTOP), it does not.
TEST(SessionBus, TheProbeTellsARealBusFromAStoppedOne) {
  if (!rktest::DbusDaemon::installed()) GTEST_SKIP() << "no dbus-daemon";
  rktest::TempDir dir;
  rktest::DbusDaemon daemon(dir.file("bus"));
  ASSERT_TRUE(daemon.ready());
  EXPECT_EQ(host::ui::probeSessionBus(daemon.address()).probe, Probe::Answers);
  ASSERT_TRUE(daemon.stop(true));
  EXPECT_EQ(host::ui::probeSessionBus(daemon.address(), kShortBound).probe, Probe::Silent);
  ASSERT_TRUE(daemon.stop(false));
  EXPECT_EQ(host::ui::probeSessionBus(daemon.address()).probe, Probe::Answers) << "going on again";
}

// Debian's own bus at a path with a space: given as libdbus writes it, it
// answers; given as it is, libdbus refuses the address, and so does the probe.
TEST(SessionBus, TheProbeReachesARealBusAtAPathWithASpaceOnlyEscaped) {
  if (!rktest::DbusDaemon::installed()) GTEST_SKIP() << "no dbus-daemon";
  rktest::TempDir dir;
  rktest::DbusDaemon daemon(dir.file("a bus"));
  ASSERT_TRUE(daemon.ready());
  EXPECT_EQ(host::ui::probeSessionBus(daemon.address()).probe, Probe::Answers) << daemon.address();
  EXPECT_EQ(host::ui::probeSessionBus("unix:path=" + dir.file("a bus")).probe, Probe::Unreadable);
}

// The address for no bus, given to the libdbus SDL loads (SDL 2's own
// connection: dbus_bus_get_private for the session bus), with an X display
// named, where libdbus would launch a bus for one: it fails, and no process
// was forked for it. Run in a process of its own: libdbus keeps the address
// it first read for the process, and another test of the binary may have
// had it read one. That process runs the test again up to here and ends
// without unwinding: it removes the folder its own run made (`folder`).
std::atomic<int> g_forks{0};

[[noreturn]] void endRemoving(const std::string& folder, int status) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::_Exit(status);
}

[[noreturn]] void connectToTheSessionBus(const std::string& folder) {
  void* library = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "SDL's D-Bus library: %s\n", dlerror());
    endRemoving(folder, 2);
  }
  using Connect = void* (*)(int type, void* error);
  const auto connect = reinterpret_cast<Connect>(dlsym(library, "dbus_bus_get_private"));
  if (!connect || pthread_atfork([] { ++g_forks; }, nullptr, nullptr) != 0) endRemoving(folder, 2);
  constexpr int kSessionBus = 0;  // DBUS_BUS_SESSION
  const bool connected = connect(kSessionBus, nullptr) != nullptr;
  std::fprintf(stderr, "connected: %s; processes forked: %d\n", connected ? "yes" : "no", g_forks.load());
  endRemoving(folder, !connected && g_forks == 0 ? 0 : 1);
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
  EXPECT_EXIT(connectToTheSessionBus(dir.path()), ::testing::ExitedWithCode(0), "connected: no; processes forked: 0");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
