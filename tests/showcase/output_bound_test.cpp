// The outputs' bound follows the outputs and reaches the desktop:
// - full screen in a headless sway's session, on Wayland and on Xwayland,
//   then the output's mode raised (a player raising the screen's
//   resolution): the picture fills the larger output and keeps moving (the
//   title's stars drift), where it stayed at the old size, still;
// - a window in sway's session, on Wayland: the toplevel's maximum size goes
//   to the compositor as the window shows, and again each time the outputs
//   change (a mode raised, an output added, placed, scaled and moved, a
//   mode lowered; sway 1.7 cannot take a headless output away), read from the client library's own log of its requests
//   (WAYLAND_DEBUG) in the order it made them;
// - a floating window that a player's binding sizes 8192 x 8192 under sway's
//   Xwayland, with sway's floating maximum lifted: the window in sway's tree
//   stays within what the output shows (sway does not apply the size hints
//   to its command, but grants a floating window the size it asks for and
//   centres it), and the game draws on;
// - full screen on an X server without a window manager (SDL lifts the size
//   hints' maximum there): the hints' maximum is the screen's size;
// - a window another X client sizes past the screens and back, without a
//   window manager: one `present:` line for each new state, in order, none
//   for the frames in between;
// - the X screen made smaller and larger again by RandR (a player changing a
//   monitor's mode) after the game started: the hints' maximum and the
//   `present:` lines follow the screen as it is, not as it was at the start,
//   and a root ConfigureNotify another client sends changes nothing.
// Read back through the compositor (grim, swaymsg) and the X server.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "showcase/game_window.h"
#include "showcase/png_file.h"
#include "showcase/scene_hold.h"
#include "showcase/sway_session.h"
#include "showcase/title_colour.h"
#include "showcase/wayland_server.h"
#include "showcase/x_client.h"
#include "support/game_ending.h"
#include "support/game_run.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Whether the two screens read back differ anywhere.
bool differ(const showcase::RgbImage& a, const showcase::RgbImage& b) {
  return a.width != b.width || a.height != b.height || a.rgb != b.rgb;
}

// The game on sway's Wayland, or on its Xwayland (whose screen grows with
// the output).
struct Way {
  const char* name;
  bool xwayland;
};

class OutputRaised : public ::testing::TestWithParam<Way> {};

TEST_P(OutputRaised, TheFullScreenPictureFillsItAndMoves) {
  const bool xwayland = GetParam().xwayland;
  showcase::WaylandServer sway(640, 360, 60, "",
                               xwayland ? showcase::WaylandServer::X::Xwayland : showcase::WaylandServer::X::Off);
  if (sway.socket().empty() || showcase::findOnPath("swaymsg").empty())
    GTEST_SKIP() << "sway, swaymsg or grim is not installed";
  if (showcase::findOnPath("wtype").empty()) GTEST_SKIP() << "wtype is not installed";
  if (xwayland && showcase::findOnPath("Xwayland").empty()) GTEST_SKIP() << "Xwayland is not installed";
  // Frames past the first picture come only with the keys: a keyboard in the seat.
  ASSERT_TRUE(sway.addKeyboard()) << "wtype did not come to its sleep";
  rktest::TempDir dir;
  ASSERT_TRUE(showcase::prepareHookedData(dir, ""));
  rktest::writeGameConfig(dir, "WINDOW_MODE = FALSE\r\nSCREEN_SIZE = (320,180)\r\n");
  ASSERT_TRUE(showcase::handOverToSession(dir));
  const pid_t pid = xwayland ? showcase::startInSession(dir, sway, sway.xDisplay(), {"SDL_VIDEODRIVER=x11"})
                             : showcase::startInSession(dir, sway, "", {"SDL_VIDEODRIVER=wayland"});
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  auto errors = [&] { return rktest::readBytes(dir.file("stderr.txt")); };

  showcase::RgbImage screen;
  ASSERT_TRUE(rktest::waitUntil(pid, seconds(60), [&] {
    screen = sway.capture();
    return showcase::titlePixels(screen, screen.height / 5) >= 20;
  }, milliseconds(200))) << "no title on the 640 x 360 output\n" << errors();
  const int before = showcase::titleWidth(screen);

  ASSERT_EQ(sway.command("output HEADLESS-1 mode --custom 1280x720@60Hz"), 0) << sway.log();
  // The title shown twice as wide: the picture fills the raised output.
  const bool fills = rktest::waitUntil(pid, seconds(20), [&] {
    screen = sway.capture();
    return screen.width == 1280 && showcase::titleWidth(screen) * 10 >= before * 18;
  }, milliseconds(200));
  showcase::writePng(dir.file("raised.png"), screen);
  EXPECT_TRUE(fills) << "the title is " << showcase::titleWidth(screen) << " wide on the 1280 x 720 output, "
                     << before << " before; see " << dir.file("raised.png") << "\n" << errors();
  // And it moves: frames are drawn into the window.
  const showcase::RgbImage first = sway.capture();
  const bool moves = rktest::waitUntil(pid, seconds(20), [&] { return differ(sway.capture(), first); },
                                       milliseconds(200));
  EXPECT_TRUE(moves) << "the picture stayed still for 20 s\n" << errors();

  kill(pid, SIGTERM);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(60));
  killer.pid = -1;
  EXPECT_TRUE(rktest::endedInOrder(run)) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(Ways, OutputRaised, ::testing::Values(Way{"Wayland", false}, Way{"Xwayland", true}),
                         [](const ::testing::TestParamInfo<Way>& info) { return std::string(info.param.name); });

