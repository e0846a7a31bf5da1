// A look at a virtual X server's screen while another client maps, unmaps
// and destroys the largest window over and over, as a test's own cover
// window or a game's window come and go: the window read may go between the
// reads of its attributes and of its picture, which the server refuses.
// That fails the look at most (it is looked at again, and an empty image is
// the worst), never the test binary, whose X connections would otherwise end
// it on the first refusal. Needs Xvfb; skipped without it.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "showcase/x_server.h"

namespace {

TEST(XServerCapture, AWindowGoneWhileItIsReadFailsAtMostThatLook) {
  showcase::XServer server(320, 240);
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  std::atomic<bool> stop{false};
  std::atomic<long> rounds{0};
  // Another client's window, the largest on the screen, made, mapped,
  // unmapped, mapped and destroyed as fast as the server takes it.
  std::thread churn([&] {
    xcb_connection_t* c = xcb_connect(server.display().c_str(), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    while (!stop && xcb_connection_has_error(c) == 0) {
      const xcb_window_t window = xcb_generate_id(c);
      xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 300, 200, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
      xcb_map_window(c, window);
      xcb_unmap_window(c, window);
      xcb_map_window(c, window);
      xcb_destroy_window(c, window);
      // Kept in step with the server, which would otherwise queue the
      // rounds far ahead of the looks.
      if (++rounds % 16 == 0) free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xcb_disconnect(c);
  });
  int looks = 0, windowLooks = 0;
  for (; looks < 2000 && (looks < 200 || rounds < 2000); ++looks) {
    const showcase::RgbImage image = server.capture();
    windowLooks += image.width == 300 && image.height == 200;
  }
  stop = true;
  churn.join();
  RecordProperty("looks", looks);
  RecordProperty("looksAtTheWindow", windowLooks);
  const showcase::RgbImage screen = server.capture();
  EXPECT_EQ(screen.width, 320) << "a look after the window's comings and goings";
  EXPECT_EQ(screen.height, 240);
}

}  // namespace
