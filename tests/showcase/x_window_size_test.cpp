// Sizes another X client gives the game's window, on each way of presenting
// (QUORVANDEL_PRESENT): 0 x 0, 1 x 1, 8192 x 8192, 20000 x 20000,
// 40000 x 40000 and 65535 x 65535, each told in a ConfigureNotify the client
// sends and then made with XResizeWindow (no window manager redirects it; X
// refuses 0, so the smallest made is 1 x 1). After each the game answers and
// draws frames within a second of the time the machine gives it, its
// resident memory never rises 300 MB over what it was before the first, and
// the way chosen keeps showing the frames (no hand-over). Then, its window
// still 65535 x 65535, the window manager's close ends it in order, with its
// saves. Needs Xvfb; skipped without it.
//
// Then sizes past the screens in turn with a small one, as a client that
// means harm makes them: 32768 x 32768 (whose pixel bytes are 2^32, 0 in 32
// bits), 65535 x 65535 and 40000 x 40000, each followed by 320 x 180, first
// back to back and then each held while the game draws some frames, on each
// way, the hand-over from copy to swap, with and without a window manager.
// Whatever size the window has at any moment, the game and the libraries it
// hands the window to read and write only within buffers of their own size:
// it stays alive and drawing, and its close ends in order with its saves.
// (openbox keeps the window to the fixed size SDL's hints ask, turning the
// client's requests down: there the game meets the requests and the
// manager's answers to them, not the sizes.)
//
// And a 65535 x 65535 window moved to (-32768, -32768), which the screen
// shows from its column and row 32768 on, past what PutImage's destination
// carries: the picture is on the screen, on either way.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "showcase/start_up_run.h"
#include "showcase/program_path.h"
#include "showcase/resident_memory.h"
#include "showcase/x_client.h"
#include "support/given_time.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr long kMemoryRiseKb = 300 * 1024;
constexpr milliseconds kFramesWithin{1000};

struct Size {
  int width, height;
};
constexpr Size kSizes[] = {{0, 0}, {1, 1}, {8192, 8192}, {20000, 20000}, {40000, 40000}, {65535, 65535}};

std::string named(const Size& size) { return std::to_string(size.width) + " x " + std::to_string(size.height); }

// True once the game has answered a ping sent after the change (its event
// pump took the change first) and then shown `frames` more, all before the
// machine has given it `within`.
::testing::AssertionResult drawsWithin(showcase::GameForXClient& game, long stamp, long frames,
                                      milliseconds within) {
  const showcase::XClient& c = game.client();
  const Atom ping = c.atom("_NET_WM_PING");
  c.tell("WM_PROTOCOLS", static_cast<long>(ping), stamp, static_cast<long>(c.game));
  rktest::GivenTimeOf time(game.pid());
  long shownAtAnswer = -1;
  milliseconds given{0};
  const bool drew = rktest::waitUntil(game.pid(), seconds(60), [&] {
    while (shownAtAnswer < 0 && XPending(c.x) > 0) {
      XEvent event;
      XNextEvent(c.x, &event);
      if (event.type == ClientMessage && event.xclient.window == c.root() &&
          static_cast<Atom>(event.xclient.data.l[0]) == ping && event.xclient.data.l[1] == stamp)
        shownAtAnswer = game.framesShown();
    }
    if (shownAtAnswer >= 0 && game.framesShown() >= shownAtAnswer + frames) return true;
    given = time.look();
    return (given >= within && time.figuresWhole()) || time.mainRun() >= within;
  });
  if (drew && shownAtAnswer >= 0 && game.framesShown() >= shownAtAnswer + frames) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << (shownAtAnswer < 0 ? "no answer to the ping" : "too few frames")
                                       << " after " << given.count() << " ms given, "
                                       << time.wall().count() << " ms on the clock";
}

class WindowSizesOfAnotherClient : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowSizesOfAnotherClient, LeaveTheGameDrawingInBoundedMemoryAndItsCloseInOrder) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  showcase::GameForXClient game;
  ASSERT_TRUE(game.start("", {std::string("QUORVANDEL_PRESENT=") + GetParam()}));
  const showcase::XClient& c = game.client();
  const long before = showcase::statusKb(game.pid(), "VmRSS");
  ASSERT_GT(before, 0);
  const bool peaks = showcase::restartPeak(game.pid());

  long stamp = 1000;
  for (const Size& size : kSizes) {
    for (const bool sent : {true, false}) {
      const std::string change = (sent ? "a ConfigureNotify sent of " : "the window made ") + named(size);
      SCOPED_TRACE(change);
      if (sent) {
        c.about(ConfigureNotify, StructureNotifyMask, [&](XEvent& e) {
          e.xconfigure.window = e.xconfigure.event;
          e.xconfigure.width = size.width;
          e.xconfigure.height = size.height;
        });
      } else {
        XResizeWindow(c.x, c.game, static_cast<unsigned>(std::max(size.width, 1)),
                      static_cast<unsigned>(std::max(size.height, 1)));
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(c.x, c.game, &attributes));
        ASSERT_EQ(attributes.width, std::max(size.width, 1)) << "the server did not make the size";
        ASSERT_EQ(attributes.height, std::max(size.height, 1));
      }
      ASSERT_TRUE(drawsWithin(game, ++stamp, 3, kFramesWithin)) << game.errors();
      const long memory = showcase::statusKb(game.pid(), peaks ? "VmHWM" : "VmRSS");
      EXPECT_LE(memory, before + kMemoryRiseKb) << "resident " << memory / 1024 << " MB, " << before / 1024
                                                << " MB before the first size";
    }
  }
  const std::string errors = game.errors();
  EXPECT_EQ(errors.find("cannot show the picture"), std::string::npos) << errors;

  const rktest::GameRun run = game.close();
  EXPECT_TRUE(rktest::endedInOrder(run));
  EXPECT_TRUE(showcase::settingsSaved(game.dir())) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowSizesOfAnotherClient, ::testing::Values("copy", "swap"),
                         [](const ::testing::TestParamInfo<const char*>& way) { return std::string(way.param); });

