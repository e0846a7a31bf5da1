#include "kernel/rk_framework.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "actor/rk_actor.h"
#include "audio/rk_audio_context.h"
#include "col/rk_collision_group.h"
#include "ctrl/rk_controller.h"
#include "effect/rk_effect_system.h"
#include "flush/rk_flush_unit.h"
#include "flush/rk_sync_unit.h"
#include "fs/rk_file_manager.h"
#include "gfx/rk_camera.h"
#include "gfx/rk_gfx_list_manager.h"
#include "gfx/rk_light.h"
#include "gfx/rk_model.h"
#include "gfx/rk_wipe_manager.h"
#include "gfx/rk_texture_manager.h"
#include "host/ui/close_request.h"
#include "host/ui/display_loss.h"
#include "kernel/rk_close_watch.h"
#include "kernel/rk_device_context.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_frame_loop.h"
#include "kernel/rk_game_adapter.h"
#include "kernel/rk_global_data.h"
#include "kernel/rk_hr_exception.h"
#include "kernel/rk_input_context.h"
#include "kernel/rk_window_proc.h"
#include "math/rk_counter_manager.h"
#include "platform/driver/directx_driver/dx12units/rk_dx12_anime_unit.h"
#include "platform/driver/directx_driver/dx12units/rk_dx12_mesh_unit.h"
#include "platform/driver/directx_driver/dx12units/rk_dx12_node_unit.h"
#include "platform/driver/rk_device_lost_notify.h"
#include "platform/driver/rk_device_recreate_notify.h"
#include "platform/driver/rk_stopwatch.h"
#include "platform/driver/xinput/rk_xinput_driver.h"
#include "res/rk_resource.h"
#include "rigidbody/rk_rigidbody_manager.h"
#include "script/rk_script.h"
#include "script/rk_script_cache.h"
#include "script/rk_script_watch.h"
#include "task/rk_script_task.h"
#include "task/rk_task.h"

