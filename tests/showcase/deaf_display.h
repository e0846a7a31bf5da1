// An X display in front of a real server that, once deafened, takes no more
// of its clients' requests (they wait in the clients' sockets, as behind a
// server too busy to read them) while it still passes the server's events
// on; a ClientMessage of a type the test names marks how far they have come,
// and reaches no client. Then it hears again, and ends at the first request
// that matches the test's step: that request is never passed on, and every
// connection is closed at once, as a server that ends just as the request
// goes out. A client that meets the end so has the events that came while
// the display was deaf waiting in its queue, behind the end. It listens on
// an abstract local socket of a display number of its own (where Xlib looks
// first); one thread serves every connection.
#pragma once
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "showcase/relay_display.h"

namespace showcase {

class DeafeningDisplay {
 public:
  explicit DeafeningDisplay(const std::string& server) : server_(server) {
    wake_ = eventfd(0, EFD_CLOEXEC);
    listening_ = listenAsDisplay(800, 1000, &display_);
    if (listening_ >= 0 && wake_ >= 0) thread_ = std::thread([this] { run(); });
  }
  ~DeafeningDisplay() {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      if (write(wake_, &one, sizeof one) == sizeof one)
        thread_.join();
      else
        thread_.detach();
    }
    closeLinks();
    for (const int fd : {listening_, wake_})
      if (fd >= 0) close(fd);
  }
  DeafeningDisplay(const DeafeningDisplay&) = delete;
  DeafeningDisplay& operator=(const DeafeningDisplay&) = delete;

  // ":N" once it listens; empty when it could not.
  const std::string& display() const { return display_; }
  // From now on no request is taken; the server's events go on.
  void deafen() { deaf_.store(true); }
  // True once, deaf, it holds a request of a client's unread: the client
  // waits (for the reply of that request or of one behind it).
  bool holdsRequests() const { return holding_.load(); }
  // The ClientMessage type that marks how far the events have come (0: none).
  void markWith(std::uint32_t atom) { mark_.store(atom); }
  bool markPassed() const { return markPassed_.load(); }
  // Hears again, and ends at the first request of a client's for which
  // `step(opcode)` is true. Once.
  void endAtRequest(std::function<bool(std::uint8_t opcode)> step) {
    endAt_ = std::move(step);
    ending_.store(true);
  }
  bool ended() const { return ended_.load(); }

 private:
  struct Link {
    int client = -1;
    int server = -1;
    bool bigEndian = false;
    bool setUpRead = false;  // the client's, which tells its byte order
    bool serverSetUpRead = false;
    std::string fromClient;  // the client's bytes not yet read as a whole unit
    std::string fromServer;  // the server's bytes not yet read as a whole unit
  };

  void closeLinks() {
    for (const Link& link : links_) {
      close(link.client);
      close(link.server);
    }
    links_.clear();
  }

  void run() {
    while (!ended_.load()) {
      const bool deaf = deaf_.load() && !ending_.load();
      std::vector<pollfd> fds = {{wake_, POLLIN, 0}, {listening_, POLLIN, 0}};
      for (const Link& link : links_) {
        fds.push_back({deaf ? -1 : link.client, POLLIN, 0});  // deaf: not looked at
        fds.push_back({link.server, POLLIN, 0});
      }
      if (deaf)
        for (const Link& link : links_) {
          int unread = 0;
          if (ioctl(link.client, FIONREAD, &unread) == 0 && unread > 0) holding_.store(true);
        }
      // What the test asks is looked at again now and then.
      if (poll(fds.data(), fds.size(), 20) < 0) continue;
      if (fds[0].revents) return;
      std::vector<Link> open;
      for (std::size_t i = 0; i < links_.size(); ++i) {
        Link& link = links_[i];
        char buffer[65536];
        bool gone = false;
        if (fds[2 + 2 * i].revents) {
          const ssize_t n = read(link.client, buffer, sizeof buffer);
          if (n > 0) fromClient(link, buffer, std::size_t(n));
          gone = n <= 0;
        }
        if (!gone && !ended_.load() && fds[3 + 2 * i].revents) {
          const ssize_t n = read(link.server, buffer, sizeof buffer);
          if (n > 0) fromServer(link, buffer, std::size_t(n));
          gone = n <= 0;
        }
        if (gone) {
          close(link.client);
          close(link.server);
        } else {
          open.push_back(std::move(link));
        }
      }
      links_ = std::move(open);
      if (ended_.load()) closeLinks();
      else if (fds[1].revents & POLLIN) accept();
    }
    // Later clients are turned away.
    close(listening_);
    listening_ = -1;
  }

