// A file's permissions that hold for the test as for any user: the tests run
// as root in CI, whose power to write past them (CAP_DAC_OVERRIDE) is put
// aside for a scope. Capabilities belong to each thread, so the scope reaches
// only the thread that made it, which then meets a read-only file or folder as
// a user does, and gets its power back at the end.
#pragma once
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace rktest {

class PermissionChecks {
 public:
  // With `reads`, the power to read past them (CAP_DAC_READ_SEARCH) is put
  // aside too: a file of mode 000 then cannot be opened at all.
  explicit PermissionChecks(bool reads = false) {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;  // this thread
    if (syscall(SYS_capget, &header_, before_) != 0) return;
    __user_cap_data_struct without[2] = {before_[0], before_[1]};
    without[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    if (reads) without[0].effective &= ~(1u << CAP_DAC_READ_SEARCH);
    held_ = syscall(SYS_capset, &header_, without) == 0;
  }
  ~PermissionChecks() {
    if (held_) syscall(SYS_capset, &header_, before_);
  }
  PermissionChecks(const PermissionChecks&) = delete;
  PermissionChecks& operator=(const PermissionChecks&) = delete;
  // Whether permissions now stop this thread's writes.
  bool held() const { return held_; }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct before_[2]{};
  bool held_ = false;
};

// A folder this thread may not write into for a scope (mode 0555): a save
// there fails as storage that refuses it would (EACCES), and the files in it
// stay as they are.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(std::string folder) : folder_(std::move(folder)) {
    struct stat st;
    if (stat(folder_.c_str(), &st) == 0) mode_ = st.st_mode & 07777;
    chmod(folder_.c_str(), 0555);
  }
  ~UnwritableFolder() { chmod(folder_.c_str(), mode_); }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;
  bool held() const { return checks_.held(); }

 private:
  std::string folder_;
  mode_t mode_ = 0700;
  PermissionChecks checks_;
};

// A file this thread may not open for a scope (mode 000), as a file of
// another user's, or one a user took the permissions from, is to anyone:
// its open fails with EACCES. Its mode comes back at the end.
class UnreadableFile {
 public:
  explicit UnreadableFile(std::string file) : file_(std::move(file)) {
    struct stat st;
    if (stat(file_.c_str(), &st) == 0) mode_ = st.st_mode & 07777;
    chmod(file_.c_str(), 0);
  }
  ~UnreadableFile() { chmod(file_.c_str(), mode_); }
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;
  // Whether the file's open now fails as it would for any user.
  bool held() const {
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return checks_.held() && fd < 0 && errno == EACCES;
  }

 private:
  std::string file_;
  mode_t mode_ = 0644;
  PermissionChecks checks_{true};
};

}  // namespace rktest
