// The focus is what the X server gives: with the focus PointerRoot (the
// server's own default, with no window manager) and the pointer inside the
// game's window, the server gives the game the keys, and the game counts
// itself focused: it draws and reads the keys; with the pointer gone out it
// stops, and comes back as the pointer does. A flood that drops events leaves
// it so, and a window manager's offer of the focus sent during a flood is
// taken. Another client's pointer grab (a menu's or a drag's, on a window of
// its own or on the root) keeps the pointer's crossings from the game: the
// pointer moved out during one, the game stops once the grab ends; moved in
// during one, frames come once it ends and the keys reach the game.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "host/ui/x11/event_floods.h"
#include "showcase/game_window.h"
#include "showcase/x_client.h"
#include "showcase/x_flooding_client.h"
#include "showcase/x_server.h"
#include "support/game_ending.h"
#include "support/wait_until.h"

namespace {

using std::chrono::seconds;

constexpr int kFloodEvents = 2 * host::ui::detail::kX11QueueHardBound;
// The DirectInput code of A, and the code read when no key is held.
constexpr const char* kKeyA = "30";
constexpr const char* kNoKey = "-1";

class PointerFocus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (showcase::findXvfb().empty() || showcase::findXdotool().empty()) GTEST_SKIP() << "no Xvfb or xdotool";
    ASSERT_TRUE(game_.start(showcase::kHeldKeysHook));
    other_ = std::make_unique<showcase::FloodingClient>(game_.display(),
                                                         static_cast<std::uint32_t>(game_.client().game));
    ASSERT_TRUE(other_->connected());
  }

  const showcase::XClient& c() const { return game_.client(); }

  // The pointer put over the middle of the game's window, or off it, onto
  // the test's own window.
  void pointerInside(bool inside) {
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(c().x, c().game, &attributes));
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(c().x, c().game, c().root(), attributes.width / 2, attributes.height / 2, &x, &y, &child);
    if (!inside) x = y = 0;
    if (!inside) {
      // Off the window: a window of the test's own at the screen's corner,
      // above the game's.
      XMoveResizeWindow(c().x, c().own, 0, 0, 4, 4);
      XMapRaised(c().x, c().own);
    }
    XWarpPointer(c().x, None, c().root(), 0, 0, 0, 0, x, y);
    XSync(c().x, False);
  }

  void focusFollowsPointer() {
    XSetInputFocus(c().x, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(c().x, False);
  }

  // Waits, within 10 s, until the game's frames wait for the focus; a ping
  // answered since (its loop took messages) has brought no frame.
  bool stopsDrawing() {
    return rktest::waitUntil(game_.pid(), seconds(10), [&] { return game_.framesWait(); }) && game_.answersPing() &&
           game_.framesWait();
  }

  bool draws() { return game_.drawsMoreThan(game_.framesShown(), seconds(10), 10); }

  // A flood the game is stopped for, so that its queue overflows and drops.
  void flood(const std::function<void()>& act) {
    ASSERT_EQ(kill(game_.pid(), SIGSTOP), 0);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(game_.pid()), &info, WSTOPPED), 0);
    other_->flood(showcase::Flood::RootProperties, kFloodEvents);
    act();
    other_->flood(showcase::Flood::RootProperties, kFloodEvents);
    other_->sync();
    ASSERT_EQ(kill(game_.pid(), SIGCONT), 0);
  }

  // Another client's active grab of the pointer on `window`, as a menu or a
  // drag holds it, and its end.
  void grabPointer(::Window window) {
    ASSERT_EQ(XGrabPointer(c().x, window, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                           GrabModeAsync, GrabModeAsync, None, None, CurrentTime),
              GrabSuccess);
    XSync(c().x, False);
  }
  void ungrabPointer() {
    XUngrabPointer(c().x, CurrentTime);
    XSync(c().x, False);
  }

  showcase::GameForXClient game_;
  std::unique_ptr<showcase::FloodingClient> other_;
};

TEST_F(PointerFocus, TheKeysGoWhereThePointerIsAndSoDoTheFrames) {
  ASSERT_NO_FATAL_FAILURE(pointerInside(true));
  focusFollowsPointer();
  EXPECT_TRUE(draws()) << "no frames with the focus PointerRoot and the pointer inside\n" << game_.errors();
  ASSERT_EQ(showcase::xdotool(game_.display(), {"keydown", "a"}), 0);
  EXPECT_TRUE(game_.heldKeyReads(kKeyA, seconds(10))) << "the key reads as " << game_.heldKey();
  ASSERT_EQ(showcase::xdotool(game_.display(), {"keyup", "a"}), 0);
  EXPECT_TRUE(game_.heldKeyReads(kNoKey, seconds(10))) << "the key reads as " << game_.heldKey();

  ASSERT_NO_FATAL_FAILURE(pointerInside(false));
  EXPECT_TRUE(stopsDrawing()) << "still drawing with the pointer, and the keys, elsewhere";
  ASSERT_NO_FATAL_FAILURE(pointerInside(true));
  EXPECT_TRUE(draws()) << "no frames once the pointer came back\n" << game_.errors();

  // A flood drops events; the focus read again from the server is the
  // game's still.
  ASSERT_NO_FATAL_FAILURE(flood([] {}));
  EXPECT_TRUE(game_.answersPing());
  EXPECT_TRUE(draws()) << "no frames after a flood, the pointer inside\n" << game_.errors();

  const rktest::GameRun run = game_.terminate();
  EXPECT_TRUE(rktest::endedInOrder(run));
}

