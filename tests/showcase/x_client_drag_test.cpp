// Drags of another client whose type lists no real source offers: 200,000
// atoms of 32 bits, and 4 MB of 8 bits (which SDL reads as 4 million atoms),
// none of them a type the server knows. Each enters the game's window, moves
// over it and drops. The game reads only the first types of each, so it
// answers the drop and draws again at once; a termination signal then closes
// it in order, with its saves, and each kind of X error the drags caused is
// said once on its standard error. Needs Xvfb; skipped without it.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "showcase/game_window.h"
#include "showcase/process_window.h"
#include "showcase/x_server.h"
#include "support/game_ending.h"
#include "support/game_run.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

using std::chrono::seconds;

// The test's connection, the game's window and the drag's source window.
struct DragSource {
  Display* x;
  ::Window game;
  ::Window own;
  Atom atom(const char* name) const { return XInternAtom(x, name, False); }
  void tell(const char* type, long l0, long l1 = 0, long l2 = 0) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = game;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    XSendEvent(x, game, False, NoEventMask, &event);
    XFlush(x);
  }
  // Enters with the type list on its window, moves and drops.
  void drag() const {
    tell("XdndEnter", static_cast<long>(own), (5L << 24) | 1);
    tell("XdndPosition", static_cast<long>(own), 0, (10L << 16) | 10);
    tell("XdndDrop", static_cast<long>(own), 0, CurrentTime);
  }
  // True once the game's XdndFinished for the drop has come to the source.
  bool dropFinished() const {
    const Atom finished = atom("XdndFinished");
    while (XPending(x) > 0) {
      XEvent event;
      XNextEvent(x, &event);
      if (event.type == ClientMessage && event.xclient.message_type == finished) return true;
    }
    return false;
  }
};

struct TypeList {
  const char* name;
  int format;
  std::vector<unsigned char> value;  // in the format's items
};

std::vector<TypeList> typeLists() {
  // Atoms no client has made: the server numbers its atoms up from 1.
  std::vector<long> atoms(200000);
  for (std::size_t i = 0; i < atoms.size(); ++i) atoms[i] = 0x1F000000 + static_cast<long>(i);
  std::vector<unsigned char> longs(atoms.size() * sizeof(long));
  std::memcpy(longs.data(), atoms.data(), longs.size());  // Xlib takes 32-bit items as longs
  return {{"200,000 atoms of 32 bits", 32, std::move(longs)},
          {"4 MB of 8 bits", 8, std::vector<unsigned char>(4 << 20, 0xA5)}};
}

long linesIn(const std::string& path) {
  std::ifstream in(path);
  long lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(DragsOfAnotherClient, HugeTypeListsLeaveTheGameDrawingAndItsCloseInOrder) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  showcase::XServer server(320, 240);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  rktest::TempDir dir;
  ASSERT_TRUE(showcase::prepareHookedData(dir, ""));
  rktest::writeGameConfig(dir, "SCREEN_SIZE = (320,180)\r\n");
  const std::string log = dir.file("frames.log");
  const pid_t pid = showcase::startGameWindow(dir, server.display(), {"QUORVANDEL_FRAME_LOG=" + log});
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};

  const showcase::XConnection connection = showcase::openXConnection(server.display());
  ASSERT_TRUE(connection);
  showcase::detail::IgnoredXErrors ignored;
  DragSource source{connection.get(), 0, 0};
  ASSERT_TRUE(rktest::waitUntil(pid, seconds(60), [&] {
    source.game = showcase::detail::findWindowOf(source.x, DefaultRootWindow(source.x), pid);
    return source.game != 0 && linesIn(log) > 0;
  })) << "no window came\n" << rktest::readBytes(dir.file("stderr.txt"));
  source.own = XCreateSimpleWindow(source.x, DefaultRootWindow(source.x), 0, 0, 1, 1, 0, 0, 0);

  for (const TypeList& list : typeLists()) {
    SCOPED_TRACE(list.name);
    const int items = static_cast<int>(list.value.size() / (list.format == 32 ? sizeof(long) : 1));
    XChangeProperty(source.x, source.own, source.atom("XdndTypeList"), XA_ATOM, list.format, PropModeReplace,
                    list.value.data(), items);
    XSync(source.x, False);
    source.drag();
    // The game reads the list as the drag enters; the drop's answer follows,
    // and frames go on: 4 million round trips held them for minutes.
    ASSERT_TRUE(rktest::waitUntil(pid, seconds(5), [&] { return source.dropFinished(); }))
        << "no answer to the drop\n" << rktest::readBytes(dir.file("stderr.txt"));
    const long shown = linesIn(log);
    ASSERT_TRUE(rktest::waitUntil(pid, seconds(5), [&] { return linesIn(log) >= shown + 3; }))
        << "no frames after the drop";
  }

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(60));
  killer.pid = -1;
  EXPECT_TRUE(rktest::endedInOrder(run));
  EXPECT_FALSE(rktest::readBytes((rktest::gameSaveFolder(dir) / "config.dat").string()).empty());
  EXPECT_GE(rktest::readBytes((rktest::gameSaveFolder(dir) / "score_data.sca").string()).size(), 16u);
  // Every name asked for failed alike: said once.
  EXPECT_EQ(countOf(run.errors, "X error 5 on request 17.0 "), 1u) << run.errors;
  EXPECT_LE(countOf(run.errors, "X error"), 3u) << run.errors;
}

}  // namespace
