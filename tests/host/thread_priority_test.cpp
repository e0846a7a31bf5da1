// No thread of the game is put below the others: a library's request to lower
// the priority of one of the process's own threads is refused (a thread at
// the lowest priority holds back the process's end on a busy machine), while
// a request for another process, or one that lowers nothing, still reaches
// the system.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "host/ui/display_loss.h"

namespace {

// The refusal is defined beside the start-up's handling of a lost display:
// naming a function there links it into this program, as into the game.
[[maybe_unused]] const auto kLinked = &host::ui::holdAtStartUpLoss;

struct Asked {
  int result;
  int error;
};

Asked ask(id_t who, int nice) {
  errno = 0;
  const int result = setpriority(PRIO_PROCESS, who, nice);
  return {result, errno};
}

TEST(ThreadPriority, AThreadOfTheGameIsNeverPutBelowTheOthers) {
  const int before = getpriority(PRIO_PROCESS, 0);
  Asked itself{}, byItsId{}, same{};
  int after = 0;
  std::thread worker([&] {
    itself = ask(0, 19);
    byItsId = ask(static_cast<id_t>(syscall(SYS_gettid)), 10);
    same = ask(0, before);
    after = getpriority(PRIO_PROCESS, 0);
  });
  worker.join();
  EXPECT_EQ(itself.result, -1);
  EXPECT_EQ(itself.error, EPERM);
  EXPECT_EQ(byItsId.result, -1);
  EXPECT_EQ(byItsId.error, EPERM);
  EXPECT_EQ(same.result, 0);
  EXPECT_EQ(after, before);
  // The main thread asked from another thread.
  const pid_t main = getpid();
  Asked fromOutside{};
  std::thread([&] { fromOutside = ask(static_cast<id_t>(main), 19); }).join();
  EXPECT_EQ(fromOutside.result, -1);
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before);
}

TEST(ThreadPriority, AnotherProcessCanStillBeLowered) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pause();
    _exit(0);
  }
  const Asked asked = ask(static_cast<id_t>(child), 15);
  errno = 0;
  const int niceNow = getpriority(PRIO_PROCESS, static_cast<id_t>(child));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(asked.result, 0) << "errno " << asked.error;
  EXPECT_EQ(niceNow, 15);
}

}  // namespace
