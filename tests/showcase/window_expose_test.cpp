// A game window that has lost the focus draws no frames; on an X desktop
// without a compositor, a part of it that another window uncovers must still
// show the picture again, not what the other window left there. On either way
// of presenting (QUORVANDEL_PRESENT), under a virtual X server read back
// through the X server.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <chrono>
#include <string>

#include "showcase/game_window.h"
#include "showcase/png_file.h"
#include "showcase/scene_hold.h"
#include "showcase/x_client.h"
#include "showcase/x_server.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

// Pixels of the image within the rectangle that are the cover's magenta.
int magenta(const showcase::RgbImage& image, int left, int top, int right, int bottom) {
  int count = 0;
  for (int y = top; y < std::min(bottom, image.height); ++y)
    for (int x = left; x < std::min(right, image.width); ++x) {
      const std::uint8_t* p = image.at(x, y);
      count += p[0] > 200 && p[1] < 60 && p[2] > 200;
    }
  return count;
}

// The whole screen as it shows (the root window, with every window on it).
showcase::RgbImage screenOf(Display* display) {
  showcase::RgbImage out;
  const ::Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, root, &attributes)) return out;
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return out;
  out.width = attributes.width;
  out.height = attributes.height;
  out.rgb.resize(std::size_t(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      std::uint8_t* p = out.rgb.data() + (std::size_t(y) * out.width + x) * 3;
      p[0] = static_cast<std::uint8_t>(pixel >> 16), p[1] = static_cast<std::uint8_t>(pixel >> 8);
      p[2] = static_cast<std::uint8_t>(pixel);
    }
  XDestroyImage(image);
  return out;
}

TEST(UnfocusedWindow, APartUncoveredShowsThePictureAgain) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb on PATH";
  constexpr int kLeft = 200, kTop = 150, kWidth = 400, kHeight = 300;  // the other window
  for (const char* way : {"copy", "swap"}) {
    SCOPED_TRACE(way);
    showcase::XServer server(1280, 720);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    rktest::TempDir dir;
    ASSERT_TRUE(showcase::prepareHookedData(dir, showcase::titleHeldAtItsTenthFrame()));
    const std::string data = dir.file("data"), log = dir.file("frames.log");
    ASSERT_TRUE(showcase::makeHoldPipes(data, {"title"}));
    const pid_t pid = showcase::startGameWindow(
        dir, server.display(), {std::string("QUORVANDEL_PRESENT=") + way, "QUORVANDEL_FRAME_LOG=" + log});
    ASSERT_GT(pid, 0);
    showcase::GameKiller killer{pid};
    ASSERT_TRUE(showcase::waitHeld(data, pid, "title", std::chrono::seconds(90)))
        << "the title never came\n" << rktest::readBytes(dir.file("stderr.txt"));
    // Another window comes over part of the game's and takes the focus.
    const showcase::XConnection connection = showcase::openXConnection(server.display());
    Display* display = connection.get();
    ASSERT_NE(display, nullptr);
    const int screen = DefaultScreen(display);
    const ::Window cover = XCreateSimpleWindow(display, RootWindow(display, screen), kLeft, kTop, kWidth, kHeight, 0,
                                               0, 0xFF00FF);
    XMapRaised(display, cover);
    XSync(display, False);
    XSetInputFocus(display, cover, RevertToParent, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(showcase::releaseHold(data, "title"));
    // Without the focus the game draws no more frames: its loop waits.
    ASSERT_TRUE(rktest::waitUntil(std::chrono::seconds(30), [&] { return showcase::framesWait(log); },
                                  std::chrono::milliseconds(50)))
        << "the game drew on without the focus";
    ASSERT_GT(magenta(screenOf(display), kLeft, kTop, kLeft + kWidth, kTop + kHeight), kWidth * kHeight / 2)
        << "the other window does not cover the game's";
    // The other window goes: the part it covered shows the picture again.
    XUnmapWindow(display, cover);
    XSync(display, False);
    showcase::RgbImage image;
    rktest::waitUntil(
        std::chrono::seconds(10),
        [&] {
          image = screenOf(display);
          return image.width > 0 && magenta(image, kLeft, kTop, kLeft + kWidth, kTop + kHeight) == 0;
        },
        std::chrono::milliseconds(50));
    showcase::writePng(dir.file(std::string("uncovered-") + way + ".png"), image);
    ASSERT_EQ(image.width, 1280);
    EXPECT_EQ(magenta(image, kLeft, kTop, kLeft + kWidth, kTop + kHeight), 0)
        << "the uncovered part was not painted again; see " << dir.file(std::string("uncovered-") + way + ".png");
    int lit = 0;
    for (int y = kTop; y < kTop + kHeight; ++y)
      for (int x = kLeft; x < kLeft + kWidth; ++x) {
        const std::uint8_t* p = image.at(x, y);
        lit += p[0] + p[1] + p[2] > 0;
      }
    EXPECT_GT(lit, 1000) << "the title's picture under the other window";
  }
}

}  // namespace
