// Models inside the framework: start-up makes the mesh, animation and node
// units, the frame update's task pass loads a model root through the file
// manager, the frame draw runs with it alive, and shut-down takes the units
// away with the device.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/clock.h"
#include "kernel/framework_test_support.h"
#include "kernel/rk_frame_loop.h"
#include "kernel/rk_framework.h"
#include "platform/driver/directx_driver/rk_directx12_model.h"
#include "platform/driver/rk_stopwatch.h"
#include "renderer/renderer_rig.h"
#include "support/sample_ship.h"

namespace {

using rk::InstanceSlot;

// The log capture opens before any set-up and is read only after shutdown, so an error reported at
// any stage in between fails the test.
TEST(FrameworkModels, StartUpMakesTheUnitsAModelLoadsInTheFrameAndShutDownTakesThemAway) {
  rktest::ErrorLogCapture log;
  rktest::TempDir data;
  rktest::CurrentDirGuard cwd(data.path());
  ASSERT_TRUE(rktest::writeShaderPack(data.file("shaders.pkp")));
  rktest::writeSampleShip(data);
  // A fatal assertion inside a helper returns only from that helper, so the test has to stop
  // itself here if the sample files could not be written.
  if (HasFatalFailure()) return;

  rktest::resetDeviceContext();
  host::gpu::setAdapterList(host::gpu::traceAdapterList());
  host::clock::useManualClock(true);
  rk::driver::StopWatchImpl::resetSharedStateForTests();
  rk::DeviceContext* context = rk::DeviceContext::getInstance();
  // The window takes its style from the context, so the context must exist first; the 64 by 48
  // size is given to both the window and the screen.
  host::ui::Window* window = host::ui::createWindow("FrameworkModels", "models", context->windowStyle(), 64, 48, nullptr);
  context->setWindowHandle(window);
  context->setScreenSize(64, 48);

  rk::startupFramework();
  for (InstanceSlot slot : {InstanceSlot::MeshUnit, InstanceSlot::AnimeUnit, InstanceSlot::NodeUnit})
    EXPECT_TRUE(rk::singletonExists(slot)) << static_cast<int>(slot);
  ASSERT_NE(context->modelDrawContext(), nullptr);

  std::unique_ptr<rk::driver::directx::DxModelRoot12> ship(context->createModelRoot("model/ship/ship.mdl"));
  // Each pass lets the file manager notify, then steps the framework by one sixtieth of a second.
  // The 1 ms sleep gives loading real time, and the limit of 2000 passes turns a stuck load into a
  // failed assertion instead of a hang.
  for (int i = 0; i < 2000 && !ship->isReady(); ++i) {
    rk::fs::FileManager::getInstance()->notify();
    rk::updateFramework(1.0f / 60.0f);
    if (!ship->isReady()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(ship->isReady());
  EXPECT_EQ(ship->getAnimeTakeNum(), 1);
  rk::gfx::CameraManager::getInstance()->createCamera(0);
  context->drawFrame();
  // The model root is destroyed while the device and its units still exist, because shutdown takes
  // them away.
  ship.reset();

  context->shutdown();
  for (InstanceSlot slot : {InstanceSlot::MeshUnit, InstanceSlot::AnimeUnit, InstanceSlot::NodeUnit})
    EXPECT_FALSE(rk::singletonExists(slot)) << static_cast<int>(slot);
  EXPECT_EQ(context->modelDrawContext(), nullptr);
  EXPECT_TRUE(log.empty()) << log.text();

  // The context lets go of the window before it is destroyed, so it holds no dangling handle.
  context->setWindowHandle(nullptr);
  host::ui::destroyWindow(window);
  host::clock::useManualClock(false);
  host::gpu::resetAdapterList();
  rktest::resetDeviceContext();
}

TEST(FrameworkModels, TheDeviceBuildResetsTheScreenEffectAndKeepsTheDisplayRecordsEmpty) {
  rk::DeviceContext* context = rk::DeviceContext::getInstance();
  EXPECT_STREQ(context->displayDeviceName(), "");
  EXPECT_TRUE(context->displayPaths().empty());
  EXPECT_TRUE(context->displayModes().empty());
  const rk::DeviceContext::ZoomBlurParam blur = context->zoomBlurParam();
  EXPECT_EQ(blur.scale[0], 1.0f);
  EXPECT_EQ(blur.scale[1], 1.0f);
  EXPECT_EQ(blur.values[0], 255);
  EXPECT_EQ(blur.values[1], 255);
  EXPECT_EQ(blur.values[2], 1);

  rktest::ErrorLogCapture log;
  rktest::TempDir data;
  rktest::CurrentDirGuard cwd(data.path());
  ASSERT_TRUE(rktest::writeShaderPack(data.file("shaders.pkp")));
  host::gpu::setAdapterList(host::gpu::traceAdapterList());
  // The file manager is given the resource manager, so it is created second and destroyed first.
  rk::res::ResourceManager* resources = rk::res::ResourceManager::createInstance();
  rk::fs::FileManager::createInstance(resources);
  host::ui::Window* window = host::ui::createWindow("FrameworkModels", "fields", context->windowStyle(), 64, 48, nullptr);
  context->setWindowHandle(window);
  context->setScreenSize(64, 48);
  // A non-zero mode is set first, so the 0 read after initDevice proves that the build reset it
  // and not that it was 0 all along.
  context->setScreenEffectMode(3);
  context->initDevice();
  EXPECT_EQ(context->screenEffectMode(), 0);
  context->shutdownFence();
  context->releaseDevice(false);
  rk::fs::FileManager::destroyInstance();
  rk::res::ResourceManager::destroyInstance();
  context->setWindowHandle(nullptr);
  host::ui::destroyWindow(window);
  host::gpu::resetAdapterList();
  EXPECT_TRUE(log.empty()) << log.text();
}

}  // namespace