// The last maximum size the game's Wayland client asked of its toplevel,
// as the client library logs its requests ("-> xdg_toplevel@N.set_max_size(W,
// H)"); empty before the first.
std::string lastMaximumAsked(const std::string& log) {
  const std::string request = ".set_max_size(";
  const std::size_t at = log.rfind(request);
  if (at == std::string::npos) return "";
  const std::size_t end = log.find(')', at);
  return end == std::string::npos ? "" : log.substr(at + request.size(), end - at - request.size());
}

// Every maximum asked, in order, for a failure's message.
std::string maximaAsked(const std::string& log) {
  const std::string request = ".set_max_size(";
  std::string asked;
  for (std::size_t at = log.find(request); at != std::string::npos; at = log.find(request, at + 1)) {
    const std::size_t end = log.find(')', at);
    if (end != std::string::npos) asked += "(" + log.substr(at + request.size(), end - at - request.size()) + ") ";
  }
  return asked.empty() ? "none" : asked;
}

TEST(WaylandMaximum, ReachesTheCompositorEachTimeTheOutputsChange) {
  // The first output kept where it is: sway would place it beside the other.
  showcase::WaylandServer sway(1280, 720, 60, "output HEADLESS-1 pos 0 0\n");
  if (sway.socket().empty() || showcase::findOnPath("swaymsg").empty())
    GTEST_SKIP() << "sway, swaymsg or grim is not installed";
  if (showcase::findOnPath("wtype").empty()) GTEST_SKIP() << "wtype is not installed";
  // Frames past the first picture come only with the keys: a keyboard in the seat.
  ASSERT_TRUE(sway.addKeyboard()) << "wtype did not come to its sleep";
  rktest::TempDir dir;
  ASSERT_TRUE(showcase::prepareHookedData(dir, ""));
  ASSERT_TRUE(showcase::handOverToSession(dir));
  const pid_t pid = showcase::startInSession(dir, sway, "", {"SDL_VIDEODRIVER=wayland", "WAYLAND_DEBUG=client"});
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  auto errors = [&] { return rktest::readBytes(dir.file("stderr.txt")); };

  const struct {
    const char* command;  // swaymsg's, none for the start
    const char* maximum;  // the bound then
  } steps[] = {
      {nullptr, "1280, 720"},
      {"output HEADLESS-1 mode --custom 1920x1080@60Hz", "1920, 1080"},
      {"create_output", nullptr},
      {"output HEADLESS-2 mode --custom 640x360@60Hz pos 1920 0", "2560, 1080"},
      {"output HEADLESS-2 scale 2", "2240, 1080"},
      {"output HEADLESS-2 pos 0 1080", "1920, 1260"},
      {"output HEADLESS-1 mode --custom 1280x720@60Hz", "1280, 900"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command ? step.command : "the start");
    if (step.command) {
      ASSERT_EQ(sway.command(step.command), 0) << sway.log();
    }
    if (!step.maximum) continue;
    std::string log;
    EXPECT_TRUE(rktest::waitUntil(pid, seconds(30), [&] {
      log = errors();
      return lastMaximumAsked(log) == step.maximum;
    }, milliseconds(100))) << "maxima asked: " << maximaAsked(log);
  }

  kill(pid, SIGTERM);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(60));
  killer.pid = -1;
  EXPECT_TRUE(rktest::endedInOrder(run));
}

