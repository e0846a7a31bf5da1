// A temporary of a save that a copy of an earlier version of the program is
// writing now, at the names those versions used (`<file>.tmp`, `.tmp.1` …):
// made and held under flock as they held it, until the object goes.
#pragma once
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace rktest {

class SaveUnderWay {
 public:
  explicit SaveUnderWay(const std::string& name)
      : fd_(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)) {
    if (fd_ >= 0 && (::write(fd_, "half", 4) != 4 || flock(fd_, LOCK_EX | LOCK_NB) != 0)) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~SaveUnderWay() {
    if (fd_ >= 0) ::close(fd_);
  }
  SaveUnderWay(const SaveUnderWay&) = delete;
  SaveUnderWay& operator=(const SaveUnderWay&) = delete;
  bool holding() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace rktest
