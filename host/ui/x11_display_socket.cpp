#include "host/ui/x11_display_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace host::ui::detail {
namespace {

bool allDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A connection to `socket` (abstract after '@'); its descriptor, or -1 with
// errno set.
int connectTo(const std::string& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const bool abstract = socket[0] == '@';
  // The abstract name keeps its '@' place as the leading NUL.
  if (socket.size() > sizeof address.sun_path - (abstract ? 0 : 1)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, socket.data(), socket.size());
  if (abstract) address.sun_path[0] = '\0';
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) return fd;
  const int error = errno;
  close(fd);
  errno = error;
  return -1;
}

}  // namespace

std::vector<std::string> x11LocalSockets(const char* name) {
  if (!name || !*name) name = std::getenv("DISPLAY");
  if (!name) return {};
  std::string rest = name;
  std::string protocol;
  bool hasProtocol = false;
  if (const auto slash = rest.rfind('/'); slash != std::string::npos) {
    protocol = rest.substr(0, slash);
    hasProtocol = true;
    rest.erase(0, slash + 1);
  }
  const auto colon = rest.rfind(':');
  if (colon == std::string::npos) return {};
  const std::string host = rest.substr(0, colon);
  std::string number = rest.substr(colon + 1);
  if (const auto dot = number.find('.'); dot != std::string::npos) {
    if (!allDigits(number.substr(dot + 1))) return {};
    number.erase(dot);
  }
  if (!allDigits(number) || number.size() > 9) return {};
  // Any other protocol over a local socket is refused; any other host is TCP.
  const bool local = hasProtocol ? protocol == "unix" : host.empty() || host == "unix";
  if (!local) return {};
  const std::string file = "/tmp/.X11-unix/X" + std::to_string(std::strtoul(number.c_str(), nullptr, 10));
  return {"@" + file, file};
}

pid_t listenerOf(const std::vector<std::string>& sockets) {
  for (const std::string& socket : sockets) {
    if (socket.empty()) continue;
    const int fd = connectTo(socket);
    if (fd < 0) {
      // As Xlib: only a socket nobody listens at sends it to the next one.
      if (errno == ENOENT || errno == ECONNREFUSED) continue;
      return -1;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    const bool named = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.pid > 0;
    close(fd);
    return named ? peer.pid : -1;
  }
  return -1;
}

}  // namespace host::ui::detail
