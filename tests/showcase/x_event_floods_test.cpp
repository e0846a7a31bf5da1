// Events another client floods a display's windows with are bounded
// (host/ui/x11/event_floods.cpp stands in for Xlib's in this process as in
// the game): Xlib's queue keeps to its bounds, dropping what can be done
// without and keeping the window's mapping; the window manager's close and
// its latest ping outlast any flood; SDL's poll for any event is told that
// none waits after a run, and of a window's places only the last queued is
// handed on; and once the queue is taken to its end after a drop, the poll
// hands on the server's state read again. And the game itself keeps drawing
// while clients move its window, or warp the pointer over it, as fast as the
// server lets them, and closes in order after. Needs Xvfb; skipped without
// it.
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
    // A run of polls an earlier test left unended ends here (runs are
    // counted on each thread, whatever the display).
    XEvent event;
    while (poll(&event)) {
    }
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
  // A WM_PROTOCOLS message of the protocol named, as a window manager sends one.
  void protocol(const char* name, long stamp) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = own_;
    event.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, name, False));
    event.xclient.data.l[1] = stamp;
    XSendEvent(x_, own_, False, NoEventMask, &event);
  }
  void moves(int count, int from = 0) {
    for (int i = 0; i < count; ++i) XMoveWindow(x_, own_, from + i % 1000, 0);
  }
  // Takes events as SDL's pump does (no argument for the predicate).
  bool poll(XEvent* event) { return XCheckIfEvent(x_, event, anyEvent, nullptr) == True; }
  // Takes events as SDL's pumps do until none is left; the last `keep` of them.
  std::vector<XEvent> pollToTheEnd(std::size_t keep) {
    std::vector<XEvent> last;
    XEvent event;
    for (int ends = 0; ends < 2;) {
      if (!poll(&event)) {
        ++ends;
        continue;
      }
      ends = 0;
      last.push_back(event);
      if (last.size() > keep) last.erase(last.begin());
    }
    return last;
  }
};

// The window manager's close or ping.
Bool isTheManagers(Display* display, XEvent* event, XPointer) {
  const auto protocol = static_cast<Atom>(event->xclient.data.l[0]);
  return event->type == ClientMessage && event->xclient.message_type == XInternAtom(display, "WM_PROTOCOLS", True) &&
         (protocol == XInternAtom(display, "WM_DELETE_WINDOW", True) ||
          protocol == XInternAtom(display, "_NET_WM_PING", True));
}

