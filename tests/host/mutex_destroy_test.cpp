// A mutex another thread holds is destroyed only once that thread has let it
// go (a library that frees a mutex's memory right after destroying it would
// otherwise have the holder's release write into freed memory), whatever its
// kind, and however long the holder waits for a core or the process is
// stopped; a mutex the caller holds itself, or none holds, or whose holder
// is gone, gets the C library's answer at once. No cancellation acts inside
// the wait, as none does in the C library's destroy. The game names no such
// function: the build has the linker keep it in every program of the host
// layer.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "host/thread_figures.h"
#include "kernel/rk_given_time.h"

namespace {

pid_t threadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// The time a holder is given before it is taken for stuck, and how far past
// it on the clock the tests keep a holder from its core or stop it: that
// span is what they put the destroy through, not a wait for something to
// happen.
constexpr std::chrono::seconds kHolderBound{2};
constexpr std::chrono::seconds kPastTheBound = kHolderBound + std::chrono::seconds(1);
// Half the clock's backstop (60 s): a wait for a holder that keeps the mutex
// ends well before it.
constexpr std::chrono::seconds kWellBeforeTheBackstop{30};

// How often `tid` of this process gave up its core to wait; -1 when unread.
std::int64_t blocksOf(pid_t tid) {
  rk::ThreadTimes thread;
  thread.tid = tid;
  rk::readThreadBlocks(&thread);
  return thread.blocks;
}

// How often the calling thread gave up its core to wait.
std::int64_t ownBlocks() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

struct Kind {
  const char* name;
  int type;
  int protocol;
  int robust;
};

const Kind kKinds[] = {
    {"normal", PTHREAD_MUTEX_NORMAL, PTHREAD_PRIO_NONE, PTHREAD_MUTEX_STALLED},
    {"recursive", PTHREAD_MUTEX_RECURSIVE, PTHREAD_PRIO_NONE, PTHREAD_MUTEX_STALLED},
    {"error-checking", PTHREAD_MUTEX_ERRORCHECK, PTHREAD_PRIO_NONE, PTHREAD_MUTEX_STALLED},
    {"adaptive", PTHREAD_MUTEX_ADAPTIVE_NP, PTHREAD_PRIO_NONE, PTHREAD_MUTEX_STALLED},
    {"robust", PTHREAD_MUTEX_NORMAL, PTHREAD_PRIO_NONE, PTHREAD_MUTEX_ROBUST},
    {"priority-inheriting", PTHREAD_MUTEX_NORMAL, PTHREAD_PRIO_INHERIT, PTHREAD_MUTEX_STALLED},
    {"robust priority-inheriting", PTHREAD_MUTEX_NORMAL, PTHREAD_PRIO_INHERIT, PTHREAD_MUTEX_ROBUST},
};

void initMutex(pthread_mutex_t* mutex, const Kind& kind) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, kind.type);
  pthread_mutexattr_setprotocol(&attributes, kind.protocol);
  pthread_mutexattr_setrobust(&attributes, kind.robust);
  ASSERT_EQ(pthread_mutex_init(mutex, &attributes), 0);
  pthread_mutexattr_destroy(&attributes);
}

// A holder thread and a destroying one on one mutex. The holder runs
// `whileHolding` once it holds it, then spins until let go.
class HolderAndDestroyer {
 public:
  explicit HolderAndDestroyer(pthread_mutex_t* mutex, std::function<void()> beforeLocking = {})
      : mutex_(mutex), holder_([this, beforeLocking] {
          holderTid_ = threadId();
          if (beforeLocking) beforeLocking();
          pthread_mutex_lock(mutex_);
          held_ = true;
          while (!letGo_.load()) std::this_thread::yield();
          pthread_mutex_unlock(mutex_);
        }) {
    while (!held_.load()) std::this_thread::yield();
    destroying_ = std::thread([this] {
      destroyer_ = threadId();
      entered_ = true;
      result_ = pthread_mutex_destroy(mutex_);
      letGoAtReturn_ = letGo_.load();
      returned_ = true;
    });
    while (!entered_.load()) std::this_thread::yield();
  }