struct Turns {
  const char* name;
  std::vector<std::string> environment;
  bool managed;  // under openbox
};

void PrintTo(const Turns& value, std::ostream* out) { *out << value.name; }

class HugeSizesInTurnWithASmallOne : public ::testing::TestWithParam<Turns> {};

TEST_P(HugeSizesInTurnWithASmallOne, LeaveTheGameAliveDrawingAndItsCloseInOrder) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  showcase::GameForXClient game;
  if (GetParam().managed && (showcase::findOnPath("openbox").empty() || !game.manage()))
    GTEST_SKIP() << "no openbox";
  ASSERT_TRUE(game.start("", GetParam().environment));
  const showcase::XClient& c = game.client();
  constexpr Size kHuge[] = {{32768, 32768}, {65535, 65535}, {40000, 40000}};
  constexpr Size kSmall{320, 180};
  auto resize = [&](const Size& size) {
    XResizeWindow(c.x, c.game, static_cast<unsigned>(size.width), static_cast<unsigned>(size.height));
    XSync(c.x, False);
  };

  // Back to back, while the game draws a second's frames (at most 10 s on
  // the clock: a busy machine gives the game less).
  const long before = game.framesShown();
  const auto until = std::chrono::steady_clock::now() + seconds(10);
  long turns = 0;
  while (!rktest::hasEnded(game.pid()) && std::chrono::steady_clock::now() < until &&
         (turns % 16 != 0 || game.framesShown() < before + 60)) {
    resize(kHuge[turns++ % 3]);
    resize(kSmall);
  }
  ASSERT_FALSE(rktest::hasEnded(game.pid())) << "ended after " << turns << " turns\n" << game.errors();
  ASSERT_TRUE(game.answersAndDraws()) << "after " << turns << " turns back to back\n" << game.errors();

  // Each held while the game draws frames (a fraction of a second to a
  // second or two, as the machine goes).
  long stamp = 5000;
  for (const Size& huge : kHuge)
    for (const Size& size : {huge, kSmall}) {
      SCOPED_TRACE(named(size) + " held");
      resize(size);
      ASSERT_TRUE(drawsWithin(game, ++stamp, 30, seconds(10))) << game.errors();
    }

  const rktest::GameRun run = game.close();
  EXPECT_TRUE(rktest::endedInOrder(run));
  EXPECT_TRUE(showcase::settingsSaved(game.dir())) << run.errors;
}

// Pixels of the screen that are not black, as the test's client reads it.
long litOnScreen(const showcase::XClient& c) {
  XWindowAttributes root;
  if (!XGetWindowAttributes(c.x, c.root(), &root)) return -1;
  XImage* image = XGetImage(c.x, c.root(), 0, 0, static_cast<unsigned>(root.width),
                            static_cast<unsigned>(root.height), AllPlanes, ZPixmap);
  if (!image) return -1;
  long lit = 0;
  for (int y = 0; y < root.height; ++y)
    for (int x = 0; x < root.width; ++x) lit += (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
  XDestroyImage(image);
  return lit;
}

TEST(WindowAtTheEndOfXsCoordinates, ShowsThePictureOnTheScreenEitherWay) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  for (const char* way : {"swap", "copy"}) {
    SCOPED_TRACE(way);
    showcase::GameForXClient game;
    ASSERT_TRUE(game.start("", {std::string("QUORVANDEL_PRESENT=") + way}));
    const showcase::XClient& c = game.client();
    XMoveResizeWindow(c.x, c.game, -32768, -32768, 65535, 65535);
    XSync(c.x, False);
    ASSERT_TRUE(game.answersAndDraws()) << game.errors();
    // The screen (320 x 240) shows the picture fitted into it: 320 x 180 of it
    // not black, between bars.
    long lit = 0;
    rktest::waitUntil(game.pid(), seconds(10), [&] { return (lit = litOnScreen(c)) > 320 * 180 / 2; });
    EXPECT_GT(lit, 320 * 180 / 2) << "the picture is not on the screen\n" << game.errors();
    const rktest::GameRun run = game.close();
    EXPECT_TRUE(rktest::endedInOrder(run));
  }
}

const Turns kTurns[] = {
    {"swap", {"QUORVANDEL_PRESENT=swap"}, false},
    {"copy", {"QUORVANDEL_PRESENT=copy"}, false},
    {"handedOver", {"QUORVANDEL_PRESENT=copy", "QUORVANDEL_PRESENT_FAIL=copy"}, false},
    {"swapManaged", {"QUORVANDEL_PRESENT=swap"}, true},
    {"copyManaged", {"QUORVANDEL_PRESENT=copy"}, true},
    {"handedOverManaged", {"QUORVANDEL_PRESENT=copy", "QUORVANDEL_PRESENT_FAIL=copy"}, true},
};

INSTANTIATE_TEST_SUITE_P(Ways, HugeSizesInTurnWithASmallOne, ::testing::ValuesIn(kTurns),
                         [](const ::testing::TestParamInfo<Turns>& turns) { return std::string(turns.param.name); });

}  // namespace
