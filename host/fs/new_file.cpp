// A new regular file written whole, for a save's temporary file: whatever
// stood under its name before (a file, a named pipe, a link) is removed, and
// the file is made by this call itself, so the bytes can reach nothing else.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/fs.h"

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

// Removes a left-over of the name; a folder there stays (the create fails).
void removeLeftOver(const std::string& native) {
  struct stat st;
  if (lstat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(native.c_str());
}

}  // namespace

bool writeNewFile(const std::string& path, const void* bytes, std::size_t size) {
  const std::string native = nativePath(path);
  if (native.empty()) {
    errno = EINVAL;
    return false;
  }
  removeLeftOver(native);
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // On storage before it takes the place of the old file: a power cut after
  // the rename then finds the new bytes, not an empty file.
  bool written = writeAll(fd, static_cast<const char*>(bytes), size) && (fsync(fd) == 0 || errno == EINVAL);
  int error = written ? 0 : errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    unlink(native.c_str());
    errno = error;
  }
  return written;
}

}  // namespace host::fs
