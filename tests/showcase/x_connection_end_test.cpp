// The X connection's end as the host layer meets it, in a process of the
// test's own (the test's process keeps its display state): what Xlib is left
// holding in place of the dead socket is closed on exec, as the socket was,
// so a command the game starts afterwards inherits nothing of the display;
// and what SDL asks of the dead connection without checking the answer
// answers something it can read.
// Needs Xvfb; skipped without it.
// The host's headers and GoogleTest's come first: Xlib's macros (None, Bool,
// Status) would otherwise reach them.
#include <gtest/gtest.h>

#include "host/ui.h"
#include "host/ui/display_loss.h"
#include "host/ui/window_internal.h"

#include <SDL_syswm.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "showcase/x_server.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a descriptor of this process is ("socket:[...]", "anon_inode:[eventfd]").
std::string descriptorKind(int fd) {
  char target[256] = {};
  const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// In a forked process: a window on `display`, one byte on `ready` once it
// stands, then, once `go` says the server has gone, the events pumped until
// the loss is noted (else the process ends, status 2 or 3). The window's
// watch is stopped first: the loss is then met by Xlib on the game's own
// connection, as when the main thread asks the server before the watch has
// told it. The game's X display, for what the process does next (and its
// window in `made`, shown before the end, when asked).
Display* displayAfterItsEnd(const std::string& display, int ready, int go, host::ui::Window** made = nullptr) {
  setenv("DISPLAY", display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  host::ui::Window* window = host::ui::createWindow("XConnectionEnd", "x", 0, 64, 64, host::ui::defWindowProc);
  if (made) {
    *made = window;
    host::ui::showWindow(window);
  }
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  const bool onX11 = host::ui::isWindow(window) && SDL_GetWindowWMInfo(window->sdl, &info) &&
                     info.subsystem == SDL_SYSWM_X11;
  char byte = onX11 ? 1 : 0;
  if (byte) host::ui::detail::stopX11WindowWatch(window->sdl);
  if (write(ready, &byte, 1) != 1 || read(go, &byte, 1) != 1) _exit(2);
  const auto until = Clock::now() + std::chrono::seconds(20);
  host::ui::Message message;
  while (!host::ui::displayConnectionLost() && Clock::now() < until) {
    host::ui::peekMessage(&message);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!host::ui::displayConnectionLost()) _exit(3);
  return info.info.x11.display;
}

// After the end (displayAfterItsEnd): the connection's socket has been
// swapped, and a shell started lists what it inherited into `listing`.
[[noreturn]] void runLosingProcess(const std::string& display, int ready, int go, const std::string& listing) {
  const int connection = ConnectionNumber(displayAfterItsEnd(display, ready, go));
  if (descriptorKind(connection).find("eventfd") == std::string::npos) _exit(5);
  const std::string command = "ls -l /proc/$$/fd > '" + listing + "'";
  execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
  _exit(4);
}

// After the end (displayAfterItsEnd): the keyboard's modifier map asked for
// over the dead connection, as SDL does when a focus or keyboard event read
// before the end is handled after it (it reads the map without a check).
[[noreturn]] void runModifierMapProcess(const std::string& display, int ready, int go) {
  XModifierKeymap* map = XGetModifierMapping(displayAfterItsEnd(display, ready, go));
  if (!map) _exit(4);
  // Nothing to read in it: no key for any modifier.
  const int keys = map->max_keypermod;
  XFreeModifiermap(map);
  _exit(keys == 0 ? 0 : 5);
}

// After the end (displayAfterItsEnd): what SDL and Mesa ask of the dead
// connection and read without a check, asked in turn; exits with the number
// of the first answer that could not be read safely (0: none).
[[noreturn]] void runFailedQueriesProcess(const std::string& display, int ready, int go) {
  Display* x = displayAfterItsEnd(display, ready, go);
  const Window root = DefaultRootWindow(x);
  // 4: the name of an atom Xlib has not met is an empty one, which XFree
  // frees.
  char* name = XGetAtomName(x, 0x7fff);
  if (!name || name[0] != '\0') _exit(4);
  XFree(name);
  // 5: failed window attributes name the default screen and its visual.
  XWindowAttributes attributes;
  std::memset(&attributes, 0x5a, sizeof attributes);
  if (XGetWindowAttributes(x, root, &attributes) != 0 || attributes.screen != DefaultScreenOfDisplay(x) ||
      XScreenNumberOfScreen(attributes.screen) != DefaultScreen(x) || attributes.visual != DefaultVisual(x, DefaultScreen(x)) ||
      attributes.map_state != IsViewable || attributes.width != 0)
    _exit(5);
  // 6: a failed tree has no parent and no children.
  Window treeRoot = 1, parent = 1, *children = reinterpret_cast<Window*>(&treeRoot);
  unsigned int count = 1;
  if (XQueryTree(x, root, &treeRoot, &parent, &children, &count) != 0 || parent != None || children || count != 0)
    _exit(6);
  // 7: a failed geometry has no size.
  int at = 1;
  unsigned int width = 1, height = 1, border = 1, depth = 1;
  if (XGetGeometry(x, root, &treeRoot, &at, &at, &width, &height, &border, &depth) != 0 || width != 0 || height != 0)
    _exit(7);
  // 8: a wait for an event that can no longer come ends, with no event
  // (else the process spins here until the alarm ends it).
  alarm(20);
  XEvent event;
  std::memset(&event, 0x5a, sizeof event);
  XIfEvent(x, &event, [](Display*, XEvent*, XPointer) -> Bool { return False; }, nullptr);
  if (event.type != 0) _exit(8);
  _exit(0);
}

// After the end (displayAfterItsEnd), the window shown before it: its
// border taken off and put back, as the game does going to the desktop's
// full screen and back. SDL waits each time until the server says the
// window shows, asking again and again without a bound (else the process
// spins here until the alarm ends it).
[[noreturn]] void runBorderProcess(const std::string& display, int ready, int go) {
  host::ui::Window* window = nullptr;
  displayAfterItsEnd(display, ready, go, &window);
  alarm(20);
  SDL_SetWindowBordered(window->sdl, SDL_FALSE);
  SDL_SetWindowBordered(window->sdl, SDL_TRUE);
  _exit(0);
}

// After the end, met by a thread other than the main one (as a message
// box's thread may meet it): the main thread then asks the display again, as
// libGL's teardown does as the process ends. Xlib locks the display for the
// exit it expects of its I/O error handler and never unlocks it, so the main
// thread would wait for good (else the alarm ends the process).
[[noreturn]] void runOtherThreadLossProcess(const std::string& display, int ready, int go) {
  setenv("DISPLAY", display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  host::ui::Window* window = host::ui::createWindow("XConnectionEnd", "x", 0, 64, 64, host::ui::defWindowProc);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  char byte = host::ui::isWindow(window) && SDL_GetWindowWMInfo(window->sdl, &info) &&
              info.subsystem == SDL_SYSWM_X11;
  if (byte) host::ui::detail::stopX11WindowWatch(window->sdl);
  if (write(ready, &byte, 1) != 1 || read(go, &byte, 1) != 1) _exit(2);
  Display* x = info.info.x11.display;
  std::thread([x] { XSync(x, False); }).join();
  if (!host::ui::displayConnectionLost()) _exit(3);
  alarm(20);
  XSync(x, False);
  XLockDisplay(x);
  XUnlockDisplay(x);
  _exit(0);
}

// How a process forked to run `child(ready, go)` ended (waitpid's status)
// when the server was killed once it said its window stood; -1 when it never
// did. The server stays down.
template <class Child>
int statusAfterTheServersEnd(showcase::XServer& server, Child child) {
  int ready[2], go[2];
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) child(ready[1], go[0]);
  close(ready[1]);
  close(go[0]);
  char byte = 0;
  const bool stood = pid > 0 && read(ready[0], &byte, 1) == 1 && byte == 1;
  if (stood) server.stop(SIGKILL);
  const bool told = write(go[1], &byte, 1) == 1;
  close(ready[0]);
  close(go[1]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return stood && told ? status : -1;
}

TEST(XConnectionEnd, TheModifierMapOfALostConnectionIsAnEmptyOne) {
  showcase::XServer server(320, 240);
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  const int status =
      statusAfterTheServersEnd(server, [&](int ready, int go) { runModifierMapProcess(server.display(), ready, go); });
  ASSERT_NE(status, -1) << "no window";
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no window; 3: the loss was not noted; 4: no map; 5: keys in the map";
}

TEST(XConnectionEnd, FailedQueriesOfALostConnectionAnswerWhatCanBeRead) {
  showcase::XServer server(320, 240);
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  const int status =
      statusAfterTheServersEnd(server, [&](int ready, int go) { runFailedQueriesProcess(server.display(), ready, go); });
  ASSERT_NE(status, -1) << "no window";
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no window; 3: the loss was not noted; 4: atom name; 5: window attributes; "
                                       "6: tree; 7: geometry; 8: event wait";
}

TEST(XConnectionEnd, TheWindowsBorderChangedAfterTheEndWaitsForNothing) {
  showcase::XServer server(320, 240);
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  const int status =
      statusAfterTheServersEnd(server, [&](int ready, int go) { runBorderProcess(server.display(), ready, go); });
  ASSERT_NE(status, -1) << "no window";
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << " (SIGALRM: SDL waited for good)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no window; 3: the loss was not noted";
}

// The number of the display's socket come to name another descriptor (as
// when the socket was closed behind Xlib's back and a thread's wake took the
// number): the connection then breaks at the next request, and the I/O
// error's exit handler leaves that descriptor as it is (else a poll on it
// would never hear its wake). A process of its own; exits 0 when it does.
TEST(XConnectionEnd, ADescriptorThatTookTheSocketsNumberIsLeftAlone) {
  showcase::XServer server(320, 240);
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(20);  // a wait for good ends the process
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    host::ui::Window* window = host::ui::createWindow("XConnectionEnd", "x", 0, 64, 64, host::ui::defWindowProc);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!host::ui::isWindow(window) || !SDL_GetWindowWMInfo(window->sdl, &info) || info.subsystem != SDL_SYSWM_X11)
      _exit(2);
    host::ui::detail::stopX11WindowWatch(window->sdl);
    Display* x = info.info.x11.display;
    // A file open for reading alone in the socket's place: Xlib's next write
    // fails there at once.
    const int other = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (other < 0 || dup3(other, ConnectionNumber(x), O_CLOEXEC) < 0) _exit(4);
    XSync(x, False);
    if (!host::ui::displayConnectionLost()) _exit(3);
    struct stat at{}, file{};
    if (fstat(ConnectionNumber(x), &at) != 0 || fstat(other, &file) != 0 || at.st_ino != file.st_ino) _exit(5);
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no window; 3: the loss was not noted; 4: no file; 5: the descriptor was swapped";
}

TEST(XConnectionEnd, AnEndMetOnAnotherThreadLeavesTheDisplayUnlocked) {
  showcase::XServer server(320, 240);
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  const int status = statusAfterTheServersEnd(
      server, [&](int ready, int go) { runOtherThreadLossProcess(server.display(), ready, go); });
  ASSERT_NE(status, -1) << "no window";
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << " (SIGALRM: the display stayed locked)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no window; 3: the loss was not noted";
}

TEST(XConnectionEnd, NothingOfTheLostDisplayPassesToACommandStartedAfterIt) {
  showcase::XServer server(320, 240);
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  rktest::TempDir dir;
  const int status = statusAfterTheServersEnd(
      server, [&](int ready, int go) { runLosingProcess(server.display(), ready, go, dir.file("fds.txt")); });
  ASSERT_NE(status, -1) << "no window";
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  ASSERT_EQ(WEXITSTATUS(status), 0) << "2: no window; 3: the loss was not noted; 4: no shell; 5: the dead socket was not swapped";
  const std::string listing = rktest::readBytes(dir.file("fds.txt"));
  EXPECT_EQ(listing.find("eventfd"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("socket:"), std::string::npos) << listing;
}

}  // namespace
