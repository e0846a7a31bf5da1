// No thread of the game is put below the others: a request to lower the
// priority of one of the process's own threads is refused (a thread at the
// lowest priority holds back the process's end on a busy machine), judged by
// the priority the system would set, while a request for another process, or
// one that lowers nothing, reaches the system. A request that succeeds leaves
// errno as it was. The game itself names neither function: the build has the
// linker keep them in every program of the host layer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// What errno holds before each request: a success must leave it there.
constexpr int kErrnoBefore = ENOTRECOVERABLE;

struct Asked {
  int result = 0;
  int error = 0;
};

Asked ask(id_t who, int nice) {
  errno = kErrnoBefore;
  const int result = setpriority(PRIO_PROCESS, who, nice);
  return {result, errno};
}

int threadId() { return static_cast<int>(syscall(SYS_gettid)); }

// The calling thread put at `nice` past the refusal, by the system call itself.
bool placeAt(int nice) { return syscall(SYS_setpriority, PRIO_PROCESS, 0, nice) == 0; }

TEST(ThreadPriority, AThreadOfTheGameIsNeverPutBelowTheOthers) {
  const int ordinary = getpriority(PRIO_PROCESS, 0);
  if (ordinary >= 18) GTEST_SKIP() << "the tests run at nice " << ordinary << ": no lower priority to ask for";
  enum class Named { Itself, ItsId, TheMainThread };
  const struct {
    const char* name;
    int startsAt;  // the asking thread's nice
    Named named;
    int asked;
    bool refused;
  } cases[] = {
      {"itself lowered to the end of the range", ordinary, Named::Itself, 19, true},
      {"itself by its id, lowered one step", ordinary, Named::ItsId, ordinary + 1, true},
      {"itself, a value past the end that the system would take as the end", ordinary, Named::Itself, 25, true},
      {"the main thread, asked from another", ordinary, Named::TheMainThread, 19, true},
      {"itself, the nice it has", ordinary, Named::Itself, ordinary, false},
      {"at the end already, asked for the end", 19, Named::Itself, 19, false},
      {"at the end already, a value past the end", 19, Named::Itself, 25, false},
  };
  const pid_t mainThread = getpid();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool placed = false;
    Asked asked;
    int after = 0;
    std::thread([&] {
      placed = c.startsAt == ordinary || placeAt(c.startsAt);
      const id_t who = c.named == Named::Itself          ? 0
                       : c.named == Named::ItsId         ? static_cast<id_t>(threadId())
                                                         : static_cast<id_t>(mainThread);
      asked = ask(who, c.asked);
      after = getpriority(PRIO_PROCESS, who);
    }).join();
    ASSERT_TRUE(placed);
    const int namedStartedAt = c.named == Named::TheMainThread ? ordinary : c.startsAt;
    if (c.refused) {
      EXPECT_EQ(asked.result, -1);
      EXPECT_EQ(asked.error, EPERM);
      EXPECT_EQ(after, namedStartedAt);
    } else {
      EXPECT_EQ(asked.result, 0) << "errno " << asked.error;
      EXPECT_EQ(asked.error, kErrnoBefore) << "a success changed errno";
      EXPECT_EQ(after, c.asked > 19 ? 19 : c.asked);
    }
  }
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), ordinary);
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
  EXPECT_EQ(asked.error, kErrnoBefore) << "a success changed errno";
  EXPECT_EQ(niceNow, 15);
}

// The game carries both refusals, and exports them to the libraries it
// loads (Mesa's among them), though none of its own code calls them.
TEST(ThreadPriority, TheGameCarriesTheRefusals) {
  std::string symbols;
  if (FILE* pipe = popen(("nm -D --defined-only " RK_BINARY_DIR "/quorvandel 2>/dev/null"), "r")) {
    char buffer[4096];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) symbols.append(buffer, got);
    pclose(pipe);
  }
  if (symbols.empty() && std::system("nm --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no nm";
  for (const char* name : {"pthread_setaffinity_np", "setpriority"})
    EXPECT_NE(symbols.find(std::string(" T ") + name + "\n"), std::string::npos) << name;
}

}  // namespace
