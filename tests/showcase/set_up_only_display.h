// An X display that cuts each connection off right after its set-up: a
// client connects through it to a real X server and gets the server's answer
// to its set-up, and then the connection ends, as when the server ends just
// as the client has connected. The client's first round trip meets the end:
// with SDL, inside the start of its video, which asks the server at once.
// It listens on an abstract local socket of a display number of its own
// (where Xlib looks first); each connection is handled in turn by a thread.
#pragma once
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "showcase/relay_display.h"

namespace showcase {

class SetUpOnlyDisplay {
 public:
  // `server`: the real server's display (":M"), reached at its local socket.
  explicit SetUpOnlyDisplay(const std::string& server) : server_(server) {
    wake_ = eventfd(0, EFD_CLOEXEC);
    listening_ = listenAsDisplay(400, 600, &display_);
    if (listening_ >= 0 && wake_ >= 0) thread_ = std::thread([this] { run(); });
  }
  ~SetUpOnlyDisplay() {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      if (write(wake_, &one, sizeof one) == sizeof one) thread_.join();
      else thread_.detach();
    }
    for (const int fd : {listening_, wake_})
      if (fd >= 0) close(fd);
  }
  SetUpOnlyDisplay(const SetUpOnlyDisplay&) = delete;
  SetUpOnlyDisplay& operator=(const SetUpOnlyDisplay&) = delete;

  // ":N" once it listens; empty when it could not.
  const std::string& display() const { return display_; }

  // When the first client since the last call connected; empty when none did.
  std::optional<std::chrono::steady_clock::time_point> takeFirstClient() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(firstClient_, std::nullopt);
  }

 private:
  void run() {
    pollfd fds[2] = {{listening_, POLLIN, 0}, {wake_, POLLIN, 0}};
    while (poll(fds, 2, -1) >= 0 && fds[1].revents == 0) {
      if (!(fds[0].revents & POLLIN)) continue;
      const int client = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!firstClient_) firstClient_ = std::chrono::steady_clock::now();
      }
      const int server = connectToServer(server_);
      if (server >= 0) {
        relaySetUp(client, server);
        close(server);
      }
      close(client);  // the client's connection ends here
    }
  }

  // Relays the client's set-up to the server and the server's whole answer
  // back; nothing after it.
  void relaySetUp(int client, int server) {
    std::string answer;  // what the server said so far
    bool bigEndian = false;
    bool toldOrder = false;
    pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake_, POLLIN, 0}};
    while (poll(fds, 3, 10000) > 0 && fds[2].revents == 0) {
      char buffer[4096];
      if (fds[0].revents) {
        const ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) return;
        if (!toldOrder) bigEndian = buffer[0] == 'B';  // the set-up's first byte: the client's byte order
        toldOrder = true;
        if (write(server, buffer, std::size_t(n)) != n) return;
      }
      if (fds[1].revents) {
        const ssize_t n = read(server, buffer, sizeof buffer);
        if (n <= 0) return;
        answer.append(buffer, std::size_t(n));
        if (write(client, buffer, std::size_t(n)) != n) return;
        // The answer: 8 bytes, then as many 4-byte units as its bytes 6 and 7 say.
        if (answer.size() >= 8) {
          const auto byte = [&](std::size_t i) { return unsigned(std::uint8_t(answer[i])); };
          const std::size_t units = bigEndian ? byte(6) << 8 | byte(7) : byte(7) << 8 | byte(6);
          if (answer.size() >= 8 + 4 * units) return;
        }
      }
    }
  }

  std::string server_;
  std::string display_;
  int listening_ = -1;
  int wake_ = -1;
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> firstClient_;
  std::thread thread_;
};

}  // namespace showcase
