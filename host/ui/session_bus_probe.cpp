// The start of a session bus connection as libdbus makes it, within a bound:
// a bus that takes the connection and never answers (a stopped daemon, a
// socket nobody serves) would hold SDL's video start in libdbus's register
// call for as long as libdbus allows a call.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/ui/session_bus.h"

namespace host::ui {
namespace {

std::int64_t nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Milliseconds left until `deadline` for a poll: 0 once it has passed (one
// last look, for an answer that came while the process did not run).
int msLeft(std::int64_t deadline) {
  const std::int64_t left = deadline - nowMs();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Where the probe's waits end: at its deadline, or once the caller's stop
// holds (asked between slices of the wait).
struct Within {
  std::int64_t deadline;
  bool (*stop)();
  bool stopped = false;

  bool stopNow() {
    if (!stopped && stop && stop()) stopped = true;
    return stopped;
  }
  // The next wait of a poll: the time left, in slices when there is a stop.
  int sliceMs(int leftMs) const {
    return stop ? std::min(leftMs, static_cast<int>(kSessionBusStopLook.count())) : leftMs;
  }
};

// Waits for `fd` to be ready for `events` (or for its end); false once the
// deadline passed or the stop held first.
bool readyWithin(int fd, short events, Within& within) {
  for (;;) {
    if (within.stopNow()) return false;
    const int left = msLeft(within.deadline);
    pollfd look{fd, events, 0};
    const int ready = poll(&look, 1, within.sliceMs(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
    if (left == 0) return false;
  }
}

// One address entry: its kind and its keys' values, unescaped.
struct Entry {
  std::string kind;
  std::vector<std::pair<std::string, std::string>> values;

  const std::string* value(const char* key) const {
    for (const auto& [name, text] : values)
      if (name == key) return &text;
    return nullptr;
  }
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether libdbus takes `c` as itself in an address's value; every other
// byte must come %-escaped.
bool optionallyEscaped(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != '\0' && std::strchr("-_/\\*.", c));
}

// A value as libdbus reads it: `%XX` escapes undone, up to the first zero
// byte (libdbus's transports read it as a C string). Nothing for a byte that
// should have been escaped, a broken escape or an empty value: libdbus
// refuses the address.
std::optional<std::string> unescape(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (optionallyEscaped(text[i])) {
      plain += text[i];
      continue;
    }
    if (text[i] != '%') return std::nullopt;
    const int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    plain += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return plain.substr(0, plain.find('\0'));
}

// An entry as libdbus parses it: `kind:` (the kind as given, even empty)
// and `key=value` pairs separated by ','; nothing where libdbus refuses it.
std::optional<Entry> parseEntry(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  Entry entry;
  entry.kind = std::string(text.substr(0, colon));
  for (std::string_view rest = text.substr(colon + 1); !rest.empty();) {
    const std::size_t comma = rest.find(',');
    const std::string_view pair = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    const std::optional<std::string> value = unescape(pair.substr(equals + 1));
    if (!value) return std::nullopt;
    entry.values.emplace_back(std::string(pair.substr(0, equals)), *value);
  }
  return entry;
}

struct Target {
  sockaddr_storage address{};
  socklen_t length = 0;
  std::string nonce;  // sent before anything else (nonce-tcp)
};

// The most of sun_path libdbus fills, an abstract name's zero byte counted:
// it holds every system's sun_path, and libdbus fails an entry past it when
// it connects, going on to the next entry. Well inside Linux's sun_path, so
// a name is never cut short.
constexpr std::size_t kLibdbusSunPathMost = 99;
static_assert(kLibdbusSunPathMost < sizeof(sockaddr_un::sun_path));

std::optional<Target> unixTarget(const std::string& name, bool abstract) {
  Target target;
  auto* address = reinterpret_cast<sockaddr_un*>(&target.address);
  address->sun_family = AF_UNIX;
  const std::size_t at = abstract ? 1 : 0;  // an abstract name follows a zero byte
  if (name.empty() || at + name.size() > kLibdbusSunPathMost) return std::nullopt;
  std::memcpy(address->sun_path + at, name.data(), name.size());
  target.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + name.size() + (abstract ? 0 : 1));
  return target;
}

std::optional<Target> inetTarget(const std::string& host, int family, std::uint16_t port) {
  Target target;
  if (family == AF_INET) {
    auto* address = reinterpret_cast<sockaddr_in*>(&target.address);
    address->sin_family = AF_INET;
    address->sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &address->sin_addr) != 1) return std::nullopt;
    target.length = sizeof *address;
  } else {
    auto* address = reinterpret_cast<sockaddr_in6*>(&target.address);
    address->sin6_family = AF_INET6;
    address->sin6_port = htons(port);
    if (inet_pton(AF_INET6, host.c_str(), &address->sin6_addr) != 1) return std::nullopt;
    target.length = sizeof *address;
  }
  return target;
}

// The 16 bytes a nonce-tcp bus wrote to `path` for its clients; nothing for
// anything but a regular file that holds them (a pipe there would hold the
// read).
std::optional<std::string> readNonce(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  char nonce[16];
  ssize_t got = 0;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) got = read(fd, nonce, sizeof nonce);
  close(fd);
  if (got != static_cast<ssize_t>(sizeof nonce)) return std::nullopt;
  return std::string(nonce, sizeof nonce);
}

std::vector<Target> unixTargets(const Entry& entry) {
  std::vector<Target> targets;
  // Keys that name where a bus listens, not where to connect: libdbus
  // refuses the entry.
  for (const char* listening : {"runtime", "dir", "tmpdir"})
    if (entry.value(listening)) return targets;
  const std::string* path = entry.value("path");
  const std::string* abstract = entry.value("abstract");
  std::optional<Target> target;
  if (path && !abstract) target = unixTarget(*path, false);
  if (abstract && !path) target = unixTarget(*abstract, true);
  if (target) targets.push_back(*target);
  return targets;
}

// tcp and nonce-tcp to a numeric host or localhost (the default host).
std::vector<Target> tcpTargets(const Entry& entry, bool withNonce) {
  std::vector<Target> targets;
  std::string nonce;
  if (withNonce) {
    const std::string* file = entry.value("noncefile");
    const std::optional<std::string> read = file ? readNonce(*file) : std::nullopt;
    if (!read) return targets;
    nonce = *read;
  }
  const std::string* portText = entry.value("port");
  if (!portText) return targets;
  char* end = nullptr;
  const long port = std::strtol(portText->c_str(), &end, 10);
  if (portText->empty() || *end != '\0' || port < 0 || port > 65535) return targets;
  const std::string* hostValue = entry.value("host");
  const std::string host = hostValue ? *hostValue : "localhost";
  const std::string* familyValue = entry.value("family");
  const bool v4 = !familyValue || *familyValue == "ipv4", v6 = !familyValue || *familyValue == "ipv6";
  const auto portNumber = static_cast<std::uint16_t>(port);
  auto add = [&](std::optional<Target> target) {
    if (!target) return;
    target->nonce = nonce;
    targets.push_back(*target);
  };
  if (host == "localhost") {
    if (v4) add(inetTarget("127.0.0.1", AF_INET, portNumber));
    if (v6) add(inetTarget("::1", AF_INET6, portNumber));
    return targets;
  }
  // A number of either family; a host name is not looked up.
  if (v4) add(inetTarget(host, AF_INET, portNumber));
  if (v6) add(inetTarget(host, AF_INET6, portNumber));
  return targets;
}

// The sockets to try for `entry`, in libdbus's order; none for an entry the
// probe does not try, which is then never given to libdbus.
std::vector<Target> targetsOf(const Entry& entry) {
  if (entry.kind == "unix") return unixTargets(entry);
  if (entry.kind == "tcp") return tcpTargets(entry, false);
  if (entry.kind == "nonce-tcp") return tcpTargets(entry, true);
  return {};
}

enum class Connect { Connected, Refused, TimedOut };

Connect connectWithin(const Target& target, Within& within, int* socketOut) {
  for (;;) {
    const int fd = socket(target.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Connect::Refused;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&target.address), target.length) == 0) {
      *socketOut = fd;
      return Connect::Connected;
    }
    const int error = errno;
    if (error == EINPROGRESS) {
      int status = 0;
      socklen_t size = sizeof status;
      if (!readyWithin(fd, POLLOUT, within)) {
        close(fd);
        return Connect::TimedOut;
      }
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &size) == 0 && status == 0) {
        *socketOut = fd;
        return Connect::Connected;
      }
      close(fd);
      return Connect::Refused;
    }
    close(fd);
    // A local bus whose queue of connections is full: libdbus's connect
    // waits for room.
    if (error != EAGAIN) return Connect::Refused;
    if (msLeft(within.deadline) == 0 || within.stopNow()) return Connect::TimedOut;
    const timespec pause{0, 10 * 1000000};
    nanosleep(&pause, nullptr);
  }
}

