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
// carries: the picture is on the screen, on either way. On a 3840 x 2160
// screen that part's image is twice what the server takes in one request,
// and its rows past 32767 are named by no band's destination: the picture
// is on the screen all the same, whole, there and past 32767 one way at a
// time.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "showcase/colour_grid.h"
#include "showcase/png_file.h"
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

// The screen as the test's client reads it; empty when it could not be read.
showcase::RgbImage screenImage(const showcase::XClient& c) {
  XWindowAttributes root;
  if (!XGetWindowAttributes(c.x, c.root(), &root)) return {};
  XImage* image = XGetImage(c.x, c.root(), 0, 0, static_cast<unsigned>(root.width),
                            static_cast<unsigned>(root.height), AllPlanes, ZPixmap);
  if (!image) return {};
  showcase::RgbImage out;
  out.width = root.width;
  out.height = root.height;
  out.rgb.resize(std::size_t(out.width) * out.height * 3);
  const bool packed = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->blue_mask == 0xFF;
  for (int y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + std::ptrdiff_t{y} * image->bytes_per_line);
    for (int x = 0; x < out.width; ++x) {
      const unsigned long pixel = packed ? row[x] : XGetPixel(image, x, y);
      std::uint8_t* p = out.rgb.data() + (std::size_t(y) * out.width + x) * 3;
      p[0] = static_cast<std::uint8_t>(pixel >> 16);
      p[1] = static_cast<std::uint8_t>(pixel >> 8);
      p[2] = static_cast<std::uint8_t>(pixel);
    }
  }
  XDestroyImage(image);
  return out;
}

// Pixels of `screen` that are not black, in each of `strips` strips of rows
// from the top.
std::vector<long> litInStrips(const showcase::RgbImage& screen, int strips) {
  std::vector<long> lit(static_cast<std::size_t>(strips), 0);
  for (int y = 0; y < screen.height; ++y)
    for (int x = 0; x < screen.width; ++x) {
      const std::uint8_t* p = screen.at(x, y);
      lit[static_cast<std::size_t>(y * strips / screen.height)] += (p[0] | p[1] | p[2]) != 0;
    }
  return lit;
}

long litOnScreen(const showcase::XClient& c) {
  const showcase::RgbImage screen = screenImage(c);
  return screen.width > 0 ? litInStrips(screen, 1)[0] : -1;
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

class APartPastWhatOneRequestCarries : public ::testing::TestWithParam<const char*> {};

// The screen, 3840 x 2160, shows a 65535 x 65535 window from its column or
// row 32768 on (or both): the part's image, 3841 x 2161 pixels with the
// column and row before it, is some 33 MB, twice the most a request of the
// server's carries. Placed each way, the picture is on the screen, lit in
// each of four strips of its rows, and as the same window shows it at
// (0, 0), where the part needs no coordinate past 32767 (its colours, cell
// by cell of a coarse grid). The server's root is black, and between two
// places the window goes off the screen until the screen is black: what is
// lit is what the game put there.
TEST_P(APartPastWhatOneRequestCarries, IsOnTheScreenWhole) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  constexpr int kWidth = 3840, kHeight = 2160, kStrips = 4, kColumns = 16, kRows = 9, kTolerance = 24;
  // The game's picture, fitted into the screen, is lit in more than half of
  // its pixels (as on the small screen above), a quarter in each strip.
  constexpr long kStripLit = long{kWidth} * (kHeight / kStrips) / 4;
  showcase::GameForXClient game(kWidth, kHeight);
  ASSERT_TRUE(game.start("", {std::string("QUORVANDEL_PRESENT=") + GetParam()}));
  const showcase::XClient& c = game.client();
  showcase::ColourGrid reference;
  // Shown at (x, y), the screen is lit in every strip and, once there is a
  // reference, like it.
  auto shownAt = [&](int x, int y) -> ::testing::AssertionResult {
    XMoveResizeWindow(c.x, c.game, kWidth, kHeight, 65535, 65535);
    XSync(c.x, False);
    if (!rktest::waitUntil(game.pid(), seconds(30), [&] { return litOnScreen(c) == 0; }))
      return ::testing::AssertionFailure() << "the screen did not go black with the window off it";
    XMoveResizeWindow(c.x, c.game, x, y, 65535, 65535);
    XSync(c.x, False);
    if (!game.answersAndDraws()) return ::testing::AssertionFailure() << "the game did not draw";
    std::vector<long> lit;
    showcase::ColourGrid grid;
    rktest::waitUntil(game.pid(), seconds(10), [&] {
      const showcase::RgbImage screen = screenImage(c);
      if (screen.width == 0) return false;
      lit = litInStrips(screen, kStrips);
      grid = showcase::reduceToGrid(screen, kColumns, kRows);
      return *std::min_element(lit.begin(), lit.end()) > kStripLit &&
             (reference.empty() || showcase::differingCells(reference, grid, kTolerance).empty());
    });
    if (lit.size() != std::size_t{kStrips}) return ::testing::AssertionFailure() << "the screen could not be read";
    for (int i = 0; i < kStrips; ++i)
      if (lit[static_cast<std::size_t>(i)] <= kStripLit)
        return ::testing::AssertionFailure() << lit[static_cast<std::size_t>(i)] << " pixels lit in strip " << i;
    if (reference.empty()) {
      reference = grid;
      return ::testing::AssertionSuccess();
    }
    const std::vector<showcase::CellDifference> cells = showcase::differingCells(reference, grid, kTolerance);
    if (cells.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << cells.size() << " cells unlike the picture at 0, 0, the first at column "
                                         << cells[0].column << ", row " << cells[0].row << " (by "
                                         << cells[0].largest << ")";
  };
  ASSERT_TRUE(shownAt(0, 0)) << game.errors();
  struct Place {
    int x, y;
  } const places[] = {{-32768, -32768}, {-32768, 0}, {0, -32768}};
  for (const Place& place : places)
    EXPECT_TRUE(shownAt(place.x, place.y)) << "at " << place.x << ", " << place.y << "\n" << game.errors();
  const rktest::GameRun run = game.close();
  EXPECT_TRUE(rktest::endedInOrder(run));
}

INSTANTIATE_TEST_SUITE_P(Ways, APartPastWhatOneRequestCarries, ::testing::Values("swap", "copy"),
                         [](const ::testing::TestParamInfo<const char*>& way) { return std::string(way.param); });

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
