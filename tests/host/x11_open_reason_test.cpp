// An X display that does not open is named by what happened: the server's
// own words, all of them, or what its connection met, never an error number
// Xlib's inner workings left behind. And standard error stays where it is
// while a display opens: a crash then reports there, another thread's
// writes and closes lose nothing, and an open with descriptor 2 closed ends.
// Each case runs in a child of its own, against a fake server on a thread
// of the child's: a socket at a display number of the test's own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/debug.h"
#include "host/ui/close_request.h"
#include "host/ui/display_loss.h"
#include "support/child_errors.h"
#include "support/run_scale.h"

#include <X11/Xlib.h>  // last: its macros

namespace {

constexpr char kNamed[] = "named: ";

// A display number of the test's own while the object lives: its lock file
// (no X server starts at a number whose lock file stands) and a socket
// listening at its abstract name, where libxcb looks first. Made in the
// test's process, so that a child that dies leaves nothing behind.
class FakeDisplay {
 public:
  FakeDisplay() {
    for (int number = 2000 + getpid() % 400; number < 3000 && number_ < 0; ++number) take(number);
  }
  ~FakeDisplay() {
    if (listener_ >= 0) close(listener_);
    if (number_ >= 0) unlink(lockFile(number_).c_str());
  }
  FakeDisplay(const FakeDisplay&) = delete;
  FakeDisplay& operator=(const FakeDisplay&) = delete;

