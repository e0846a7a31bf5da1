// The X connection ending while events wait behind the end: the display in
// front of the server (showcase/deaf_display.h) stops taking the game's
// requests, so that the game waits for a reply in its event pump (a root
// property's name); meanwhile another client moves the game's window a
// thousand times and does one more thing to it.
// The display then hears again, and ends at the request SDL makes as it
// handles the first move (the window's parent), so that SDL meets the end
// inside its event pump and handles everything else behind it. It answers
// each move with requests of its own (the window's parent, its place on the
// root), enough to fill Xlib's output buffer many times over, which nothing
// empties once the connection has ended; then comes the other client's last
// act. Whatever waits, the game ends in order: status 1, the loss said once,
// the close's save made; never a signal (a request builder of Xlib's writing
// through the NULL of a full buffer), and no line of Xlib's said again and
// again. Needs Xvfb; skipped without it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "showcase/deaf_display.h"
#include "showcase/game_window.h"
#include "showcase/process_window.h"
#include "showcase/start_up_run.h"
#include "showcase/x_loss_session.h"
#include "showcase/x_server.h"
#include "support/game_ending.h"

namespace {

using std::chrono::seconds;

// The game's window moved by another client, each time to a new place: a
// ConfigureNotify each.
constexpr int kMoves = 1000;

void moveWindowOften(const std::string& display, pid_t game) {
  showcase::detail::onProcessWindow(display, game, [](Display* x, Window window) {
    for (int i = 0; i < kMoves; ++i) XMoveWindow(x, window, 10 + i % 40, 10 + i / 40);
  });
}

// A drag from another program entering the game's window, and moving over
// it: SDL asks for the dragged types' names, and answers the position.
void dragOver(const std::string& display, pid_t game) {
  showcase::detail::onProcessWindow(display, game, [](Display* x, Window window) {
    const auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = XInternAtom(x, type, False);
      event.xclient.format = 32;
      event.xclient.data.l[0] = long(DefaultRootWindow(x));
      event.xclient.data.l[1] = l1;
      event.xclient.data.l[2] = l2;
      event.xclient.data.l[3] = l3;
      event.xclient.data.l[4] = l4;
      XSendEvent(x, window, False, NoEventMask, &event);
    };
    send("XdndEnter", 5L << 24, long(XInternAtom(x, "text/uri-list", False)),
         long(XInternAtom(x, "text/plain", False)), 0);
    send("XdndPosition", 0, 20L << 16 | 20, CurrentTime, long(XInternAtom(x, "XdndActionCopy", False)));
  });
}

void noMore(const std::string&, pid_t) {}

struct Waiting {
  const char* name;
  // What else waits behind the end, after the moves.
  void (*act)(const std::string& display, pid_t game);
};
void PrintTo(const Waiting& waiting, std::ostream* out) { *out << waiting.name; }

const Waiting kWaiting[] = {
    {"WindowMoves", noMore},
    {"KeymapChange", [](const std::string& display, pid_t) { showcase::changeKeymap(display); }},
    {"RootPropertyChange", showcase::setRootProperty},
    {"SelectionRequest", showcase::requestSelection},
    {"Drag", dragOver},
    {"FocusChange", showcase::moveFocus},
};

// The lines of `errors` that begin with "Xlib", each with its count.
std::map<std::string, int> xlibLines(const std::string& errors) {
  std::map<std::string, int> lines;
  for (std::size_t at = 0; at < errors.size();) {
    std::size_t end = errors.find('\n', at);
    if (end == std::string::npos) end = errors.size();
    const std::string line = errors.substr(at, end - at);
    if (line.rfind("Xlib", 0) == 0) ++lines[line];
    at = end + 1;
  }
  return lines;
}

class XConnectionEndedBehindEvents : public ::testing::TestWithParam<Waiting> {};

TEST_P(XConnectionEndedBehindEvents, EndsTheGameInOrder) {
  showcase::XServer server(640, 480);
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  showcase::DeafeningDisplay display(server.display());
  ASSERT_FALSE(display.display().empty()) << "no display number to listen on";
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, showcase::kNotingAutoexec));
  const pid_t pid = showcase::startOnX(dir, dir.path(), display.display());
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  ASSERT_TRUE(rktest::waitUntil(pid, seconds(60), [&] { return std::filesystem::exists(dir.file("frames.txt")); }))
      << "the frame loop never ran\n"
      << rktest::readBytes(dir.file("stderr.txt"));

  // The game waits for a reply before anything else comes, in its event
  // pump (it asks for the name of a root property's atom), and so handles
  // what comes next in that pump, after the wait.
  display.deafen();
  showcase::setRootProperty(server.display(), pid);
  ASSERT_TRUE(rktest::waitUntil(pid, seconds(30), [&] { return display.holdsRequests(); }))
      << "the game asked nothing";
  moveWindowOften(server.display(), pid);
  GetParam().act(server.display(), pid);
  // A mark behind all of it, which tells when it has all come.
  ASSERT_TRUE(showcase::detail::onProcessWindow(server.display(), pid, [&](Display* x, Window window) {
    const Atom mark = XInternAtom(x, "RKTEST_ALL_SENT", False);
    display.markWith(std::uint32_t(mark));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = mark;
    event.xclient.format = 32;
    XSendEvent(x, window, False, NoEventMask, &event);
  }));
  ASSERT_TRUE(rktest::waitUntil(pid, seconds(30), [&] { return display.markPassed(); })) << "the events never came";
  constexpr std::uint8_t kQueryTree = 15;
  display.endAtRequest([](std::uint8_t opcode) { return opcode == kQueryTree; });
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(60));
  killer.pid = -1;
  ASSERT_TRUE(display.ended()) << "the display never ended\n" << run.errors;
  ASSERT_TRUE(rktest::endedWithStatus(run, 1)) << run.errors;
  EXPECT_EQ(showcase::linesSaid(run.errors), std::vector<std::string>{showcase::kXConnectionLostSaid});
  EXPECT_TRUE(showcase::settingsSaved(dir)) << "the close saved no settings";
  for (const auto& [line, count] : xlibLines(run.errors)) EXPECT_EQ(count, 1) << line;
}

INSTANTIATE_TEST_SUITE_P(EachKind, XConnectionEndedBehindEvents, ::testing::ValuesIn(kWaiting),
                         [](const ::testing::TestParamInfo<Waiting>& info) { return std::string(info.param.name); });

}  // namespace
