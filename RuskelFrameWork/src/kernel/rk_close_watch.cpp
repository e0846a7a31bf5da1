#include "kernel/rk_close_watch.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/ui_close_request.h"
#include "kernel/rk_error_log.h"

namespace rk {

namespace {

constexpr const char* kSource = "src/kernel/rk_close_watch";
constexpr std::chrono::milliseconds kLookEvery{50};
// A bound on the processes walked, against a table that changes underfoot.
constexpr std::size_t kMostProcesses = 256;

std::atomic<SaveProgress> g_saveProgress{SaveProgress::NotStarted};

// The child processes of `pid`, from every one of its threads.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* folder = opendir(tasks.c_str());
  if (!folder) return children;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream list(tasks + "/" + entry->d_name + "/children");
    pid_t child = 0;
    while (list >> child) children.push_back(child);
  }
  closedir(folder);
  return children;
}

// Every process below this one, children before their own children.
std::vector<pid_t> descendants() {
  std::vector<pid_t> all = childrenOf(getpid());
  for (std::size_t i = 0; i < all.size() && all.size() < kMostProcesses; ++i) {
    for (pid_t grandchild : childrenOf(all[i]))
      if (std::find(all.begin(), all.end(), grandchild) == all.end()) all.push_back(grandchild);
  }
  return all;
}

void writeStandardError(const std::string& text) {
  const ssize_t written = write(2, text.data(), text.size());
  (void)written;
}

}  // namespace

void setSaveProgress(SaveProgress progress) { g_saveProgress.store(progress); }
SaveProgress saveProgress() { return g_saveProgress.load(); }

std::chrono::milliseconds closeWatchLimit() {
#if defined(__SANITIZE_ADDRESS__)
  return std::chrono::milliseconds(8000);
#else
  return std::chrono::milliseconds(2000);
#endif
}

struct CloseWatch::Impl {
  std::chrono::milliseconds limit;
  // Processes that were there before the run (a test's own helpers): not the game's.
  std::vector<pid_t> before = descendants();
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;

  void endStartedProcesses() {
    for (pid_t pid : descendants())
      if (std::find(before.begin(), before.end(), pid) == before.end()) kill(pid, SIGKILL);
  }

  [[noreturn]] void endProcess(std::int64_t pendingMs) {
    const bool saved = saveProgress() == SaveProgress::Written;
    const std::string text = "the game did not end within " + std::to_string(pendingMs) +
                             " ms of being asked to close; the close watch ended it (" +
                             (saved ? "the saves had been written)"
                                    : "no save was written: the files on disk are the ones from before)");
    writeStandardError(text + "\n");
    debug::writeErrorLog(kSource, __LINE__, text.c_str());
    std::_Exit(EXIT_FAILURE);
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!wake.wait_for(lock, kLookEvery, [this] { return stop; })) {
      const std::int64_t pending = host::ui::msSinceCloseUnderWay();
      if (pending < 0) continue;
      endStartedProcesses();
      if (pending >= limit.count()) endProcess(pending);
    }
  }
};

CloseWatch::CloseWatch(std::chrono::milliseconds limit) : impl_(std::make_unique<Impl>()) {
  impl_->limit = limit;
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

CloseWatch::~CloseWatch() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stop = true;
  }
  impl_->wake.notify_all();
  impl_->thread.join();
}

}  // namespace rk
