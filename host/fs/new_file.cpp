// A file saved as a database commits: the bytes go to a new temporary file
// beside it, made by this call under a name no other save takes and never
// through a link, are flushed to storage, the temporary is renamed over the
// file, and the folder is flushed so that the rename survives a power cut
// too. What saves cut short left is removed on the way (save_temporary.h); a
// folder at the file's name is removed or moved aside (folder_aside.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "host/fs.h"
#include "host/fs/folder_aside.h"
#include "host/fs/folder_flush.h"
#include "host/fs/folder_refusal.h"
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

// A temporary that failed goes, but only while its name is still this save's
// own: whatever another has put there is not touched.
void removeOwn(int fd, const std::string& temporary) {
  if (detail::stillNamed(fd, temporary)) unlink(temporary.c_str());
}

// Folders made again at the name as fast as they are cleared: the save gives
// up after this many.
constexpr int kFoldersCleared = 3;

// Renames this save's own file over `native`, only while `temporary` still
// names it. A folder at `native` (the rename's EISDIR) is cleared first and
// the rename tried again; where each one moved aside went is added to
// `movedAside`. Links, pipes and devices at the name are replaced as files.
bool renameIntoPlace(int fd, const std::string& temporary, const std::string& native,
                     std::vector<std::string>* movedAside) {
  for (int cleared = 0;; ++cleared) {
    if (!detail::stillNamed(fd, temporary)) return false;
    if (std::rename(temporary.c_str(), native.c_str()) == 0) return true;
    if (errno != EISDIR || cleared == kFoldersCleared) return false;
    std::string movedTo;
    const bool clear = detail::clearFolderAt(native, movedTo);
    if (!movedTo.empty() && movedAside) movedAside->push_back(movedTo);
    if (!clear) return false;
  }
}

}  // namespace

bool replaceWithNewFile(const std::string& path, const void* bytes, std::size_t size,
                        std::vector<std::string>* movedAside) {
  const std::string native = nativePath(path);
  if (native.empty()) {
    errno = EINVAL;
    return false;
  }
  std::string temporary;
  const int fd = detail::makeTemporary(native, temporary);
  if (fd < 0) {
    // A folder that could not be made again: its making's reason, not the
    // bare "no such file" of the folder it left missing.
    const std::size_t slash = native.rfind('/');
    if ((errno == ENOENT || errno == ENOTDIR) && slash != std::string::npos) {
      if (const int why = detail::folderRefusal(native.substr(0, slash))) errno = why;
    }
    return false;
  }
  // This descriptor keeps the file open through the look before the rename,
  // after the first is closed (a close can report a write error that some
  // file systems keep until then).
  const int kept = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (kept < 0) {
    const int error = errno;
    removeOwn(fd, temporary);
    ::close(fd);
    errno = error;
    return false;
  }
  // The file system's own time, for the age of what earlier saves left.
  struct stat made;
  if (fstat(fd, &made) == 0) detail::removeLeftOverTemporaries(native, made.st_mtim);
  // On storage before it takes the place of the old file: a power cut after
  // the rename then finds the new bytes, not an empty file.
  bool written = writeAll(fd, static_cast<const char*>(bytes), size) && (fsync(fd) == 0 || errno == EINVAL);
  int error = written ? 0 : errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  // Only this save's own file, written whole, is ever put in place: a name
  // that no longer names it (removed by a copy that took it for a left-over)
  // fails the save.
  if (written && !renameIntoPlace(kept, temporary, native, movedAside)) {
    written = false;
    error = errno;
  }
  if (!written) removeOwn(kept, temporary);
  ::close(kept);
  if (!written) {
    errno = error;
    return false;
  }
  detail::flushFolderHolding(native);
  return true;
}

}  // namespace host::fs