// A window's rectangle in the layout.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.width << " x " << r.height << " at (" << r.x << ", " << r.y << ")";
}

// The number after `"name": ` at or past `at` in `json`.
int field(const std::string& json, std::size_t at, const char* name) {
  const std::string key = std::string("\"") + name + "\": ";
  const std::size_t found = json.find(key, at);
  return found == std::string::npos ? 0 : std::atoi(json.c_str() + found + key.size());
}

// The rectangle of the one window in sway's tree (a view, the node with a
// "shell"); false when there is none. sway writes a node's "rect" before its
// children and its view's fields, and a view has no children.
bool windowRect(const std::string& tree, Rect* rect) {
  const std::size_t view = tree.find("\"shell\": ");
  if (view == std::string::npos) return false;
  const std::size_t at = tree.rfind("\"rect\": {", view);
  if (at == std::string::npos) return false;
  *rect = {field(tree, at, "x"), field(tree, at, "y"), field(tree, at, "width"), field(tree, at, "height")};
  return true;
}

TEST(XwaylandWindowSizedPastTheOutputs, StaysWithinThemInTheCompositorsTree) {
  showcase::WaylandServer sway(1280, 720, 60, "floating_maximum_size -1 x -1\ndefault_floating_border none\n",
                               showcase::WaylandServer::X::Xwayland);
  if (sway.socket().empty() || showcase::findOnPath("swaymsg").empty())
    GTEST_SKIP() << "sway, swaymsg or grim is not installed";
  if (showcase::findOnPath("Xwayland").empty()) GTEST_SKIP() << "Xwayland is not installed";
  const std::string display = sway.xDisplay();
  ASSERT_FALSE(display.empty()) << "sway started no Xwayland\n" << sway.log();
  rktest::TempDir dir;
  ASSERT_TRUE(showcase::prepareHookedData(dir, ""));
  ASSERT_TRUE(showcase::handOverToSession(dir));
  const pid_t pid = showcase::startInSession(dir, sway, display, {"SDL_VIDEODRIVER=x11"});
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  auto errors = [&] { return rktest::readBytes(dir.file("stderr.txt")); };
  const std::string log = dir.file("frames.log");
  ASSERT_TRUE(rktest::waitUntil(pid, seconds(60), [&] { return showcase::framesShown(log) > 0; }))
      << "no frame came\n" << errors();

  const std::string game = "[pid=" + std::to_string(pid) + "] ";
  ASSERT_EQ(sway.command(game + "floating enable"), 0) << sway.log();
  ASSERT_EQ(sway.command(game + "resize set 8192 8192"), 0) << sway.log();
  // The compositor's size, then the game's answer to it: the rectangle is
  // looked at until it is within the output, within a generous time.
  Rect rect;
  const bool within = rktest::waitUntil(pid, seconds(20), [&] {
    return windowRect(sway.tree(), &rect) && rect.width > 0 && rect.height > 0 && rect.x >= 0 && rect.y >= 0 &&
           rect.x + rect.width <= 1280 && rect.y + rect.height <= 720;
  }, milliseconds(100));
  EXPECT_TRUE(within) << "the window is " << rect << " on a 1280 x 720 output\n" << errors();
  const long shown = showcase::framesShown(log);
  EXPECT_TRUE(rktest::waitUntil(pid, seconds(30), [&] { return showcase::framesShown(log) >= shown + 3; }))
      << "no frames came after\n" << errors();

  kill(pid, SIGTERM);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(60));
  killer.pid = -1;
  EXPECT_TRUE(rktest::endedInOrder(run)) << run.errors;
}

// The player's switch to full screen at the title's fifth frame, noted.
const std::string kFullScreenHook = showcase::kNoteEvent + std::string(showcase::kOnTitleFrames) + R"(
onTitleFrames(function(frames, frameNext)
  frameNext()
  if frames == 5 then
    Settings.switchWindowMode()
    noteEvent("full screen")
  end
end)
)";

