// Events another client floods a display's windows with are bounded
// (host/ui/x11/event_floods.cpp stands in for Xlib's in this process as in
// the game): Xlib's queue keeps to its bounds, dropping what can be done
// without and keeping the window manager's messages and the window's
// mapping; SDL's poll for any event is told that none waits after a run; and
// of a window's places only the last queued is handed on. And the game
// itself keeps drawing while clients move its window, or warp the pointer
// over it, as fast as the server lets them, and closes in order after.
// Needs Xvfb; skipped without it.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/ui/x11/event_floods.h"
#include "host/ui/x11/watched_window.h"
#include "showcase/x_client.h"
#include "showcase/x_own_window.h"

namespace {

using host::ui::detail::kX11PollRun;
using host::ui::detail::kX11QueueHardBound;
using host::ui::detail::kX11QueueSoftBound;

Bool anyEvent(Display*, XEvent*, XPointer) { return True; }

class XEventFloods : public showcase::XOwnWindowTest {
 protected:
  void SetUp() override {
    showcase::XOwnWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    XSelectInput(x_, own_, StructureNotifyMask | PropertyChangeMask);
    host::ui::detail::watchX11Window(x_, own_);
    XSync(x_, True);
  }
  void TearDown() override { host::ui::detail::watchX11Window(nullptr, 0); }

  // A client message to the test's own window, as another client sends one.
  void tell(const char* type, long word = 0) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = own_;
    event.xclient.message_type = XInternAtom(x_, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = word;
    XSendEvent(x_, own_, False, NoEventMask, &event);
  }
  void moves(int count, int from = 0) {
    for (int i = 0; i < count; ++i) XMoveWindow(x_, own_, from + i % 1000, 0);
  }
  // Takes events as SDL's pump does (no argument for the predicate).
  bool poll(XEvent* event) { return XCheckIfEvent(x_, event, anyEvent, nullptr) == True; }
};

TEST_F(XEventFloods, XlibsQueueKeepsToItsBounds) {
  struct Case {
    std::string name;
    std::function<void()> flood;
    int queued;
  };
  const int over = kX11QueueSoftBound + 2000;
  const Case cases[] = {
      {"sent client messages", [&] { for (int i = 0; i < over; ++i) tell("RKTEST_FLOOD", i); }, kX11QueueSoftBound},
      {"the window manager's message among them",
       [&] {
         for (int i = 0; i < over; ++i) tell("RKTEST_FLOOD", i);
         tell("WM_PROTOCOLS");
       },
       kX11QueueSoftBound + 1},
      {"property changes",
       [&] {
         const Atom property = XInternAtom(x_, "RKTEST_PROPERTY", False);
         for (long i = 0; i < over; ++i)
           XChangeProperty(x_, own_, property, property, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&i), 1);
       },
       kX11QueueSoftBound},
      {"the window's places", [&] { moves(kX11QueueHardBound + 1000); }, kX11QueueHardBound},
      {"its mapping past the last bound",
       [&] {
         moves(kX11QueueHardBound + 1000);
         XMapWindow(x_, own_);
         XUnmapWindow(x_, own_);
       },
       kX11QueueHardBound + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XSync(x_, True);
    c.flood();
    XSync(x_, False);
    EXPECT_EQ(XEventsQueued(x_, QueuedAlready), c.queued);
  }
  XSync(x_, True);
}

TEST_F(XEventFloods, SdlsPollEndsAfterARunAndHandsOnTheLastPlace) {
  const int sent = kX11PollRun + 100;
  for (int i = 0; i < sent; ++i) tell("RKTEST_FLOOD", i);
  XSync(x_, False);
  XEvent event;
  int run = 0;
  while (run <= sent && poll(&event)) ++run;
  EXPECT_EQ(run, kX11PollRun);
  int rest = 0;
  while (rest <= sent && poll(&event)) ++rest;
  EXPECT_EQ(rest, sent - kX11PollRun);

  // Places on both sides of another event: the first poll hands on the last
  // place, then the message. A place that comes after one was handed on ends
  // the run, and starts the next.
  moves(5, 100);
  tell("RKTEST_BETWEEN");
  moves(3, 200);
  XSync(x_, False);
  ASSERT_TRUE(poll(&event));
  EXPECT_EQ(event.type, ConfigureNotify);
  EXPECT_EQ(event.xconfigure.x, 202);
  ASSERT_TRUE(poll(&event));
  EXPECT_EQ(event.type, ClientMessage);
  EXPECT_FALSE(poll(&event));
  moves(2, 300);
  XSync(x_, False);
  ASSERT_TRUE(poll(&event));
  EXPECT_EQ(event.xconfigure.x, 301);
  moves(1, 400);
  XSync(x_, False);
  EXPECT_FALSE(poll(&event));
  ASSERT_TRUE(poll(&event));
  EXPECT_EQ(event.type, ConfigureNotify);
  EXPECT_EQ(event.xconfigure.x, 400);
  EXPECT_FALSE(poll(&event));
  XSync(x_, True);
}

enum class Flood { WindowMoves, PointerWarps };

// Another client that asks `flood` of the server about `window` for as long
// as `stop` is unset, without waiting for anything; `started` counts it in
// once its first requests are out.
void floodFrom(const std::string& display, std::uint32_t window, Flood flood, const std::atomic<bool>& stop,
               std::atomic<int>& started) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  for (std::uint32_t i = 0; !stop && xcb_connection_has_error(c) == 0; ++i) {
    if (flood == Flood::WindowMoves) {
      const std::uint32_t place[] = {i % 40, i % 30};
      xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
    } else {
      xcb_warp_pointer(c, XCB_NONE, window, 0, 0, 0, 0, static_cast<std::int16_t>(10 + i % 50),
                       static_cast<std::int16_t>(10 + i % 37));
    }
    if (i % 256 == 255) xcb_flush(c);
    if (i == 4095) ++started;
  }
  xcb_disconnect(c);
}

TEST(EventFloodsOfAnotherClient, MovesOfItsWindowAndOfThePointerLeaveTheGameDrawing) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  constexpr int kClients = 3;
  constexpr long kFrames = 30;
  showcase::GameForXClient game;
  ASSERT_TRUE(game.start());
  const auto window = static_cast<std::uint32_t>(game.client().game);
  for (const Flood flood : {Flood::WindowMoves, Flood::PointerWarps}) {
    SCOPED_TRACE(flood == Flood::WindowMoves ? "the window's moves" : "the pointer's warps");
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
      clients.emplace_back(floodFrom, game.display(), window, flood, std::cref(stop), std::ref(started));
    const bool flooding = rktest::waitUntil(game.pid(), std::chrono::seconds(30), [&] { return started == kClients; });
    const long shown = game.framesShown();
    const bool drew = flooding && game.drawsMoreThan(shown, std::chrono::seconds(30), kFrames);
    const long drawn = game.framesShown() - shown;
    stop = true;
    for (std::thread& client : clients) client.join();
    ASSERT_TRUE(flooding) << "the clients did not get under way\n" << game.errors();
    EXPECT_TRUE(drew) << drawn << " frames in 30 s of the flood\n" << game.errors();
    ASSERT_TRUE(game.answersAndDraws()) << "the game did not answer after the flood\n" << game.errors();
  }
  const rktest::GameRun run = game.close();
  EXPECT_TRUE(rktest::endedInOrder(run));
  EXPECT_TRUE(showcase::settingsSaved(game.dir())) << "the close saved no settings";
}

}  // namespace
