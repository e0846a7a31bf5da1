// A display that stops answering at one step of the game's start-up, and a
// close asked right then: the game cannot go on, whichever call into the
// window system waits, and the close watch ends it once the close and that
// wait have lasted its ordinary limit, saying what held it, with status 1 and
// the settings as they were. Each step is a request the game sends to the
// display (showcase/stalling_display.h): it and all after it go unanswered.
// A display that is slow but answers holds up no close. Needs Xvfb; skipped
// without it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "showcase/game_window.h"
#include "showcase/stalling_display.h"
#include "showcase/start_up_run.h"
#include "showcase/x_server.h"
#include "support/game_ending.h"

namespace {

using showcase::XRequest;
using std::chrono::seconds;

// Core request opcodes.
constexpr std::uint8_t kCreateWindow = 1, kChangeWindowAttributes = 2, kMapWindow = 8, kConfigureWindow = 12,
                       kCreateGc = 55, kQueryExtension = 98;
// ConfigureWindow's value mask: the width and the height.
constexpr std::uint32_t kWidthAndHeight = 0x4 | 0x8;
// ChangeWindowAttributes' value mask: the event mask; events of a window's
// structure and of its properties.
constexpr std::uint32_t kEventMask = 0x800, kStructureAndProperties = 0x20000 | 0x400000;

bool queriesExtension(const XRequest& r, const std::string& name) {
  return r.opcode == kQueryExtension && r.card16(4) == name.size() && r.bytes.compare(8, name.size(), name) == 0;
}
bool createsWindowOf(const XRequest& r, unsigned width, unsigned height) {
  return r.opcode == kCreateWindow && r.card16(16) == width && r.card16(18) == height;
}
// A ConfigureWindow that sets the width and the height alone.
bool sizesWindowTo(const XRequest& r, unsigned width, unsigned height) {
  return r.opcode == kConfigureWindow && r.card16(8) == kWidthAndHeight && r.card32(12) == width &&
         r.card32(16) == height;
}

// The game's own watch of its window, on a connection of its own, asks for
// the window's end and its properties' changes alone.
bool watchesTheWindow(const XRequest& r) {
  return r.opcode == kChangeWindowAttributes && r.card32(8) == kEventMask && r.card32(12) == kStructureAndProperties;
}

// Core requests that wait for the server's reply, of those the start-up
// sends once its window is made.
bool waitsForAReply(const XRequest& r) {
  switch (r.opcode) {
    case 3:   // GetWindowAttributes
    case 14:  // GetGeometry
    case 15:  // QueryTree
    case 16:  // InternAtom
    case 17:  // GetAtomName
    case 20:  // GetProperty
    case 38:  // QueryPointer
    case 40:  // TranslateCoordinates
    case 43:  // GetInputFocus (a sync)
    case 44:  // QueryKeymap
    case kQueryExtension:
    case 119:  // GetModifierMapping
      return true;
    default:
      return false;
  }
}

struct Step {
  const char* name;
  bool (*stallAt)(const XRequest&);
};
void PrintTo(const Step& step, std::ostream* out) { *out << step.name; }

const Step kSteps[] = {
    // SDL's video starting.
    {"SdlsVideoStart", [](const XRequest& r) { return queriesExtension(r, "RANDR"); }},
    // The GL driver asked about the server.
    {"GlDriverSetUp", [](const XRequest& r) { return queriesExtension(r, "GLX"); }},
    // The game window made at the size the game starts with...
    {"WindowMade", [](const XRequest& r) { return createsWindowOf(r, 1280, 720); }},
    // ...watched by the game over a connection of its own...
    {"WindowWatchStarted", watchesTheWindow},
    // ...shown...
    {"WindowShown", [](const XRequest& r) { return r.opcode == kMapWindow; }},
    // ...its GL context made, with a window of its own...
    {"GlContextMade", [](const XRequest& r) { return createsWindowOf(r, 1, 1); }},
    // ...the boot setting the size the settings give (kSmallWindowConfig)...
    {"SettingsSizeSet", [](const XRequest& r) { return sizesWindowTo(r, 320, 180); }},
    // ...and the first drawing into the window (a graphics context of the
    // server's), as the start-up ends.
    {"FirstDrawingIntoTheWindow", [](const XRequest& r) { return r.opcode == kCreateGc; }},
};

// Starts the game on `display` and, once the display has stalled, asks it
// to close (SIGTERM); the run once the game has ended, waited for past the
// start-up's own bound (20 s), so that a run ended by it, not by the close's,
// is told apart by its report. Nothing, with a failure added, where the game
// never came to the stall (`stall` says which).
std::optional<rktest::GameRun> closedAtTheStall(const showcase::StallingDisplay& display, const rktest::TempDir& dir,
                                                const std::string& stall) {
  const pid_t pid = showcase::startOnX(dir, dir.path(), display.display());
  if (pid <= 0) {
    ADD_FAILURE() << "the game did not start";
    return std::nullopt;
  }
  showcase::GameKiller killer{pid};
  if (!rktest::waitUntil(pid, seconds(60), [&] { return display.stalled(); })) {
    ADD_FAILURE() << "the game never came to " << stall;
    return std::nullopt;
  }
  if (kill(pid, SIGTERM) != 0) {
    ADD_FAILURE() << "no SIGTERM";
    return std::nullopt;
  }
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(60));
  killer.pid = -1;
  return run;
}

