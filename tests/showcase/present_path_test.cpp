// How frames reach a real window under a virtual X server, on each way of
// presenting (forced with QUORVANDEL_PRESENT): the window shows the title as
// its reference picture; one line on standard error names the way; a way that
// fails hands over to the other with one line; when neither can show the
// picture the start fails; the copy into the window's pixels copies nothing
// for a picture that stays the same. The pictures are read back through the
// X server, not through GL. On SDL's Wayland driver the picture shows in a
// headless compositor, read back through it.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "showcase/game_window.h"
#include "showcase/scene_hold.h"
#include "showcase/screenshot_reference.h"
#include "showcase/wayland_server.h"
#include "showcase/x_server.h"
#include "support/game_run.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

// A viewable top-level window smaller than 640 x 360 (a message box): its
// place and size as x, y, width, height.
bool messageBox(const showcase::XServer& server, int box[4]) {
  Display* display = XOpenDisplay(server.display().c_str());
  if (!display) return false;
  bool found = false;
  ::Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable && a.width > 100 &&
          a.height > 50 && a.width < 640 && a.height < 360) {
        box[0] = a.x, box[1] = a.y, box[2] = a.width, box[3] = a.height;
        found = true;
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(display);
  return found;
}

std::vector<std::string> presentLines(const std::string& stderrText) {
  std::vector<std::string> lines;
  std::istringstream in(stderrText);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("present: ", 0) == 0) lines.push_back(line);
  return lines;
}

class PresentPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb on PATH";
    // The title held at its tenth frame, as the screenshot test photographs it.
    ASSERT_TRUE(showcase::prepareHookedData(
        dir_, showcase::kClocksFromTheTitle + showcase::titleHeldAtItsTenthFrame()));
    ASSERT_TRUE(showcase::makeHoldPipes(dir_.file("data"), {"title"}));
  }
  void TearDown() override { stop(); }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  void start(const std::string& display, std::vector<std::string> environment) {
    environment.push_back("QUORVANDEL_AUTOPLAY=25");
    pid_ = showcase::startGameWindow(dir_, display, environment);
    ASSERT_GT(pid_, 0);
  }

  // The held title as the server (X or Wayland) shows it, retried while still
  // blank.
  template <class Server>
  showcase::RgbImage photograph(Server& server) {
    showcase::RgbImage image;
    rktest::waitUntil(
        std::chrono::seconds(10),
        [&] {
          image = server.capture();
          return image.width > 0 && lit(image) > 1000;
        },
        std::chrono::milliseconds(200));
    return image;
  }

  // The started game reaches its held title, the server shows it as its
  // reference picture, and standard error has a line about presenting for
  // each of `linesHave` that says each of its parts; the hold is then
  // released.
  template <class Server>
  void expectTheTitleShown(Server& server, const std::vector<std::vector<std::string>>& linesHave) {
    ASSERT_TRUE(showcase::waitHeld(dir_.file("data"), pid_, "title", std::chrono::seconds(90))) << standardError();
    const showcase::RgbImage picture = photograph(server);
    ASSERT_EQ(picture.width, 1280);
    ASSERT_EQ(picture.height, 720);
    showcase::expectLikeItsReference("title", picture, dir_.path());
    const std::vector<std::string> lines = presentLines(standardError());
    ASSERT_EQ(lines.size(), linesHave.size()) << standardError();
    for (std::size_t i = 0; i < lines.size(); ++i)
      for (const std::string& part : linesHave[i]) EXPECT_NE(lines[i].find(part), std::string::npos) << lines[i];
    EXPECT_TRUE(showcase::releaseHold(dir_.file("data"), "title"));
  }

  static int lit(const showcase::RgbImage& image) {
    int count = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const std::uint8_t* p = image.at(x, y);
        count += p[0] + p[1] + p[2] > 0;
      }
    return count;
  }

  std::string standardError() const { return rktest::readBytes(dir_.file("stderr.txt")); }

  rktest::TempDir dir_;
  pid_t pid_ = -1;
};

