// Cameras after the screen size changes (the settings, resizeWindow,
// setFullScreen, the frame-buffer width): a camera over the whole screen
// covers the whole new one, a camera over a part keeps its share, and the
// scene keeps its place in the picture instead of being cropped or magnified.
#include <cstdint>
#include <vector>

#include "kernel/rk_device_context.h"
#include "scene/scene_rig.h"

namespace {

using rk::gfx::Camera;
using rk::math::Vector4;
using rk::math::Viewport;

std::vector<std::uint32_t> pixels(const Viewport& v) { return {v.x, v.y, v.width, v.height}; }

class CameraScreenSize : public scenetest::SceneRig {
 protected:
  void SetUp() override {
    SceneRig::SetUp();
    old_width = context->screenWidth();
    old_height = context->screenHeight();
    context->setScreenSize(1280, 720);
  }
  void TearDown() override {
    SceneRig::TearDown();
    context->setScreenSize(static_cast<int>(old_width), static_cast<int>(old_height));
  }
  // Camera 0 over the whole screen (as made), 1 the left half, 2 the
  // lower-right sixteenth, 3 a letterbox band with its own depth range.
  void makeCameras() {
    cameras->createCamera(0);
    cameras->createCamera(1)->setViewport({0, 0, 640, 720, 0.0f, 1.0f});
    cameras->createCamera(2)->setViewport({960, 540, 320, 180, 0.0f, 1.0f});
    cameras->createCamera(3)->setViewport({0, 90, 1280, 540, 0.25f, 0.75f});
  }
  std::vector<std::uint32_t> viewportOf(int number) { return pixels(cameras->getCamera(number)->viewport()); }

  rk::DeviceContext* context = rk::DeviceContext::getInstance();
  unsigned old_width = 0, old_height = 0;
};

TEST_F(CameraScreenSize, WholeScreenCamerasFollowAndPartialOnesKeepTheirShare) {
  makeCameras();
  const struct {
    int width, height;
    std::vector<std::uint32_t> expected[4];
  } sizes[] = {
      {640, 360, {{0, 0, 640, 360}, {0, 0, 320, 360}, {480, 270, 160, 90}, {0, 45, 640, 270}}},
      // Other proportions: each side by its own ratio.
      {800, 600, {{0, 0, 800, 600}, {0, 0, 400, 600}, {600, 450, 200, 150}, {0, 75, 800, 450}}},
      {1920, 1080, {{0, 0, 1920, 1080}, {0, 0, 960, 1080}, {1440, 810, 480, 270}, {0, 135, 1920, 810}}},
      // Back where they were set: exactly as set, whatever came between.
      {1280, 720, {{0, 0, 1280, 720}, {0, 0, 640, 720}, {960, 540, 320, 180}, {0, 90, 1280, 540}}},
  };
  int fresh = 9;
  for (const auto& size : sizes) {
    SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
    context->setScreenSize(size.width, size.height);
    for (int number = 0; number < 4; ++number) EXPECT_EQ(viewportOf(number), size.expected[number]) << number;
    EXPECT_FLOAT_EQ(cameras->getCamera(3)->viewport().minDepth, 0.25f);
    EXPECT_FLOAT_EQ(cameras->getCamera(3)->viewport().maxDepth, 0.75f);
    // A camera made now gets this screen.
    EXPECT_EQ(pixels(cameras->createCamera(fresh++)->viewport()),
              (std::vector<std::uint32_t>{0, 0, unsigned(size.width), unsigned(size.height)}));
  }
  EXPECT_TRUE(log.empty()) << log.text();
}

// Where a world point shows, as a share of the screen, is the same at every
// size: the 3-D scene is neither cropped nor magnified.
TEST_F(CameraScreenSize, TheSceneKeepsItsPlaceInThePicture) {
  makeCameras();
  const Vector4 points[] = {{0, 0, 0, 0}, {3, 1.5f, -2, 0}, {-4, -2, 1, 0}};
  const auto shares = [&](int number) {
    std::vector<float> out;
    for (const Vector4& p : points) {
      Vector4 screen;
      EXPECT_TRUE(cameras->getCamera(number)->projectToScreen(p, screen));
      out.push_back(screen.x / float(context->screenWidth()));
      out.push_back(screen.y / float(context->screenHeight()));
    }
    return out;
  };
  const std::vector<float> before[] = {shares(0), shares(2)};
  context->setScreenSize(640, 360);
  const std::vector<float> after[] = {shares(0), shares(2)};
  for (int i = 0; i < 2; ++i)
    for (std::size_t k = 0; k < before[i].size(); ++k) EXPECT_NEAR(after[i][k], before[i][k], 1e-4f) << i << ", " << k;
  // The projection is the camera's own: its aspect is not touched.
  EXPECT_FLOAT_EQ(cameras->getCamera(0)->aspect(), 16.0f / 9.0f);
}

TEST_F(CameraScreenSize, AViewportSetAfterAResizeIsAShareOfThatScreen) {
  makeCameras();
  context->setScreenSize(640, 360);
  Camera* camera = cameras->getCamera(1);
  camera->setViewport({320, 0, 320, 360, 0.0f, 1.0f});  // the right half now
  context->setScreenSize(1280, 720);
  EXPECT_EQ(viewportOf(1), (std::vector<std::uint32_t>{640, 0, 640, 720}));

  // Halves that meet at an odd pixel still meet, and still fill the screen,
  // after rounding.
  cameras->getCamera(1)->setViewport({0, 0, 641, 720, 0.0f, 1.0f});
  cameras->getCamera(2)->setViewport({641, 0, 639, 720, 0.0f, 1.0f});
  for (const int width : {640, 333, 1279}) {
    SCOPED_TRACE(width);
    context->setScreenSize(width, 720);
    const Viewport left = cameras->getCamera(1)->viewport(), right = cameras->getCamera(2)->viewport();
    EXPECT_EQ(left.x, 0u);
    EXPECT_EQ(left.x + left.width, right.x);
    EXPECT_EQ(right.x + right.width, unsigned(width));
  }
}

TEST_F(CameraScreenSize, SizesTheBuffersRefuseLeaveTheCamerasAndTheFrameBufferWidthMovesThem) {
  makeCameras();
  const std::vector<std::uint32_t> whole{0, 0, 1280, 720}, half{0, 0, 640, 720};
  const struct {
    int width, height;
  } refused[] = {{0, 720}, {-1, -1}, {16385, 10}, {16384, 4097}};
  for (const auto& size : refused) {
    SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
    context->setScreenSize(size.width, size.height);
    EXPECT_EQ(viewportOf(0), whole);
    EXPECT_EQ(viewportOf(1), half);
  }
  // From a refused size to a good one: scaled from the screen they fit.
  context->setScreenSize(640, 360);
  EXPECT_EQ(viewportOf(0), (std::vector<std::uint32_t>{0, 0, 640, 360}));
  EXPECT_EQ(viewportOf(1), (std::vector<std::uint32_t>{0, 0, 320, 360}));

  // A script's setAspect changes the frame buffer's width alone.
  context->setScreenSize(1280, 720);
  context->setFrameBufferWidth(960);
  EXPECT_EQ(viewportOf(0), (std::vector<std::uint32_t>{0, 0, 960, 720}));
  EXPECT_EQ(viewportOf(1), (std::vector<std::uint32_t>{0, 0, 480, 720}));
  EXPECT_TRUE(log.empty()) << log.text();
}

}  // namespace
