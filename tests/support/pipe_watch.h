// Watches named pipes for a reader: a writer end can be opened without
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

}  // namespace rktest
