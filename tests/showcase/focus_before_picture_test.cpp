// The focus comes and goes while the game starts, before its first picture
// (a player who clicks elsewhere meanwhile): the game still goes on to its
// title and shows it, then waits for the focus without spending a core, and
// draws again once it has the keys. A hook keeps a load under way at the end
// of every frame (so no frame is the first picture) until the test has moved
// the focus and the game has read that, so the order of events is the
// test's, whatever the machine's speed. X11 without a window manager; read
// back from the server.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "showcase/game_window.h"
#include "showcase/start_up_run.h"
#include "showcase/title_colour.h"
#include "showcase/x_client.h"
#include "showcase/x_server.h"
#include "support/game_ending.h"
#include "support/wait_until.h"

namespace {

using std::chrono::seconds;

// Until the test's go file is there, every frame of the scripts starts a
// file's load (delivered only between frames), so each frame ends with
// a load under way and none is the first picture; after a few such frames
// the hook says so.
constexpr char kLoadUntilGo[] = R"(
do
  local frameNext = Frame.next
  local frames = 0
  local released = false
  Frame.next = function(...)
    if not released then
      local go = io.open("go.txt", "r")
      if go then
        go:close()
        released = true
      else
        frames = frames + 1
        HELD_LOAD = loadResource("held" .. frames % 600 .. ".bin")
        if frames == 3 then
          local note = io.open("loading.txt", "w")
          note:close()
        end
      end
    end
    return frameNext(...)
  end
end
)";

// Seconds of CPU the process's main thread has used so far.
double mainThreadCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  long ticks = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int number = 3; number <= 15 && fields >> field; ++number)
    if (number >= 14) ticks += std::stol(field);
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool viewable(Display* x, ::Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(x, window, &attributes) && attributes.map_state == IsViewable;
}

TEST(FocusBeforeTheFirstPicture, AFocusGoneBeforeTheFirstFrameStillShowsTheTitleThenWaits) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  showcase::XServer server(640, 480);
  ASSERT_FALSE(server.display().empty());
  showcase::XConnection x = showcase::openXConnection(server.display());
  ASSERT_TRUE(x);
  Display* d = x.get();
  // The pointer far from where the game's window comes, over a window of the
  // test's own that takes the focus from the game.
  const ::Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 600, 440, 40, 40, 0, 0, 0);
  XMapRaised(d, other);
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 620, 460);
  XSync(d, False);

  rktest::TempDir dir;
  ASSERT_TRUE(showcase::prepareHookedData(dir, kLoadUntilGo));
  rktest::writeGameConfig(dir, showcase::kSmallWindowConfig);
  // Files for ten seconds of frames' loads.
  for (int file = 0; file < 600; ++file) rktest::writeBytes(dir.file("data/held" + std::to_string(file) + ".bin"), "x");
  const std::string log = dir.file("frames.log");
  const pid_t pid = showcase::startGameWindow(dir, server.display(), {"QUORVANDEL_FRAME_LOG=" + log});
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};

  // The window is up and frames run, none of them the first picture yet.
  ::Window game = 0;
  ASSERT_TRUE(rktest::waitUntil(pid, seconds(60), [&] {
    game = showcase::detail::findWindowOf(d, DefaultRootWindow(d), pid);
    return game != 0 && viewable(d, game) && std::filesystem::exists(dir.file("data/loading.txt"));
  })) << rktest::readBytes(dir.file("stderr.txt"));
  // The focus given (the game's own raise may have given it already), then
  // taken by another window; then the loads may end.
  XSetInputFocus(d, game, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  XSetInputFocus(d, other, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  // A ping after the focus events, answered: the game has read them (its
  // messages then go before any frame).
  const showcase::XClient client{d, game, other};
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  ASSERT_TRUE(showcase::answersPing(client, pid, 7)) << rktest::readBytes(dir.file("stderr.txt"));
  rktest::writeBytes(dir.file("data/go.txt"), "go");

  EXPECT_TRUE(rktest::waitUntil(pid, seconds(30), [&] { return showcase::titlePixels(server.capture()) >= 10; },
                                std::chrono::milliseconds(100)))
      << "no title in the window; the game said:\n"
      << rktest::readBytes(dir.file("stderr.txt"));
  EXPECT_TRUE(rktest::waitUntil(pid, seconds(20), [&] { return showcase::framesWait(log); }))
      << "frames run on without the focus";
  // Waiting, the game's main thread spends next to nothing.
  const double cpuBefore = mainThreadCpu(pid);
  const auto began = std::chrono::steady_clock::now();
  const long shown = showcase::framesShown(log);
  rktest::waitUntil(pid, seconds(2), [] { return false; });
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double share = (mainThreadCpu(pid) - cpuBefore) / wall;
  EXPECT_LE(share, 0.05) << "the waiting main thread used " << share << " of a core";
  EXPECT_EQ(showcase::framesShown(log), shown) << "frames without the focus";

  // The focus back: frames again.
  XSetInputFocus(d, game, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  EXPECT_TRUE(rktest::waitUntil(pid, seconds(20), [&] { return showcase::framesShown(log) >= shown + 10; }))
      << "no frames once focused";

  kill(pid, SIGTERM);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(20));
  killer.pid = -1;
  EXPECT_TRUE(rktest::endedInOrder(run)) << run.errors;
  EXPECT_TRUE(showcase::settingsSaved(dir));
}

}  // namespace
