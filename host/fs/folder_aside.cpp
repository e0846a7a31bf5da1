#include "host/fs/folder_aside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "host/fs/save_temporary.h"

namespace host::fs::detail {
namespace {

// Names tried for one folder before the move gives up: far more than folders
// anyone leaves at a save's name.
constexpr int kNamesTried = 100;

// Whether the name no longer holds a folder: another copy of the program
// saving at once removed it, moved it aside or has already put its own file
// there.
bool folderGone(int error) { return error == ENOENT || error == ENOTDIR; }

// Renames the folder `from` to `to` only while nothing stands at `to`: 0, or
// the reason (EEXIST when `to` is taken). `from` ends with '/', so that only
// a folder is ever moved: a file another copy saved at the name since it was
// looked at fails the move with ENOTDIR. Where the file system cannot be
// told not to replace (RENAME_NOREPLACE unknown to it), a new empty folder
// takes the name first and the rename replaces only that one: a rename
// replaces no folder that holds anything, so nothing else is ever lost.
int moveToFreeName(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (mkdir(to.c_str(), 0700) != 0) return errno;
  if (std::rename(from.c_str(), to.c_str()) == 0) return 0;
  const int error = errno;
  rmdir(to.c_str());  // the one made here, while still empty
  return error == ENOTEMPTY ? EEXIST : error;
}

}  // namespace

bool clearFolderAt(const std::string& native, std::string& movedTo) {
  movedTo.clear();
  struct stat st;
  if (lstat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
  if (rmdir(native.c_str()) == 0 || folderGone(errno)) return true;
  const std::string folderNamed = native + "/";
  const std::size_t slash = native.rfind('/');
  const std::string folder = native.substr(0, slash + 1), name = native.substr(slash + 1);
  const long limit = nameLimitOf(native);
  for (int number = 1; number <= kNamesTried; ++number) {
    const std::string suffix = ".folder-" + std::to_string(number);
    const std::size_t room = limit > static_cast<long>(suffix.size()) ? limit - suffix.size() : 0;
    const std::string to = folder + headOf(name, room) + suffix;
    const int error = moveToFreeName(folderNamed, to);
    if (error == 0) {
      movedTo = to;
      return true;
    }
    if (folderGone(error)) return true;
    if (error != EEXIST) {
      errno = error;
      return false;
    }
  }
  errno = EEXIST;
  return false;
}

}  // namespace host::fs::detail