TEST_F(XEventFloods, XlibsQueueKeepsToItsBounds) {
  struct Case {
    std::string name;
    std::function<void()> flood;
    int queued;
  };
  const int over = kX11QueueSoftBound + 2000;
  const Case cases[] = {
      {"sent client messages", [&] { for (int i = 0; i < over; ++i) tell("RKTEST_FLOOD", i); }, kX11QueueSoftBound},
      {"WM_PROTOCOLS messages of a protocol nobody knows",
       [&] { for (int i = 0; i < over; ++i) protocol("RKTEST_UNKNOWN_PROTOCOL", i); }, kX11QueueSoftBound},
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

TEST_F(XEventFloods, TheWindowManagersCloseAndLatestPingOutlastTheFlood) {
  struct Case {
    std::string name;
    std::function<void(int)> flood;
    int bound;
  };
  const Case cases[] = {
      {"WM_PROTOCOLS of a protocol nobody knows",
       [&](int count) { for (int i = 0; i < count; ++i) protocol("RKTEST_UNKNOWN_PROTOCOL", i); },
       kX11QueueSoftBound},
      {"the window's places", [&](int count) { moves(count); }, kX11QueueHardBound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XSync(x_, True);
    c.flood(c.bound + 100);
    protocol("WM_DELETE_WINDOW", 1);
    protocol("_NET_WM_PING", 1);
    protocol("WM_DELETE_WINDOW", 2);
    protocol("_NET_WM_PING", 2);
    c.flood(100);
    XSync(x_, False);
    EXPECT_EQ(XEventsQueued(x_, QueuedAlready), c.bound);
    // The pump takes the latest ping first, then the first close, then the
    // queue, which holds neither.
    XEvent event;
    ASSERT_TRUE(poll(&event));
    EXPECT_EQ(event.type, ClientMessage);
    EXPECT_EQ(static_cast<Atom>(event.xclient.data.l[0]), XInternAtom(x_, "_NET_WM_PING", False));
    EXPECT_EQ(event.xclient.data.l[1], 2);
    ASSERT_TRUE(poll(&event));
    EXPECT_EQ(event.type, ClientMessage);
    EXPECT_EQ(static_cast<Atom>(event.xclient.data.l[0]), XInternAtom(x_, "WM_DELETE_WINDOW", False));
    EXPECT_EQ(event.xclient.data.l[1], 1);
    ASSERT_TRUE(poll(&event));
    EXPECT_FALSE(isTheManagers(x_, &event, nullptr));
    EXPECT_FALSE(XCheckIfEvent(x_, &event, isTheManagers, reinterpret_cast<XPointer>(1)));
  }
  XSync(x_, True);
}

// A move, a resize and the focus's going or coming are lost among the
// window's places past the last bound; once the queue has been taken to its
// end, the poll hands on the server's state, once: the window's geometry, an
// exposure of all of it, the manager's state and the keyboard's mapping to
// read again, and the focus.
TEST_F(XEventFloods, DropsAreFollowedByTheServersState) {
  const Atom managerState = XInternAtom(x_, "_NET_WM_STATE", False);
  XMapWindow(x_, own_);
  XSync(x_, True);
  for (const bool ours : {true, false}) {
    SCOPED_TRACE(ours ? "the focus on the window" : "the focus elsewhere");
    XSetInputFocus(x_, ours ? DefaultRootWindow(x_) : own_, RevertToParent, CurrentTime);
    XSync(x_, True);
    moves(kX11QueueHardBound + 100);
    XMoveResizeWindow(x_, own_, 5, 6, 30 + ours, 20);
    XSetInputFocus(x_, ours ? own_ : DefaultRootWindow(x_), RevertToParent, CurrentTime);
    moves(100, 200);
    XMoveWindow(x_, own_, 5, 6);
    XSync(x_, False);
    const std::vector<XEvent> last = pollToTheEnd(5);
    ASSERT_EQ(last.size(), 5u);
    EXPECT_EQ(last[0].type, ConfigureNotify);
    EXPECT_FALSE(last[0].xconfigure.send_event);
    EXPECT_EQ(last[0].xconfigure.window, own_);
    EXPECT_EQ(last[0].xconfigure.x, 5);
    EXPECT_EQ(last[0].xconfigure.y, 6);
    EXPECT_EQ(last[0].xconfigure.width, 30 + ours);
    EXPECT_EQ(last[0].xconfigure.height, 20);
    EXPECT_EQ(last[1].type, Expose);
    EXPECT_EQ(last[1].xexpose.window, own_);
    EXPECT_EQ(last[1].xexpose.width, 30 + ours);
    EXPECT_EQ(last[2].type, PropertyNotify);
    EXPECT_EQ(last[2].xproperty.window, own_);
    EXPECT_EQ(last[2].xproperty.atom, managerState);
    EXPECT_EQ(last[3].type, MappingNotify);
    EXPECT_EQ(last[3].xmapping.request, MappingKeyboard);
    EXPECT_EQ(last[4].type, ours ? FocusIn : FocusOut);
    EXPECT_EQ(last[4].xfocus.window, own_);
    EXPECT_EQ(last[4].xfocus.mode, NotifyNormal);
    XEvent event;
    EXPECT_FALSE(poll(&event)) << "a second reading without a drop";
  }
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