  void accept() {
    const int client = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const int server = connectToServer(server_);
    if (server < 0) {
      close(client);
      return;
    }
    links_.push_back({client, server});
  }

  // Passes the client's whole units on (its set-up, then a request each),
  // up to the request the display ends at.
  void fromClient(Link& link, const char* data, std::size_t size) {
    link.fromClient.append(data, size);
    const std::string& p = link.fromClient;
    if (!link.setUpRead && !p.empty()) link.bigEndian = p[0] == 'B';
    const auto byte = [&](std::size_t i) { return std::size_t(std::uint8_t(p[i])); };
    const auto card16 = [&](std::size_t at) {
      return link.bigEndian ? byte(at) << 8 | byte(at + 1) : byte(at + 1) << 8 | byte(at);
    };
    std::size_t at = 0;
    for (;;) {
      const std::size_t left = p.size() - at;
      std::size_t length = 0;
      if (!link.setUpRead) {
        if (left < 12) break;
        length = 12 + (card16(at + 6) + 3) / 4 * 4 + (card16(at + 8) + 3) / 4 * 4;
      } else {
        if (left < 4) break;
        length = 4 * card16(at + 2);
        // A big request: its length follows the header, in 32 bits.
        if (length == 0 && left < 8) break;
        if (length == 0)
          length = 4 * (link.bigEndian ? card16(at + 4) << 16 | card16(at + 6) : card16(at + 6) << 16 | card16(at + 4));
        if (ending_.load() && endAt_(std::uint8_t(p[at]))) {
          writeAll(link.server, p.data(), at);
          ended_.store(true);
          return;
        }
      }
      if (left < length) break;
      link.setUpRead = true;
      at += length;
    }
    writeAll(link.server, p.data(), at);
    link.fromClient.erase(0, at);
  }

  // Passes the server's whole units on (its set-up, then an error, a reply
  // or an event each), up to the message the display ends at.
  void fromServer(Link& link, const char* data, std::size_t size) {
    link.fromServer.append(data, size);
    const std::string& p = link.fromServer;
    const auto byte = [&](std::size_t i) { return std::uint32_t(std::uint8_t(p[i])); };
    const auto card16 = [&](std::size_t at) {
      return link.bigEndian ? byte(at) << 8 | byte(at + 1) : byte(at + 1) << 8 | byte(at);
    };
    const auto card32 = [&](std::size_t at) {
      return link.bigEndian ? card16(at) << 16 | card16(at + 2) : card16(at + 2) << 16 | card16(at);
    };
    std::size_t at = 0;
    for (;;) {
      const std::size_t left = p.size() - at;
      if (left < 8) break;
      std::size_t length = 0;
      if (!link.serverSetUpRead) {
        length = 8 + 4 * std::size_t(card16(at + 6));
      } else {
        constexpr std::uint32_t kReply = 1, kClientMessage = 33, kGenericEvent = 35;
        const std::uint32_t type = byte(at) & 0x7f;
        length = 32 + (type == kReply || type == kGenericEvent ? 4 * std::size_t(card32(at + 4)) : 0);
        // The mark is left out of what the client reads.
        if (left >= 32 && type == kClientMessage && mark_.load() != 0 && card32(at + 8) == mark_.load()) {
          writeAll(link.client, p.data(), at);
          link.fromServer.erase(0, at + 32);
          markPassed_.store(true);
          at = 0;
          continue;
        }
      }
      if (left < length) break;
      link.serverSetUpRead = true;
      at += length;
    }
    writeAll(link.client, p.data(), at);
    link.fromServer.erase(0, at);
  }

  // Never raises SIGPIPE in the test where an end has gone.
  static void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return;
      data += n;
      size -= std::size_t(n);
    }
  }

  std::string server_;
  std::string display_;
  int listening_ = -1;
  int wake_ = -1;
  std::vector<Link> links_;
  std::atomic<bool> deaf_{false};
  std::atomic<bool> holding_{false};
  std::atomic<std::uint32_t> mark_{0};
  std::atomic<bool> markPassed_{false};
  std::function<bool(std::uint8_t)> endAt_;
  std::atomic<bool> ending_{false};  // set after endAt_, read before it
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace showcase
