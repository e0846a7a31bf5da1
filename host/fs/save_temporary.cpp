// The machine in a temporary's name is the running system as far as a
// process id names one process: this boot of the kernel (its random boot id)
// and the process's pid namespace, hashed, after the host name for people.
// Two machines that share a host name (cloned systems, "localhost") still
// differ, and so do containers on one kernel, whose process ids overlap.
#include "host/fs/save_temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace host::fs::detail {

std::string headOf(const std::string& name, std::size_t size) {
  if (name.size() <= size) return name;
  while (size > 0 && (static_cast<unsigned char>(name[size]) & 0xC0) == 0x80) --size;
  return name.substr(0, size);
}

namespace {

// A save writes its temporary within moments; only storage that stalls, or a
// machine stopped or suspended inside a save, holds one longer. A day is far
// beyond that, and beyond the error of a machine whose clock is set in the
// wrong time zone (up to 14 hours) where the file system takes its times
// from the machines. A temporary still in use that is removed all the same
// only makes its save fail; a left-over kept that long costs only its bytes.
constexpr time_t kLeftOverAge = 24 * 60 * 60;

std::uint64_t hashed(std::uint64_t hash, const void* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<const unsigned char*>(bytes)[i]) * 1099511628211u;
  return hash;
}

std::string makeMachineName() {
  char host[65] = {};
  gethostname(host, sizeof host - 1);
  // Letters, digits and '-' as they are; anything else a host name may hold
  // ('.', '/', bytes of other scripts) as '_', so the name stays one field.
  std::string name;
  for (const char* c = host; *c && name.size() < 20; ++c) {
    const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '-';
    name += plain ? *c : '_';
  }
  if (name.empty()) name = "host";
  std::uint64_t hash = 14695981039346656037u;
  char boot[64];
  const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  const ssize_t size = fd >= 0 ? ::read(fd, boot, sizeof boot) : -1;
  if (fd >= 0) ::close(fd);
  struct stat space;
  if (size > 0 && stat("/proc/self/ns/pid", &space) == 0) {
    hash = hashed(hash, boot, static_cast<std::size_t>(size));
    hash = hashed(hash, &space.st_dev, sizeof space.st_dev);
    hash = hashed(hash, &space.st_ino, sizeof space.st_ino);
  } else {
    // Nothing tells which processes run beside this one: a machine of this
    // process's own, so every other temporary is judged by its age.
    std::uint64_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
      random = static_cast<std::uint64_t>(std::time(nullptr)) ^ (static_cast<std::uint64_t>(getpid()) << 32);
    hash = hashed(hash, &random, sizeof random);
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "%012llx", static_cast<unsigned long long>(hash & 0xFFFFFFFFFFFFu));
  return name + "-" + hex;
}

bool isNumber(const std::string& text, std::size_t longest) {
  return !text.empty() && text.size() <= longest && text.find_first_not_of("0123456789") == std::string::npos &&
         (text.size() == 1 || text[0] != '0');
}

// The longest ends this version gives a temporary's name: a machine of 20
// letters of host name, '-' and 12 digits, a pid and a number of up to 10
// digits each; in the short form the file's hash before them.
constexpr std::size_t kLongestMachine = 20 + 1 + 12;
constexpr std::size_t kLongestEnd = 5 + kLongestMachine + 1 + 10 + 1 + 10;  // `.tmp.<machine>.<pid>.<n>`
constexpr std::size_t kLongestShortEnd = kLongestEnd + 16 + 1;             // `.tmp.<hash>.<machine>.<pid>.<n>`

// The most bytes a name this layer makes may hold, whatever the folder says.
// File systems that count a name's length in characters (vfat and exfat: 255
// UTF-16 units) report the bytes of the worst case (255 x 6 = 1530), yet take
// no more than 255 characters, which a name of plain ASCII reaches at 255
// bytes.
constexpr long kLongestName = 255;

// The folder's limit on a name (pathconf's answer) as names are made here.
long heldNameLimit(long nameMax) { return std::min(nameMax, kLongestName); }

// The start of the file's temporaries in the short form, `<head>.tmp.<hash>.`,
// the head as long as the folder's limit leaves room for; empty where the
// limit leaves none.
std::string shortFormStem(const std::string& file, long nameMax) {
  if (nameMax <= static_cast<long>(kLongestShortEnd)) return std::string();
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(hashed(14695981039346656037u, file.data(), file.size())));
  return headOf(file, static_cast<std::size_t>(nameMax) - kLongestShortEnd) + ".tmp." + hash + ".";
}

// What a name in the folder is to the file named `file` (both last
// components), read as the names are written.
struct Temporary {
  enum Kind { kNone, kEarlier, kOwn } kind = kNone;
  std::string machine;
  pid_t pid = 0;
};

// `<machine>.<pid>.<n>`, the end of this version's names. A machine holds no
// '.': the end of a short form, `<hash>.<machine>.<pid>.<n>`, never reads as
// one, so no file's usual form is ever taken for another's short form.
Temporary ownTemporary(const std::string& rest) {
  Temporary found;
  const std::size_t last = rest.rfind('.');
  const std::size_t middle = last == std::string::npos || last == 0 ? std::string::npos : rest.rfind('.', last - 1);
  if (middle == std::string::npos || middle == 0) return found;
  const std::string machine = rest.substr(0, middle), pid = rest.substr(middle + 1, last - middle - 1);
  if (!isNumber(rest.substr(last + 1), 10) || !isNumber(pid, 10) || machine.size() > 64 ||
      machine.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") !=
          std::string::npos)
    return found;
  const long long number = std::stoll(pid);
  if (number <= 0 || number > INT_MAX) return found;
  found.kind = Temporary::kOwn;
  found.machine = machine;
  found.pid = static_cast<pid_t>(number);
  return found;
}

