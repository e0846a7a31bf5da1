// A mutex another thread holds is destroyed only once that thread has let it
// go (a library that frees a mutex's memory right after destroying it would
// otherwise have the holder's release write into freed memory); a mutex the
// caller holds itself, or none holds, gets the C library's answer at once.
// The game names no such function: the build has the linker keep it in every
// program of the host layer.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "kernel/rk_given_time.h"

namespace {

pid_t threadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// How often `tid` of this process gave up its core to wait; -1 when unread.
std::int64_t blocksOf(pid_t tid) {
  rk::ThreadTimes thread;
  thread.tid = tid;
  rk::readThreadBlocks(&thread);
  return thread.blocks;
}

TEST(MutexDestroy, AMutexAnotherThreadHoldsIsDestroyedOnceItIsLetGo) {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  std::atomic<bool> held{false}, letGo{false}, entered{false}, returned{false}, letGoAtReturn{false};
  std::atomic<pid_t> destroyer{0};
  std::atomic<int> result{-1};

  std::thread holder([&] {
    pthread_mutex_lock(&mutex);
    held = true;
    while (!letGo.load()) std::this_thread::yield();
    pthread_mutex_unlock(&mutex);
  });
  while (!held.load()) std::this_thread::yield();
  std::thread destroying([&] {
    destroyer = threadId();
    entered = true;
    result = pthread_mutex_destroy(&mutex);
    letGoAtReturn = letGo.load();
    returned = true;
  });
  while (!entered.load()) std::this_thread::yield();
  // Inside the destroy and waiting there: it slept several times (or it
  // came back while the mutex was held, which the checks below tell).
  const std::int64_t before = blocksOf(destroyer);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!returned.load() && blocksOf(destroyer) < before + 3 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  letGo = true;
  holder.join();
  destroying.join();
  EXPECT_TRUE(letGoAtReturn.load()) << "destroyed while another thread held it";
  EXPECT_EQ(result.load(), 0) << std::strerror(result.load());
}

TEST(MutexDestroy, OnesHeldByTheCallerOrByNoneGetTheLibrarysAnswerAtOnce) {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  ASSERT_EQ(pthread_mutex_lock(&mutex), 0);
  EXPECT_EQ(pthread_mutex_destroy(&mutex), EBUSY) << "held by the caller itself";
  ASSERT_EQ(pthread_mutex_unlock(&mutex), 0);
  EXPECT_EQ(pthread_mutex_destroy(&mutex), 0) << "held by none";
}

}  // namespace
