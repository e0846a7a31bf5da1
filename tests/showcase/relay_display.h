// What a display of the tests' own that stands in front of a real X server
// needs: a display number to listen on, and a connection to the real server
// for each client it takes.
#pragma once
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace showcase {

// Listens on the abstract local socket of the first display number in
// [first, last) that nobody holds (Xlib looks there first). The socket, and
// ":n" in `display`; -1 when none was free.
inline int listenAsDisplay(int first, int last, std::string* display) {
  for (int number = first; number < last; ++number) {
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // abstract: a leading NUL
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(listening, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(listening, 8) == 0) {
      *display = ":" + std::to_string(number);
      return listening;
    }
    close(listening);
  }
  return -1;
}

// A new connection to the real server of display `server` (":M"), at its
// local socket; -1 when it cannot be made.
inline int connectToServer(const std::string& server) {
  const std::string path = "/tmp/.X11-unix/X" + server.substr(1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

}  // namespace showcase
