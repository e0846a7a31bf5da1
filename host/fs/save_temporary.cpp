// The lock is flock's: it belongs to the open file, not to the process, so two
// saves of one process exclude each other as two processes do, and it ends
// with the file's last descriptor or with the process, so a left-over is
// simply a file at a temporary's name that can be locked. Over NFS Linux takes
// flock as a lock of the whole file at the server, which wants the file open
// for writing (it is, in both roles here); a copy of the game on another
// machine sees it then too.
#include "host/fs/save_temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/fs.h"

namespace host::fs::detail {
namespace {

// The temporary's names: `<file>.tmp`, then `<file>.tmp.1` and on.
std::string temporaryName(const std::string& native, int attempt) {
  return attempt == 0 ? native + ".tmp" : native + ".tmp." + std::to_string(attempt);
}

// Whether `name` is one of the temporaries' names of the file named `file`
// (both last components), written as temporaryName writes it.
bool isTemporaryName(const std::string& file, const std::string& name) {
  const std::string stem = file + ".tmp";
  if (name.compare(0, stem.size(), stem) != 0) return false;
  if (name.size() == stem.size()) return true;
  const std::string number = name.substr(stem.size() + 1);
  if (name[stem.size()] != '.' || number.empty() || number.size() > 9 ||
      number.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int attempt = std::stoi(number);
  return attempt > 0 && attempt < kTemporaryNames && std::to_string(attempt) == number;
}

enum class Hold {
  kHeld,
  kTaken,        // another save holds the file
  kUnavailable,  // the file system keeps no locks (an NFS mount without its lock service)
};

// Locks the open file for this save, without waiting: a file another save
// holds is that save's.
Hold hold(int fd) {
  int result;
  do result = flock(fd, LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  if (result == 0) return Hold::kHeld;
  return errno == EWOULDBLOCK ? Hold::kTaken : Hold::kUnavailable;
}

// The name still names the open file: nothing removed it or put another file
// in its place.
bool stillNamed(int fd, const std::string& name) {
  struct stat opened, named;
  return fstat(fd, &opened) == 0 && lstat(name.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// Removes `name` when it is a left-over. The lock is taken before anything is
// removed, and the name looked at again under it: a save that made the file
// an instant ago takes its lock after this one, finds the name gone and makes
// its temporary elsewhere.
void removeIfLeftOver(const std::string& name) {
  struct stat st;
  if (lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return;
  const int fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  if (hold(fd) == Hold::kHeld && stillNamed(fd, name)) unlink(name.c_str());
  ::close(fd);
}

}  // namespace

int makeHeldTemporary(const std::string& native, std::string& temporary) {
  for (int attempt = 0; attempt < kTemporaryNames; ++attempt) {
    temporary = temporaryName(native, attempt);
    // O_EXCL fails on anything that stands there, a link included, so the
    // bytes can reach nothing else.
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno != EEXIST) return -1;
      continue;
    }
    // Where no locks are kept, the file is used unheld, as it is made.
    if (hold(fd) != Hold::kTaken && stillNamed(fd, temporary)) return fd;
    // Another save's clean-up took the new file before its lock: that save
    // removes it, and this one passes the name by.
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

void removeLeftOverTemporaries(const std::string& native) {
  const std::size_t slash = native.rfind('/');
  const std::string prefix = native.substr(0, slash + 1);  // the folder with its '/', or nothing
  const std::string file = native.substr(slash + 1);
  DIR* folder = opendir(prefix.empty() ? "." : prefix.c_str());
  if (!folder) return;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(folder))
    if (isTemporaryName(file, entry->d_name)) names.push_back(entry->d_name);
  closedir(folder);
  for (const std::string& name : names) removeIfLeftOver(prefix + name);
}

}  // namespace host::fs::detail