Temporary temporaryOf(const std::string& file, const std::string& name, long nameMax) {
  const std::string shortStem = shortFormStem(file, nameMax);
  if (!shortStem.empty() && name.size() > shortStem.size() && name.compare(0, shortStem.size(), shortStem) == 0)
    return ownTemporary(name.substr(shortStem.size()));
  const std::string stem = file + ".tmp";
  Temporary found;
  if (name.compare(0, stem.size(), stem) != 0) return found;
  if (name.size() == stem.size()) {
    found.kind = Temporary::kEarlier;
    return found;
  }
  if (name[stem.size()] != '.') return found;
  const std::string rest = name.substr(stem.size() + 1);
  if (isNumber(rest, 2)) {  // the names earlier versions used: `.tmp.1` … `.tmp.99`
    if (rest != "0") found.kind = Temporary::kEarlier;
    return found;
  }
  return ownTemporary(rest);
}

bool isOld(const struct stat& st, const timespec& now) { return now.tv_sec - st.st_mtim.tv_sec > kLeftOverAge; }

// A temporary named as this version names them: its name says whether its
// save can still be running, without opening it (so a read-only one goes
// too, where the folder lets it).
void removeIfLeftOver(const std::string& path, const Temporary& temporary, const struct stat& st,
                      const timespec& now) {
  const bool gone = temporary.machine == machineName() && kill(temporary.pid, 0) != 0 && errno == ESRCH;
  if (gone || isOld(st, now)) unlink(path.c_str());
}

// A temporary at the names earlier versions used, which held theirs under
// flock while they wrote them: taking the lock (shared, so a read-only file
// can be opened for it) tells that none does now, where the file system's
// locks reach that far. The name is looked at again under the lock: a save
// of those versions that made the file an instant ago finds it taken, passes
// the name by and leaves the file to this removal.
void removeEarlierIfLeftOver(const std::string& path, const struct stat& st, const timespec& now) {
  if (isOld(st, now)) {
    unlink(path.c_str());
    return;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  int locked;
  do locked = flock(fd, LOCK_SH | LOCK_NB);
  while (locked != 0 && errno == EINTR);
  if (locked == 0 && stillNamed(fd, path)) unlink(path.c_str());
  ::close(fd);
}

}  // namespace

long nameLimitOf(const std::string& native) {
  const std::size_t slash = native.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
  const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
  return heldNameLimit(limit > 0 ? limit : NAME_MAX);
}

std::string temporaryName(const std::string& file, const std::string& machine, pid_t pid, unsigned number,
                          long nameMax) {
  const std::string end = machine + "." + std::to_string(pid) + "." + std::to_string(number);
  nameMax = heldNameLimit(nameMax);
  if (file.size() + kLongestEnd <= static_cast<std::size_t>(nameMax > 0 ? nameMax : 0))
    return file + ".tmp." + end;
  const std::string stem = shortFormStem(file, nameMax);
  return stem.empty() ? file + ".tmp." + end : stem + end;
}

const std::string& machineName() {
  static const std::string name = makeMachineName();
  return name;
}

int makeTemporary(const std::string& native, std::string& temporary) {
  // Each save of this process takes the next number: saves on several
  // threads at once never meet either.
  static std::atomic<unsigned> made{0};
  const std::size_t slash = native.rfind('/');
  const std::string folder = native.substr(0, slash + 1), file = native.substr(slash + 1);
  const long nameMax = nameLimitOf(native);
  // A name of this process's taken already is one that an ended process with
  // the same id left: the next one is free.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = folder + temporaryName(file, machineName(), getpid(), made++, nameMax);
    // O_EXCL fails on anything that stands there, a link included, so the
    // bytes can reach nothing else.
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool stillNamed(int fd, const std::string& name) {
  struct stat opened, named;
  if (fstat(fd, &opened) == 0 && lstat(name.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
      opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
    return true;
  errno = ENOENT;
  return false;
}

void removeLeftOverTemporaries(const std::string& native, const timespec& now) {
  const std::size_t slash = native.rfind('/');
  const std::string prefix = native.substr(0, slash + 1);  // the folder with its '/', or nothing
  const std::string file = native.substr(slash + 1);
  DIR* folder = opendir(prefix.empty() ? "." : prefix.c_str());
  if (!folder) return;
  const long nameMax = nameLimitOf(native);
  std::vector<std::pair<std::string, Temporary>> found;
  while (const dirent* entry = readdir(folder)) {
    Temporary temporary = temporaryOf(file, entry->d_name, nameMax);
    if (temporary.kind != Temporary::kNone) found.emplace_back(prefix + entry->d_name, std::move(temporary));
  }
  closedir(folder);
  for (const auto& [path, temporary] : found) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (temporary.kind == Temporary::kOwn)
      removeIfLeftOver(path, temporary, st, now);
    else
      removeEarlierIfLeftOver(path, st, now);
  }
}

}  // namespace host::fs::detail
