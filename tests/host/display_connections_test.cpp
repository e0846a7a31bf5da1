// The start-up's look at the connections SDL's video opened to the display
// server, and the server's process known before the first of them: a
// connection closed on purpose, or a kept descriptor's number taken by
// another file, is no server that went; the X server is named from the
// display's name, as Xlib reads it, before anything opens it.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "host/ui/display_loss.h"
#include "host/ui/x11_display_socket.h"
#include "support/env_guard.h"

namespace {

using host::ui::detail::DisplayServer;

// A process of its own listening as X display ":number" at its abstract
// socket (where Xlib looks first), as a server does; it never takes a
// connection. Ended with the object.
class ListeningProcess {
 public:
  explicit ListeningProcess(int backlog = 8) {
    for (int number = 700; number < 900 && pid_ <= 0; ++number) start(number, backlog);
  }
  ~ListeningProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  ListeningProcess(const ListeningProcess&) = delete;
  ListeningProcess& operator=(const ListeningProcess&) = delete;

  pid_t pid() const { return pid_; }
  int number() const { return number_; }

 private:
  void start(int number, int backlog) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    int said[2];
    if (pipe2(said, O_CLOEXEC) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {  // system calls only, after a fork
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      const char ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                      listen(fd, backlog) == 0;
      (void)!write(said[1], &ok, 1);
      if (!ok) _exit(1);
      for (;;) pause();
    }
    close(said[1]);
    char ok = 0;
    const bool heard = pid > 0 && read(said[0], &ok, 1) == 1 && ok;
    close(said[0]);
    if (heard) {
      pid_ = pid;
      number_ = number;
    } else if (pid > 0) {
      waitpid(pid, nullptr, 0);
    }
  }

  pid_t pid_ = -1;
  int number_ = -1;
};

TEST(X11DisplaySocket, TheLocalSocketsAreReadFromTheDisplayNameAsXlibReadsThem) {
  const std::vector<std::string> seven = {"@/tmp/.X11-unix/X7", "/tmp/.X11-unix/X7"};
  const struct {
    const char* name;
    std::vector<std::string> sockets;
  } cases[] = {
      {":7", seven},
      {":7.1", seven},
      {"unix:7", seven},
      {"unix:7.0", seven},
      {"unix/:7", seven},
      {"unix/somehost:7", seven},  // the protocol says where, whatever the host
      {":007", seven},
      // Over TCP, or refused by Xlib: no local socket.
      {"localhost:7", {}},
      {"somehost/unix:7", {}},  // a protocol other than unix
      {"tcp/:7", {}},
      {"/:7", {}},
      {"/tmp/.X11-unix/X7", {}},  // a path: libxcb 1.15 does not take one
      {":", {}},
      {":x", {}},
      {":7.", {}},
      {":7.x", {}},
      {"7", {}},
      {":99999999999", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(host::ui::detail::x11LocalSockets(c.name), c.sockets) << c.name;
  {
    const rktest::EnvGuard display("DISPLAY", "unix:7");
    EXPECT_EQ(host::ui::detail::x11LocalSockets(nullptr), seven);
    EXPECT_EQ(host::ui::detail::x11LocalSockets(""), seven);
  }
  const rktest::EnvGuard none("DISPLAY", nullptr);
  EXPECT_TRUE(host::ui::detail::x11LocalSockets(nullptr).empty());
}

TEST(X11DisplaySocket, TheListenerIsNamedWithoutItsAnswer) {
  ListeningProcess server;
  ASSERT_GT(server.pid(), 0) << "no display number to listen on";
  const std::string name = ":" + std::to_string(server.number());
  const std::vector<std::string> sockets = host::ui::detail::x11LocalSockets(name.c_str());
  // It never takes the connection: the kernel names it all the same, and so
  // it does while it is stopped.
  EXPECT_EQ(host::ui::detail::listenerOf(sockets), server.pid());
  kill(server.pid(), SIGSTOP);
  EXPECT_EQ(host::ui::detail::listenerOf(sockets), server.pid());
  kill(server.pid(), SIGCONT);
  // Nobody at the abstract name: the file is tried next, as Xlib does.
  const std::vector<std::string> fileLast = {"@/tmp/.X11-unix/rktest-nobody", sockets[0]};
  EXPECT_EQ(host::ui::detail::listenerOf(fileLast), server.pid());
  EXPECT_EQ(host::ui::detail::listenerOf({"@/tmp/.X11-unix/rktest-nobody", "/nonexistent/X0"}), -1);
  EXPECT_EQ(host::ui::detail::listenerOf({}), -1);
}

TEST(X11DisplaySocket, AServerWhoseQueueIsFullIsNotWaitedFor) {
  ListeningProcess server(0);
  ASSERT_GT(server.pid(), 0) << "no display number to listen on";
  kill(server.pid(), SIGSTOP);  // it takes nothing from its queue
  const std::string name = ":" + std::to_string(server.number());
  const std::vector<std::string> sockets = host::ui::detail::x11LocalSockets(name.c_str());
  // The queue filled by connections that are never taken.
  std::vector<int> queued;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, sockets[1].data(), sockets[1].size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + sockets[1].size());
  for (int i = 0; i < 64; ++i) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
      close(fd);
      break;
    }
    queued.push_back(fd);
  }
  ASSERT_LT(queued.size(), 64u) << "the queue never filled";
  EXPECT_EQ(host::ui::detail::listenerOf(sockets), -1);
  for (const int fd : queued) close(fd);
  kill(server.pid(), SIGCONT);
}

