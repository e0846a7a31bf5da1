// A file saved as a database commits: the bytes go to a new temporary file
// beside it, made by this call under a name nothing else holds and never
// through a link, are flushed to storage, the temporary is renamed over the
// file, and the folder is flushed so that the rename survives a power cut too.
// The temporary is held against other saves until it has been renamed or
// removed, and what saves cut short left is removed first (save_temporary.h).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "host/fs.h"
#include "host/fs/folder_flush.h"
#include "host/fs/save_temporary.h"

namespace host::fs {
namespace {

bool writeAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool replaceWithNewFile(const std::string& path, const void* bytes, std::size_t size) {
  const std::string native = nativePath(path);
  if (native.empty()) {
    errno = EINVAL;
    return false;
  }
  detail::removeLeftOverTemporaries(native);
  std::string temporary;
  const int fd = detail::makeHeldTemporary(native, temporary);
  if (fd < 0) return false;
  // The lock belongs to the open file: this second descriptor keeps it
  // through the rename, after the first is closed (a close can report a write
  // error that some file systems keep until then).
  const int held = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  // On storage before it takes the place of the old file: a power cut after
  // the rename then finds the new bytes, not an empty file.
  bool written =
      held >= 0 && writeAll(fd, static_cast<const char*>(bytes), size) && (fsync(fd) == 0 || errno == EINVAL);
  int error = written ? 0 : errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && std::rename(temporary.c_str(), native.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) unlink(temporary.c_str());
  if (held >= 0) ::close(held);
  if (!written) {
    errno = error;
    return false;
  }
  detail::flushFolderHolding(native);
  return true;
}

}  // namespace host::fs
