// The close watch and storage that stalls, stood in for by named pipes in the
// save folder: saves that take longer than the close's limit are waited for;
// a close during start-up is counted from the frame loop; and a report that
// cannot be written never keeps the game from ending.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "kernel/rk_close_watch.h"
#include "support/game_run.h"

namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

constexpr char kIdle[] =
    "function main() io.open('started.txt', 'w'):close() while true do coroutine.yield() end end\n"
    "entryCoRoutine('main')";

// The window size comes first, where a sanitized run's harness puts it, so
// the file on disk before the run is this one byte for byte in every build.
constexpr char kConfig[] = "SCREEN_SIZE = (320,180)\r\n# an earlier session\r\n";

fsys::path saveFile(const rktest::TempDir& dir, const char* name) { return rktest::gameSaveFolder(dir) / name; }

// How long the storage stalls: past the close's limit, so the old watch, which
// counted the saves and the start-up against it, ended the game mid-way.
std::chrono::milliseconds stallPastTheLimit() { return rk::closeWatchLimit() + std::chrono::seconds(1); }

void makePipe(const fsys::path& path) {
  fsys::create_directories(path.parent_path());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

// Reads a named pipe from a thread once it has stalled long enough, until the
// writer closes it: a save that stalls and then goes through.
class LateReader {
 public:
  LateReader(fsys::path path, Clock::time_point from) : path_(std::move(path)) {
    thread_ = std::thread([this, from] {
      std::this_thread::sleep_until(from + stallPastTheLimit());  // the stall itself
      const int fd = open(path_.c_str(), O_RDONLY);  // waits for the writer
      if (fd >= 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) text_.append(buffer, static_cast<std::size_t>(n));
        close(fd);
      }
      done_ = true;
    });
  }
  // The text the writer wrote. When no writer came (the game ended first) the
  // reader's wait is ended by a writer that writes nothing.
  std::string finish() {
    while (!done_) {
      const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
      if (fd < 0 && errno != ENXIO) break;  // the pipe is gone: the reader is past its open
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    thread_.join();
    return text_;
  }
  ~LateReader() {
    if (thread_.joinable()) finish();
  }

 private:
  fsys::path path_;
  std::string text_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A named pipe filled to the brim, with a reader that keeps it open: a writer
// opens it at once, and then waits in its first write until drain() starts
// reading it out.
class FullPipe {
 public:
  explicit FullPipe(const fsys::path& path) {
    reader_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const char block[4096] = {};
    while (writer >= 0 && write(writer, block, sizeof block) > 0) {
    }
    while (writer >= 0 && write(writer, block, 1) > 0) {
    }
    full_ = writer >= 0 && reader_ >= 0;
    if (writer >= 0) close(writer);
  }
  ~FullPipe() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (reader_ >= 0) close(reader_);
  }
  bool full() const { return full_; }
  void drain() {
    thread_ = std::thread([this] {
      char buffer[4096];
      while (!stop_) {
        pollfd readable{reader_, POLLIN, 0};
        poll(&readable, 1, 10);
        if (read(reader_, buffer, sizeof buffer) == 0)  // no writer now
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }

 private:
  int reader_ = -1;
  bool full_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// True when process `pid` has the file at `path` open to write (the read end
// the test holds is in a new game's table too until its exec).
bool holdsOpenToWrite(pid_t pid, const fsys::path& path) {
  const std::string process = "/proc/" + std::to_string(pid);
  std::error_code error;
  fsys::directory_iterator entry(process + "/fd", error), end;
  for (; !error && entry != end; entry.increment(error)) {
    std::error_code linkError;
    if (fsys::read_symlink(entry->path(), linkError) != path) continue;
    const std::string info = rktest::readBytes(process + "/fdinfo/" + entry->path().filename().string());
    const std::size_t at = info.find("flags:");
    if (at != std::string::npos && (std::stoul(info.substr(at + 6), nullptr, 8) & O_ACCMODE) != O_RDONLY) return true;
  }
  return false;
}

void expectNoWatchReport(const rktest::GameRun& run) {
  EXPECT_EQ(run.errors.find("close watch"), std::string::npos) << run.errors;
}

// The storage of the settings file stalls while the close saves it, longer
// than the close's limit, and then recovers: the game waits for it and ends
// in order, with both saves.
TEST(CloseWatch, SavesSlowerThanTheLimitAreWaitedFor) {
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, kIdle));
  rktest::writeGameConfig(dir, kConfig);
  makePipe(saveFile(dir, "config.dat.tmp"));
  const pid_t pid = rktest::startGame(dir);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(rktest::waitForFile(dir.file("started.txt"), seconds(60)));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  LateReader storage(saveFile(dir, "config.dat.tmp"), Clock::now());
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(60));
  const std::string saved = storage.finish();
  ASSERT_FALSE(run.timedOut);
  ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
  EXPECT_NE(saved.find("WINDOW_MODE"), std::string::npos) << "the settings written whole: " << saved;
  EXPECT_GE(rktest::readBytes(saveFile(dir, "score_data.sca").string()).size(), 16u) << "score_data.sca";
  EXPECT_FALSE(fsys::exists(saveFile(dir, "config.dat.tmp"))) << "renamed into place";
  expectNoWatchReport(run);
}

// SIGTERM while the start-up waits on storage that stalls past the close's
// limit (the error-log entry it writes about a value out of range in the
// settings, into a full pipe): nothing can act on the close before the frame
// loop runs, so the limit counts from there, and the game ends in order.
TEST(CloseWatch, ACloseDuringAStallingStartUpEndsInOrder) {
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, kIdle));
  rktest::writeGameConfig(dir, "SCREEN_SIZE = (320,180)\r\nASPECT = 0:1\r\n");
  makePipe(saveFile(dir, "error_log.txt"));
  FullPipe log(saveFile(dir, "error_log.txt"));
  ASSERT_TRUE(log.full());
  const fsys::path logPath = fsys::canonical(saveFile(dir, "error_log.txt"));
  const pid_t pid = rktest::startGame(dir);
  ASSERT_GT(pid, 0);
  const auto until = Clock::now() + rktest::scaledLimit(seconds(60));
  while (!holdsOpenToWrite(pid, logPath) && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!holdsOpenToWrite(pid, logPath)) {
    kill(pid, SIGKILL);
    rktest::waitForGame(dir, pid, seconds(10));
    FAIL() << "the start-up never wrote its log entry";
  }
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  std::this_thread::sleep_for(stallPastTheLimit());  // the stall itself
  log.drain();
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(60));
  ASSERT_FALSE(run.timedOut);
  ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
  EXPECT_NE(rktest::readBytes(saveFile(dir, "config.dat").string()).find("WINDOW_MODE"), std::string::npos)
      << "the settings saved";
  EXPECT_GE(rktest::readBytes(saveFile(dir, "score_data.sca").string()).size(), 16u) << "score_data.sca";
  expectNoWatchReport(run);
}

// The settings file's storage and the error log both stall for good: the watch
// waits for the saves up to its own bound, says on standard error that it
// ended the game, and ends it although the log cannot be written.
TEST(CloseWatch, AStalledSaveFolderNeverKeepsTheGameFromEnding) {
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, kIdle));
  rktest::writeGameConfig(dir, kConfig);
  makePipe(saveFile(dir, "config.dat.tmp"));
  makePipe(saveFile(dir, "error_log.txt"));
  const pid_t pid = rktest::startGame(dir);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(rktest::waitForFile(dir.file("started.txt"), seconds(60)));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(90));
  ASSERT_FALSE(run.timedOut) << "only SIGKILL ended it";
  ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_NE(run.errors.find("the close watch ended it"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("still being written"), std::string::npos) << run.errors;
  EXPECT_EQ(rktest::readBytes(saveFile(dir, "config.dat").string()), kConfig) << "the settings from before";
}

}  // namespace
