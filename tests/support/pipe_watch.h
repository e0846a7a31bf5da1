// Named pipes in tests of code that must not read or write them.
//
// PipeWatch watches named pipes for a reader: a writer end can be opened without
// waiting only while someone has the pipe open to read. Each time it can, the
// watch counts it and closes again at once, which also ends the wait of a
// reader stuck in its open, so that code which reads the pipe fails its test
// instead of hanging it.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rktest {

class PipeWatch {
 public:
  explicit PipeWatch(std::vector<std::string> pipes) : pipes_(std::move(pipes)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        for (const std::string& pipe : pipes_) {
          if (opened(pipe)) ++readers_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~PipeWatch() { stop(); }
  PipeWatch(const PipeWatch&) = delete;
  PipeWatch& operator=(const PipeWatch&) = delete;

  // How many times a reader had one of the pipes open; the count after the
  // watch has stopped.
  int stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return readers_;
  }

 private:
  // A name that is no longer a pipe (a save replaced it) is left alone.
  static bool opened(const std::string& pipe) {
    struct stat st;
    if (lstat(pipe.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
    const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool fifo = fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
    close(fd);
    return fifo;
  }

  std::vector<std::string> pipes_;
  std::atomic<bool> stop_{false};
  std::atomic<int> readers_{0};
  std::thread thread_;
};

// A reader of named pipes: holds each one open to read (so that a writer's
// open goes through at once) and drains it, counting the bytes written into
// them, until stopped.
class PipeReader {
 public:
  explicit PipeReader(const std::vector<std::string>& pipes) {
    for (const std::string& pipe : pipes) fds_.push_back(open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    thread_ = std::thread([this] {
      while (!stop_) {
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~PipeReader() { stop(); }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // Whether every pipe could be opened to read.
  bool reading() const {
    for (int fd : fds_)
      if (fd < 0) return false;
    return true;
  }

  // The bytes read from the pipes; the count after the reader has stopped.
  std::size_t stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    drain();
    for (int& fd : fds_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
    return bytes_;
  }

 private:
  void drain() {
    char buffer[4096];
    for (int fd : fds_) {
      ssize_t n;
      while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) bytes_ += static_cast<std::size_t>(n);
    }
  }

  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> bytes_{0};
  std::thread thread_;
};

}  // namespace rktest