enum class Heard { Answer, Ended, Nothing };

// Sends `bytes` whole; Ended when the bus closed the connection.
Heard sendWithin(int fd, const std::string& bytes, Within& within) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return Heard::Ended;
    if (!readyWithin(fd, POLLOUT, within)) return Heard::Nothing;
  }
  return Heard::Answer;
}

// Reads what the bus says, into `heard`, until it holds "\r\n" (`wholeLine`)
// or anything at all.
Heard hearWithin(int fd, Within& within, bool wholeLine, std::string* heard) {
  for (;;) {
    char buffer[256];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return Heard::Ended;
    if (n > 0) {
      heard->append(buffer, static_cast<std::size_t>(n));
      if (!wholeLine || heard->find("\r\n") != std::string::npos) return Heard::Answer;
      continue;
    }
    if (errno != EAGAIN && errno != EINTR) return Heard::Ended;
    if (!readyWithin(fd, POLLIN, within)) return Heard::Nothing;
  }
}

void appendUint32(std::string* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) *bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void padTo(std::string* bytes, std::size_t alignment) {
  while (bytes->size() % alignment != 0) *bytes += '\0';
}

// The bus's Hello method call, the first message of every client, in the
// D-Bus wire format (little-endian): a fixed header, then the header fields
// (path, destination, interface, member; each 8-aligned from the message's
// start) and no body.
std::string helloCall() {
  std::string fields;
  auto field = [&fields](char code, char type, const std::string& value) {
    padTo(&fields, 8);  // the fields start at 16, itself 8-aligned
    fields += code;
    fields += '\1';
    fields += type;
    fields += '\0';
    appendUint32(&fields, static_cast<std::uint32_t>(value.size()));
    fields += value;
    fields += '\0';
  };
  field(1, 'o', "/org/freedesktop/DBus");
  field(6, 's', "org.freedesktop.DBus");
  field(2, 's', "org.freedesktop.DBus");
  field(3, 's', "Hello");
  std::string message = {'l', '\1', '\0', '\1'};  // little-endian, a method call, no flags, version 1
  appendUint32(&message, 0);                      // the body's length
  appendUint32(&message, 1);                      // the serial
  appendUint32(&message, static_cast<std::uint32_t>(fields.size()));
  message += fields;
  padTo(&message, 8);
  return message;
}

