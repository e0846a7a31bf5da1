// What a blocked thread of this process waits on, from the kernel's view of
// its call (/proc/self/task/<tid>/syscall: the call's number and arguments)
// and, for a poll, the descriptors in its own memory, read with
// process_vm_readv, which fails rather than faults where the array is gone.
#include "host/ui/blocked_call.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace host::ui::detail {
namespace {

// A poll of more descriptors is read up to this many.
constexpr std::size_t kMostPolled = 64;

// Calls that wait on the one descriptor of their first argument.
bool waitsOnItsFirstArgument(long call) {
  switch (call) {
    case SYS_read:
    case SYS_readv:
    case SYS_recvfrom:
    case SYS_recvmsg:
    case SYS_write:
    case SYS_writev:
    case SYS_sendto:
    case SYS_sendmsg:
    case SYS_connect:
      return true;
    default:
      return false;
  }
}

bool pollsAnArray(long call) {
#ifdef SYS_poll
  if (call == SYS_poll) return true;
#endif
  return call == SYS_ppoll;
}

// Reads up to `most` descriptors of the poll array at `array` of `count`
// into `into`; how many were read.
std::size_t polled(unsigned long array, unsigned long count, int* into, std::size_t most) {
  pollfd looks[kMostPolled];
  const std::size_t size = std::min<std::size_t>({count, most, kMostPolled}) * sizeof(pollfd);
  const iovec local{looks, size};
  const iovec remote{reinterpret_cast<void*>(array), size};
  if (size == 0 || process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(size)) return 0;
  std::size_t read = 0;
  for (std::size_t i = 0; i < size / sizeof(pollfd); ++i)
    if (looks[i].fd >= 0) into[read++] = looks[i].fd;
  return read;
}

// The call `thread` is in, as the kernel shows it: its number (-1: none, or
// not known) and its first three arguments.
struct Call {
  long number = -1;
  unsigned long arguments[3] = {};
};

Call callOf(pid_t thread) {
  Call call;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(thread));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return call;
  char text[256];
  const ssize_t length = read(fd, text, sizeof text - 1);
  close(fd);
  if (length <= 0) return call;
  text[length] = '\0';
  // "running", "-1 <sp> <pc>" outside a call, else "<nr> <six arguments> <sp> <pc>".
  char* at = text;
  const long number = std::strtol(at, &at, 10);
  if (at == text || number < 0) return call;
  call.number = number;
  for (unsigned long& argument : call.arguments) argument = std::strtoul(at, &at, 16);
  return call;
}

// The descriptors `call` waits on, up to `most` of them into `into`; how many.
std::size_t descriptorsOf(const Call& call, int* into, std::size_t most) {
  if (call.number < 0 || most == 0) return 0;
  if (waitsOnItsFirstArgument(call.number)) {
    into[0] = static_cast<int>(call.arguments[0]);
    return 1;
  }
  if (pollsAnArray(call.number)) return polled(call.arguments[0], call.arguments[1], into, most);
  return 0;
}

// Whether `call` has no end of its own: a poll without a time-out (poll's
// third argument, an int, below 0; ppoll's, a pointer, null), or a read, a
// write, a send, a receive or a connect, which ends only with what its
// descriptor does.
bool endless(const Call& call) {
  if (waitsOnItsFirstArgument(call.number)) return true;
#ifdef SYS_poll
  if (call.number == SYS_poll) return static_cast<int>(static_cast<unsigned>(call.arguments[2] & 0xFFFFFFFFu)) < 0;
#endif
  return call.number == SYS_ppoll && call.arguments[2] == 0;
}

}  // namespace

std::vector<int> descriptorsWaitedOn(pid_t thread) {
  int descriptors[kMostPolled];
  const std::size_t count = descriptorsOf(callOf(thread), descriptors, kMostPolled);
  return std::vector<int>(descriptors, descriptors + count);
}

std::size_t descriptorsWaitedOnWithoutEnd(pid_t thread, int* into, std::size_t most) {
  const Call call = callOf(thread);
  return endless(call) ? descriptorsOf(call, into, most) : 0;
}

bool isSocketOf(int descriptor, const SocketId& id) {
  struct stat status {};
  return id.inode != 0 && fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode) && status.st_dev == id.device &&
         status.st_ino == id.inode;
}

SocketId socketIdOf(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISSOCK(status.st_mode)) return {};
  return {status.st_dev, status.st_ino};
}

std::string describeDescriptor(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return "a descriptor since closed";
  if (!S_ISSOCK(status.st_mode)) return "a file or pipe";
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return "a connection";
  if (peer.ss_family == AF_UNIX) {
    const auto* address = reinterpret_cast<const sockaddr_un*>(&peer);
    const std::size_t size = length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
    if (size > 1 && address->sun_path[0] == '\0')
      return "a connection to @" + std::string(address->sun_path + 1, size - 1);
    if (size > 0) return "a connection to " + std::string(address->sun_path, strnlen(address->sun_path, size));
    return "a connection";
  }
  char host[INET6_ADDRSTRLEN] = {};
  if (peer.ss_family == AF_INET) {
    const auto* address = reinterpret_cast<const sockaddr_in*>(&peer);
    inet_ntop(AF_INET, &address->sin_addr, host, sizeof host);
    return "a connection to " + std::string(host) + ":" + std::to_string(ntohs(address->sin_port));
  }
  if (peer.ss_family == AF_INET6) {
    const auto* address = reinterpret_cast<const sockaddr_in6*>(&peer);
    inet_ntop(AF_INET6, &address->sin6_addr, host, sizeof host);
    return "a connection to [" + std::string(host) + "]:" + std::to_string(ntohs(address->sin6_port));
  }
  return "a connection";
}

}  // namespace host::ui::detail
