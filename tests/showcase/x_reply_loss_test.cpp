// The X server ending just as the game sends a request that waits for its
// reply: the display in front of the server (showcase/stalling_display.h)
// ends every connection as that request goes out, and never passes it on, so
// its reply never comes. Where Xlib was to write the reply lie words of an
// earlier one (showcase/stale_reply/stale_reply.c), as stale stack memory may
// hold them. Whether the request comes during the start-up or from the frame
// loop (on a focus change, or as a desktop program sets a property of the
// root window under a name the game has not met), the game ends in order:
// status 1, the loss said once, its error-log entry, and its settings whole
// (saved by the close in the frame loop, as they were in the start-up); never
// a signal (Xlib aborting as it reads data that never came, or SDL reading a
// name that never came). Needs Xvfb; skipped without it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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

using showcase::XRequest;
using std::chrono::seconds;

// Core requests whose replies Xlib's callers read without looking at whether
// they came.
constexpr std::uint8_t kCreateWindow = 1, kGetAtomName = 17, kGetInputFocus = 43, kQueryKeymap = 44, kQueryExtension = 98,
                       kGetModifierMapping = 119;

bool queriesExtension(const XRequest& r, const std::string& name) {
  return r.opcode == kQueryExtension && r.card16(4) == name.size() && r.bytes.compare(8, name.size(), name) == 0;
}

// What a client of the real server does, over and over until the game sends
// the request at which the display ends.
using Nudge = void (*)(const std::string& display, pid_t game);

struct Moment {
  const char* name;
  // Armed once the frame loop runs; else from the start.
  bool inFrameLoop;
  // Makes the display's step: the request at which the display ends.
  std::function<showcase::StallingDisplay::Step()> endAt;
  // What brings the request about, from when the step is armed; none: the
  // start-up sends it by itself.
  Nudge nudge = nullptr;
  // Whether the game may meet the end before its frame loop runs (armed from
  // the start) or after it (its close saves).
  enum class Close { BeforeTheFrameLoop, InTheFrameLoop, Either } close = Close::BeforeTheFrameLoop;
};
void PrintTo(const Moment& moment, std::ostream* out) { *out << moment.name; }

showcase::StallingDisplay::Step firstOf(std::uint8_t opcode) {
  return [opcode](const XRequest& r) { return r.opcode == opcode; };
}

const Moment kMoments[] = {
    // SDL's keyboard set up as its video starts: the keys held, then the
    // modifiers' keys.
    {"KeymapAskedAsSdlsVideoStarts", false, [] { return firstOf(kQueryKeymap); }},
    {"ModifierMapAskedAsSdlsVideoStarts", false, [] { return firstOf(kGetModifierMapping); }},
    // SDL asking whether the server has its input extension.
    {"InputExtensionAsked", false,
     [] { return [](const XRequest& r) { return queriesExtension(r, "XInputExtension"); }; }},
    // The focus asked for, or a round trip of Xlib's own, once the game
    // window is made.
    {"FocusAskedAsTheWindowIsMade", false,
     [] {
       return [made = false](const XRequest& r) mutable {
         made = made || (r.opcode == kCreateWindow && r.card16(16) == 1280 && r.card16(18) == 720);
         return made && r.opcode == kGetInputFocus;
       };
     }},
    // The window given the focus while the frame loop runs: SDL reads the
    // keys held and the modifiers' keys anew.
    {"KeymapAskedOnAFocusChange", true, [] { return firstOf(kQueryKeymap); }, showcase::moveFocus,
     Moment::Close::InTheFrameLoop},
    {"ModifierMapAskedOnAFocusChange", true, [] { return firstOf(kGetModifierMapping); }, showcase::moveFocus,
     Moment::Close::InTheFrameLoop},
    // A root window property's name asked for, to tell whether it names a
    // colour profile: once the frame loop runs, and for properties set while
    // the game starts (SDL reads their events as its first frames run, or
    // before).
    {"RootPropertyNameAskedInTheFrameLoop", true, [] { return firstOf(kGetAtomName); }, showcase::setRootProperty,
     Moment::Close::InTheFrameLoop},
    {"RootPropertyNameAskedFromTheStart", false, [] { return firstOf(kGetAtomName); }, showcase::setRootProperty,
     Moment::Close::Either},
};

class XServerEndedAtARequest : public ::testing::TestWithParam<Moment> {};

TEST_P(XServerEndedAtARequest, EndsTheGameInOrder) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  const Moment& moment = GetParam();
  showcase::XServer server(320, 240);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  // The step is asked on the display's thread; a frame-loop moment counts
  // only once the test arms it.
  std::atomic<bool> armed{!moment.inFrameLoop};
  showcase::StallingDisplay display(
      server.display(), showcase::StallingDisplay::EndAt{[&armed, step = moment.endAt()](const XRequest& r) mutable {
        return armed.load() && step(r);
      }});
  ASSERT_FALSE(display.display().empty()) << "no display number to listen on";
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, showcase::kNotingAutoexec));
  const pid_t pid = showcase::startOnX(dir, dir.path(), display.display(), "x11",
                                       rktest::preloading(RK_STALE_REPLY_MODULE));
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  if (moment.inFrameLoop) {
    ASSERT_TRUE(rktest::waitUntil(pid, seconds(60), [&] { return std::filesystem::exists(dir.file("frames.txt")); }))
        << "the frame loop never ran\n"
        << rktest::readBytes(dir.file("stderr.txt"));
    armed.store(true);
  }
  // From a client of the real server's, until SDL asks.
  if (moment.nudge)
    rktest::waitUntil(
        pid, seconds(30),
        [&] {
          if (display.stalled()) return true;
          moment.nudge(server.display(), pid);
          return false;
        },
        std::chrono::milliseconds(300));
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(60));
  killer.pid = -1;
  ASSERT_TRUE(display.stalled()) << "the game never sent the request\n" << run.errors;
  ASSERT_TRUE(rktest::endedWithStatus(run, 1)) << run.errors;
  EXPECT_EQ(showcase::linesSaid(run.errors), std::vector<std::string>{showcase::kXConnectionLostSaid});
  EXPECT_FALSE(rktest::readBytes(rktest::gameErrorLog(dir).string()).empty()) << "no error-log entry";
  const std::string settings = rktest::readBytes((rktest::gameSaveFolder(dir) / "config.dat").string());
  switch (moment.close) {
    case Moment::Close::InTheFrameLoop:
      EXPECT_TRUE(showcase::settingsSaved(dir)) << "the close saved no settings";
      break;
    case Moment::Close::BeforeTheFrameLoop:
      EXPECT_EQ(settings, showcase::kSmallWindowConfig);
      break;
    case Moment::Close::Either:
      EXPECT_NE(settings.find("SCREEN_SIZE"), std::string::npos) << settings;
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(AtEachMoment, XServerEndedAtARequest, ::testing::ValuesIn(kMoments),
                         [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.name); });

}  // namespace
