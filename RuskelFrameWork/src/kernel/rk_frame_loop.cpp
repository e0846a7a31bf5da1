#include "kernel/rk_frame_loop.h"

#include <cstdint>

#include "actor/rk_actor.h"
#include "audio/rk_audio_context.h"
#include "ctrl/rk_controller.h"
#include "fs/rk_file_manager.h"
#include "gfx/rk_camera.h"
#include "gfx/rk_wipe_manager.h"
#include "host/clock.h"
#include "host/gpu/frame_stats.h"
#include "host/ui.h"
#include "kernel/rk_device_context.h"
#include "kernel/rk_game_adapter.h"
#include "kernel/rk_global_data.h"
#include "kernel/rk_input_context.h"
#include "kernel/rk_instance_table.h"
#include "platform/driver/rk_input_driver.h"
#include "platform/driver/rk_stopwatch.h"
#include "task/rk_task.h"

namespace rk {

namespace ui = host::ui;

bool FrameLoop::runPass() {
  DeviceContext* context = DeviceContext::getInstance();
  // Once per pass, not per frame, so that loads complete between frames too.
  // A failure of the load or the audio thread ends the run from here when no
  // script has met it first.
  if (fs::FileManager* files = fs::FileManager::getInstance()) files->notify();
  if (singletonExists(InstanceSlot::AudioContext)) audio::AudioContext::getInstance()->rethrowFailure();

  ui::Message message;
  bool fetched = false;
  if (framesRun()) {
    waiting_ = false;
    fetched = ui::peekMessage(&message);
    if (!fetched) {
      const double left = secondsToNextFrame();
      if (left > 0) {
        // Nothing to do until the frame's time: wait for it, or for a
        // message that comes first, instead of asking again at once.
        if (!ui::waitMessage(&message, left)) return true;
        fetched = true;
      }
    }
  } else {
    if (!waiting_) host::gpu::noteFramesWait();
    waiting_ = true;
    ui::getMessage(&message);  // WM_QUIT is taken below
    fetched = true;
  }
  if (fetched) {
    if (message.message == ui::WM_QUIT) {
      quitCode_ = static_cast<int>(message.wParam);
      return false;
    }
    const ui::AcceleratorTable* table = context->windowConfig().accelerators;
    const bool taken = table && ui::translateAccelerator(message.window, *table, message);
    if (!taken) {
      ui::dispatchMessage(message);
      return true;
    }
    if (secondsToNextFrame() > 0) return true;
  }
  runFrame();
  return true;
}

bool FrameLoop::framesRun() const {
  DeviceContext* context = DeviceContext::getInstance();
  return context->isActive() || awaitsFirstPicture(context->getWindowHandle());
}

double FrameLoop::secondsToNextFrame() {
  DeviceContext* context = DeviceContext::getInstance();
  driver::StopWatchImpl* counter = context->stopWatch() ? context->stopWatch()->counter() : nullptr;
  if (counter) accumulator_ += counter->getLapTime();
  std::int64_t now = 0;
  host::clock::queryPerformanceCounter(&now);
  if (!wallClockStarted_) {
    lastFrameTicks_ = now;
    wallClockStarted_ = true;
  }
  // Unpaced (tests of long runs), a frame follows at once, except while a
  // load is under way: files and sound groups load on threads of their own,
  // by the clock, and frames back to back would count each of their
  // milliseconds as many frames of game time, more the busier the machine.
  // Then frames keep the real pace, as for a player, and the wait lends the
  // core to the load.
  if (host::clock::framesUnpaced() && !loadsUnderWay()) return 0.0;
  // The game's own clock paces its frames while it runs; while it is paused
  // (no focus) and frames still run, for the window's first picture, the
  // wall clock does.
  double gathered = accumulator_;
  if (!counter || counter->isPaused()) {
    std::int64_t frequency = 0;
    host::clock::queryPerformanceFrequency(&frequency);
    gathered = frequency > 0 ? static_cast<double>(now - lastFrameTicks_) / static_cast<double>(frequency) : kFrameTime;
  }
  return gathered >= kFrameTime ? 0.0 : kFrameTime - gathered;
}

bool FrameLoop::loadsUnderWay() {
  if (singletonExists(InstanceSlot::FileManager) && fs::FileManager::getInstance()->loading()) return true;
  return singletonExists(InstanceSlot::AudioContext) && audio::AudioContext::getInstance()->isLoadRequested();
}

bool FrameLoop::awaitsFirstPicture(ui::Window* window) const {
  return !firstPictureShown_ && ui::showsPictures(window);
}

void FrameLoop::runFrame() {
  waiting_ = false;
  DeviceContext* context = DeviceContext::getInstance();
  ui::Window* window = context->getWindowHandle();
  const bool loadingBefore = loadsUnderWay();
  const std::uint64_t shownBefore = ui::picturesShown(window);
  // A paused frame clock (no focus, frames for the first picture) stays
  // paused: a reset would leave the pause and count the time since it.
  driver::StopWatchImpl* counter = context->stopWatch()->counter();
  if (!counter->isPaused()) counter->reset();
  host::clock::queryPerformanceCounter(&lastFrameTicks_);
  const bool fixed = !singletonExists(InstanceSlot::GlobalVariable) || GlobalVariable::getInstance()->isFixFrame();
  const double step = fixed ? kFrameTime : accumulator_;
  context->setFrameStep(step);
  context->setFrameTime(step);
  accumulator_ = 0.0;

  updateFramework(static_cast<float>(step));
  if (IGameAdapter* adapter = context->gameAdapter()) adapter->update(static_cast<float>(step));
  context->drawFrame();
  // The first picture that reached the window with nothing loading is the
  // one an unfocused window keeps showing (a load's frames may show what the
  // scripts draw meanwhile).
  if (!loadingBefore && !loadsUnderWay() && ui::picturesShown(window) > shownBefore) {
    firstPictureShown_ = true;
    // A focus lost before it is told now: the game's time stops and the
    // loop waits for the focus.
    ui::firstPictureShown(window);
  }
}

int runFrameLoop() {
  FrameLoop loop;
  while (loop.runPass()) {
  }
  return loop.quitCode();
}

void updateFramework(float dt) {
  DeviceContext* context = DeviceContext::getInstance();
  if (context->isUpdatePause()) return;
  // 1. Actor manager.
  if (actor::ActorManager* actors = actor::ActorManager::getInstance()) actors->update(dt);
  // 2. Input.
  driver::InputDriver* driver = nullptr;
  if (InputContext* input = InputContext::getInstance()) driver = input->getDriver();
  if (driver) driver->poll();
  // 3. System controller, then each player's controller (they need a driver to read).
  controller::ControllerManager* controllers = controller::ControllerManager::getInstance();
  if (controllers && driver) controllers->update(*driver, dt);
  // 4. The game's hook.
  if (IGameAdapter* adapter = context->gameAdapter()) adapter->update(dt);
  // 5. Every task: scripts, physics, sound, sync, models, cameras.
  if (task::TaskManager* tasks = task::TaskManager::getInstance()) tasks->update(dt);
  // 6. The listener follows the listener camera's view and projection (the
  // identity without that camera); the audio thread reads it under the lock.
  if (audio::AudioContext* audio = audio::AudioContext::getInstance()) {
    math::Matrix listener = math::matrixIdentity();
    if (gfx::CameraManager* cameras = gfx::CameraManager::getInstance()) {
      if (gfx::Camera* camera = cameras->getCamera(audio->listenerCameraNumber())) {
        camera->updateMatrices();
        listener = math::matrixMultiply(camera->viewMatrix(), camera->projectionMatrix());
      }
    }
    audio->setListenerMatrix(listener);
  }
  // 7. The first queued wipe.
  if (gfx::WipeManager* wipes = gfx::WipeManager::findInstance()) wipes->update();
  // 8. The system controller's previous state.
  if (controllers) controllers->endFrame();
}

}  // namespace rk