class DisplayStalledAt : public ::testing::TestWithParam<Step> {};

TEST_P(DisplayStalledAt, ACloseThenEndsTheGameThroughTheCloseWatchsLimit) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  const Step& step = GetParam();
  showcase::XServer server(320, 240);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  showcase::StallingDisplay display(server.display(), step.stallAt);
  ASSERT_FALSE(display.display().empty()) << "no display number to listen on";
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, showcase::kIdleAutoexec));
  const std::optional<rktest::GameRun> run = closedAtTheStall(display, dir, "that step");
  ASSERT_TRUE(run);
  ASSERT_TRUE(rktest::endedByTheCloseWatch(*run, "the start-up was waiting on a display that did not answer"));
  EXPECT_EQ(rktest::readBytes((rktest::gameSaveFolder(dir) / "config.dat").string()), showcase::kSmallWindowConfig)
      << "the settings as they were";
}

INSTANTIATE_TEST_SUITE_P(AtEachStep, DisplayStalledAt, ::testing::ValuesIn(kSteps),
                         [](const ::testing::TestParamInfo<Step>& info) { return std::string(info.param.name); });

// A display that is slow but answers: it holds each of several round trips
// of the start-up, from the boot's setting of the window's size on, for less
// than the close's limit, and all of them for more. A close asked at the
// first finds a start-up that is working: it goes on, and the game closes in
// order, its settings saved.
TEST(DisplaySlowAfterAClose, TheStartUpGoesOnAndTheGameClosesInOrder) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  constexpr int kHolds = 4;
  showcase::XServer server(320, 240);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  showcase::StallingDisplay display(
      server.display(),
      [sized = false](const XRequest& r) mutable {
        sized = sized || sizesWindowTo(r, 320, 180);
        return sized && waitsForAReply(r);
      },
      std::chrono::milliseconds(600), kHolds);
  ASSERT_FALSE(display.display().empty()) << "no display number to listen on";
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, showcase::kIdleAutoexec));
  const std::optional<rktest::GameRun> run = closedAtTheStall(display, dir, "setting its window's size");
  ASSERT_TRUE(run);
  ASSERT_TRUE(rktest::endedInOrder(*run));
  EXPECT_EQ(display.holdsBegun(), kHolds) << "fewer round trips were held";
  EXPECT_TRUE(showcase::settingsSaved(dir));
}

// A display that stops whole (SIGSTOP of the X server) for 1 s at each of
// four round trips of one call of the start-up into the window system, and
// answers between them: a close asked in the first stop finds a start-up
// that is working, though that call and the stops in it outlast the close's
// limit. Each case begins the stops at a request of that call; the server
// goes on until the next request that waits for a reply. All of them come
// before the boot, so the game saves nothing.
TEST(DisplayStoppedAndLetGoAroundAClose, TheStartUpGoesOnAndTheGameClosesInOrder) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  constexpr int kStops = 4;
  const Step cases[] = {
      {"SDL's video start", [](const XRequest& r) { return queriesExtension(r, "RANDR"); }},
      {"the window's making", [](const XRequest& r) { return queriesExtension(r, "GLX"); }},
      {"the GL context's making", [](const XRequest& r) { return createsWindowOf(r, 1, 1); }},
  };
  for (const Step& c : cases) {
    SCOPED_TRACE(c.name);
    showcase::XServer server(320, 240);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    showcase::StallingDisplay display(
        server.display(),
        [first = c.stallAt, begun = false](const XRequest& r) mutable {
          const bool stop = begun ? waitsForAReply(r) : first(r);
          begun = begun || stop;
          return stop;
        },
        std::chrono::milliseconds(1000), kStops, [&server](bool stopped) { server.pause(stopped); });
    ASSERT_FALSE(display.display().empty()) << "no display number to listen on";
    rktest::TempDir dir;
    ASSERT_TRUE(rktest::prepareGameFolder(dir, showcase::kIdleAutoexec));
    const std::optional<rktest::GameRun> run = closedAtTheStall(display, dir, c.name);
    ASSERT_TRUE(run);
    EXPECT_TRUE(rktest::endedInOrder(*run));
    EXPECT_EQ(display.holdsBegun(), kStops) << "fewer round trips were stopped";
    // Closed before the boot read them: the settings as they were.
    EXPECT_EQ(rktest::readBytes((rktest::gameSaveFolder(dir) / "config.dat").string()), showcase::kSmallWindowConfig);
  }
}

}  // namespace