// Each way, chosen or handed over to, shows the title as its reference
// picture, and standard error has one line about presenting that names the
// way the picture took, and one more for a hand-over after the first picture.
TEST_F(PresentPaths, EitherWayTheWindowShowsThePictureWithOneLineNamingIt) {
  const struct {
    const char* name;
    std::vector<std::string> environment;
    std::vector<std::vector<std::string>> linesHave;  // what each line says
  } cases[] = {
      {"swap", {"QUORVANDEL_PRESENT=swap"}, {{"present: swap, swap interval "}}},
      // Xvfb has no vsync to keep: unpaced swaps run back to back.
      {"swap unpaced", {"QUORVANDEL_PRESENT=swap", "QUORVANDEL_UNPACED=1"},
       {{"present: swap, swap interval 0 (unpaced: frames run back to back"}}},
      {"copy", {"QUORVANDEL_PRESENT=copy"}, {{"present: copy, swap interval 0 (paced by the clock)"}}},
      {"copy unpaced", {"QUORVANDEL_PRESENT=copy", "QUORVANDEL_UNPACED=1"},
       {{"present: copy, swap interval 0 (unpaced: frames run back to back)"}}},
      {"swap fails", {"QUORVANDEL_PRESENT=swap", "QUORVANDEL_PRESENT_FAIL=swap"},
       {{"present: swap cannot show the picture (failure forced", "; copy, swap interval 0"}}},
      {"copy fails", {"QUORVANDEL_PRESENT=copy", "QUORVANDEL_PRESENT_FAIL=copy"},
       {{"present: copy cannot show the picture (failure forced", "; swap, swap interval "}}},
      // The first picture is copied whole; the display refuses the changed
      // parts of the next.
      {"copy's changed parts refused", {"QUORVANDEL_PRESENT=copy", "QUORVANDEL_PRESENT_FAIL=copy-parts"},
       {{"present: copy, swap interval 0"},
        {"present: copy cannot show the picture (the display did not take the window's pixels (failure forced",
         "; swap, swap interval ", "handed over"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    showcase::XServer server(1280, 720);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    fsys::remove(dir_.file("data") + "/shot-title.ready");
    start(server.display(), c.environment);
    expectTheTitleShown(server, c.linesHave);
    stop();
  }
}

// On SDL's Wayland driver: a Wayland window gets the keyboard only once it
// shows a picture, so a game that waited for focus before its first frame
// would never show one. The game draws, the compositor shows the title (held
// at its tenth frame, drawn with the keyboard of the seat in the window) as
// its reference picture, and the one line says the picture is swapped on the
// wayland driver.
TEST_F(PresentPaths, OnWaylandTheWindowShowsThePictureBeforeItHasTheKeyboard) {
  if (showcase::findOnPath("sway").empty() || showcase::findOnPath("grim").empty() ||
      showcase::findOnPath("wtype").empty())
    GTEST_SKIP() << "no sway, grim or wtype on PATH";
  showcase::WaylandServer compositor(1280, 720);
  ASSERT_FALSE(compositor.socket().empty()) << "sway did not start: " << compositor.log();
  ASSERT_TRUE(compositor.addKeyboard()) << "wtype did not come to its sleep";
  start("", {"SDL_VIDEODRIVER=wayland", "WAYLAND_DISPLAY=" + compositor.socket()});
  expectTheTitleShown(compositor, {{"present: swap, swap interval ", "video wayland"}});
}

// The game's main coroutine replaced by one that waits for the next frame
// forever: after the first frames the picture stays the same.
constexpr char kStillHook[] = "function main() while true do coroutine.yield() end end\n";

// The copied window pixels of each frame in a frame log (its tenth column).
std::vector<long long> copiedPixels(const std::string& path) {
  std::vector<long long> copied;
  std::istringstream in(rktest::readBytes(path));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (words.size() >= 10) copied.push_back(std::stoll(words[9]));
  }
  return copied;
}

// Swapping with an interval of 1 waits for the display: on a Wayland output
// that refreshes 30 times a second, the frames of four game seconds of
// auto-play (about 4 s when paced by the clock alone) take a thirtieth of a
// second each.
TEST(WaylandSwap, FramesWaitForTheDisplaysRefresh) {
  if (showcase::findOnPath("sway").empty() || showcase::findOnPath("grim").empty() ||
      showcase::findOnPath("wtype").empty())
    GTEST_SKIP() << "no sway, grim or wtype on PATH";
  showcase::WaylandServer compositor(1280, 720, 30);
  ASSERT_FALSE(compositor.socket().empty()) << "sway did not start: " << compositor.log();
  // The auto-play runs frames with the keys: a keyboard in the seat.
  ASSERT_TRUE(compositor.addKeyboard()) << "wtype did not come to its sleep";
  rktest::TempDir dir;
  ASSERT_TRUE(showcase::prepareHookedData(dir, ""));
  const std::string log = dir.file("frames.log");
  const auto started = Clock::now();
  const pid_t pid = showcase::startGameWindow(dir, "",
                                              {"SDL_VIDEODRIVER=wayland", "WAYLAND_DISPLAY=" + compositor.socket(),
                                               "QUORVANDEL_AUTOPLAY=4", "QUORVANDEL_FRAME_LOG=" + log});
  ASSERT_GT(pid, 0);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, std::chrono::seconds(120));
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  ASSERT_FALSE(run.timedOut) << "the auto-play outran two minutes";
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.errors;
  EXPECT_NE(run.errors.find("present: swap, swap interval 1 "), std::string::npos) << run.errors;
  const std::size_t frames = copiedPixels(log).size();
  EXPECT_GE(frames, 200u);
  EXPECT_GE(seconds, 0.95 * frames / 30.0) << frames << " frames";
}

// On the copy into the window's pixels, a picture that stays the same costs
// no copy, in a window scaled down to fit a small screen and in full screen
// with bars as in a window of the picture's size.
TEST(StillPicture, CopiesNothingWhateverTheWindowsSize) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb on PATH";
  const struct {
    const char* name;
    int screenWidth, screenHeight;
    bool fullScreen;
  } cases[] = {{"window of the picture's size", 1280, 720, false},
               {"window scaled to fit", 800, 600, false},
               {"full screen with bars", 800, 600, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::TempDir dir;
    ASSERT_TRUE(showcase::prepareHookedData(dir, kStillHook));
    if (c.fullScreen) rktest::writeGameConfig(dir, "WINDOW_MODE = FALSE\r\n");
    showcase::XServer server(c.screenWidth, c.screenHeight);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const std::string log = dir.file("frames.log");
    const pid_t pid = showcase::startGameWindow(
        dir, server.display(), {"QUORVANDEL_PRESENT=copy", "QUORVANDEL_FRAME_LOG=" + log});
    ASSERT_GT(pid, 0);
    rktest::waitUntil(pid, std::chrono::seconds(60), [&] { return copiedPixels(log).size() >= 90; },
                      std::chrono::milliseconds(50));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const std::vector<long long> copied = copiedPixels(log);
    ASSERT_GE(copied.size(), 90u) << rktest::readBytes(dir.file("stderr.txt"));
    EXPECT_GT(copied.front(), 0) << "the first picture is copied whole";
    for (std::size_t frame = 30; frame < copied.size(); ++frame)
      EXPECT_EQ(copied[frame], 0) << "frame " << frame;
  }
}

// When neither way can show the picture the start fails as any failed boot:
// a message box on the display, and once it is answered a failure status.
TEST_F(PresentPaths, WithNeitherWayTheStartFailsWithAMessageBox) {
  if (showcase::findXdotool().empty()) GTEST_SKIP() << "no xdotool";
  showcase::XServer server(1280, 720);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  start(server.display(), {"QUORVANDEL_PRESENT_FAIL=swap,copy"});
  const auto until = Clock::now() + std::chrono::seconds(60);
  int status = 0;
  bool ended = false;
  while (!ended && Clock::now() < until) {
    // The box is the game's small window beside its big one; its one button
    // (OK) lies at the middle of its foot.
    int box[4];
    if (standardError().find("present: no way to show the picture") != std::string::npos && messageBox(server, box))
      showcase::xdotool(server.display(), {"mousemove", std::to_string(box[0] + box[2] / 2),
                                           std::to_string(box[1] + box[3] - 24), "click", "1"});
    ended = waitpid(pid_, &status, WNOHANG) == pid_;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(ended) << "the game did not end: " << standardError();
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  const std::vector<std::string> lines = presentLines(standardError());
  ASSERT_EQ(lines.size(), 1u) << standardError();
  EXPECT_NE(lines[0].find("swap: failure forced"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("copy: failure forced"), std::string::npos) << lines[0];
  EXPECT_FALSE(fsys::exists(dir_.file("data") + "/shot-title.ready")) << "the game ran on";
}

}  // namespace
