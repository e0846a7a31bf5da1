// The start-up's look at the connections SDL's video opened to the display
// server, and the server's process known before the first of them: a
// connection closed on purpose, or a kept descriptor's number taken by
// another file, is no server that went; the X server is named from its lock
// file before anything opens the display, and nothing but SDL connects to it.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

#include "host/ui/display_loss.h"
#include "host/ui/x11_display_socket.h"
#include "support/env_guard.h"
#include "support/wait_until.h"

#include <X11/Xlib.h>  // last: its macros

namespace {

using host::ui::detail::DisplayServer;

// A display number of the test's own, for as long as the object lives: its
// lock file made by the test (no X server starts at a number whose lock file
// stands), a socket listening at its abstract name, where Xlib looks first,
// which tells whether anyone connected, and one bound at its path, whose
// owner the lock file is checked against.
class OwnDisplay {
 public:
  OwnDisplay() {
    for (int number = 700 + getpid() % 200; number < 1900 && number_ < 0; ++number) take(number);
  }
  ~OwnDisplay() {
    if (listener_ >= 0) close(listener_);
    if (pathSocket_ >= 0) close(pathSocket_);
    if (number_ >= 0) unlink(socketPath().c_str());
    if (number_ >= 0) unlink(lockFile().c_str());
  }
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;

  int number() const { return number_; }
  std::string lockFile() const { return "/tmp/.X" + std::to_string(number_) + "-lock"; }
  std::string socketPath() const { return "/tmp/.X11-unix/X" + std::to_string(number_); }
  // Writes the lock file's text, as a server would.
  bool writeLock(const std::string& text) const {
    unlink(lockFile().c_str());
    const int fd = open(lockFile().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
  }
  // Whether a connection waits at the listening socket.
  bool connectedTo() const {
    pollfd look{listener_, POLLIN, 0};
    return poll(&look, 1, 0) > 0;
  }
  // Takes the next connection once its client has spoken (within 10 s), and
  // drops it unread, as a server resetting itself does; false when none came.
  bool resetNextConnection() const {
    pollfd look{listener_, POLLIN, 0};
    if (poll(&look, 1, 10000) <= 0) return false;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return false;
    pollfd spoken{connection, POLLIN, 0};
    const bool heard = poll(&spoken, 1, 10000) > 0;
    close(connection);
    return heard;
  }

 private:
  void take(int number) {
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    close(fd);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un path{};
    path.sun_family = AF_UNIX;
    std::memcpy(path.sun_path, name.data(), name.size());
    mkdir("/tmp/.X11-unix", 01777);
    const int bound = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        listen(listener, 8) == 0 && bound >= 0 && bind(bound, reinterpret_cast<sockaddr*>(&path), sizeof path) == 0) {
      listener_ = listener;
      pathSocket_ = bound;
      number_ = number;
      return;
    }
    if (listener >= 0) close(listener);
    if (bound >= 0) close(bound);
    unlink(lock.c_str());
  }

