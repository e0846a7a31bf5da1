/*
 * Finds the parent folder of a path, opens it read-only and calls fsync, reporting no failure.
 */
#include "host/fs/folder_flush.h"

#include <fcntl.h>
#include <unistd.h>

namespace host::fs::detail {

void flushFolderHolding(const std::string& native) {
  const std::size_t slash = native.rfind('/');
  // "a" gives ".", "/a" gives "/", "/d/a" gives "/d".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

}  // namespace host::fs::detail
