#include "fs/rk_save_file.h"

#include <cerrno>
#include <string>
#include <vector>

#include "host/fs.h"
#include "host/text.h"
#include "kernel/rk_error_log.h"

namespace rk::fs {

namespace {

// The program path of `native`, a folder moved aside beside the file at the
// program path `path`: the file's own folder as the program names it, and the
// new name in CP932 (as the native one where it has no CP932 form).
std::string programPlace(const std::string& path, const std::string& native) {
  std::size_t folderEnd = 0;  // after the last separator; a trail byte is never one
  for (std::size_t at = 0; at < path.size(); at += host::text::charLength(path, at))
    if (path[at] == '\\' || path[at] == '/') folderEnd = at + 1;
  const std::string name = native.substr(native.rfind('/') + 1);
  const std::string cp932 = host::text::utf8ToCp932(name);
  return path.substr(0, folderEnd) + (cp932.empty() ? name : cp932);
}

}  // namespace

bool saveFileReplacing(const std::string& path, const void* bytes, std::size_t size) {
  // A temporary made anew, flushed and renamed into place, then the folder
  // flushed: only a regular file written whole ever takes the old one's place.
  std::vector<std::string> movedAside;
  const bool saved = host::fs::replaceWithNewFile(path, bytes, size, &movedAside);
  const int error = errno;
  // The player's own files may be in a folder moved aside: the log says where.
  for (const std::string& place : movedAside) {
    const std::string entry = "rk::fs::saveFileReplacing\n" + path +
                              "\na folder holding files stood at the file's name: it was moved to " +
                              programPlace(path, place) + " with all it holds" +
                              (saved ? ", and the file was saved in its place" : "; the save failed all the same");
    debug::writeErrorLog("src/fs/rk_save_file", __LINE__, entry.c_str());
  }
  errno = error;
  return saved;
}

}  // namespace rk::fs
