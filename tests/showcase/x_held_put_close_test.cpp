// A close asked while the game's picture waits on its X server to take it:
// the display in front of the server (showcase/stalling_display.h) stops
// reading at the first band of a large picture, for good, as a stopped or
// hung server would, or holds each band a while, as a server slow to take
// it (Xwayland taking a huge window's picture for minutes). The game's main
// thread then waits inside a put, where no close reaches it, and a
// termination signal comes.
// - Stopped: the game lets go of the display within the close watch's
//   bound, says so, saves and ends with status 1, as for a lost display;
//   the close watch does not end it.
// - Slow: the put stops at the band under way, and the close ends in order,
//   with its saves and status 0.
// Pictures of both kinds: a 65535 x 65535 window at (-32768, -32768), whose
// part on the 3840 x 2160 screen goes through a pixmap, and a window of the
// screen's size on the swap way, put straight into the window. Needs Xvfb;
// skipped without it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "showcase/game_window.h"
#include "showcase/process_window.h"
#include "showcase/stalling_display.h"
#include "showcase/start_up_run.h"
#include "showcase/x_loss_session.h"
#include "showcase/x_server.h"
#include "support/game_ending.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kScreenWidth = 3840, kScreenHeight = 2160;
constexpr char kLetGoSaid[] = "The display server held up the close: the game lets go of it and closes.";

// Whether the main thread of `pid` waits in a poll without a time-out:
// libxcb's wait for the server to take its requests (or to answer), not
// SDL's wait for events, which has one.
bool waitsOnTheServer(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall");
  long call = -1;
  std::string fds, count, timeout;
  if (!(file >> call >> fds >> count >> timeout)) return false;  // "running", or ended
  const unsigned long third = std::stoul(timeout, nullptr, 16);
#ifdef SYS_poll
  if (call == SYS_poll) return static_cast<int>(static_cast<unsigned>(third & 0xFFFFFFFFu)) < 0;
#endif
  return call == SYS_ppoll && third == 0;
}

struct HeldPut {
  const char* name;
  std::vector<std::string> environment;
  int x, y, width, height;  // the window as the other client makes it
  bool stalls;              // for good; else each band is held a while
};
void PrintTo(const HeldPut& value, std::ostream* out) { *out << value.name; }

class APutHeldByTheServer : public ::testing::TestWithParam<HeldPut> {};

TEST_P(APutHeldByTheServer, LeavesTheCloseItsSavesWithinTheWatchsBound) {
  const HeldPut& held = GetParam();
  showcase::XServer server(kScreenWidth, kScreenHeight);
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  // Armed once the frame loop runs: from then on a band of the large picture
  // (a PutImage of the screen's width) stalls or holds the display.
  std::atomic<bool> armed{false};
  constexpr std::uint8_t kPutImage = 72;
  const showcase::StallingDisplay::Step largeBand = [&armed](const showcase::XRequest& request) {
    return armed.load() && request.opcode == kPutImage && request.card16(12) >= kScreenWidth;
  };
  showcase::StallingDisplay display = held.stalls ? showcase::StallingDisplay(server.display(), largeBand)
                                                  : showcase::StallingDisplay(server.display(), largeBand,
                                                                              milliseconds(50), 100000);
  ASSERT_FALSE(display.display().empty()) << "no display number to listen on";
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, showcase::kNotingAutoexec));
  const pid_t pid = showcase::startOnX(dir, dir.path(), display.display(), "x11", held.environment);
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  ASSERT_TRUE(rktest::waitUntil(pid, seconds(60), [&] { return std::filesystem::exists(dir.file("frames.txt")); }))
      << "the frame loop never ran\n"
      << rktest::readBytes(dir.file("stderr.txt"));

  armed.store(true);
  ASSERT_TRUE(showcase::detail::onProcessWindow(server.display(), pid, [&](Display* x, Window window) {
    XMoveResizeWindow(x, window, held.x, held.y, static_cast<unsigned>(held.width), static_cast<unsigned>(held.height));
  }));
  ASSERT_TRUE(rktest::waitUntil(pid, seconds(30), [&] { return display.stalled() && waitsOnTheServer(pid); }))
      << "the game never waited on a band of its picture\n"
      << rktest::readBytes(dir.file("stderr.txt"));

  kill(pid, SIGTERM);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(60));
  killer.pid = -1;
  if (held.stalls) {
    ASSERT_TRUE(rktest::endedWithStatus(run, 1)) << run.errors;
    EXPECT_EQ(run.errors.find("close watch"), std::string::npos) << run.errors;
    EXPECT_EQ(showcase::linesSaid(run.errors), std::vector<std::string>{kLetGoSaid}) << run.errors;
  } else {
    EXPECT_TRUE(rktest::endedInOrder(run)) << run.errors;
    EXPECT_EQ(run.errors.find(kLetGoSaid), std::string::npos) << run.errors;
  }
  EXPECT_TRUE(showcase::settingsSaved(dir)) << "the close saved no settings\n" << run.errors;
}

const HeldPut kHeldPuts[] = {
    {"StoppedPastTheWire", {}, -32768, -32768, 65535, 65535, true},
    {"StoppedWholeWindow", {"QUORVANDEL_PRESENT=swap"}, 0, 0, kScreenWidth, kScreenHeight, true},
    {"SlowWholeWindow", {"QUORVANDEL_PRESENT=swap"}, 0, 0, kScreenWidth, kScreenHeight, false},
};

INSTANTIATE_TEST_SUITE_P(Kinds, APutHeldByTheServer, ::testing::ValuesIn(kHeldPuts),
                         [](const ::testing::TestParamInfo<HeldPut>& info) { return std::string(info.param.name); });

}  // namespace