  int number_ = -1;
  int listener_ = -1;
  int pathSocket_ = -1;
};

// A child process that lives until the object goes (as `user` when given
// and the test may change users).
struct LiveProcess {
  pid_t pid = -1;
  explicit LiveProcess(uid_t user = static_cast<uid_t>(-1)) : pid(fork()) {
    if (pid == 0) {
      if (user != static_cast<uid_t>(-1) && (setgid(user) != 0 || setuid(user) != 0)) _exit(1);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (;;) pause();
    }
    // Ready once it is the user's.
    const std::string process = "/proc/" + std::to_string(pid);
    struct stat status {};
    if (pid > 0 && user != static_cast<uid_t>(-1))
      rktest::waitUntil(std::chrono::seconds(10),
                        [&] { return stat(process.c_str(), &status) == 0 && status.st_uid == user; });
  }
  ~LiveProcess() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

// A process id that names no process: a child already reaped.
pid_t goneProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(X11DisplaySocket, TheLocalDisplayNumberIsReadFromTheNameAsXlibReadsIt) {
  const struct {
    const char* name;
    int number;
  } cases[] = {
      {":7", 7},
      {":7.1", 7},
      {"unix:7", 7},
      {"unix:7.0", 7},
      {"unix/:7", 7},
      {"unix/somehost:7", 7},  // the protocol says where, whatever the host
      {":007", 7},
      {":123456789", 123456789},
      // Over TCP, or refused by Xlib: no local display.
      {"localhost:7", -1},
      {"somehost/unix:7", -1},  // a protocol other than unix
      {"tcp/:7", -1},
      {"/:7", -1},
      {"/tmp/.X11-unix/X7", -1},  // a path: libxcb 1.15 does not take one
      {":", -1},
      {":x", -1},
      {":7.", -1},
      {":7.x", -1},
      {"7", -1},
      {":1234567890", -1},
      {":99999999999", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(host::ui::detail::x11LocalDisplayNumber(c.name), c.number) << c.name;
  {
    const rktest::EnvGuard display("DISPLAY", "unix:7");
    EXPECT_EQ(host::ui::detail::x11LocalDisplayNumber(nullptr), 7);
    EXPECT_EQ(host::ui::detail::x11LocalDisplayNumber(""), 7);
  }
  const rktest::EnvGuard none("DISPLAY", nullptr);
  EXPECT_EQ(host::ui::detail::x11LocalDisplayNumber(nullptr), -1);
}

// The lock file names the server only while it is a file of the server's
// form naming a live process.
TEST(X11DisplaySocket, TheServersProcessIsReadFromItsLockFile) {
  OwnDisplay display;
  ASSERT_GE(display.number(), 0) << "no display number of the test's own";
  LiveProcess server;
  ASSERT_GT(server.pid, 0);
  const std::string live = std::to_string(server.pid);
  const struct {
    const char* what;
    std::string text;
    pid_t named;
  } cases[] = {
      {"as a server writes it", std::string(10 - live.size(), ' ') + live + "\n", server.pid},
      {"without padding or a line's end", live, server.pid},
      {"a process that is gone", "  " + std::to_string(goneProcess()) + "\n", -1},
      {"empty", "", -1},
      {"not a number", "  server\n", -1},
      {"a number and more", live + "x\n", -1},
      {"zero", "         0\n", -1},
      {"negative", "        -1\n", -1},
      {"too long a number", "99999999999999\n", -1},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(display.writeLock(c.text)) << c.what;
    EXPECT_EQ(host::ui::detail::x11ServerOfLockFile(display.number()), c.named) << c.what;
  }
  // Neither a link nor a folder is read; no file, no server.
  unlink(display.lockFile().c_str());
  const std::string elsewhere = display.lockFile() + "-target";
  {
    const int fd = open(elsewhere.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, live.data(), live.size()), static_cast<ssize_t>(live.size()));
    close(fd);
  }
  ASSERT_EQ(symlink(elsewhere.c_str(), display.lockFile().c_str()), 0);
  EXPECT_EQ(host::ui::detail::x11ServerOfLockFile(display.number()), -1) << "a link";
  unlink(display.lockFile().c_str());
  unlink(elsewhere.c_str());
  ASSERT_EQ(mkdir(display.lockFile().c_str(), 0700), 0);
  EXPECT_EQ(host::ui::detail::x11ServerOfLockFile(display.number()), -1) << "a folder";
  rmdir(display.lockFile().c_str());
  EXPECT_EQ(host::ui::detail::x11ServerOfLockFile(display.number()), -1) << "no file";
  EXPECT_EQ(host::ui::detail::x11ServerOfLockFile(-1), -1);
  ASSERT_TRUE(display.writeLock(""));  // the number stays the test's own until it ends
}

// The lock file and the process it names are believed only of the user whose
// server listens at the display's socket: anyone may leave a file there.
TEST(X11DisplaySocket, TheLockFileNamesTheServerOnlyForTheSocketsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files and processes to another user";
  constexpr uid_t kNobody = 65534;
  OwnDisplay display;
  ASSERT_GE(display.number(), 0) << "no display number of the test's own";
  LiveProcess server, stranger(kNobody);
  ASSERT_GT(server.pid, 0);
  ASSERT_GT(stranger.pid, 0);
  const struct {
    const char* what;
    pid_t process;
    uid_t fileOwner;
    bool socket;
    pid_t named;
  } cases[] = {
      {"the socket's owner's file naming a process of the same user", server.pid, 0, true, server.pid},
      {"a file of another user", server.pid, kNobody, true, -1},
      {"a process of another user", stranger.pid, 0, true, -1},
      {"no socket at the display's path", server.pid, 0, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(display.writeLock("  " + std::to_string(c.process) + "\n"));
    ASSERT_EQ(chown(display.lockFile().c_str(), c.fileOwner, c.fileOwner), 0);
    const std::string moved = display.socketPath() + "-away";
    if (!c.socket) {
      ASSERT_EQ(rename(display.socketPath().c_str(), moved.c_str()), 0);
    }
    EXPECT_EQ(host::ui::detail::x11ServerOfLockFile(display.number()), c.named);
    if (!c.socket) {
      ASSERT_EQ(rename(moved.c_str(), display.socketPath().c_str()), 0);
    }
  }
}

// An X display that does not open says why, and which: SDL itself says only
// that its driver is not available.
TEST(X11DisplaySocket, AnOpenThatFailedSaysWhyAndWhere) {
  OwnDisplay display;
  ASSERT_GE(display.number(), 0) << "no display number of the test's own";
  const std::string name = ":" + std::to_string(display.number());
  bool reset = false;
  std::thread server([&] { reset = display.resetNextConnection(); });
  Display* opened = XOpenDisplay(name.c_str());
  server.join();
  ASSERT_TRUE(reset) << "the open never reached the server";
  EXPECT_EQ(opened, nullptr);
  EXPECT_EQ(host::ui::detail::lastX11OpenFailure(), "X display \"" + name + "\": the server closed the connection");
  // An open that succeeds leaves nothing to say.
  host::ui::detail::noteX11Open(name.c_str(), 0);
  EXPECT_EQ(host::ui::detail::lastX11OpenFailure(), "");
}

// SDL's video starting on X: the server's process is known from then on,
// before any connection to it names it, and the start made no connection of
// its own to learn it (an X server resets when its last client leaves, and
// one that came and went just as SDL's connection arrived was seen to cost
// SDL its open); a start that failed forgets it.
TEST(SdlConnections, TheXServersProcessIsKnownBeforeTheFirstOpenWithoutAConnection) {
  OwnDisplay display;
  ASSERT_GE(display.number(), 0) << "no display number of the test's own";
  LiveProcess server;
  ASSERT_GT(server.pid, 0);
  ASSERT_TRUE(display.writeLock("  " + std::to_string(server.pid) + "\n"));
  const std::string name = "unix:" + std::to_string(display.number()) + ".0";
  const rktest::EnvGuard displayName("DISPLAY", name.c_str());
  {
    host::ui::detail::SdlConnections connections(false);  // no X11 asked for
    EXPECT_EQ(host::ui::displayServerProcess(), -1);
  }
  host::ui::detail::SdlConnections connections(true);
  EXPECT_EQ(host::ui::displayServerProcess(), server.pid);
  EXPECT_FALSE(display.connectedTo()) << "the start connected to the server before SDL did";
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

// Once SDL is connected the server is the one its connection names, or none:
// the lock file no longer counts, also where the kernel names no process at
// the connection's far end (an unconnected socket stands for a server in
// another process namespace, whose id it gives as 0).
TEST(SdlConnections, OnceConnectedTheLockFileNamesNoServer) {
  OwnDisplay display;
  ASSERT_GE(display.number(), 0) << "no display number of the test's own";
  LiveProcess server;
  ASSERT_GT(server.pid, 0);
  ASSERT_TRUE(display.writeLock("  " + std::to_string(server.pid) + "\n"));
  const std::string name = ":" + std::to_string(display.number());
  const rktest::EnvGuard displayName("DISPLAY", name.c_str());
  const struct {
    const char* what;
    bool paired;  // a connected pair, whose far end is this process
    pid_t named;
  } cases[] = {
      {"a connection whose far end the kernel names", true, getpid()},
      {"a connection whose far end it names no process of", false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host::ui::detail::SdlConnections connections(true);
    ASSERT_EQ(host::ui::displayServerProcess(), server.pid);
    if (c.paired) {
      KeptPair pair;
      ASSERT_GE(pair.kept, 0);
      EXPECT_EQ(host::ui::displayServerProcess(), c.named);
    } else {
      host::ui::detail::keepSdlConnection(DisplayServer::X11, socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      EXPECT_EQ(host::ui::displayServerProcess(), c.named);
    }
    connections.startFailed();
  }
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
