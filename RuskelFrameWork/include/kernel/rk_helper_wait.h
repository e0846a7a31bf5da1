// The close watch's wait for the helper threads that write its report (the
// error log, standard error), counted in the time the machine gives them: the
// time each ran, and the time it was blocked (storage that stalls, a pipe
// nobody reads, a lock), but not its time waiting for a core, before its
// first run included. On a machine whose cores other work holds, a helper was
// seen not to run at all for seconds; a wait on the clock then ended the
// process without the report. A helper that is stuck still runs out of time.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace rk {

// One helper's part in a wait. `begin` is its first call; `done` is set
// under the wait's lock, with the wait's condition notified, when its work
// is over.
struct HelperThread {
  std::atomic<pid_t> tid{0};  // 0: it has not run yet
  bool done = false;
  void begin();
};

// The time a helper was given, from looks at its kernel figures.
class HelperGivenTime {
 public:
  // A look `stepNs` after the one before (the first look's step counts too).
  void look(pid_t tid, std::int64_t stepNs);
  std::int64_t givenNs() const { return givenNs_; }

 private:
  std::int64_t lastRunNs_ = -1;
  std::int64_t givenNs_ = 0;
};

// Waits under `lock` on `changed` until every one of the `count` helpers is
// done, each one not done has been given `given`, or `backstop` has passed
// on the clock. True when all are done.
bool waitForHelpers(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, HelperThread* const* helpers,
                    int count, std::chrono::milliseconds given, std::chrono::milliseconds backstop);

}  // namespace rk