TEST(XFullScreen, GivesTheScreensSizeAsTheSizeHintsMaximum) {
  showcase::GameForXClient game;
  ASSERT_TRUE(game.start(kFullScreenHook));
  ASSERT_TRUE(showcase::waitForEvent(game.dir(), game.pid(), "full screen")) << game.errors();
  const showcase::XClient& c = game.client();
  XSizeHints hints{};
  long supplied = 0;
  // The hints as SDL leaves them in full screen, then as the next present
  // gives the bound.
  const bool given = rktest::waitUntil(game.pid(), seconds(20), [&] {
    hints = XSizeHints{};
    return XGetWMNormalHints(c.x, c.game, &hints, &supplied) && (hints.flags & PMaxSize) &&
           hints.max_width == 320 && hints.max_height == 240;
  }, milliseconds(50));
  EXPECT_TRUE(given) << "the hints' maximum is " << ((hints.flags & PMaxSize) ? "" : "not given, ") << hints.max_width
                     << " x " << hints.max_height << " on a 320 x 240 screen\n" << game.errors();
  EXPECT_TRUE(game.answersAndDraws()) << game.errors();
  EXPECT_TRUE(rktest::endedInOrder(game.terminate()));
}

// The game's lines of how the window stands against the outputs ("present:
// the window is W x H, past ..." and "..., within ..."), the size and verdict
// of each, in order: "8192 x 8192 past", "320 x 180 within".
std::vector<std::string> windowStates(const std::string& errors) {
  std::vector<std::string> states;
  const std::string line = "present: the window is ";
  for (std::size_t at = errors.find(line); at != std::string::npos; at = errors.find(line, at + 1)) {
    const std::size_t from = at + line.size(), comma = errors.find(", ", from);
    if (comma == std::string::npos) break;
    const bool past = errors.compare(comma + 2, 4, "past") == 0;
    states.push_back(errors.substr(from, comma - from) + (past ? " past" : " within"));
  }
  return states;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "; ") + line;
  return text;
}

TEST(XWindowSizedPastTheScreens, EachNewStateIsSaidOnce) {
  showcase::GameForXClient game;
  ASSERT_TRUE(game.start());
  const showcase::XClient& c = game.client();
  const struct {
    unsigned width, height;
    const char* state;
  } sizes[] = {{8192, 8192, "8192 x 8192 past"},
               {20000, 20000, "20000 x 20000 past"},
               {320, 180, "320 x 180 within"},
               {8192, 8192, "8192 x 8192 past"}};
  std::vector<std::string> expected;
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.state);
    XResizeWindow(c.x, c.game, size.width, size.height);
    XFlush(c.x);
    expected.push_back(size.state);
    std::vector<std::string> said;
    EXPECT_TRUE(rktest::waitUntil(game.pid(), seconds(30), [&] {
      said = windowStates(game.errors());
      return said.size() >= expected.size();
    })) << "said: " << joined(said);
    // Frames go on meanwhile, each saying nothing new.
    EXPECT_TRUE(game.answersAndDraws()) << game.errors();
    said = windowStates(game.errors());
    EXPECT_EQ(joined(said), joined(expected));
  }
  EXPECT_TRUE(rktest::endedInOrder(game.terminate()));
}

// Sets the X screen's size as a player's RandR tool does, the monitors
// (CRTCs) switched off first: a screen is never smaller than a monitor's
// mode, and Xvfb's one mode is its starting size.
bool setScreenSize(Display* x, int width, int height) {
  XRRScreenResources* screen = XRRGetScreenResources(x, DefaultRootWindow(x));
  if (!screen) return false;
  for (int i = 0; i < screen->ncrtc; ++i)
    XRRSetCrtcConfig(x, screen, screen->crtcs[i], CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
  XRRFreeScreenResources(screen);
  // 96 pixels to the inch.
  XRRSetScreenSize(x, DefaultRootWindow(x), width, height, width * 254 / 960, height * 254 / 960);
  XSync(x, False);
  return true;
}

// The maximum and minimum of the game window's size hints, "max W x H, min
// W x H" ("none" for one not given).
std::string hintsSizes(const showcase::XClient& c) {
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(c.x, c.game, &hints, &supplied)) hints.flags = 0;
  const auto size = [](bool given, int width, int height) {
    return given ? std::to_string(width) + " x " + std::to_string(height) : std::string("none");
  };
  return "max " + size(hints.flags & PMaxSize, hints.max_width, hints.max_height) + ", min " +
         size(hints.flags & PMinSize, hints.min_width, hints.min_height);
}