  // Inside the destroy and waiting there: it slept several times (or it
  // came back while the mutex was held, which the checks tell).
  void untilWaiting() {
    const std::int64_t before = blocksOf(destroyer_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!returned_.load() && blocksOf(destroyer_) < before + 3 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bool returned() const { return returned_.load(); }
  pid_t holderTid() const { return holderTid_.load(); }

  void letGo() {
    letGo_ = true;
    holder_.join();
    destroying_.join();
  }
  void check() const {
    EXPECT_TRUE(letGoAtReturn_.load()) << "destroyed while another thread held it";
    EXPECT_EQ(result_.load(), 0) << std::strerror(result_.load());
  }

 private:
  pthread_mutex_t* mutex_;
  std::atomic<bool> held_{false}, letGo_{false}, entered_{false}, returned_{false}, letGoAtReturn_{false};
  std::atomic<pid_t> holderTid_{0}, destroyer_{0};
  std::atomic<int> result_{-1};
  std::thread holder_, destroying_;
};

// For each kind of mutex: another thread holds it, a destroy waits, the
// holder lets go, and the destroy then succeeds.
void destroyEachKindOnceLetGo() {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    pthread_mutex_t mutex;
    initMutex(&mutex, kind);
    HolderAndDestroyer threads(&mutex);
    threads.untilWaiting();
    threads.letGo();
    threads.check();
  }
}

TEST(MutexDestroy, AMutexAnotherThreadHoldsIsDestroyedOnceItIsLetGo) {
  destroyEachKindOnceLetGo();
}

// The holder kept from its core far longer than the bound on the clock: at
// the lowest priority, on one CPU with a busy thread of the test's own. It is
// given next to no time, so it is not stuck.
TEST(MutexDestroy, AHolderKeptFromItsCoreIsWaitedForPastTwoSecondsOnTheClock) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &allowed)) ++cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  // The system call itself: the host layer refuses pthread_setaffinity_np.
  auto pinTo = [](pid_t tid, const cpu_set_t& cpus) { return sched_setaffinity(tid, sizeof cpus, &cpus) == 0; };
  std::atomic<bool> pinned{false}, idle{false}, busyRuns{false}, busyEnds{false};

  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  HolderAndDestroyer threads(&mutex, [&] {
    pinned = pinTo(0, one);
    const sched_param lowest{0};
    idle = pthread_setschedparam(pthread_self(), SCHED_IDLE, &lowest) == 0;
  });
  std::thread busy([&] {
    busyRuns = pinTo(0, one);
    while (!busyEnds.load()) {
    }
  });
  // The destroy's return, which must not come while the holder is kept from
  // its core past the bound on the clock.
  const auto until = std::chrono::steady_clock::now() + kPastTheBound;
  while (!threads.returned() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  rk::ThreadTimes holder;
  const pid_t holderTid = threads.holderTid();
  const bool read = rk::readThreadTimesOf(&holderTid, 1, &holder) == 1;
  // Back to a core of its own, and let go.
  busyEnds = true;
  busy.join();
  pinTo(holderTid, allowed);
  const sched_param ordinary{0};
  sched_setscheduler(holderTid, SCHED_OTHER, &ordinary);
  threads.letGo();
  ASSERT_TRUE(pinned.load() && idle.load() && busyRuns.load()) << "could not keep the holder from its core";
  threads.check();
  if (read) {
    EXPECT_LT(holder.runNs, 1'000'000'000) << "the holder was not kept from its core";
  }
}

// The whole process stopped for longer than the bound while the holder was
// blocked: the stop is none of the holder's time. Run in a child process,
// which the test stops; the child lets go once the destroy has looked again
// after the stop (a holder let go at once could end the wait before the look
// that spans the stop).
TEST(MutexDestroy, AStopOfTheWholeProcessIsNotTheHoldersTime) {
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int toHolder[2];
    if (pipe(toHolder) != 0) _exit(3);
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::atomic<bool> held{false}, letGo{false};
    std::thread holder([&] {
      pthread_mutex_lock(&mutex);
      held = true;
      char byte;
      letGo = read(toHolder[0], &byte, 1) == 1;  // blocked until let go
      pthread_mutex_unlock(&mutex);
    });
    while (!held.load()) std::this_thread::yield();
    std::atomic<pid_t> destroyer{0};
    std::atomic<bool> returned{false}, letGoAtReturn{false};
    std::atomic<int> result{-1};
    std::thread destroying([&] {
      destroyer = threadId();
      result = pthread_mutex_destroy(&mutex);
      letGoAtReturn = letGo.load();
      returned = true;
    });
    while (destroyer.load() == 0) std::this_thread::yield();
    auto untilLookedAgain = [&] {
      const std::int64_t before = blocksOf(destroyer);
      while (!returned.load() && blocksOf(destroyer) < before + 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    untilLookedAgain();
    char byte = 'w';
    if (write(fromChild[1], &byte, 1) != 1 || read(toChild[0], &byte, 1) != 1) _exit(3);  // stopped meanwhile
    untilLookedAgain();
    if (write(toHolder[1], &byte, 1) != 1) _exit(3);
    holder.join();
    destroying.join();
    _exit(!letGoAtReturn.load() ? 1 : result.load() != 0 ? 2 : 0);
  }
  close(toChild[0]);
  close(fromChild[1]);
  char byte = 0;
  // A child that never comes to wait is ended (it fails the test).
  pollfd fromIt{fromChild[0], POLLIN, 0};
  const bool waiting = poll(&fromIt, 1, 60'000) == 1 && read(fromChild[0], &byte, 1) == 1;
  if (!waiting) kill(child, SIGKILL);
  int status = 0;
  bool stopped = false;
  if (waiting) {
    kill(child, SIGSTOP);
    stopped = waitpid(child, &status, WUNTRACED) == child && WIFSTOPPED(status);
    // The stop is what is put to the destroy: from the moment the kernel
    // said the child stopped, past the holder's bound on the clock.
    std::this_thread::sleep_for(kPastTheBound);
    kill(child, SIGCONT);
  }
  const bool continued = write(toChild[1], &byte, 1) == 1;
  close(toChild[1]);
  close(fromChild[0]);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(waiting && stopped && continued);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 1) << "destroyed while another thread held it";
  EXPECT_NE(WEXITSTATUS(status), 2) << "the destroy failed";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(MutexDestroy, OnesHeldByTheCallerOrByNoneGetTheLibrarysAnswerAtOnce) {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  ASSERT_EQ(pthread_mutex_lock(&mutex), 0);
  EXPECT_EQ(pthread_mutex_destroy(&mutex), EBUSY) << "held by the caller itself";
  ASSERT_EQ(pthread_mutex_unlock(&mutex), 0);
  EXPECT_EQ(pthread_mutex_destroy(&mutex), 0) << "held by none";
}

// Mutexes whose lock word is not 0 though no live thread can let go of them:
// the destroy gives the library's answer without giving up its core.
TEST(MutexDestroy, OnesNoLiveThreadCanLetGoGetTheLibrarysAnswerAtOnce) {
  const Kind normal = kKinds[0], robust = kKinds[4], inheriting = kKinds[5];
  const Kind protect{"priority-protect", PTHREAD_MUTEX_NORMAL, PTHREAD_PRIO_PROTECT, PTHREAD_MUTEX_STALLED};
  const struct {
    const char* name;
    Kind kind;
    bool lockedByAThreadThatEnded;
    int answer;
  } cases[] = {
      {"priority-protect, free: its ceiling sits in the lock word", protect, false, 0},
      {"robust, its holder ended", robust, true, 0},
      {"normal, its holder ended", normal, true, EBUSY},
      {"priority-inheriting, its holder ended", inheriting, true, EBUSY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pthread_mutex_t mutex;
    initMutex(&mutex, c.kind);
    if (c.lockedByAThreadThatEnded) {
      int locked = -1;
      std::thread([&] { locked = pthread_mutex_lock(&mutex); }).join();
      ASSERT_EQ(locked, 0);
    }
    ASSERT_NE(mutex.__data.__lock, 0) << "the case shows nothing";
    const std::int64_t before = ownBlocks();
    EXPECT_EQ(pthread_mutex_destroy(&mutex), c.answer);
    EXPECT_EQ(ownBlocks(), before) << "it waited";
  }
}

// A main thread that ended holding the mutex stays listed, as a zombie, until
// the process ends: it is no holder either. Run in a child process whose main
// thread ends.
TEST(MutexDestroy, AMutexHeldByAMainThreadThatEndedGetsTheLibrarysAnswerAtOnce) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&mutex);
    pthread_t destroying;
    const int made = pthread_create(
        &destroying, nullptr,
        [](void*) -> void* {
          rk::ThreadTimes leader;
          leader.tid = getpid();
          do {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            rk::readThreadBlocks(&leader);
          } while (leader.state != 'Z');
          const std::int64_t before = ownBlocks();
          const int answer = pthread_mutex_destroy(&mutex);
          _exit(answer != EBUSY ? 1 : ownBlocks() != before ? 2 : 0);
        },
        nullptr);
    if (made != 0) _exit(3);
    syscall(SYS_exit, 0);  // this thread alone, with no unwinding through the test
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 1) << "not the library's answer";
  EXPECT_NE(WEXITSTATUS(status), 2) << "it waited";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A thread cancelled while its destroy waits: no cancellation acts inside
// (the C library's destroy is no cancellation point), so the destroy runs to
// its end, and the cancel acts at the thread's next cancellation point. Run in
// a child process: a cancel acting inside would end it.
TEST(MutexDestroy, ACancelAskedDuringTheWaitActsAfterTheDestroy) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    static std::atomic<bool> held{false}, letGo{false}, returned{false}, letGoAtReturn{false}, pastTheCancel{false};
    static std::atomic<int> result{-1};
    static std::atomic<pid_t> destroyer{0};
    std::thread holder([] {
      pthread_mutex_lock(&mutex);
      held = true;
      while (!letGo.load()) std::this_thread::yield();
      pthread_mutex_unlock(&mutex);
    });
    while (!held.load()) std::this_thread::yield();
    pthread_t destroying;
    const int made = pthread_create(
        &destroying, nullptr,
        [](void*) -> void* {
          destroyer = threadId();
          result = pthread_mutex_destroy(&mutex);
          letGoAtReturn = letGo.load();
          returned = true;
          pthread_testcancel();
          pastTheCancel = true;
          return nullptr;
        },
        nullptr);
    if (made != 0) _exit(3);
    while (destroyer.load() == 0) std::this_thread::yield();
    auto untilLookedAgain = [] {
      const std::int64_t before = blocksOf(destroyer);
      while (!returned.load() && blocksOf(destroyer) < before + 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    untilLookedAgain();
    pthread_cancel(destroying);
    untilLookedAgain();
    letGo = true;
    holder.join();
    void* ended = nullptr;
    pthread_join(destroying, &ended);
    _exit(!letGoAtReturn.load() ? 1 : result.load() != 0 ? 2 : ended != PTHREAD_CANCELED || pastTheCancel ? 4 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_NE(WEXITSTATUS(status), 1) << "destroyed while another thread held it";
  EXPECT_NE(WEXITSTATUS(status), 2) << "the destroy failed";
  EXPECT_NE(WEXITSTATUS(status), 4) << "the cancel did not act after the destroy";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Run and wait are read from a file the kernel has not, as on a kernel
// without scheduler statistics, while this lives.
class NoSchedulerStatistics {
 public:
  NoSchedulerStatistics() { hidden_ = host::threads::readRunAndWaitFrom("no-schedstat"); }
  ~NoSchedulerStatistics() { host::threads::readRunAndWaitFrom("schedstat"); }
  bool hidden() const { return hidden_; }

 private:
  bool hidden_ = false;
};

// A destroy of `mutex` on a thread of its own, waited for up to
// kWellBeforeTheBackstop; past that, `release` lets the mutex go so that the
// destroy ends. Its answer, and how long it took on the clock.
struct TimedDestroy {
  int answer = -1;
  bool inTime = false;
  std::int64_t tookMs = 0;
};

constexpr std::int64_t kHolderBoundMs = std::chrono::milliseconds(kHolderBound).count();

TimedDestroy destroyTimed(pthread_mutex_t* mutex, const std::function<void()>& release) {
  TimedDestroy destroy;
  std::atomic<bool> returned{false};
  const auto start = std::chrono::steady_clock::now();
  std::thread destroying([&] {
    destroy.answer = pthread_mutex_destroy(mutex);
    const auto took = std::chrono::steady_clock::now() - start;
    destroy.tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    returned = true;
  });
  const auto until = start + kWellBeforeTheBackstop;
  while (!returned.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  destroy.inTime = returned.load();
  release();
  destroying.join();
  return destroy;
}

// Where a holder's figures cannot be read, the wait counts the clock's time:
// it does not end while the holder holds the mutex, and a holder that keeps
// it is answered once the clock has passed the bound.
TEST(MutexDestroy, AHolderWhoseFiguresCannotBeReadIsWaitedForOnTheClock) {
  const NoSchedulerStatistics noFigures;
  ASSERT_TRUE(noFigures.hidden());
  destroyEachKindOnceLetGo();

  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  std::atomic<bool> held{false}, letGo{false};
  std::thread holder([&] {
    pthread_mutex_lock(&mutex);
    held = true;
    while (!letGo.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pthread_mutex_unlock(&mutex);
  });
  while (!held.load()) std::this_thread::yield();
  const TimedDestroy destroy = destroyTimed(&mutex, [&] { letGo = true; });
  holder.join();
  EXPECT_TRUE(destroy.inTime) << "a holder that keeps the mutex was waited for to the backstop";
  EXPECT_GE(destroy.tookMs, kHolderBoundMs) << "answered before the holder had the time";
  EXPECT_EQ(destroy.answer, EBUSY);
  EXPECT_EQ(pthread_mutex_destroy(&mutex), 0);
}

// A mutex taken whose holder is not written yet (glibc stores it after the
// lock word) may be held by any other thread; each is given the time, however
// many the process has. The test's thread takes the mutex and clears its
// holder as if it had not yet stored itself, with more threads around it
// than a fixed table of them would keep.
TEST(MutexDestroy, WhileNoHolderIsWrittenEveryThreadOfAManyIsGivenTheTime) {
  constexpr int kThreads = 300;
  int wake[2];
  ASSERT_EQ(pipe(wake), 0);
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  ASSERT_EQ(pthread_mutex_lock(&mutex), 0);
  std::vector<std::thread> idle;
  for (int i = 0; i < kThreads; ++i)
    idle.emplace_back([&] {
      char byte;
      while (read(wake[0], &byte, 1) < 0 && errno == EINTR) {
      }
    });
  const int holder = mutex.__data.__owner;
  __atomic_store_n(&mutex.__data.__owner, 0, __ATOMIC_RELAXED);
  const TimedDestroy destroy = destroyTimed(&mutex, [&] {
    __atomic_store_n(&mutex.__data.__owner, holder, __ATOMIC_RELAXED);
    pthread_mutex_unlock(&mutex);
  });
  close(wake[1]);
  for (std::thread& thread : idle) thread.join();
  close(wake[0]);
  EXPECT_TRUE(destroy.inTime) << "waited for the backstop";
  EXPECT_GE(destroy.tookMs, kHolderBoundMs) << "answered before each thread had the time";
  EXPECT_EQ(destroy.answer, EBUSY) << "the library's answer for a mutex taken";
  EXPECT_EQ(pthread_mutex_destroy(&mutex), 0);
}

}  // namespace
