// Session buses for tests of the game's choice of one: a bus of the test's
// own that treats each connection as the test asks (answers, stays silent,
// never takes it), and a real dbus-daemon where Debian's is installed.
#pragma once
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "showcase/program_path.h"
#include "support/program_start.h"
#include "support/run_scale.h"

namespace rktest {

// A unix socket listening at `path` (an abstract name after '@'); -1 when it
// cannot be made.
inline int listenAt(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  socklen_t length = sizeof address;
  if (path.rfind('@', 0) == 0) {
    address.sun_path[0] = '\0';
    length = socklen_t(offsetof(sockaddr_un, sun_path) + std::min(path.size(), sizeof address.sun_path));
  }
  if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && listen(fd, 16) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// A TCP socket listening on the loopback address at a port of the kernel's
// choosing, which `address` then holds; -1 when it cannot be made.
inline int listenOnLoopback(sockaddr_in& address) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && listen(fd, 4) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    return fd;
  if (fd >= 0) close(fd);
  return -1;
}

class FakeSessionBus {
 public:
  enum class Manner {
    Silent,        // taken and read, never answered
    ClosedAtOnce,  // taken and closed
    Rejected,      // the authentication refused (as a bus over TCP refuses EXTERNAL)
    AuthOnly,      // the authentication accepted, the Hello call never answered
    Answered,      // the authentication accepted and the Hello call answered
  };

  // Listens at `path` (an abstract name after '@'). With no manners no connection is ever taken: each
  // waits in the socket's queue, unread. Otherwise the n-th connection taken
  // is treated as manners[n] says, every one past the list as its last.
  FakeSessionBus(std::string path, std::vector<Manner> manners)
      : FakeSessionBus(std::move(path), std::move(manners), {}) {
    listener_ = listenAt(path_);
    start();
  }
  // Listens over TCP on the loopback address, at port(). With a nonce, as a
  // nonce-tcp bus: a connection that does not send it first is closed.
  struct OnLoopback {
    std::string nonce;
  };
  FakeSessionBus(OnLoopback tcp, std::vector<Manner> manners)
      : FakeSessionBus({}, std::move(manners), std::move(tcp.nonce)) {
    listener_ = listenOnLoopback(loopback_);
    start();
  }
  ~FakeSessionBus() {
    if (thread_.joinable()) {
      const char stop = 0;
      (void)!write(wake_[1], &stop, 1);
      thread_.join();
    }
    for (int fd : {wake_[0], wake_[1], listener_})
      if (fd >= 0) close(fd);
    if (!path_.empty() && path_.rfind('@', 0) != 0) unlink(path_.c_str());
  }
  FakeSessionBus(const FakeSessionBus&) = delete;
  FakeSessionBus& operator=(const FakeSessionBus&) = delete;

  bool listening() const { return listener_ >= 0; }
  int port() const { return ntohs(loopback_.sin_port); }
  std::string address() const {
    if (path_.empty()) return "tcp:host=127.0.0.1,port=" + std::to_string(port());
    return path_.rfind('@', 0) == 0 ? "unix:abstract=" + path_.substr(1) : "unix:path=" + path_;
  }
  // Connections taken so far.
  int taken() const { return taken_.load(); }
  // A connection was made to it: taken, or waiting to be.
  bool asked() const {
    pollfd waiting{listener_, POLLIN, 0};
    return taken() > 0 || poll(&waiting, 1, 0) > 0;
  }
  // Connections that sent the authentication's first line.
  int authenticating() const { return authenticating_.load(); }
  // Hello calls received whole and well formed.
  int hellos() const { return hellos_.load(); }

 private:
  struct Connection {
    int fd;
    Manner manner;
    std::string heard;
    bool authenticating = false, helloSeen = false, nonceSeen = false;
  };

  FakeSessionBus(std::string path, std::vector<Manner> manners, std::string nonce)
      : path_(std::move(path)), nonce_(std::move(nonce)), manners_(std::move(manners)) {}

