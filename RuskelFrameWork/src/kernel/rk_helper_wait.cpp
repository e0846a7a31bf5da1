/*
 * Waits for helper threads to finish, with a limit on the time each one was really given rather
 * than on elapsed time alone. waitForHelpers wakes every 20 ms, and HelperGivenTime adds up how
 * long each pending helper ran or was blocked. The wait ends when all are done, when each pending
 * helper has used up its given time, or when the elapsed time reaches the backstop.
 */
#include "kernel/rk_helper_wait.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "kernel/rk_given_time.h"

namespace rk {

namespace {

constexpr std::chrono::milliseconds kStep{20};

std::int64_t monotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

void HelperThread::begin() { tid.store(static_cast<pid_t>(syscall(SYS_gettid))); }

void HelperGivenTime::look(pid_t tid, std::int64_t stepNs) {
  if (tid <= 0) return;  // not run yet: all of it a wait for a core
  ThreadTimes times;
  if (readThreadTimesOf(&tid, 1, &times) != 1) return;
  // The difference needs an earlier reading; while lastRunNs_ is negative this look only stores
  // the base.
  if (lastRunNs_ >= 0) givenNs_ += times.runNs - lastRunNs_;
  lastRunNs_ = times.runNs;
  readThreadBlocks(&times);
  // S and D are the Linux sleep states. A helper that is runnable but has no core gets nothing
  // added here, so a busy machine does not use up its limit.
  if (times.state == 'S' || times.state == 'D') givenNs_ += stepNs;
}

bool waitForHelpers(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, HelperThread* const* helpers,
                    int count, std::chrono::milliseconds given, std::chrono::milliseconds backstop) {
  constexpr int kMostHelpers = 4;
  HelperGivenTime clocks[kMostHelpers];
  if (count > kMostHelpers) count = kMostHelpers;
  auto allDone = [&] {
    for (int i = 0; i < count; ++i)
      if (!helpers[i]->done) return false;
    return true;
  };
  const std::int64_t began = monotonicNs();
  std::int64_t last = began;
  const std::int64_t givenNs = std::chrono::nanoseconds(given).count();
  const std::int64_t backstopNs = std::chrono::nanoseconds(backstop).count();
  while (!changed.wait_for(lock, kStep, allDone)) {
    bool pending[kMostHelpers];
    // Copied while the lock is held, so the unlocked part below does not read the done flags.
    for (int i = 0; i < count; ++i) pending[i] = !helpers[i]->done;
    // Looked at unlocked: a helper that finishes meanwhile is not blocked on
    // the wait's lock.
    lock.unlock();
    const std::int64_t now = monotonicNs();
    bool stuck = true;
    for (int i = 0; i < count; ++i) {
      if (!pending[i]) continue;
      clocks[i].look(helpers[i]->tid.load(), now - last);
      stuck = stuck && clocks[i].givenNs() >= givenNs;
    }
    last = now;
    lock.lock();
    // One pending helper below its limit keeps stuck false, leaving only the backstop to end the
    // wait. allDone is asked again because the last helper may have finished while the lock was
    // released.
    if (stuck || now - began >= backstopNs) return allDone();
  }
  return true;
}

}  // namespace rk
