// A new screen size once the device exists: the next frame, before it records
// anything, rebuilds the back buffers (same count and format) and the depth
// buffer at that size and draws over all of them; a request made while a
// frame records waits for the next one; sizes the buffers cannot take keep
// them. On the OpenGL back end the 2-D layout is mapped onto the new buffers.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "gfx/rk_draw_vertex.h"
#include "gfx/rk_gfx_list_manager.h"
#include "platform/driver/directx_driver/rk_pipeline_kind.h"
#include "renderer_rig.h"
#include "support/back_buffer.h"

namespace rendertest {
namespace {

// A display-list command: runs `during` while the overlay list records.
class DuringOverlay final : public rk::gfx::GfxListObject {
 public:
  explicit DuringOverlay(std::function<void()> during) : during_(std::move(during)) {}
  void prepare(rk::gfx::GfxDeviceContext&) override {}
  void execute(rk::gfx::GfxDeviceContext&) override { during_(); }

 private:
  std::function<void()> during_;
};

struct Size {
  unsigned width, height;
  bool operator==(const Size& o) const { return width == o.width && height == o.height; }
};

std::ostream& operator<<(std::ostream& out, const Size& s) { return out << s.width << " x " << s.height; }

class ScreenResize : public RendererRig {
 protected:
  void SetUp() override {
    RendererRig::SetUp();
    buildScene();
    // Each frame's overlay draws a 2-D rectangle over the screen and a strip
    // with the stencil pipeline, which binds the depth buffer.
    new DuringOverlay([this] {
      const int w = static_cast<int>(context->screenWidth()), h = static_cast<int>(context->screenHeight());
      context->drawRect2D({0, 0, w, h}, 0xFF00FF00u);
      const rk::gfx::LineVertex strip[4] = {{0, 0, 0.5f, ~0u}, {8, 0, 0.5f, ~0u}, {0, 8, 0.5f, ~0u}, {8, 8, 0.5f, ~0u}};
      context->drawColorStrip(strip, 4, rk::PIPELINE_STENCIL_MASK);
    });
  }
  void TearDown() override {
    if (rk::gfx::GfxListManager* list = rk::gfx::GfxListManager::findInstance()) list->clear();
    context->drainDeferredRelease();
    RendererRig::TearDown();
  }