  void start() {
    if (listener_ < 0 || manners_.empty() || pipe2(wake_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { serve(); });
  }

  // Takes the nonce off the front of what `c` said; false when it is not
  // the bus's.
  bool nonceGiven(Connection& c) {
    if (nonce_.empty() || c.nonceSeen) return true;
    if (c.heard.size() < nonce_.size()) return nonce_.compare(0, c.heard.size(), c.heard) == 0;
    if (c.heard.compare(0, nonce_.size(), nonce_) != 0) return false;
    c.heard.erase(0, nonce_.size());
    c.nonceSeen = true;
    return true;
  }

  static std::uint32_t uint32At(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return value;
  }

  // A little-endian method call to the bus's Hello, with no body, whole
  // after "BEGIN\r\n".
  static bool holdsHello(const std::string& heard) {
    const std::size_t begin = heard.find("BEGIN\r\n");
    if (begin == std::string::npos) return false;
    const std::string message = heard.substr(begin + 7);
    if (message.size() < 16 || message[0] != 'l' || message[1] != 1 || message[3] != 1) return false;
    const std::size_t fields = uint32At(message, 12);
    const std::size_t whole = (16 + fields + 7) / 8 * 8 + uint32At(message, 4);
    return message.size() >= whole && uint32At(message, 4) == 0 && uint32At(message, 8) != 0 &&
           message.find(std::string("\3\1s\0", 4) + std::string("\5\0\0\0Hello", 9)) != std::string::npos &&
           message.find("org.freedesktop.DBus") != std::string::npos;
  }

  static void say(int fd, const std::string& bytes) { (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  // What `c` is told once it has said more.
  void answer(Connection& c) {
    if (!c.authenticating && c.heard.find("\r\n") != std::string::npos) {
      c.authenticating = true;
      ++authenticating_;
      if (c.manner == Manner::Rejected) say(c.fd, "REJECTED EXTERNAL\r\n");
      if (c.manner == Manner::AuthOnly || c.manner == Manner::Answered)
        say(c.fd, "OK 0123456789abcdef0123456789abcdef\r\n");
    }
    if (!c.helloSeen && holdsHello(c.heard)) {
      c.helloSeen = true;
      ++hellos_;
      // A method return for serial 1, without the name a real bus gives:
      // the game's probe reads only that an answer comes.
      if (c.manner == Manner::Answered) say(c.fd, std::string("l\2\0\1\0\0\0\0\1\0\0\0\10\0\0\0\5\1u\0\1\0\0\0", 24));
    }
  }

  void serve() {
    std::vector<Connection> connections;
    for (;;) {
      std::vector<pollfd> looks = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const Connection& c : connections) looks.push_back({c.fd, POLLIN, 0});
      if (poll(looks.data(), looks.size(), -1) < 0) continue;
      if (looks[0].revents) break;
      for (std::size_t i = 0; i < connections.size(); ++i) {
        if (!looks[i + 2].revents) continue;
        char buffer[512];
        const ssize_t n = recv(connections[i].fd, buffer, sizeof buffer, 0);
        if (n > 0) {
          connections[i].heard.append(buffer, std::size_t(n));
          if (nonceGiven(connections[i])) {
            if (nonce_.empty() || connections[i].nonceSeen) answer(connections[i]);
            continue;
          }
          close(connections[i].fd);
          connections[i].fd = -1;
        } else if (n == 0) {
          close(connections[i].fd);
          connections[i].fd = -1;
        }
      }
      connections.erase(std::remove_if(connections.begin(), connections.end(), [](auto& c) { return c.fd < 0; }),
                        connections.end());
      if (looks[1].revents) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const Manner manner = manners_[std::min<std::size_t>(std::size_t(taken_.load()), manners_.size() - 1)];
        ++taken_;
        if (manner == Manner::ClosedAtOnce)
          close(fd);
        else
          connections.push_back({fd, manner, {}});
      }
    }
    for (const Connection& c : connections) close(c.fd);
  }

  std::string path_;  // empty: on the loopback address
  std::string nonce_;
  sockaddr_in loopback_{};
  std::vector<Manner> manners_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<int> taken_{0}, authenticating_{0}, hellos_{0};
  std::thread thread_;
};

// `path` as a value of a D-Bus address, as libdbus writes one: every byte
// but [-0-9A-Za-z_/\\*.] %-escaped, in lower-case hex.
inline std::string addressValue(const std::string& path) {
  std::string value;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        (c != '\0' && std::strchr("-_/\\*.", c))) {
      value += c;
      continue;
    }
    static const char kHex[] = "0123456789abcdef";
    value += '%';
    value += kHex[byte >> 4];
    value += kHex[byte & 0xF];
  }
  return value;
}

// Debian's dbus-daemon as the session bus, at `path`, in a process of its
// own (so that a test can stop it); not started where none is installed.
class DbusDaemon {
 public:
  explicit DbusDaemon(const std::string& path) : path_(path) {
    const std::string daemon = showcase::findOnPath("dbus-daemon");
    int out[2] = {-1, -1};
    if (daemon.empty() || pipe2(out, O_CLOEXEC) != 0) return;
    ProgramStart start;
    start.command = {
        daemon, "--session", "--nofork", "--nopidfile", "--address=" + address(), "--print-address=1"};
    start.outputTo = out[1];
    start.errors = "/dev/null";
    pid_ = startProgram(start);
    close(out[1]);
    // It names its address once it listens.
    std::string said;
    const auto until = std::chrono::steady_clock::now() + scaledLimit(std::chrono::seconds(30));
    while (pid_ > 0 && said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd look{out[0], POLLIN, 0};
      char buffer[256];
      const ssize_t n = poll(&look, 1, 100) > 0 ? read(out[0], buffer, sizeof buffer) : -1;
      if (n == 0) break;
      if (n > 0) said.append(buffer, std::size_t(n));
    }
    close(out[0]);
    ready_ = said.rfind(address(), 0) == 0;
  }
  ~DbusDaemon() {
    if (pid_ > 0 && kill(pid_, SIGKILL) == 0) waitpid(pid_, nullptr, 0);
  }
  DbusDaemon(const DbusDaemon&) = delete;
  DbusDaemon& operator=(const DbusDaemon&) = delete;

  static bool installed() { return !showcase::findOnPath("dbus-daemon").empty(); }
  bool ready() const { return ready_; }
  std::string address() const { return "unix:path=" + addressValue(path_); }
  // Stops it as SIGSTOP does, or lets it go on.
  bool stop(bool stopped) { return pid_ > 0 && kill(pid_, stopped ? SIGSTOP : SIGCONT) == 0; }

 private:
  std::string path_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace rktest
