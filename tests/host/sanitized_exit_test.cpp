// The leak check a sanitized build makes when a process ends looks at every
// live thread's memory, the thread-local blocks of modules loaded with dlopen
// included. glibc mallocs such a block; one that lands 16 bytes past a page
// boundary (as libLLVM's did in the game's main thread on two cores) must not
// make the checker read outside the process and end it with a failure.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sanitizer/lsan_interface.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>
#endif

#include "support/temp_dir.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)

constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kAtOffset = 16;
constexpr int kSurvived = 0, kNotPlaced = 3, kNoModule = 4;

using BlockOfThisThread = void* (*)();

struct Attempt {
  BlockOfThisThread blockOf = nullptr;
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t done = PTHREAD_COND_INITIALIZER;
  bool finished = false;
  bool placed = false;
};

// Takes chunks of the block's size until the allocator's next one would start
// at the page offset, then touches the module's block, which glibc allocates
// now. A thread whose block landed there stays alive for the leak check.
void* placeBlock(void* arg) {
  auto* attempt = static_cast<Attempt*>(arg);
  std::vector<void*> taken;
  for (int i = 0; i < 1024; ++i) {
    taken.push_back(std::malloc(24));
    if (taken.size() < 2) continue;
    const auto last = reinterpret_cast<std::uintptr_t>(taken.back());
    const auto before = reinterpret_cast<std::uintptr_t>(taken[taken.size() - 2]);
    if ((2 * last - before) % kPage == kAtOffset) break;
  }
  const auto block = reinterpret_cast<std::uintptr_t>(attempt->blockOf());
  for (void* chunk : taken) std::free(chunk);
  pthread_mutex_lock(&attempt->mutex);
  attempt->placed = block % kPage == kAtOffset;
  attempt->finished = true;
  const bool placed = attempt->placed;
  pthread_cond_signal(&attempt->done);
  pthread_mutex_unlock(&attempt->mutex);
  while (placed) pause();
  return nullptr;
}

// In a child process: the block placed in a live thread, then the leak check.
// Where the allocator's next chunk falls depends on what the parent process
// left in it (a whole run of the binary leaves more): a fresh thread tries
// again, many times.
[[noreturn]] void checkLeaksWithThePlacedBlock() {
  void* module = dlopen(RK_DYNAMIC_TLS_MODULE, RTLD_NOW | RTLD_LOCAL);
  if (!module) _exit(kNoModule);
  auto blockOf = reinterpret_cast<BlockOfThisThread>(dlsym(module, "dynamicTlsBlockOfThisThread"));
  if (!blockOf) _exit(kNoModule);
  for (int tries = 0; tries < 128; ++tries) {
    auto* attempt = new Attempt;
    attempt->blockOf = blockOf;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, placeBlock, attempt) != 0) break;
    pthread_mutex_lock(&attempt->mutex);
    while (!attempt->finished) pthread_cond_wait(&attempt->done, &attempt->mutex);
    const bool placed = attempt->placed;
    pthread_mutex_unlock(&attempt->mutex);
    if (placed) {
      // A checker that dies on the block ends the process with status 1.
      __lsan_do_recoverable_leak_check();
      _exit(kSurvived);
    }
    pthread_join(thread, nullptr);
    delete attempt;
  }
  _exit(kNotPlaced);
}

TEST(SanitizedExit, TheLeakCheckSurvivesADynamicTlsBlockAtPageOffset16) {
  rktest::TempDir dir;
  const std::string report = dir.file("stderr.txt");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int err = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, 2);
    checkLeaksWithThePlacedBlock();
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  ASSERT_NE(WEXITSTATUS(status), kNoModule) << RK_DYNAMIC_TLS_MODULE;
  ASSERT_NE(WEXITSTATUS(status), kNotPlaced) << "no block could be placed at the page offset";
  EXPECT_EQ(WEXITSTATUS(status), kSurvived) << rktest::readBytes(report);
}

#else

TEST(SanitizedExit, TheLeakCheckSurvivesADynamicTlsBlockAtPageOffset16) {
  GTEST_SKIP() << "only a sanitized build checks for leaks when a process ends";
}

#endif

}  // namespace