  gpu::SwapChainDesc1 chain() const {
    gpu::SwapChainDesc1 desc;
    EXPECT_EQ(context->swapChain()->getDesc1(&desc), host::S_OK);
    return desc;
  }
  Size chainSize() const { return {chain().width, chain().height}; }
  Size depthSize() const {
    const gpu::ResourceDesc& d = context->depthStencil().desc();
    return {static_cast<unsigned>(d.width), d.height};
  }
  // The ids of the swap chain's buffers, each checked for its size.
  std::vector<std::uint64_t> bufferIds(Size expected) const {
    std::vector<std::uint64_t> ids;
    for (unsigned i = 0; i < rk::DeviceContext::kFrameCount; ++i) {
      gpu::Ref<gpu::Resource> buffer;
      EXPECT_EQ(context->swapChain()->getBuffer(i, &buffer), host::S_OK);
      if (!buffer) continue;
      EXPECT_EQ((Size{static_cast<unsigned>(buffer->getDesc().width), buffer->getDesc().height}), expected);
      ids.push_back(buffer->id());
    }
    return ids;
  }
  // One frame alone in the trace.
  void drawFrame() {
    trace()->clear();
    context->drawFrame();
  }
};

TEST_F(ScreenResize, TheNextFrameRebuildsTheBuffersAtTheNewSizeAndDrawsOverThemAll) {
  const Size built{kWidth, kHeight};
  ASSERT_EQ(chainSize(), built);
  ASSERT_EQ(depthSize(), built);
  const Size sizes[] = {{32, 24}, {100, 60}, {48, 48}, {1, 1}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(::testing::Message() << size);
    const Size before = chainSize();
    const std::vector<std::uint64_t> oldIds = bufferIds(before);
    context->setScreenSize(static_cast<int>(size.width), static_cast<int>(size.height));
    // Stored at once; the buffers change only when the next frame starts.
    EXPECT_EQ(chainSize(), before);
    EXPECT_EQ(depthSize(), before);

    drawFrame();
    const gpu::SwapChainDesc1 desc = chain();
    EXPECT_EQ(chainSize(), size);
    EXPECT_EQ(desc.bufferCount, rk::DeviceContext::kFrameCount);
    EXPECT_EQ(desc.format, gpu::DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(depthSize(), size);
    EXPECT_TRUE(context->depthStencil().isCreated());
    const std::vector<std::uint64_t> ids = bufferIds(size);
    for (std::uint64_t id : ids) EXPECT_EQ(std::count(oldIds.begin(), oldIds.end(), id), 0) << "an old buffer kept";

    // The frame drew into the new buffers with the new depth buffer, over all of them.
    EXPECT_TRUE(trace()->errors.empty()) << trace()->errors.front();
    ASSERT_EQ(trace()->draws.size(), 2u);
    for (const gpu::TraceDraw& d : trace()->draws) {
      EXPECT_EQ(std::count(ids.begin(), ids.end(), d.renderTarget), 1);
      EXPECT_EQ(d.viewport.width, float(size.width));
      EXPECT_EQ(d.viewport.height, float(size.height));
      EXPECT_EQ(d.scissor.right, std::int32_t(size.width));
      EXPECT_EQ(d.scissor.bottom, std::int32_t(size.height));
    }
    EXPECT_EQ(trace()->draws[1].depthStencil, context->depthStencil().resource()->id());
    EXPECT_EQ(trace()->presents, 1u);
  }

  // The same size again rebuilds nothing.
  const std::vector<std::uint64_t> ids = bufferIds({1, 1});
  const gpu::Resource* depth = context->depthStencil().resource();
  context->setScreenSize(1, 1);
  drawFrame();
  EXPECT_EQ(bufferIds({1, 1}), ids);
  EXPECT_EQ(context->depthStencil().resource(), depth);
  EXPECT_TRUE(log.empty()) << log.text();
}

TEST_F(ScreenResize, ARequestWhileAFrameRecordsWaitsForTheNextFrame) {
  const Size built{kWidth, kHeight};
  new DuringOverlay([this] { context->setScreenSize(40, 30); });
  drawFrame();
  // The frame that asked drew into the buffers it started with, whole.
  EXPECT_EQ(chainSize(), built);
  EXPECT_EQ(depthSize(), built);
  EXPECT_TRUE(trace()->errors.empty()) << trace()->errors.front();
  ASSERT_EQ(trace()->draws.size(), 2u);
  EXPECT_EQ(trace()->draws[0].viewport.width, float(kWidth));
  EXPECT_EQ(trace()->presents, 1u);

  drawFrame();
  EXPECT_EQ(chainSize(), (Size{40, 30}));
  EXPECT_EQ(depthSize(), (Size{40, 30}));
  EXPECT_TRUE(trace()->errors.empty()) << trace()->errors.front();
  EXPECT_EQ(trace()->draws.at(0).viewport.width, 40.0f);
  EXPECT_TRUE(log.empty()) << log.text();
}

TEST_F(ScreenResize, SizesTheBuffersCannotTakeKeepThemAndAreReportedOnce) {
  const Size built{kWidth, kHeight};
  const std::vector<std::uint64_t> ids = bufferIds(built);
  // Without a window the sizes are only stored: the buffers are what is tested.
  context->setWindowHandle(nullptr);
  struct Case {
    const char* name;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"no width", [this] { context->setScreenSize(0, kHeight); }},
      {"negative sides", [this] { context->setScreenSize(-1, -1); }},
      {"wider than a texture", [this] { context->setScreenSize(16385, 10); }},
      {"more pixels than 8192 x 8192", [this] { context->setScreenSize(16384, 4097); }},
      {"a frame-buffer width from an aspect", [this] { context->setFrameBufferWidth(4000000000u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    c.set();
    drawFrame();
    drawFrame();
    EXPECT_EQ(bufferIds(built), ids);
    EXPECT_EQ(depthSize(), built);
    EXPECT_EQ(log.entries("rk::DeviceContext::fitBuffersToScreen"), 1u) << log.text();
    context->setScreenSize(kWidth, kHeight);
  }
  context->setWindowHandle(window);
  // The largest drawable size is taken.
  EXPECT_TRUE(rk::DeviceContext::isDrawableSize(8192, 8192));
  EXPECT_TRUE(rk::DeviceContext::isDrawableSize(16384, 1));
  EXPECT_FALSE(rk::DeviceContext::isDrawableSize(8192, 8193));
}

// The cameras' passes draw over the rebuilt buffers as they drew over the
// old ones: a camera made over the whole screen over the whole of them, one
// set to the right half over their right half. Cameras that kept their old
// viewport drew a magnified corner of the scene.
TEST_F(ScreenResize, CameraPassesCoverTheRebuiltBuffersAsTheyCoveredTheOld) {
  rk::gfx::CameraManager* cameras = rk::gfx::CameraManager::getInstance();
  cameras->createCamera(0);
  cameras->createCamera(1)->setViewport({kWidth / 2, 0, kWidth / 2, kHeight, 0.0f, 1.0f});
  const auto viewportOf = [this](int camera) {
    std::vector<float> out;
    for (const gpu::Command& c : commandsOf("command_list_[" + std::to_string(camera) + "]"))
      if (const auto* set = as<gpu::cmd::SetViewports>(c); set && out.empty() && set->viewports.size() == 1) {
        const gpu::Viewport& v = set->viewports[0];
        out = {v.topLeftX, v.topLeftY, v.width, v.height};
      }
    return out;
  };
  const Size sizes[] = {{32, 24}, {100, 60}, {kWidth, kHeight}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(::testing::Message() << size);
    context->setScreenSize(static_cast<int>(size.width), static_cast<int>(size.height));
    drawFrame();
    const float w = float(size.width), h = float(size.height);
    EXPECT_EQ(viewportOf(0), (std::vector<float>{0, 0, w, h}));
    EXPECT_EQ(viewportOf(1), (std::vector<float>{w / 2, 0, w / 2, h}));
  }
  EXPECT_TRUE(log.empty()) << log.text();
}

// The same on the OpenGL back end, with the 2-D layout the game's start-up
// sets: a rectangle over the layout's lower-right quarter fills the lower-right
// quarter of the rebuilt buffer, and the clear colour all the rest of it.
class ScreenResizeGl : public RendererRig {
 protected:
  void SetUp() override {
    RendererRig::SetUp();
    gpu::resetAdapterList();
    try {
      buildScene();
    } catch (const HrException& e) {
      GTEST_SKIP() << "no OpenGL device here: " << e.what();
    }
    if (!context->getDevice() || trace()) GTEST_SKIP() << "not on the OpenGL back end";
  }
  void TearDown() override {
    context->setLayoutSize(0, 0);
    if (rk::gfx::GfxListManager* list = rk::gfx::GfxListManager::findInstance()) list->clear();
    context->drainDeferredRelease();
    RendererRig::TearDown();
  }
};

TEST_F(ScreenResizeGl, TheLayoutFillsTheRebuiltBuffers) {
  context->setLayoutSize(kWidth, kHeight);
  context->setClearColor(rk::gfx::Color(0.0f, 0.0f, 1.0f, 1.0f));
  new DuringOverlay([this] { context->drawRect2D({kWidth / 2, kHeight / 2, kWidth, kHeight}, 0xFFFF0000u); });
  const struct {
    int width, height;
  } sizes[] = {{32, 24}, {128, 96}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
    context->setScreenSize(size.width, size.height);
    context->drawFrame();
    // The frame's buffer is the one before the current one.
    const unsigned presented = (context->currentFrame() + 1) % rk::DeviceContext::kFrameCount;
    int width = 0;
    const std::vector<std::uint32_t> pixels = rktest::readBackBuffer(*context, presented, true, &width);
    ASSERT_EQ(width, size.width);
    ASSERT_EQ(pixels.size(), std::size_t(size.width) * size.height);
    int wrong = 0;
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x) {
        const bool quarter = x >= size.width / 2 && y >= size.height / 2;
        wrong += pixels[std::size_t(y) * size.width + x] != (quarter ? 0xFF0000FFu : 0xFFFF0000u);
      }
    EXPECT_EQ(wrong, 0);
  }
  EXPECT_TRUE(log.empty()) << log.text();
}

}  // namespace
}  // namespace rendertest