  bool made() const { return number_ >= 0; }
  std::string name() const { return ":" + std::to_string(number_); }
  // The next connection, once one comes (-1 when none does within a minute).
  int accept() const {
    pollfd look{listener_, POLLIN, 0};
    if (poll(&look, 1, 60000) <= 0) return -1;
    return accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  static std::string lockFile(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }
  void take(int number) {
    const int lock = open(lockFile(number).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (lock < 0) return;
    close(lock);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        listen(listener, 64) == 0) {
      listener_ = listener;
      number_ = number;
      return;
    }
    if (listener >= 0) close(listener);
    unlink(lockFile(number).c_str());
  }

  int number_ = -1;
  int listener_ = -1;
};

void writeAll(int fd, const std::string& bytes) {
  for (std::size_t put = 0; put < bytes.size();) {
    const ssize_t wrote = write(fd, bytes.data() + put, bytes.size() - put);
    if (wrote <= 0) return;
    put += static_cast<std::size_t>(wrote);
  }
}

void say(const std::string& text) { writeAll(2, text); }

// Waits until the client has sent its setup (or gone), and reads it.
void awaitSetup(int connection) {
  pollfd look{connection, POLLIN, 0};
  if (poll(&look, 1, 60000) <= 0) return;
  char setup[256];
  const ssize_t got = read(connection, setup, sizeof setup);
  (void)got;
}

std::string word(std::uint16_t value) {
  char bytes[2];
  std::memcpy(bytes, &value, sizeof bytes);  // the client's byte order, as a server answers
  return std::string(bytes, 2);
}

// An X server's answer to the setup that refuses the client with `words`
// (status 0), or asks it to authenticate (status 2, the words padded with
// nothing to whole 4-byte units).
std::string refusal(const std::string& words) {
  const std::string padded = words + std::string((4 - words.size() % 4) % 4, '\0');
  return std::string{'\0', static_cast<char>(words.size())} + word(11) + word(0) +
         word(static_cast<std::uint16_t>(padded.size() / 4)) + padded;
}
std::string authentication(const std::string& words) {
  const std::string padded = words + std::string(4 - words.size() % 4, '\0');
  return std::string{'\2', '\0', '\0', '\0', '\0', '\0'} + word(static_cast<std::uint16_t>(padded.size() / 4)) +
         padded;
}

// The name a child gave of its open, from its standard error.
std::string namedIn(const std::string& errors) {
  const std::size_t at = errors.rfind(kNamed);
  if (at == std::string::npos) return "(nothing named)";
  const std::size_t end = errors.find('\n', at);
  return errors.substr(at + sizeof kNamed - 1, end == std::string::npos ? end : end - at - (sizeof kNamed - 1));
}

// In a child: writes what the last open was named, on a line of its own.
void sayNamed(int fd = 2) { writeAll(fd, kNamed + host::ui::detail::lastX11OpenFailure() + "\n"); }

// A child's exit status, -1 if it did not exit.
int exitStatusOf(const rktest::ChildWithErrors& child) {
  const int status = child.waitForEnd();
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child's first step: it is ended should it hang, and a write to a
// connection the fake server closed fails rather than ending it (as the game
// takes SIGPIPE).
void startChild() {
  alarm(static_cast<unsigned>(rktest::scaledLimit(std::chrono::seconds(60)).count()));
  signal(SIGPIPE, SIG_IGN);
}

TEST(X11OpenReason, EachServerIsNamedByWhatHappened) {
  FakeDisplay display;
  ASSERT_TRUE(display.made()) << "no display number of the test's own";
  const struct {
    const char* what;
    void (*answer)(int connection);  // null: no server takes the connection
    const char* named;               // after the display's name
    bool exhaustDescriptors = false;
    const char* opened = nullptr;  // the name opened, with DISPLAY unset; null: the fake display's
  } cases[] = {
      {"a server that answers with bytes that are not X",
       [](int c) {
         awaitSetup(c);
         writeAll(c, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
       },
       "the server answered with something that is not the X protocol"},
      {"bytes libxcb takes for a whole answer",
       [](int c) {
         awaitSetup(c);
         writeAll(c, std::string("H\0\0\0\0\0", 6) + word(1) + "junk");
       },
       "the server answered with something that is not the X protocol"},
      {"an acceptance of another protocol version",
       [](int c) {
         awaitSetup(c);
         writeAll(c, std::string{'\1', '\0'} + word(10) + word(0) + word(0));
       },
       "the server answered with something that is not the X protocol"},
      {"a server that closes at once", [](int) {}, "the server closed the connection"},
      {"a server that closes as the client speaks", [](int c) { awaitSetup(c); },
       "the server closed the connection"},
      {"a refusal cut short",
       [](int c) {
         awaitSetup(c);
         writeAll(c, refusal("a reason longer than what comes of it").substr(0, 12));
       },
       "the server closed the connection"},
      {"a refusal of two lines",
       [](int c) {
         awaitSetup(c);
         writeAll(c, refusal("No protocol specified\n  Try again later.  \n"));
       },
       "No protocol specified; Try again later."},
      {"an authentication asked in words padded with nothing",
       [](int c) {
         awaitSetup(c);
         writeAll(c, authentication("Cookie expired"));
       },
       "Cookie expired"},
      {"words that would move a terminal",
       [](int c) {
         awaitSetup(c);
         writeAll(c, refusal("go\x1b[2J\x07\tn\xc3\xa9"));
       },
       "go?[2J? n??"},
      {"a refusal without words",
       [](int c) {
         awaitSetup(c);
         writeAll(c, refusal(""));
       },
       "the server refused the connection and gave no reason"},
      {"no descriptor free for the connection", nullptr, "no file descriptor was free", true},
      {"no name, and DISPLAY unset", nullptr, "no display is named", false, ""},
      {"a name that is no display's", nullptr, "that is not the name of an X display", false, "no display here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rktest::ChildWithErrors child([&] {
      startChild();
      std::thread server;
      if (c.answer)
        server = std::thread([&] {
          const int connection = display.accept();
          if (connection < 0) return;
          c.answer(connection);
          close(connection);
        });
      if (c.exhaustDescriptors) {
        const int lowest = dup(0);
        close(lowest);
        const rlimit limit{static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
        setrlimit(RLIMIT_NOFILE, &limit);
      }
      if (c.opened) unsetenv("DISPLAY");
      const std::string name = c.opened ? c.opened : display.name();
      Display* opened = XOpenDisplay(name.c_str());
      if (server.joinable()) server.join();
      sayNamed();
      _exit(opened ? 3 : 0);
    });
    ASSERT_GT(child.pid(), 0);
    const std::string errors = child.errors();
    EXPECT_EQ(exitStatusOf(child), 0) << errors;
    EXPECT_EQ(namedIn(errors), "X display \"" + (c.opened ? c.opened : display.name()) + "\": " + c.named)
        << errors;
  }
}

// The server's words as libxcb writes them reach standard error too.
TEST(X11OpenReason, TheServersWordsStayOnStandardError) {
  FakeDisplay display;
  ASSERT_TRUE(display.made()) << "no display number of the test's own";
  rktest::ChildWithErrors child([&] {
    startChild();
    std::thread server([&] {
      const int connection = display.accept();
      awaitSetup(connection);
      writeAll(connection, refusal("Authorization required, but no authorization protocol specified\n"));
      close(connection);
    });
    say("before\n");
    XOpenDisplay(display.name().c_str());
    server.join();
    say("after\n");
  });
  ASSERT_GT(child.pid(), 0);
  const std::string errors = child.errors();
  EXPECT_EQ(exitStatusOf(child), 0);
  EXPECT_NE(errors.find("before\nAuthorization required, but no authorization protocol specified\n"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("after\n"), std::string::npos) << errors;
}

// A crash of the opening thread while the display opens (here a signal sent
// to it as it waits for the server's answer): what was said during the
// open and the crash's report reach the real standard error.
TEST(X11OpenReason, ACrashWhileADisplayOpensReportsOnStandardError) {
  FakeDisplay display;
  ASSERT_TRUE(display.made()) << "no display number of the test's own";
  // The address sanitizer's build takes SIGSEGV over with its own report.
  const int signal = rktest::kSanitizedBuild ? SIGABRT : SIGSEGV;
  const std::string name = rktest::kSanitizedBuild ? "SIGABRT" : "SIGSEGV";
  rktest::ChildWithErrors child([&] {
    startChild();
    host::debug::installCrashHandler("", "", "");
    const pthread_t opener = pthread_self();
    std::thread server([&] {
      const int connection = display.accept();
      awaitSetup(connection);
      say("said while the display opens\n");
      pthread_kill(opener, signal);
      pause();
    });
    XOpenDisplay(display.name().c_str());
    _exit(3);  // not reached
  });
  ASSERT_GT(child.pid(), 0);
  const std::string errors = child.errors();
  const int status = child.waitForEnd();
  ASSERT_TRUE(WIFSIGNALED(status)) << errors;
  EXPECT_EQ(WTERMSIG(status), signal);
  const std::size_t said = errors.find("said while the display opens\n");
  const std::size_t report = errors.find("fatal signal " + name);
  EXPECT_NE(said, std::string::npos) << errors;
  EXPECT_NE(report, std::string::npos) << errors;
  EXPECT_LT(said, report) << errors;
}

// Opens on one thread while another writes to standard error and notes
// closes (which once gave back a held standard error from that thread):
// every line written arrives once, in order, and every server's words too.
TEST(X11OpenReason, OpensBesideAnotherThreadsWritesAndClosesLoseNothing) {
  FakeDisplay display;
  ASSERT_TRUE(display.made()) << "no display number of the test's own";
  constexpr int kOpens = 1000;
  rktest::ChildWithErrors child([&] {
    startChild();
    std::thread server([&] {
      for (int i = 0; i < kOpens; ++i) {
        const int connection = display.accept();
        if (connection < 0) return;
        awaitSetup(connection);
        // Its own line end: libxcb writes the words and then a line end
        // of its own, and another thread's write may come between.
        writeAll(connection, refusal("refused\n"));
        close(connection);
      }
    });
    std::atomic<bool> opening{true};
    std::thread writer([&] {
      for (int line = 0; opening.load(); ++line) {
        say("line " + std::to_string(line) + "\n");
        if (line % 2)
          host::ui::noteCloseUnderWay();
        else
          host::ui::resetCloseUnderWay();
      }
    });
    for (int i = 0; i < kOpens; ++i) XOpenDisplay(display.name().c_str());
    opening = false;
    writer.join();
    server.join();
  });
  ASSERT_GT(child.pid(), 0);
  const std::string errors = child.errors();
  EXPECT_EQ(exitStatusOf(child), 0);
  int nextLine = 0, refusals = 0;
  std::vector<std::string> strays;
  for (std::size_t at = 0; at < errors.size();) {
    std::size_t end = errors.find('\n', at);
    if (end == std::string::npos) end = errors.size();
    const std::string line = errors.substr(at, end - at);
    at = end + 1;
    if (line.empty())
      continue;
    else if (line == "refused")
      ++refusals;
    else if (line == "line " + std::to_string(nextLine))
      ++nextLine;
    else if (strays.size() < 5)
      strays.push_back(line);
  }
  EXPECT_TRUE(strays.empty()) << "lines lost, doubled or out of order, first of them: " << strays.front();
  EXPECT_GT(nextLine, 0);
  EXPECT_EQ(refusals, kOpens);
}

// Descriptor 2 closed as a display opens (where the null device could not
// be opened at the start): the open ends, named by the server's words,
// and nothing is written without end.
TEST(X11OpenReason, AnOpenWithStandardErrorClosedEnds) {
  FakeDisplay display;
  ASSERT_TRUE(display.made()) << "no display number of the test's own";
  rktest::ChildWithErrors child([&] {
    startChild();
    // A file written without end stops at a megabyte.
    const rlimit fileSize{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &fileSize);
    const int told = fcntl(2, F_DUPFD_CLOEXEC, 10);
    std::thread server([&] {
      const int connection = display.accept();
      awaitSetup(connection);
      writeAll(connection, refusal("refused with descriptor 2 closed"));
      close(connection);
    });
    close(2);
    XOpenDisplay(display.name().c_str());
    server.join();
    sayNamed(told);
    _exit(0);
  });
  ASSERT_GT(child.pid(), 0);
  const std::string errors = child.errors();
  EXPECT_EQ(exitStatusOf(child), 0) << errors;
  EXPECT_EQ(namedIn(errors), "X display \"" + display.name() + "\": refused with descriptor 2 closed") << errors;
}

}  // namespace