// The game's window on a 1920 x 1080 screen that RandR then makes smaller and
// larger again, each time followed by what the hints and the `present:`
// lines say.
class XScreenResized : public ::testing::Test {
 protected:
  bool hintsBecome(const std::string& expected) {
    return rktest::waitUntil(game.pid(), seconds(20), [&] { return (hints = hintsSizes(game.client())) == expected; },
                             milliseconds(50));
  }
  // Waits for the count-th `present:` state line and gives the last.
  std::string stateSaid(std::size_t count) {
    std::vector<std::string> said;
    rktest::waitUntil(game.pid(), seconds(30), [&] { return (said = windowStates(game.errors())).size() >= count; });
    return said.size() == count ? said.back() : "(" + joined(said) + ")";
  }
  showcase::GameForXClient game{1920, 1080};
  std::string hints;
};

// SDL's own hints of a window of fixed size (its size as minimum and
// maximum) are lowered for a smaller screen and are its own again after.
TEST_F(XScreenResized, AFixedSizeWindowsHintsFollowTheScreenAndComeBack) {
  ASSERT_TRUE(game.start());
  const showcase::XClient& c = game.client();
  ASSERT_TRUE(hintsBecome("max 320 x 180, min 320 x 180")) << hints << "\n" << game.errors();
  ASSERT_TRUE(setScreenSize(c.x, 300, 160));
  EXPECT_TRUE(hintsBecome("max 300 x 160, min 300 x 160")) << hints << "\n" << game.errors();
  EXPECT_EQ(stateSaid(1), "320 x 180 past") << game.errors();
  ASSERT_TRUE(setScreenSize(c.x, 1920, 1080));
  EXPECT_TRUE(hintsBecome("max 320 x 180, min 320 x 180")) << hints << "\n" << game.errors();
  EXPECT_EQ(stateSaid(2), "320 x 180 within") << game.errors();
  EXPECT_TRUE(game.answersAndDraws()) << game.errors();
  EXPECT_TRUE(rktest::endedInOrder(game.terminate()));
}

// Full screen, where SDL gives no maximum: the bound is the maximum; the
// full-screen window is past the smaller screen, and so is one sized
// between the two screens, which is within the larger. A root ConfigureNotify another client sends changes nothing.
TEST_F(XScreenResized, TheFullScreenBoundFollowsTheScreenAsItIsNow) {
  ASSERT_TRUE(game.start(kFullScreenHook));
  ASSERT_TRUE(showcase::waitForEvent(game.dir(), game.pid(), "full screen")) << game.errors();
  const showcase::XClient& c = game.client();
  ASSERT_TRUE(hintsBecome("max 1920 x 1080, min none")) << hints << "\n" << game.errors();
  const std::size_t before = windowStates(game.errors()).size();
  ASSERT_TRUE(setScreenSize(c.x, 1280, 720));
  EXPECT_TRUE(hintsBecome("max 1280 x 720, min none")) << hints << "\n" << game.errors();
  EXPECT_EQ(stateSaid(before + 1), "1920 x 1080 past") << game.errors();
  XResizeWindow(c.x, c.game, 1600, 900);
  XFlush(c.x);
  EXPECT_EQ(stateSaid(before + 2), "1600 x 900 past") << game.errors();
  ASSERT_TRUE(setScreenSize(c.x, 1920, 1080));
  EXPECT_TRUE(hintsBecome("max 1920 x 1080, min none")) << hints << "\n" << game.errors();
  EXPECT_EQ(stateSaid(before + 3), "1600 x 900 within") << game.errors();
  XEvent forged{};
  forged.xconfigure.type = ConfigureNotify;
  forged.xconfigure.event = forged.xconfigure.window = c.root();
  forged.xconfigure.width = 640;
  forged.xconfigure.height = 360;
  c.send(c.root(), StructureNotifyMask, forged);
  EXPECT_TRUE(game.answersAndDraws()) << game.errors();
  EXPECT_EQ(windowStates(game.errors()).size(), before + 3) << game.errors();
  EXPECT_EQ(hintsSizes(c), "max 1920 x 1080, min none");
  EXPECT_TRUE(rktest::endedInOrder(game.terminate()));
}

}  // namespace
