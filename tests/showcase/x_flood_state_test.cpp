// What the game keeps is what the X server says after another client flooded
// it: the keys held, the focus, and the window manager's close. The game
// runs in a window on a virtual X server; another client floods it in
// bursts, each sent while the game is stopped (as a busy machine holds it
// back), so that all of a burst waits for the game at once and, where the
// flood's events are not the first to be dropped, goes past both bounds on
// Xlib's queue: 32,768 events, then what the test does, then 2,000 more.
// After each burst:
// - a key held before it and let go during it reads as let go;
// - the focus taken away before it and given back during it: the game draws;
// - the window manager's close sent during it ends the game in order (its
//   status 0, its settings saved) within a few seconds.
// One game a flood: WM_PROTOCOLS messages of a protocol nobody knows, client
// messages of another type, the pointer warped, the window moved, the root's
// properties changed, and another key pressed and let go through XTEST.
// Needs Xvfb (and XTEST for the keys); skipped without it.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/ui/x11/event_floods.h"
#include "showcase/x_client.h"
#include "showcase/x_flooding_client.h"

namespace {

using showcase::Flood;
using std::chrono::seconds;

// Events a burst sends before and after what the test does in it.
constexpr int kBefore = 2 * host::ui::detail::kX11QueueHardBound;
constexpr int kAfter = 2000;
// The DirectInput code of the key held (A), and the code read when none is.
constexpr const char* kHeldKeyCode = "30";
constexpr const char* kNoKey = "-1";

struct FloodCase {
  const char* name;
  Flood flood;
};

const FloodCase kFloods[] = {
    {"WM_PROTOCOLS of a protocol nobody knows", Flood::UnknownProtocols},
    {"client messages of another type", Flood::ClientMessages},
    {"the pointer warped", Flood::PointerWarps},
    {"the window moved", Flood::WindowMoves},
    {"the root's properties changed", Flood::RootProperties},
    {"another key through XTEST", Flood::XTestKeys},
};

// One game, flooded in bursts of `flood`.
class FloodedGame {
 public:
  explicit FloodedGame(Flood flood) : flood_(flood) {}

  void start() {
    ASSERT_TRUE(game_.start(showcase::kHeldKeysHook));
    other_ = std::make_unique<showcase::FloodingClient>(game_.display(),
                                                         static_cast<std::uint32_t>(game_.client().game));
    ASSERT_TRUE(other_->connected());
    other_->setFloodKey(keycode(XK_b));
  }

  void keyLetGoInTheBurst() {
    if (!other_->hasXTest()) {
      ASSERT_NE(flood_, Flood::XTestKeys) << "no XTEST";
      return;
    }
    other_->key(keycode(XK_a), true);
    ASSERT_TRUE(game_.heldKeyReads(kHeldKeyCode)) << "the game never read the key held: " << game_.heldKey();
    ASSERT_NO_FATAL_FAILURE(burst([&] { other_->key(keycode(XK_a), false); }));
    EXPECT_TRUE(game_.heldKeyReads(kNoKey, seconds(10)))
        << "the key still reads as " << game_.heldKey() << "\n" << game_.errors();
  }

  void focusBackInTheBurst() {
    const showcase::XClient& client = game_.client();
    other_->map(static_cast<std::uint32_t>(client.own));
    other_->focus(static_cast<std::uint32_t>(client.own));
    ASSERT_TRUE(game_.answersPing());  // the game has heard of the focus gone
    ASSERT_NO_FATAL_FAILURE(burst([&] { other_->focus(static_cast<std::uint32_t>(client.game)); }));
    ASSERT_TRUE(game_.answersPing()) << "no ping answered after the burst\n" << game_.errors();
    const long shown = game_.framesShown();
    EXPECT_TRUE(game_.drawsMoreThan(shown, seconds(1), 1))
        << "the focused game drew nothing in a second after the burst\n" << game_.errors();
  }

  void closeInTheBurst() {
    ASSERT_NO_FATAL_FAILURE(burst([&] { other_->close(); }));
    const rktest::GameRun run = game_.ended(seconds(10));
    EXPECT_TRUE(rktest::endedInOrder(run));
    EXPECT_TRUE(showcase::settingsSaved(game_.dir())) << "the close saved no settings";
  }

 private:
  std::uint8_t keycode(KeySym key) const { return static_cast<std::uint8_t>(XKeysymToKeycode(game_.client().x, key)); }

  // The flood's burst with `act` in it, sent while the game is stopped.
  void burst(const std::function<void()>& act) {
    ASSERT_EQ(kill(game_.pid(), SIGSTOP), 0);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(game_.pid()), &info, WSTOPPED), 0);
    other_->flood(flood_, kBefore);
    act();
    other_->flood(flood_, kAfter);
    other_->sync();
    ASSERT_EQ(kill(game_.pid(), SIGCONT), 0);
    // The test's own connection hears of the window's moves too: they are
    // not waited for.
    XSync(game_.client().x, True);
  }

  Flood flood_;
  showcase::GameForXClient game_;
  std::unique_ptr<showcase::FloodingClient> other_;
};

TEST(StateAfterAFlood, TheKeysTheFocusAndTheCloseAreTheServers) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  for (const FloodCase& c : kFloods) {
    SCOPED_TRACE(c.name);
    FloodedGame game(c.flood);
    ASSERT_NO_FATAL_FAILURE(game.start());
    {
      SCOPED_TRACE("a key held before the burst and let go during it");
      game.keyLetGoInTheBurst();
    }
    {
      SCOPED_TRACE("the focus taken away before the burst and given back during it");
      game.focusBackInTheBurst();
    }
    {
      SCOPED_TRACE("the window manager's close during the burst");
      game.closeInTheBurst();
    }
  }
}

}  // namespace