TEST_F(PointerFocus, TheManagersOfferOfTheFocusOutlastsAFlood) {
  // The focus elsewhere: on the test's window, the pointer off the game's.
  ASSERT_NO_FATAL_FAILURE(pointerInside(false));
  other_->focus(static_cast<std::uint32_t>(c().own));
  ASSERT_TRUE(stopsDrawing());
  ASSERT_NO_FATAL_FAILURE(flood([&] { other_->offerFocus(); }));
  EXPECT_TRUE(game_.answersPing());
  EXPECT_TRUE(draws()) << "the focus offered during the flood was not taken\n" << game_.errors();
}

// The window another client grabs the pointer on: a window of its own (a
// menu's, a drag source's), or the root.
struct GrabWindow {
  const char* name;
  bool root;
};

void PrintTo(const GrabWindow& value, std::ostream* out) { *out << value.name; }

class PointerFocusUnderAGrab : public PointerFocus, public ::testing::WithParamInterface<GrabWindow> {
 protected:
  ::Window grabWindow() const { return GetParam().root ? c().root() : c().own; }
};

TEST_P(PointerFocusUnderAGrab, ThePointerMovedOutDuringAGrabTakesTheKeysAwayAtItsEnd) {
  // The test's window mapped (pointerInside(false) maps it), the pointer
  // inside the game's, the focus following it: frames.
  ASSERT_NO_FATAL_FAILURE(pointerInside(false));
  ASSERT_NO_FATAL_FAILURE(pointerInside(true));
  focusFollowsPointer();
  ASSERT_TRUE(draws()) << "no frames with the focus PointerRoot and the pointer inside\n" << game_.errors();

  // A grab that starts and ends with the pointer inside leaves the keys here.
  ASSERT_NO_FATAL_FAILURE(grabPointer(grabWindow()));
  ASSERT_NO_FATAL_FAILURE(ungrabPointer());
  EXPECT_TRUE(game_.answersPing());
  EXPECT_TRUE(draws()) << "no frames after a grab the pointer stayed inside for\n" << game_.errors();

  // Out during a grab, then its end: the keys are elsewhere.
  ASSERT_NO_FATAL_FAILURE(grabPointer(grabWindow()));
  ASSERT_NO_FATAL_FAILURE(pointerInside(false));
  ASSERT_NO_FATAL_FAILURE(ungrabPointer());
  EXPECT_TRUE(stopsDrawing()) << "still drawing with the pointer, and the keys, elsewhere after the grab";

  const rktest::GameRun run = game_.terminate();
  EXPECT_TRUE(rktest::endedInOrder(run));
}

TEST_P(PointerFocusUnderAGrab, ThePointerMovedInDuringAGrabGivesTheKeysAtItsEnd) {
  // The pointer off the game's window, the focus following it: no frames.
  ASSERT_NO_FATAL_FAILURE(pointerInside(false));
  focusFollowsPointer();
  ASSERT_TRUE(stopsDrawing()) << "drawing with the pointer, and the keys, elsewhere";

  // In during a grab, then its end: the keys are the game's.
  ASSERT_NO_FATAL_FAILURE(grabPointer(grabWindow()));
  ASSERT_NO_FATAL_FAILURE(pointerInside(true));
  ASSERT_NO_FATAL_FAILURE(ungrabPointer());
  EXPECT_TRUE(draws()) << "no frames with the pointer inside after the grab\n" << game_.errors();
  ASSERT_EQ(showcase::xdotool(game_.display(), {"keydown", "a"}), 0);
  EXPECT_TRUE(game_.heldKeyReads(kKeyA, seconds(10))) << "the key reads as " << game_.heldKey();
  ASSERT_EQ(showcase::xdotool(game_.display(), {"keyup", "a"}), 0);
  EXPECT_TRUE(game_.heldKeyReads(kNoKey, seconds(10))) << "the key reads as " << game_.heldKey();

  const rktest::GameRun run = game_.terminate();
  EXPECT_TRUE(rktest::endedInOrder(run));
}

const GrabWindow kGrabWindows[] = {{"OwnWindow", false}, {"Root", true}};

INSTANTIATE_TEST_SUITE_P(GrabWindows, PointerFocusUnderAGrab, ::testing::ValuesIn(kGrabWindows),
                         [](const ::testing::TestParamInfo<GrabWindow>& info) { return std::string(info.param.name); });

}  // namespace
