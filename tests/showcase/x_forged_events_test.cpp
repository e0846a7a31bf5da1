// Events another client sends of what only the X server has reason to tell,
// inside one process (host/ui/x11/sent_events.cpp stands in front of Xlib's
// queue here as in the game): a sent key, button, pointer move or crossing,
// focus change, keymap, visibility, or change of a window's mapping or place
// in the tree never reaches Xlib's queue, while the server's own do, and so
// do the sent events clients have reason to send one another. A sent
// ConfigureNotify keeps its place, as a window manager's tells where it put
// the window, but never a size the window has not: the size the server told
// last, in the order it told it, takes its place. Needs Xvfb; skipped
// without it.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <functional>
#include <string>

#include "host/ui/x11/watched_window.h"
#include "showcase/x_own_window.h"

namespace {

class XForgedEvents : public showcase::XOwnWindowTest {
 protected:
  void SetUp() override {
    showcase::XOwnWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    XSelectInput(x_, own_,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     EnterWindowMask | LeaveWindowMask | FocusChangeMask | KeymapStateMask | VisibilityChangeMask |
                     StructureNotifyMask | PropertyChangeMask | ExposureMask);
    host::ui::detail::watchX11Window(x_, own_);
    XSync(x_, True);
  }
  void TearDown() override { host::ui::detail::watchX11Window(nullptr, 0); }

  // An event of `type` about the test's window, as another client sends it
  // (to the window's owner, whatever it selects); `fill` sets the rest.
  void send(int type, const std::function<void(XEvent&)>& fill = {}) {
    XEvent event{};
    event.type = type;
    event.xany.window = own_;
    if (fill) fill(event);
    XSendEvent(x_, own_, False, NoEventMask, &event);
  }
  int queued() {
    XSync(x_, False);
    return XEventsQueued(x_, QueuedAlready);
  }
};

TEST_F(XForgedEvents, WhatOnlyTheServerTellsIsTakenFromItAlone) {
  // A structure event names the window it is about after the one it is sent to.
  const auto about = [this](XEvent& e) { e.xconfigure.window = own_; };
  struct Forged {
    const char* name;
    int type;
    std::function<void(XEvent&)> fill;
  };
  const Forged forged[] = {
      {"KeyPress", KeyPress, {}},           {"KeyRelease", KeyRelease, {}},
      {"ButtonPress", ButtonPress, {}},     {"ButtonRelease", ButtonRelease, {}},
      {"MotionNotify", MotionNotify, {}},   {"EnterNotify", EnterNotify, {}},
      {"LeaveNotify", LeaveNotify, {}},     {"FocusIn", FocusIn, {}},
      {"FocusOut", FocusOut, {}},           {"KeymapNotify", KeymapNotify, {}},
      {"VisibilityNotify", VisibilityNotify, {}},
      {"CreateNotify", CreateNotify, about}, {"DestroyNotify", DestroyNotify, about},
      {"UnmapNotify", UnmapNotify, about},   {"MapNotify", MapNotify, about},
      {"ReparentNotify", ReparentNotify, about}, {"GravityNotify", GravityNotify, about},
      {"CirculateNotify", CirculateNotify, about},
  };
  for (const Forged& f : forged) {
    SCOPED_TRACE(f.name);
    send(f.type, f.fill);
    EXPECT_EQ(queued(), 0);
  }
  // Sent events clients do send one another pass, and so do the server's own.
  send(ClientMessage, [](XEvent& e) { e.xclient.format = 32; });
  send(PropertyNotify);
  send(Expose);
  EXPECT_EQ(queued(), 3);
  XSync(x_, True);
  XMapWindow(x_, own_);
  XSync(x_, False);
  XEvent event;
  EXPECT_TRUE(XCheckTypedWindowEvent(x_, own_, MapNotify, &event));
  XUnmapWindow(x_, own_);
  XSync(x_, False);
  EXPECT_TRUE(XCheckTypedWindowEvent(x_, own_, UnmapNotify, &event));
}

TEST_F(XForgedEvents, ASentConfigureNotifyKeepsItsPlaceButNoSizeTheWindowHasNot) {
  const auto configure = [this](int x, int y, int width, int height) {
    send(ConfigureNotify, [&](XEvent& e) {
      e.xconfigure.window = own_;
      e.xconfigure.x = x;
      e.xconfigure.y = y;
      e.xconfigure.width = width;
      e.xconfigure.height = height;
    });
  };
  struct Case {
    const char* name;
    std::function<void()> act;
    int x, y, width, height;  // of the sent one, as it is queued
  };
  const Case cases[] = {
      {"a window manager's, of the window's size", [&] { configure(100, 50, 8, 8); }, 100, 50, 8, 8},
      {"of a size the window has not", [&] { configure(7, 9, 65535, 65535); }, 7, 9, 8, 8},
      {"after the server told of a resize",
       [&] {
         XResizeWindow(x_, own_, 30, 20);
         configure(3, 4, 1, 1);
       },
       3, 4, 30, 20},
      {"of a size the server tells only after it",
       [&] {
         configure(5, 6, 40, 10);
         XResizeWindow(x_, own_, 40, 10);
       },
       5, 6, 30, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    XSync(x_, False);
    XEvent event{}, sent{};
    int sentCount = 0;
    while (XCheckTypedWindowEvent(x_, own_, ConfigureNotify, &event)) {
      if (!event.xconfigure.send_event) continue;
      sent = event;
      ++sentCount;
    }
    ASSERT_EQ(sentCount, 1);
    EXPECT_EQ(sent.xconfigure.x, c.x);
    EXPECT_EQ(sent.xconfigure.y, c.y);
    EXPECT_EQ(sent.xconfigure.width, c.width);
    EXPECT_EQ(sent.xconfigure.height, c.height);
  }
}

}  // namespace
