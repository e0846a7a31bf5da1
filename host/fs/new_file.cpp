// A file saved as a database commits: the bytes go to a new temporary file
// beside it, made by this call under a name nothing else holds and never
// through a link, are flushed to storage, the temporary is renamed over the
// file, and the folder is flushed so that the rename survives a power cut too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "host/fs.h"

namespace host::fs {
namespace {

// The temporary's names: `<file>.tmp`, then `<file>.tmp.1` and on.
std::string temporaryName(const std::string& native, int attempt) {
  return attempt == 0 ? native + ".tmp" : native + ".tmp." + std::to_string(attempt);
}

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

// A new file of this name, made by this call: O_EXCL fails on anything that
// stands there, a link included, so the bytes can reach nothing else.
int createExclusive(const std::string& name) {
  return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
}

// What an interrupted save leaves under a temporary's name is a regular file
// of this user's: it is removed, so that left-overs do not pile up. Anything
// else there (a folder, a link, a named pipe) was not made by a save and is
// left as it is. False, with errno set, when nothing was removed.
bool removeLeftOver(const std::string& name) {
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    errno = EEXIST;
    return false;
  }
  return unlink(name.c_str()) == 0;
}

// Creates the temporary for `native`; its descriptor, with its name in
// `temporary`, or -1 with errno set. A name something else holds is passed by.
int createTemporary(const std::string& native, std::string& temporary) {
  for (int attempt = 0; attempt < kTemporaryNames; ++attempt) {
    temporary = temporaryName(native, attempt);
    int fd = createExclusive(temporary);
    if (fd < 0 && errno == EEXIST && removeLeftOver(temporary)) fd = createExclusive(temporary);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// After the rename: the folder's entry that names the new file reaches storage,
// as the file's bytes did before it. The file is in place whatever the flush
// says, so a folder that cannot be flushed (a file system without it) does not
// fail the save.
void flushFolder(const std::string& native) {
  const std::size_t slash = native.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

}  // namespace

bool replaceWithNewFile(const std::string& path, const void* bytes, std::size_t size) {
  const std::string native = nativePath(path);
  if (native.empty()) {
    errno = EINVAL;
    return false;
  }
  std::string temporary;
  const int fd = createTemporary(native, temporary);
  if (fd < 0) return false;
  // On storage before it takes the place of the old file: a power cut after
  // the rename then finds the new bytes, not an empty file.
  bool written = writeAll(fd, static_cast<const char*>(bytes), size) && (fsync(fd) == 0 || errno == EINVAL);
  int error = written ? 0 : errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && std::rename(temporary.c_str(), native.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    unlink(temporary.c_str());
    errno = error;
    return false;
  }
  flushFolder(native);
  return true;
}

}  // namespace host::fs
