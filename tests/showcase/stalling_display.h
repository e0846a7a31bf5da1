// An X display that stops answering at a chosen request: clients connect
// through it to a real X server, and it relays both ways, reading each
// client's requests as it goes. Once a request matches the test's step, it
// relays nothing more on any connection and keeps every one open, as a
// server that hangs: a client waits for an answer that never comes. Or it
// holds everything for a while at each of the first few requests that match,
// and goes on each time, as a server that is slow; or, given a way to stop
// the real server, stops it for that while instead and relays on, so that
// the requests wait in the stopped server. Or it ends at the request that
// matches, as a server that ends just as a client's request goes out: that
// request is never passed on, every connection is closed, and clients that
// come later are turned away. Or it ends so at the server's k-th reply,
// counted over every connection: that reply never reaches its client, as
// though the server had ended just as the request that waited for it went
// out. It listens on an abstract local socket of a
// display number of its own (where Xlib looks first); one thread serves every
// connection.
#pragma once
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "showcase/relay_display.h"

namespace showcase {

// One request as the client sent it: its major opcode and its bytes, header
// included (in the client's byte order, read with `card16` and `card32`).
struct XRequest {
  std::uint8_t opcode = 0;
  std::string bytes;
  bool bigEndian = false;
  std::uint32_t card16(std::size_t at) const {
    if (at + 2 > bytes.size()) return 0;
    const auto b = [&](std::size_t i) { return std::uint32_t(std::uint8_t(bytes[i])); };
    return bigEndian ? b(at) << 8 | b(at + 1) : b(at + 1) << 8 | b(at);
  }
  std::uint32_t card32(std::size_t at) const {
    if (at + 4 > bytes.size()) return 0;
    return bigEndian ? card16(at) << 16 | card16(at + 2) : card16(at + 2) << 16 | card16(at);
  }
};

class StallingDisplay {
 public:
  using Step = std::function<bool(const XRequest&)>;
  // Stops the real server (true) or lets it go on (false).
  using StopServer = std::function<void(bool stopped)>;

  // `server`: the real server's display (":M"), reached at its local socket.
  // `stallAt`: the request at which the display stops answering; for good,
  // or, with a `holdFor`, for that long at each of the first `holds`
  // requests that match (one that matches while a hold lasts goes on as it
  // is). With `stopServer` each hold stops the real server and passes every
  // request on.
  StallingDisplay(const std::string& server, Step stallAt, std::chrono::milliseconds holdFor = {}, int holds = 1,
                  StopServer stopServer = {})
      : StallingDisplay(server, std::move(stallAt), false, holdFor, holds, std::move(stopServer)) {}
  // Ends at the first request that matches `endAt` (a step that says no until
  // the test arms it, say), rather than stalling there.
  struct EndAt {
    Step step;
  };
  StallingDisplay(const std::string& server, EndAt endAt) : StallingDisplay(server, std::move(endAt.step), true) {}
  // Ends at the server's `reply`-th reply (from 1; 0: never), as the display above
  // ends at a request; `seen`, when given, is shown each request the clients
  // send (on the display's thread), for a test to follow the game.
  struct EndAtReply {
    int reply;
    Step seen;
  };
  StallingDisplay(const std::string& server, EndAtReply endAt)
      : StallingDisplay(server, std::move(endAt.seen), true, {}, 1, {}, true, endAt.reply) {}
  ~StallingDisplay() {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      if (write(wake_, &one, sizeof one) == sizeof one) {
        thread_.join();
        if (stopServer_ && holding()) stopServer_(false);  // the server answers again, for what follows
      } else {
        thread_.detach();
      }
    }
    for (const Link& link : links_) {
      close(link.client);
      close(link.server);
    }
    for (const int fd : {listening_, wake_})
      if (fd >= 0) close(fd);
  }
  StallingDisplay(const StallingDisplay&) = delete;
  StallingDisplay& operator=(const StallingDisplay&) = delete;

  // ":N" once it listens; empty when it could not.
  const std::string& display() const { return display_; }
  // True once a request matched: from then on nothing is answered (for good,
  // or while each hold lasts), or the display has ended.
  bool stalled() const { return stalled_.load(); }
  // How many holds have begun.
  int holdsBegun() const { return holdsBegun_.load(); }
  // How many replies of the server's have reached their clients.
  int repliesPassed() const { return repliesPassed_.load(); }

