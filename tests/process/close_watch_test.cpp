// The close watch and storage that stalls, stood in for by named pipes in the
// save folder: saves that take longer than the close's limit are waited for;
// a close during start-up is counted from the frame loop; and a report that
// cannot be written never keeps the game from ending.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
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

// SIGPIPE ignored while the test writes to a pipe whose game may be gone.
struct BrokenPipeIgnored {
  struct sigaction previous{};
  BrokenPipeIgnored() {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
  }
  ~BrokenPipeIgnored() { sigaction(SIGPIPE, &previous, nullptr); }
};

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

// SIGTERM while the start-up waits on its settings file, which stalls past
// the close's limit: nothing can act on the close before the frame loop runs,
// so the limit counts from there, and the game ends in order.
TEST(CloseWatch, ACloseDuringAStallingStartUpEndsInOrder) {
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, kIdle));
  makePipe(saveFile(dir, "config.dat"));
  const pid_t pid = rktest::startGame(dir);
  ASSERT_GT(pid, 0);
  // A writer can open the pipe once the start-up is reading it; holding it
  // open keeps the start-up waiting for the text.
  int writer = -1;
  const auto until = Clock::now() + rktest::scaledLimit(seconds(60));
  while ((writer = open(saveFile(dir, "config.dat").c_str(), O_WRONLY | O_NONBLOCK)) < 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(writer, 0) << "the start-up never read its settings";
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  std::this_thread::sleep_for(stallPastTheLimit());  // the stall itself
  {
    BrokenPipeIgnored ignored;
    const ssize_t written = write(writer, kConfig, sizeof kConfig - 1);
    (void)written;
  }
  close(writer);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(60));
  ASSERT_FALSE(run.timedOut);
  ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
  ASSERT_TRUE(fsys::is_regular_file(saveFile(dir, "config.dat"))) << "the settings file saved in place of the pipe";
  EXPECT_NE(rktest::readBytes(saveFile(dir, "config.dat").string()).find("WINDOW_MODE"), std::string::npos);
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
