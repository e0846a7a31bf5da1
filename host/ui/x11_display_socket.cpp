#include "host/ui/x11_display_socket.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host::ui::detail {
namespace {

bool digitsOnly(const char* begin, const char* end) {
  if (begin == end) return false;
  for (const char* c = begin; c != end; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

}  // namespace

int x11LocalDisplayNumber(const char* name) {
  if (!name || !*name) name = std::getenv("DISPLAY");
  if (!name) return -1;
  const char* end = name + std::strlen(name);
  const char* slash = std::strrchr(name, '/');
  const char* rest = slash ? slash + 1 : name;
  const char* colon = std::strrchr(rest, ':');
  if (!colon) return -1;
  const char* numberEnd = std::strchr(colon + 1, '.');
  if (numberEnd && !digitsOnly(numberEnd + 1, end)) return -1;
  if (!numberEnd) numberEnd = end;
  // At most nine digits, as libxcb reads them: the number fits an int.
  if (!digitsOnly(colon + 1, numberEnd) || numberEnd - (colon + 1) > 9) return -1;
  // Any other protocol over a local socket is refused; any other host is TCP.
  const std::size_t hostLength = static_cast<std::size_t>(colon - rest);
  const bool local = slash ? (slash - name == 4 && std::strncmp(name, "unix", 4) == 0)
                           : hostLength == 0 || (hostLength == 4 && std::strncmp(rest, "unix", 4) == 0);
  if (!local) return -1;
  return static_cast<int>(std::strtol(colon + 1, nullptr, 10));
}

pid_t x11ServerOfLockFile(int number) {
  if (number < 0) return -1;
  // Anyone may leave a file at the lock's name, naming any process: the file
  // and its process are believed only where they are of the user whose
  // server listens at the display's socket.
  char path[40];
  std::snprintf(path, sizeof path, "/tmp/.X11-unix/X%d", number);
  struct stat socketStatus {};
  if (lstat(path, &socketStatus) != 0 || !S_ISSOCK(socketStatus.st_mode)) return -1;
  const uid_t owner = socketStatus.st_uid;
  std::snprintf(path, sizeof path, "/tmp/.X%d-lock", number);
  // Never through a link, and never waiting on a pipe someone left there.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat status {};
  char text[16] = {};
  ssize_t got = -1;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == owner)
    got = read(fd, text, sizeof text - 1);
  close(fd);
  // The server writes its process id right-aligned in ten places and a
  // line's end: "      1234\n".
  if (got <= 0) return -1;
  text[got] = '\0';
  const char* digits = text;
  while (*digits == ' ') ++digits;
  const char* after = digits;
  while (*after >= '0' && *after <= '9') ++after;
  if (after == digits || after - digits > 9 || (*after != '\n' && *after != '\0')) return -1;
  const long pid = std::strtol(digits, nullptr, 10);
  if (pid <= 0) return -1;
  // A server that went without removing its file named a process that is
  // gone; a process of another user than the socket's is no server of it.
  char process[32];
  std::snprintf(process, sizeof process, "/proc/%ld", pid);
  struct stat processStatus {};
  if (stat(process, &processStatus) != 0 || processStatus.st_uid != owner) return -1;
  return static_cast<pid_t>(pid);
}

}  // namespace host::ui::detail
