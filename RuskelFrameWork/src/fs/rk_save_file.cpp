#include "fs/rk_save_file.h"

#include <cerrno>

#include "host/fs.h"

namespace rk::fs {

bool saveFileReplacing(const std::string& path, const void* bytes, std::size_t size) {
  const std::string temporary = path + ".tmp";
  // The temporary file is made anew, so only a regular file written whole is
  // ever renamed over the old one.
  if (!host::fs::writeNewFile(temporary, bytes, size)) return false;
  if (host::fs::replaceFile(temporary, path)) return true;
  const int error = errno;  // the rename's reason, for the caller's report
  host::fs::removeFile(temporary);
  errno = error;
  return false;
}

}  // namespace rk::fs