 private:
  // A client's connection and the server's end of it; `pending`: the
  // client's bytes not yet read as a whole request.
  struct Link {
    int client = -1;
    int server = -1;
    std::string pending;
    bool setUpRead = false;
    bool bigEndian = false;
    bool passNext = false;  // its next request was held, and goes on now
    std::string fromServer;  // the server's bytes not yet read as a whole unit
    bool serverSetUpRead = false;
  };

  StallingDisplay(const std::string& server, Step stallAt, bool ends, std::chrono::milliseconds holdFor = {},
                  int holds = 1, StopServer stopServer = {}, bool countsReplies = false,
                  int endReply = 0)
      : server_(server),
        stallAt_(std::move(stallAt)),
        ends_(ends),
        holdFor_(holdFor),
        holds_(holds),
        stopServer_(std::move(stopServer)),
        countsReplies_(countsReplies),
        endReply_(endReply) {
    wake_ = eventfd(0, EFD_CLOEXEC);
    listening_ = listenAsDisplay(600, 800, &display_);
    if (listening_ >= 0 && wake_ >= 0) thread_ = std::thread([this] { run(); });
  }

  bool holding() const { return stalled_.load() && holdsEnded_ < holdsBegun_.load(); }
  // A hold of the relay's own: nothing is passed on while it lasts.
  bool relayHolds() const { return holding() && !stopServer_; }

  void run() {
    for (;;) {
      std::vector<pollfd> fds = {{wake_, POLLIN, 0}, {listening_, POLLIN, 0}};
      // While held, the connections are kept as they are and never read.
      if (!relayHolds())
        for (const Link& link : links_) {
          fds.push_back({link.client, POLLIN, 0});
          fds.push_back({link.server, POLLIN, 0});
        }
      int timeout = -1;
      if (holding() && holdFor_.count() > 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(heldUntil_ - Clock::now());
        timeout = int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
      }
      if (poll(fds.data(), fds.size(), timeout) < 0) continue;
      if (fds[0].revents) return;
      if (holding() && holdFor_.count() > 0 && Clock::now() >= heldUntil_) {
        ++holdsEnded_;
        if (stopServer_) stopServer_(false);
        // What came meanwhile goes on, up to the next hold.
        for (Link& link : links_) fromClient(link, nullptr, 0);
        continue;
      }
      if (fds[1].revents & POLLIN) accept();
      std::vector<Link> open;
      for (std::size_t i = 0; i < links_.size() && !ended_; ++i) {
        Link& link = links_[i];
        char buffer[65536];
        bool ended = false;
        if (2 + 2 * i + 1 < fds.size() && fds[2 + 2 * i].revents) {
          const ssize_t n = read(link.client, buffer, sizeof buffer);
          if (n > 0) fromClient(link, buffer, std::size_t(n));
          ended = n <= 0;
        }
        if (!ended && !ended_ && !relayHolds() && 2 + 2 * i + 1 < fds.size() && fds[2 + 2 * i + 1].revents) {
          const ssize_t n = read(link.server, buffer, sizeof buffer);
          if (n > 0) fromServer(link, buffer, std::size_t(n));
          ended = n <= 0;
        }
        // Either end closing ends the connection, as the server's would.
        if (ended) {
          close(link.client);
          close(link.server);
        } else {
          open.push_back(std::move(link));
        }
      }
      links_ = std::move(open);
      // The display's end: every connection goes at once, as the server's.
      if (ended_) {
        for (const Link& link : links_) {
          close(link.client);
          close(link.server);
        }
        links_.clear();
      }
    }
  }

  void accept() {
    const int client = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    if (ended_) {
      close(client);
      return;
    }
    const int server = connectToServer(server_);
    if (server < 0) {
      close(client);
      return;
    }
    links_.push_back({client, server, {}, false, false});
  }