namespace rk {

namespace {

constexpr const char* kSource = "src/kernel/rk_framework";

// Memory running out, in the words the other boxes use and with the
// exception's own name. In static storage: nothing is allocated for it, before
// main or after memory ran out.
constexpr char kOutOfMemoryFailure[] = "メモリ不足です。\nstd::bad_alloc";
static_assert(std::string_view(kOutOfMemoryFailure).substr(0, sizeof debug::kOutOfMemoryText - 1) ==
                  debug::kOutOfMemoryText,
              "the failure starts with the memory words");

const char* failureText(const std::exception& e) {
  return dynamic_cast<const std::bad_alloc*>(&e) ? kOutOfMemoryFailure : e.what();
}

// Runs in a destructor, maybe while a failure unwinds: it throws nothing.
void logUnwindFailure(int line, const char* what) noexcept {
  constexpr char kName[] = "rk::shutdownGuard::~shutdownGuard";
  try {
    const std::string text = std::string(kName) + "\n" + (what ? what : "");
    debug::writeErrorLog(kSource, line, text.c_str());
  } catch (const std::bad_alloc&) {
    debug::writeErrorLog(kSource, line, kName);
  }
}

// The window goes with the run, however the run ended: after a failure (once
// its error box, which the window owns, is closed) or after a quit a script
// posted while the window stayed open. Otherwise it would live on in the
// process with its timer still posting messages to whatever runs next.
// Destroying it posts a quit of its own, which belongs to this run and is
// taken here rather than left to end a later message loop.
void closeRunWindow(host::ui::Window* window) {
  if (!host::ui::isWindow(window)) return;
  host::ui::destroyWindow(window);
  host::ui::Message message;
  while (host::ui::peekMessage(&message))
    if (message.message == host::ui::WM_QUIT) break;
}

// The error box of a failure that ends the run. It throws nothing: when
// memory runs out for its text, the box says that instead.
void showErrorBox(const char* text) noexcept {
  host::ui::Window* window = DeviceContext::getInstance()->getWindowHandle();
  try {
    host::ui::messageBox(window, text ? text : "", "エラー", host::ui::MB_ICONERROR);
    return;
  } catch (const std::bad_alloc&) {
  } catch (const std::exception&) {
    return;
  }
  try {
    host::ui::messageBox(window, kOutOfMemoryFailure, "エラー", host::ui::MB_ICONERROR);
  } catch (const std::exception&) {
    // Not even the short box: the error-log entry and the exit status remain.
  }
}

// A box that could not be shown on the display: its reason in the log (the
// box's text went to standard error). On the thread that asked for the box.
void noteFailedBox(const char* why) {
  char text[512];
  std::snprintf(text, sizeof text, "host::ui::messageBox\nthe message box could not be shown on the display: %s",
                why ? why : "");
  debug::writeErrorLog(kSource, __LINE__, text);
}

// The error box of a failure that ran out of memory: the memory words, then
// the failure's own text. Without memory for the two together, the words alone.
void showOutOfMemoryBox(const char* detail) noexcept {
  std::string text;
  try {
    text = std::string(debug::kOutOfMemoryText) + "\n" + detail;
  } catch (const std::bad_alloc&) {
    showErrorBox(kOutOfMemoryFailure);
    return;
  }
  showErrorBox(text.c_str());
}

}  // namespace

void setGameAdapter(IGameAdapter* adapter) { DeviceContext::getInstance()->setGameAdapter(adapter); }

void startupFramework() {
  DeviceContext* context = DeviceContext::getInstance();
  driver::DeviceLostNotifyManager::createInstance();      // 1
  driver::DeviceReCreateNotifyManager::createInstance();  // 2
  GlobalVariable::createInstance();                       // 3
  res::ResourceManager* resources = res::ResourceManager::createInstance();  // 4
  fs::FileManager::createInstance(resources);             // 5: starts the load thread
  // 6. The device on the game window: shader pack, pipelines (fonts: with the
  // fonts). A start-up without a window (managers alone) makes no device.
  if (context->getWindowHandle()) context->initDevice();
  InputContext* input = InputContext::createInstance();   // 7
  input->setDriver(new driver::xinput::XInputDriver);
  input->getDriver()->update(0);  // four pad records before the first frame
  task::TaskManager::createInstance();                    // 8
  flush::SyncUnit::createInstance();                      // 9
  // 10. The model sync task, kept in the window configuration.
  delete context->windowConfig().model_sync_task;
  context->windowConfig().model_sync_task = new gfx::ModelSyncTask;
  math::CounterManager::createInstance();                 // 11
  context->setStopWatch(driver::StopWatch::initialize());  // 12: created paused
  // 13. Script-state manager: no states and no user libraries yet.
  script::ScriptStateManager::createInstance();
  controller::ControllerManager::createInstance();     // 14
  gfx::CameraManager::createInstance();                // 15
  actor::ActorManager::createInstance();               // 16
  gfx::ModelManager::createInstance();                 // 17: the model update, task priority 137
  collision::CollisionGroupManager::createInstance();  // 18
  rigidbody::RigidBodyManager::createInstance();       // 19: the physics step, task priority 7
  gfx::RkTextureManager::createInstance();             // 20
  gfx::LightManager::createInstance();                 // 21
  gfx::WipeManager::createInstance();                  // 22
  gfx::GfxListManager::createInstance();               // 23
  driver::directx::directx12::DX12MeshUnit::createInstance();   // 24
  driver::directx::directx12::DX12AnimeUnit::createInstance();  // 25
  driver::directx::directx12::DX12NodeUnit::createInstance();   // 26
  flush::FlushUnit::createInstance();                  // 27
  // 28. Script cache.
  script::ScriptCache::createInstance();
  effect::EffectSystem::createInstance();                  // 29
  context->stopWatch()->start();                           // 30
  audio::AudioContext::getInstance()->init();              // 31: engine, mastering voice, audio thread
}

shutdownGuard::~shutdownGuard() {
  script::beginShutdownGrace();
  // A failure unwinds the run (a script error, a failed start): its end is
  // timed from here, as a close's is.
  if (booted_ || framework_up_) noteRunEnding();
  if (booted_) {
    booted_ = false;
    try {
      if (IGameAdapter* adapter = DeviceContext::getInstance()->gameAdapter()) adapter->shutdown();
    } catch (const std::exception& e) {
      logUnwindFailure(__LINE__, failureText(e));
    } catch (...) {
      logUnwindFailure(__LINE__, nullptr);
    }
  }
  if (framework_up_) {
    framework_up_ = false;
    try {
      DeviceContext::getInstance()->shutdown();
    } catch (const std::exception& e) {
      logUnwindFailure(__LINE__, failureText(e));
    } catch (...) {
      logUnwindFailure(__LINE__, nullptr);
    }
  }
}

void shutdownGuard::shutdownNow() {
  script::beginShutdownGrace();
  noteRunEnding();
  if (booted_) {
    booted_ = false;
    if (IGameAdapter* adapter = DeviceContext::getInstance()->gameAdapter()) adapter->shutdown();
  }
  if (framework_up_) {
    framework_up_ = false;
    DeviceContext::getInstance()->shutdown();
  }
}

namespace {

// A close asked before the game was booted (a termination signal during the
// start-up): the game has read none of its files, so the run ends in order
// without booting it and saves nothing. A display lost meanwhile ends the
// start-up as it does anywhere before the frame loop.
bool closeAskedBeforeTheGame() {
  host::ui::holdAtStartUpLoss();
  return host::ui::closeUnderWay();
}

// Boots the game and runs the frame loop until WM_QUIT; the loop's result.
int bootAndPlay(DeviceContext* context, shutdownGuard& guard) {
  if (IGameAdapter* adapter = context->gameAdapter()) {
    adapter->boot();
    guard.setBooted();
  }
  // The display-list manager takes a copy of the display-list font.
  if (context->font(2)) gfx::GfxListManager::getInstance()->setFont(context->font(2));
  // The first script: owned by the task manager, kept in the device context.
  task::TaskManager::getInstance();
  auto* autoexec = new task::ScriptTask("script/autoexec", 4, nullptr);
  autoexec->setActive(true);
  autoexec->setAlive(true);
  context->setAutoexecTask(autoexec);
  noteFrameLoopRunning();
  const int result = runFrameLoop();
  // WM_QUIT: the game is closing, and the close watch times the shut-down.
  host::ui::noteCloseUnderWay();
  return result;
}

// The error log's entry and the error box of a failure that ends the run.
void reportFailure(int line, const char* text) {
  debug::writeErrorLog(kSource, line, text);
  showErrorBox(text);
}

// The same, for a failure outside the run's close watch. The box waits for
// the player: a close meanwhile (a termination signal) ends it as it ends a
// box of the run, by a close watch of its own. Without a thread for the
// watch the box is still shown.
void reportWatched(int line, const char* text) noexcept {
  std::optional<CloseWatch> closeWatch;
  try {
    closeWatch.emplace();
  } catch (const std::exception&) {
  }
  reportFailure(line, text);
}

// The run from the framework's start to the window's end: the frame loop,
// the shut-down with the saves, the error box of a run that failed, and the
// window's teardown. The caller's close watch is on all of it.
int runInWindow(DeviceContext* context, host::ui::Window* window) {
  int result = 0;
  try {
    shutdownGuard guard;
    startupFramework();
    if (!closeAskedBeforeTheGame()) result = bootAndPlay(context, guard);
    guard.shutdownNow();
  } catch (const script::ScriptStopped&) {
    // A close of the window or os.exit stopped a script that was running:
    // the guard has taken everything down in order, saves included.
  } catch (const HrException& e) {
    // Its entry was written when it was thrown. A platform call that ran out
    // of memory is told in the memory words, its code kept below them.
    if (e.code() == host::E_OUTOFMEMORY) {
      showOutOfMemoryBox(e.what());
    } else {
      showErrorBox(e.what());
    }
    result = EXIT_FAILURE;
  } catch (const std::exception& e) {
    // Any other failure (a thread that cannot start, memory running out) takes
    // the same way down, so settings and scores are still saved.
    reportFailure(__LINE__, failureText(e));
    result = EXIT_FAILURE;
  }
  closeRunWindow(window);
  return result;
}

int runOnDisplay(DeviceContext* context, const char* className, const char* caption, host::ui::Window** made);

// The run under its close watch: the display, the window and the run in it.
int runWatched(DeviceContext* context, const char* className, const char* caption) {
  // Watches every step from the display's opening to the window's teardown:
  // a close that one of them cannot answer (one stuck on a display that does
  // not answer, say) ends the process within the watch's limits, and so does
  // a display lost before the frame loop runs.
  std::optional<CloseWatch> closeWatch;
  try {
    closeWatch.emplace();
  } catch (const std::exception& e) {
    reportWatched(__LINE__, failureText(e));  // no thread for the watch: one more try for the box's
    return EXIT_FAILURE;
  }
  if (closeAskedBeforeTheGame()) return 0;
  host::ui::Window* window = nullptr;
  try {
    return runOnDisplay(context, className, caption, &window);
  } catch (const std::exception& e) {
    // A step around the run failed (memory ran out for the display's start,
    // the window, or a text): told as any failure that ends the run.
    reportFailure(__LINE__, failureText(e));
    closeRunWindow(window);
    return EXIT_FAILURE;
  }
}

// The display, the window and the run in it; `window` is the window once made.
int runOnDisplay(DeviceContext* context, const char* className, const char* caption, host::ui::Window** made) {
  // Without a display the game would run on unseen: it says why and ends.
  std::string displayError;
  if (!host::ui::openDisplay(&displayError)) {
    const std::string text = "No display could be opened: " + displayError;
    reportFailure(__LINE__, text.c_str());
    return EXIT_FAILURE;
  }
  // SDL's video start can take long (a display or a session bus slow to answer).
  if (closeAskedBeforeTheGame()) return 0;

  DeviceContext::WindowConfig& config = context->windowConfig();
  host::ui::Window* window = host::ui::createWindow(className, caption, context->windowStyle(), config.client_width,
                                                    config.client_height, wndProc);
  *made = window;
  host::ui::showWindow(window);
  host::ui::setFocus(window);
  context->setWindowHandle(window);
  context->setScreenSize(config.client_width, config.client_height);

  int result = runInWindow(context, window);
  // A game ended by an error, or whose saves failed, says so to whoever
  // started it; otherwise the status a script asked for with os.exit, 0 when
  // none did.
  if (result == 0 && saveProgress() == SaveProgress::Failed) result = EXIT_FAILURE;
  // The display lost under the game (or its window destroyed from outside)
  // closed it in order, but the session did not end as the player chose.
  const std::string displayLoss = host::ui::displayLossReason();
  if (!displayLoss.empty()) {
    debug::writeErrorLog(kSource, __LINE__, displayLoss.c_str());
    if (result == 0) result = EXIT_FAILURE;
  }
  return result != 0 ? result : script::requestedExitStatus();
}

// The run's steps from the game's configuration to the run's end.
int startAndRun(const char* className, const char* caption, const host::ui::AcceleratorTable* accelerators) {
  DeviceContext* context = DeviceContext::getInstance();
  DeviceContext::WindowConfig& config = context->windowConfig();
  config.client_width = 1280;
  config.client_height = 720;
  config.accelerators = accelerators;
  if (IGameAdapter* adapter = context->gameAdapter()) adapter->configure();
  context->setScreenSize(config.client_width, config.client_height);
  // The game lays its 2-D picture out for this size, whatever size the
  // settings give the screen later.
  context->setLayoutSize(config.client_width, config.client_height);

  context->setNames(className, caption);
  if (!host::ui::acquireSingleInstanceLock(className, caption)) return -1;
  // Taken for the rest of the process, not put back when the run ends: the
  // signals of a burst that outlasts the close then meet the close flag, and
  // the exit after the run keeps the close's own status. The game's entry
  // takes them at its first line; a close noted since is this run's.
  host::ui::catchTerminationSignals();
  host::ui::setMessageBoxFailureNote(noteFailedBox);
  setSaveProgress(SaveProgress::NotStarted);
  const int result = runWatched(context, className, caption);
  // The close (and a signal not yet taken in) belonged to this run: a later
  // run in the process starts without one.
  host::ui::resetCloseUnderWay();
  return result;
}

}  // namespace

int runGame(const char* className, const char* caption, const host::ui::AcceleratorTable* accelerators) {
  try {
    return startAndRun(className, caption, accelerators);
  } catch (const std::exception& e) {
    // A step before the run (the settings' read, the single-copy lock, the
    // names) failed: told as a failure that ends the run.
    reportWatched(__LINE__, failureText(e));
    host::ui::resetCloseUnderWay();
    return EXIT_FAILURE;
  }
}

int reportEntryFailure(const std::exception& failure) noexcept {
  reportWatched(__LINE__, failureText(failure));
  return EXIT_FAILURE;
}

}  // namespace rk
