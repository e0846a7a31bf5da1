// Shared helpers of the settings and high-score tests: a recorder of message
// boxes, the settings object's tests' fixture, CR LF conversion, sparse files
// and the bytes the process has read.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/game_config.h"
#include "host/ui.h"
#include "support/error_log_capture.h"

namespace rktest {

struct Box {
  std::string text;
  std::string caption;
  unsigned type;
};

class BoxRecorder {
 public:
  BoxRecorder() {
    host::ui::setMessageBoxSink([this](const std::string& text, const std::string& caption, unsigned type) {
      boxes.push_back({text, caption, type});
      return host::ui::IDOK;
    });
  }
  ~BoxRecorder() { host::ui::setMessageBoxSink({}); }
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;
  std::vector<Box> boxes;
};

// A test of the settings object, which goes with the test; the error log's
// entries and the boxes of its loads are caught.
class GameConfigTest : public testing::Test {
 protected:
  void TearDown() override { GameConfig::destroyInstance(); }

  // The settings object (made at the first load) loaded from `folder`.
  GameConfig* loadFrom(const std::string& folder) {
    GameConfig* config = GameConfig::getInstancePtr() ? GameConfig::getInstancePtr() : GameConfig::createInstance();
    config->load(folder.c_str());
    return config;
  }

  ErrorLogCapture log_;
  BoxRecorder boxes_;
};

inline std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Makes `path` a file of `size` bytes that begins with `head` and takes no
// more room on the disk than the head (a hole to its end); false when it
// cannot be made.
inline bool makeSparseFile(const std::string& path, std::uint64_t size, const std::string& head = "") {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool made = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                    ftruncate(fd, static_cast<off_t>(size)) == 0;
  ::close(fd);
  return made;
}

// The bytes this process has read from files so far (its "rchar"); -1 where
// the kernel does not count them.
inline long long bytesReadByProcess() {
  std::ifstream io("/proc/self/io");
  std::string field;
  long long value = -1;
  while (io >> field >> value)
    if (field == "rchar:") return value;
  return -1;
}

}  // namespace rktest
