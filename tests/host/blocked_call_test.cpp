// The close watch's look at what a blocked thread waits on: the descriptors of
// the call the kernel shows it in, whether that call has an end of its own,
// and what each one is connected to.
#include "host/ui/blocked_call.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/proc_state.h"
#include "support/session_buses.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

// Gives a case something to block on and a way to release it: the test waits on `ends[0]`, and
// `wake` writes a byte to `ends[1]` that makes the other end readable. The pair owns both ends and
// closes them when it goes, skipping any still at -1.
struct SocketPair {
  int ends[2] = {-1, -1};
  SocketPair() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends); }
  ~SocketPair() {
    for (int end : ends)
      if (end >= 0) close(end);
  }
  void wake() const { (void)!write(ends[1], "x", 1); }
};

TEST(BlockedCall, TheDescriptorsABlockedThreadWaitsOnAreNamed) {
  SocketPair a, b;
  std::mutex mutex;
  std::condition_variable changed;
  bool go = false;
  const int first = a.ends[0], second = b.ends[0];
  // Each call, the descriptors it waits on, and those it waits on without
  // an end of its own (a wait for events with a time-out has one).
  const struct {
    const char* name;
    std::function<void()> call;
    std::vector<int> expected;
    std::vector<int> endless;
  } cases[] = {
      {"a read",
       [&] {
         char c;
         (void)!read(first, &c, 1);
       },
       {first},
       {first}},
      {"a receive",
       [&] {
         char c;
         (void)!recv(second, &c, 1, 0);
       },
       {second},
       {second}},
      {"a poll of two",
       [&] {
         // The kernel skips an entry whose descriptor is negative, so the -1 in the middle must be
         // missing from the answer while the entry after it is still found. The last argument, -1,
         // means no time-out.
         pollfd looks[] = {{first, POLLIN, 0}, {-1, POLLIN, 0}, {second, POLLIN, 0}};
         (void)!poll(looks, 3, -1);
       },
       {first, second},
       {first, second}},
      {"a poll with a time-out",
       [&] {
         // Ten minutes, in milliseconds: long enough that the call is still blocked when looked
         // at, though it is one that would end by itself.
         pollfd looks[] = {{first, POLLIN, 0}};
         (void)!poll(looks, 1, 600000);
       },
       {first},
       {}},
      {"a ppoll without a time-out",
       [&] {
         pollfd looks[] = {{second, POLLIN, 0}};
         (void)!ppoll(looks, 1, nullptr, nullptr);
       },
       {second},
       {second}},
      {"a ppoll with a time-out",
       [&] {
         pollfd looks[] = {{second, POLLIN, 0}};
         const timespec wait{600, 0};
         (void)!ppoll(looks, 1, &wait, nullptr);
       },
       {second},
       {}},
      {"a lock",
       [&] {
         std::unique_lock<std::mutex> lock(mutex);
         // Waiting on a condition variable involves no descriptor, so both lists are empty here
         // even though the wait has no time-out.
         changed.wait(lock, [&] { return go; });
       },
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written without the mutex because the last case's thread has been joined and the next one
    // has not started.
    go = false;
    std::atomic<pid_t> tid{0};
    // From here to the join the checks are EXPECTs: an ASSERT would return early and destroy a
    // thread still joinable, which ends the whole program.
    std::thread thread([&] {
      tid = static_cast<pid_t>(syscall(SYS_gettid));
      c.call();
    });
    // Blocked: nothing else in the thread waits.
    EXPECT_TRUE(rktest::waitUntil(std::chrono::seconds(30),
                                  [&] { return tid != 0 && rktest::threadState(getpid(), tid) == 'S'; }));
    EXPECT_EQ(host::ui::detail::descriptorsWaitedOn(tid), c.expected);
    // Room for four, more than the two descriptors of the largest case; only the first `count`
    // entries are filled in and compared.
    int endless[4];
    const std::size_t count = host::ui::detail::descriptorsWaitedOnWithoutEnd(tid, endless, 4);
    EXPECT_EQ(std::vector<int>(endless, endless + count), c.endless);
    // Both pairs are woken whichever one the case waits on, so the thread can be joined without
    // knowing its call.
    a.wake();
    b.wake();
    {
      // Set under the mutex, so the change cannot fall between the waiter's look at `go` and its
      // going to sleep, where the notification would be missed.
      std::lock_guard<std::mutex> lock(mutex);
      go = true;
    }
    changed.notify_all();
    thread.join();
    char drained[8];
    // A case reads at most one of the two bytes, and a poll reads neither. One left behind would
    // let the next case's call return at once instead of blocking. MSG_DONTWAIT keeps an already
    // empty socket from blocking the test.
    for (const int end : {first, second}) (void)!recv(end, drained, sizeof drained, MSG_DONTWAIT);
  }
}

TEST(BlockedCall, ADescriptorIsDescribedByWhatItIsConnectedTo) {
  rktest::TempDir dir;
  const std::string path = dir.file("bus");
  // The process id keeps runs at the same time from asking for one abstract name.
  const std::string abstract = "@rktest-blocked-" + std::to_string(getpid());
  const int named = rktest::listenAt(path), unnamed = rktest::listenAt(abstract);
  ASSERT_GE(named, 0);
  ASSERT_GE(unnamed, 0);
  sockaddr_in address;
  const int tcp = rktest::listenOnLoopback(address);
  ASSERT_GE(tcp, 0);

  // Nobody accepts these connections: for a stream socket, connect succeeds once the listener has
  // queued it.
  auto connectTo = [](const sockaddr* to, socklen_t size) {
    const int fd = socket(to->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd >= 0 && connect(fd, to, size) == 0 ? fd : -1;
  };
  auto connectUnix = [&](const std::string& name) {
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::strncpy(to.sun_path, name.c_str(), sizeof to.sun_path - 1);
    socklen_t size = sizeof to;
    if (name[0] == '@') {
      to.sun_path[0] = '\0';
      // Every byte within the given length belongs to an abstract name, so the size stops at its
      // last character; the full structure's trailing zeros would name another socket. "@ab" gives
      // the offset of `sun_path` plus 3, the '@' having become the leading zero byte.
      size = socklen_t(offsetof(sockaddr_un, sun_path) + name.size());
    }
    return connectTo(reinterpret_cast<const sockaddr*>(&to), size);
  };
  SocketPair pair;
  int pipeEnds[2] = {-1, -1};
  ASSERT_EQ(pipe(pipeEnds), 0);
  const struct {
    const char* name;
    int descriptor;
    std::string expected;
  } cases[] = {
      {"a unix socket's path", connectUnix(path), "a connection to " + path},
      {"an abstract name", connectUnix(abstract), "a connection to " + abstract},
      {"a TCP address", connectTo(reinterpret_cast<const sockaddr*>(&address), sizeof address),
       "a connection to 127.0.0.1:" + std::to_string(ntohs(address.sin_port))},
      {"a peer without a name", pair.ends[0], "a connection"},
      {"a pipe", pipeEnds[0], "a file or pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(c.descriptor, 0);
    EXPECT_EQ(host::ui::detail::describeDescriptor(c.descriptor), c.expected);
    // Of the cases only the pipe is no socket, and an inode of 0 says so.
    EXPECT_EQ(host::ui::detail::socketIdOf(c.descriptor).inode != 0, c.descriptor != pipeEnds[0]);
  }
  // A duplicate is the same socket; the other end of a pair is not.
  const int duplicate = dup(pair.ends[0]);
  EXPECT_TRUE(host::ui::detail::isSocketOf(duplicate, host::ui::detail::socketIdOf(pair.ends[0])));
  EXPECT_FALSE(host::ui::detail::isSocketOf(pair.ends[1], host::ui::detail::socketIdOf(pair.ends[0])));
  close(duplicate);
  // Just the first three cases opened descriptors of their own; `pair` closes its ends itself, and
  // the pipe's are closed below.
  for (int i = 0; i < 3; ++i) close(cases[i].descriptor);
  for (int fd : {named, unnamed, tcp, pipeEnds[0], pipeEnds[1]}) close(fd);
}

}  // namespace