// SDL's video starting on X: the server's process is known from then on,
// before any connection to it names it; a start that failed forgets it.
TEST(SdlConnections, TheXServersProcessIsKnownBeforeTheFirstOpen) {
  ListeningProcess server;
  ASSERT_GT(server.pid(), 0) << "no display number to listen on";
  const std::string name = "unix:" + std::to_string(server.number()) + ".0";
  const rktest::EnvGuard display("DISPLAY", name.c_str());
  {
    host::ui::detail::SdlConnections connections(false);  // no X11 asked for
    EXPECT_EQ(host::ui::displayServerProcess(), -1);
  }
  host::ui::detail::SdlConnections connections(true);
  EXPECT_EQ(host::ui::displayServerProcess(), server.pid());
  connections.startFailed();
  EXPECT_EQ(host::ui::displayServerProcess(), -1);
}

// One end of a connected pair kept as SDL's (a duplicate of it, `kept`,
// owned by the kept table), and the other end, the "server"'s.
struct KeptPair {
  int ends[2] = {-1, -1};
  int kept = -1;
  KeptPair() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    kept = fcntl(ends[0], F_DUPFD_CLOEXEC, 0);
    host::ui::detail::keepSdlConnection(DisplayServer::X11, kept);
  }
  ~KeptPair() {
    for (int end : ends)
      if (end >= 0) close(end);
  }
  void closeEnd(int which) {
    close(ends[which]);
    ends[which] = -1;
  }
};

bool ended() {
  DisplayServer server = DisplayServer::Wayland;
  return host::ui::detail::sdlConnectionEnded(&server) && server == DisplayServer::X11;
}

// Each case keeps a connection, does something to it, and tells whether the
// look then finds its server gone.
TEST(SdlConnections, OnlyAServerThatWentIsTakenForOne) {
  const struct {
    const char* what;
    void (*act)(KeptPair&);
    bool gone;
  } cases[] = {
      {"nothing", [](KeptPair&) {}, false},
      {"the server's end closed", [](KeptPair& pair) { pair.closeEnd(1); }, true},
      {"the server shut its end of writing", [](KeptPair& pair) { shutdown(pair.ends[1], SHUT_WR); }, true},
      // As libxcb closes a connection: it shuts the socket down first,
      // which every descriptor of it, the kept one too, then reads as hung up.
      {"closed on purpose, with its socket shut down",
       [](KeptPair& pair) {
         host::ui::detail::forgetSdlConnection(pair.ends[0]);
         shutdown(pair.ends[0], SHUT_RDWR);
         pair.closeEnd(0);
       },
       false},
      // The kept number closed by someone else, and taken by a pipe whose
      // writer has gone: hung up, but not the server's socket.
      {"the kept number taken by another file",
       [](KeptPair& pair) {
         int pipe[2];
         ASSERT_EQ(pipe2(pipe, O_CLOEXEC), 0);
         close(pipe[1]);
         ASSERT_EQ(dup3(pipe[0], pair.kept, O_CLOEXEC), pair.kept);
         close(pipe[0]);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host::ui::detail::SdlConnections connections(false);
    {
      KeptPair pair;
      ASSERT_GE(pair.kept, 0);
      ASSERT_FALSE(ended());
      c.act(pair);
      EXPECT_EQ(ended(), c.gone);
    }
    connections.startFailed();  // the kept descriptors closed, the table empty again
    EXPECT_FALSE(ended());
  }
}

// A connection closed on purpose after its server went is a loss all the
// same: the close notes it. Run in a process of its own, as the loss stays.
TEST(SdlConnectionsDeathTest, AConnectionClosedAfterItsServerWentIsNotedLost) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        host::ui::detail::SdlConnections connections(false);
        KeptPair pair;
        pair.closeEnd(1);
        host::ui::detail::forgetSdlConnection(pair.ends[0]);
        _exit(host::ui::displayConnectionLost() ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "The connection to the X display was lost");
}

}  // namespace