// The authentication SDL's libdbus offers first: EXTERNAL, as the effective
// user id in decimal, hex-encoded, after the credentials' zero byte.
std::string authExternal() {
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (const char c : std::to_string(geteuid())) {
    id += kHex[(c >> 4) & 0xF];
    id += kHex[c & 0xF];
  }
  return std::string(1, '\0') + "AUTH EXTERNAL " + id + "\r\n";
}

// The handshake over a connected socket. Whatever the bus says counts: a
// refusal of EXTERNAL (a bus over TCP) leads libdbus on to another mechanism
// with a bus that answers, and an ended connection fails libdbus at once.
SessionBusProbe handshake(int fd, const std::string& nonce, Within& within) {
  auto probe = [](Heard heard) { return heard == Heard::Nothing ? SessionBusProbe::Silent : SessionBusProbe::Answers; };
  std::string heard;
  Heard step = sendWithin(fd, nonce + authExternal(), within);
  if (step == Heard::Answer) step = hearWithin(fd, within, true, &heard);
  if (step != Heard::Answer || heard.rfind("OK ", 0) != 0) return probe(step);
  step = sendWithin(fd, "BEGIN\r\n" + helloCall(), within);
  heard.clear();
  if (step == Heard::Answer) step = hearWithin(fd, within, false, &heard);
  return probe(step);
}

}  // namespace

ProbedSessionBus probeSessionBus(const std::string& address, std::chrono::milliseconds bound, bool (*stop)()) {
  Within within{nowMs() + bound.count(), stop};
  std::vector<std::pair<std::string_view, Entry>> entries;
  for (std::string_view rest = address; !rest.empty();) {
    const std::size_t semicolon = rest.find(';');
    const std::string_view text = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    // An address libdbus cannot parse fails whole, at once; an entry left
    // empty (but for one after the last ';') is one it cannot.
    std::optional<Entry> entry = text.empty() ? std::nullopt : parseEntry(text);
    if (!entry) return {SessionBusProbe::Unreadable, std::string(text)};
    entries.emplace_back(text, std::move(*entry));
  }
  // A wait the stop ended says nothing of the bus.
  auto probed = [&within](SessionBusProbe probe, std::string_view text) {
    return ProbedSessionBus{within.stopped && probe != SessionBusProbe::Answers ? SessionBusProbe::CutShort : probe,
                            std::string(text)};
  };
  for (const auto& [text, entry] : entries) {
    for (const Target& target : targetsOf(entry)) {
      if (within.stopNow()) return probed(SessionBusProbe::CutShort, text);
      int fd = -1;
      const Connect connected = connectWithin(target, within, &fd);
      if (connected == Connect::TimedOut) return probed(SessionBusProbe::Silent, text);
      if (connected == Connect::Refused) continue;
      const SessionBusProbe answer = handshake(fd, target.nonce, within);
      close(fd);
      return probed(answer, text);
    }
  }
  return {};
}

}  // namespace host::ui
