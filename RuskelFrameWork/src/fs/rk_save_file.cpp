#include "fs/rk_save_file.h"

#include "host/fs.h"

namespace rk::fs {

bool saveFileReplacing(const std::string& path, const void* bytes, std::size_t size) {
  // A temporary made anew, flushed and renamed into place, then the folder
  // flushed: only a regular file written whole ever takes the old one's place.
  return host::fs::replaceWithNewFile(path, bytes, size);
}

}  // namespace rk::fs