  // Passes on the client's whole requests up to one that matches, which
  // stalls the display: it and what follows wait for the hold's end, or are
  // never sent; or, where a hold stops the server, they wait in it.
  void fromClient(Link& link, const char* data, std::size_t size) {
    if (size > 0) link.pending.append(data, size);
    for (;;) {
      if (relayHolds() || ended_) return;
      const std::size_t length = nextLength(link);
      if (length == 0 || link.pending.size() < length) return;
      const std::string whole = link.pending.substr(0, length);
      if (link.setUpRead && !link.passNext) {
        const XRequest request{std::uint8_t(whole[0]), whole, link.bigEndian};
        if (countsReplies_) {
          if (stallAt_) stallAt_(request);
        } else if (ends_ && stallAt_(request)) {
          ended_ = true;
          stalled_.store(true);
          return;
        }
        if (!ends_ && holdsBegun_.load() < holds_ && stallAt_(request) && !holding()) {
          holdsBegun_.fetch_add(1);
          heldUntil_ = Clock::now() + holdFor_;
          stalled_.store(true);
          if (stopServer_) {
            stopServer_(true);
          } else {
            link.passNext = holdFor_.count() > 0;
            return;
          }
        }
      }
      link.passNext = false;
      link.pending.erase(0, length);
      link.setUpRead = true;
      writeAll(link.server, whole.data(), whole.size());
    }
  }

  // Passes the server's bytes on to the client; counting its replies, when
  // the display ends at one, a whole unit (its set-up, then an error, a reply
  // or an event each) at a time.
  void fromServer(Link& link, const char* data, std::size_t size) {
    if (!countsReplies_) {
      writeAll(link.client, data, size);
      return;
    }
    link.fromServer.append(data, size);
    for (;;) {
      if (ended_) return;
      const std::string& p = link.fromServer;
      const auto byte = [&](std::size_t i) { return std::size_t(std::uint8_t(p[i])); };
      const auto card16 = [&](std::size_t at) {
        return link.bigEndian ? byte(at) << 8 | byte(at + 1) : byte(at + 1) << 8 | byte(at);
      };
      const auto card32 = [&](std::size_t at) {
        return link.bigEndian ? card16(at) << 16 | card16(at + 2) : card16(at + 2) << 16 | card16(at);
      };
      std::size_t length = 0;
      if (!link.serverSetUpRead) {
        if (p.size() < 8) return;
        length = 8 + 4 * card16(6);
      } else {
        if (p.size() < 8) return;
        constexpr std::size_t kReply = 1, kGenericEvent = 35;
        const std::size_t type = byte(0) & 0x7f;
        length = 32 + (type == kReply || type == kGenericEvent ? 4 * card32(4) : 0);
      }
      if (p.size() < length) return;
      if (link.serverSetUpRead && byte(0) == 1) {
        if (endReply_ > 0 && repliesPassed_.load() + 1 == endReply_) {
          ended_ = true;
          stalled_.store(true);
          return;
        }
        repliesPassed_.fetch_add(1);
      }
      link.serverSetUpRead = true;
      writeAll(link.client, p.data(), length);
      link.fromServer.erase(0, length);
    }
  }

  // The length of the next whole unit of the client's stream (its set-up,
  // then a request each); 0 while too little has come to tell.
  static std::size_t nextLength(Link& link) {
    const std::string& p = link.pending;
    const auto byte = [&](std::size_t i) { return std::size_t(std::uint8_t(p[i])); };
    const auto card16 = [&](std::size_t at) {
      return link.bigEndian ? byte(at) << 8 | byte(at + 1) : byte(at + 1) << 8 | byte(at);
    };
    if (!link.setUpRead) {
      if (p.size() < 12) return 0;
      link.bigEndian = p[0] == 'B';
      const auto padded = [](std::size_t n) { return (n + 3) / 4 * 4; };
      return 12 + padded(card16(6)) + padded(card16(8));
    }
    if (p.size() < 4) return 0;
    if (card16(2) != 0) return 4 * card16(2);
    // A big request: its length follows the header, in 32 bits.
    if (p.size() < 8) return 0;
    const std::size_t units = link.bigEndian ? card16(4) << 16 | card16(6) : card16(6) << 16 | card16(4);
    return 4 * units;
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

  using Clock = std::chrono::steady_clock;

  std::string server_;
  Step stallAt_;
  bool ends_;     // ends at the step, rather than stalling there
  bool ended_ = false;
  std::chrono::milliseconds holdFor_;  // 0: for good
  int holds_;
  StopServer stopServer_;  // empty: the relay holds
  bool countsReplies_;     // counts the server's replies, ending at endReply_
  int endReply_;           // 0: never
  std::atomic<int> repliesPassed_{0};
  std::atomic<int> holdsBegun_{0};
  int holdsEnded_ = 0;
  Clock::time_point heldUntil_;
  std::string display_;
  int listening_ = -1;
  int wake_ = -1;
  std::vector<Link> links_;
  std::atomic<bool> stalled_{false};
  std::thread thread_;
};

}  // namespace showcase
