// The keys and the focus another client forges with sent events, in the game
// itself: in a window on a virtual X server, the game takes a sent KeyPress
// of a key nobody holds, a sent KeyRelease of a key held through XTEST, and a
// sent FocusOut while it has the focus. After each (a ping answered, frames
// drawn after it) the keys it reads as held are the server's, and it draws
// on with the focus the server gave it; the window manager's close then ends
// it in order. Needs Xvfb and XTEST; skipped without them.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdint>

#include "showcase/x_client.h"
#include "showcase/x_flooding_client.h"

namespace {

TEST(ForgedInputOfAnotherClient, LeavesTheKeysAndTheFocusAsTheServerHasThem) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  showcase::GameForXClient game;
  ASSERT_TRUE(game.start(showcase::kHeldKeysHook));
  const showcase::XClient& c = game.client();
  showcase::FloodingClient keyboard(game.display(), static_cast<std::uint32_t>(c.game));
  if (!keyboard.hasXTest()) GTEST_SKIP() << "no XTEST";
  const KeyCode a = XKeysymToKeycode(c.x, XK_a);
  const auto forgeKey = [&](int type) {
    c.about(type, type == KeyPress ? KeyPressMask : KeyReleaseMask, [&](XEvent& e) {
      e.xkey.root = c.root();
      e.xkey.keycode = a;
      e.xkey.same_screen = True;
    });
  };
  ASSERT_TRUE(game.heldKeyReads("-1"));

  forgeKey(KeyPress);
  ASSERT_TRUE(game.answersAndDraws()) << game.errors();
  EXPECT_EQ(game.heldKey(), "-1") << "a sent KeyPress held the key";

  keyboard.key(a, true);
  ASSERT_TRUE(game.heldKeyReads("30")) << game.heldKey();
  forgeKey(KeyRelease);
  ASSERT_TRUE(game.answersAndDraws()) << game.errors();
  EXPECT_EQ(game.heldKey(), "30") << "a sent KeyRelease let go of a key the keyboard holds";
  keyboard.key(a, false);
  EXPECT_TRUE(game.heldKeyReads("-1")) << game.heldKey();

  c.about(FocusOut, FocusChangeMask, [](XEvent& e) {
    e.xfocus.mode = NotifyNormal;
    e.xfocus.detail = NotifyNonlinear;
  });
  EXPECT_TRUE(game.answersAndDraws()) << "a sent FocusOut stopped the game\n" << game.errors();

  const rktest::GameRun run = game.close();
  EXPECT_TRUE(rktest::endedInOrder(run));
}

}  // namespace
