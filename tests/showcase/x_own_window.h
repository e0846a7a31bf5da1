// A test of what Xlib does inside this process, on a virtual X server of the
// test's own: its connection there and a window of its own. Skipped without
// Xvfb.
#pragma once
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include "showcase/x_server.h"

namespace showcase {

class XOwnWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server_.display().empty()) GTEST_SKIP() << "no Xvfb";
    connection_ = openXConnection(server_.display());
    x_ = connection_.get();
    ASSERT_NE(x_, nullptr);
    own_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 8, 8, 0, 0, 0);
  }

  XServer server_{64, 64};
  XConnection connection_{nullptr, XCloseDisplay};
  Display* x_ = nullptr;
  Window own_ = 0;
};

}  // namespace showcase
