// The frame loop over the started framework, with time from the manual clock:
// when frames run, their step, the update order, the update pause and focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "framework_test_support.h"
#include "fs/rk_file_manager.h"
#include "support/temp_dir.h"
#include "host/clock.h"
#include "host/ui.h"
#include "kernel/rk_frame_loop.h"
#include "kernel/rk_framework.h"
#include "kernel/rk_global_data.h"
#include "kernel/rk_input_context.h"
#include "kernel/rk_window_proc.h"
#include "platform/driver/rk_stopwatch.h"
#include "support/error_log_capture.h"

namespace {

using rktest::Trace;

class FrameLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rktest::resetDeviceContext();
    rktest::drainMessages();  // what an earlier test's window left in the queue
    host::clock::useManualClock(true);
    host::clock::advanceManualClock(10.0);
    rk::driver::StopWatchImpl::resetSharedStateForTests();
    rk::startupFramework();
    rk::InputContext::getInstance()->setDriver(new rktest::RecordingDriver(&trace));
    new rktest::RecordingTask(&trace);  // the task manager owns it
    context->setGameAdapter(&adapter);
    context->setActive(true);
  }
  void TearDown() override {
    if (host::ui::isWindow(window)) host::ui::destroyWindow(window);
    rktest::drainMessages();
    context->shutdown();
    host::clock::setFramesUnpaced(false);
    host::clock::useManualClock(false);
    rktest::resetDeviceContext();
  }

  void advance(double seconds) { host::clock::advanceManualClock(seconds); }
  // The manual clock's seconds.
  static double now() {
    std::int64_t ticks = 0, frequency = 1;
    host::clock::queryPerformanceCounter(&ticks);
    host::clock::queryPerformanceFrequency(&frequency);
    return static_cast<double>(ticks) / static_cast<double>(frequency);
  }
  // Runs passes; the count of frames run (the second adapter hook of each frame).
  int passes(int count) {
    const std::size_t before = adapter.steps.size();
    for (int i = 0; i < count; ++i) EXPECT_TRUE(loop.runPass());
    const std::size_t hooks = adapter.steps.size() - before;
    return static_cast<int>(context->isUpdatePause() ? hooks : hooks / 2);
  }
  void openWindow() {
    window = host::ui::createWindow("FrameLoopTest", "frame", context->windowStyle(), 64, 64, rk::wndProc);
    context->setWindowHandle(window);
  }

  rktest::ErrorLogCapture log;
  rk::DeviceContext* context = rk::DeviceContext::getInstance();
  Trace trace;
  rktest::RecordingAdapter adapter{&trace};
  rk::FrameLoop loop;
  host::ui::Window* window = nullptr;
};

TEST_F(FrameLoopTest, FrameRunsOnceASixtiethHasGatheredWithTheGatheredStep) {
  advance(0.010);
  // The pass finds no message and too little time: it waits (here the manual
  // clock moves on) until the frame's time instead of asking again at once.
  const double before = now();
  EXPECT_EQ(passes(1), 0);
  EXPECT_NEAR(now() - before, rk::kFrameTime - 0.010, 1e-6);
  EXPECT_NEAR(loop.accumulator(), 0.010, 1e-9);
  EXPECT_TRUE(trace.empty());

  advance(0.001);
  ASSERT_EQ(passes(1), 1);
  EXPECT_NEAR(context->frameStep(), rk::kFrameTime + 0.001, 1e-6);
  EXPECT_EQ(context->frameTime(), context->frameStep());
  EXPECT_NEAR(adapter.steps.back(), rk::kFrameTime + 0.001, 1e-6);
  EXPECT_EQ(loop.accumulator(), 0.0);
  // Input, the game's first hook, the tasks, then the game's second hook.
  EXPECT_EQ(trace, (Trace{"poll", "adapter", "task", "adapter"}));

  // A 50 ms stall: one frame with the whole stall as its step, no catch-up
  // (the next pass waits for a sixtieth).
  advance(0.050);
  EXPECT_EQ(passes(2), 1);
  EXPECT_NEAR(context->frameStep(), 0.050, 1e-9);
  EXPECT_TRUE(log.empty()) << log.text();
}

TEST_F(FrameLoopTest, FixedFrameSwitchOrMissingGlobalsGiveExactlyASixtieth) {
  struct Case {
    const char* name;
    bool globalsExist;
    bool fixFrame;
    double step;
  };
  const Case cases[] = {
      {"variable", true, false, 0.050},
      {"fixed", true, true, rk::kFrameTime},
      {"no globals", false, false, rk::kFrameTime},
  };
  for (const Case& c : cases) {
    rk::GlobalVariable::destroyInstance();
    if (c.globalsExist) rk::GlobalVariable::createInstance()->setFixFrame(c.fixFrame);
    advance(0.050);
    const int frames = passes(1);
    EXPECT_EQ(frames, 1) << c.name;
    if (frames != 1) continue;  // no frame's step to read (and the globals must be restored below)
    EXPECT_EQ(context->frameStep(), c.step) << c.name;
    EXPECT_FLOAT_EQ(adapter.steps.back(), static_cast<float>(c.step)) << c.name;
  }
  rk::GlobalVariable::createInstance();  // shut-down expects it
}

// Unpaced, every pass without a message runs a frame, however little time has
// gathered (none at all on the manual clock here); the fixed-frame switch
// still steps exactly 1/60 s, so the game plays as it would paced.
TEST_F(FrameLoopTest, UnpacedEveryPassRunsAFrameAndTheFixedStepStays) {
  host::clock::setFramesUnpaced(true);
  rk::GlobalVariable::getInstance()->setFixFrame(true);
  EXPECT_EQ(passes(3), 3);
  EXPECT_EQ(context->frameStep(), rk::kFrameTime);
  EXPECT_FLOAT_EQ(adapter.steps.back(), static_cast<float>(rk::kFrameTime));

  // Without the switch the step is the time gathered, now a sliver.
  rk::GlobalVariable::getInstance()->setFixFrame(false);
  advance(0.002);
  EXPECT_EQ(passes(1), 1);
  EXPECT_NEAR(context->frameStep(), 0.002, 1e-9);

  host::clock::setFramesUnpaced(false);
  EXPECT_EQ(passes(1), 0);
  EXPECT_TRUE(log.empty()) << log.text();
}

// Unpaced, while a file loads (its thread works by the clock) frames keep the
// real pace, so that the load costs the game time it would cost a player and
// not one frame per pass however busy the machine; the wait between frames
// sleeps, lending the core to the load. (Without a load, every pass runs a
// frame: above.)
TEST_F(FrameLoopTest, UnpacedFramesKeepTheRealPaceWhileAFileLoads) {
  host::clock::setFramesUnpaced(true);
  rk::fs::FileManager* files = rk::fs::FileManager::getInstance();
  rktest::TempDir dir;
  rktest::writeBytes(dir.file("wait.bin"), std::string(4096, 'x'));
  files->setStop(true);  // the load thread ends: the load stays under way
  const rk::res::ResourcePtr resource = files->loadFile(dir.file("wait.bin"), "rb", false, nullptr);
  ASSERT_TRUE(resource);
  ASSERT_TRUE(files->loading());
  // A pass waits until the frame's time (on the manual clock here), the next
  // runs the frame: one frame a sixtieth.
  const double before = now();
  EXPECT_EQ(passes(1), 0);
  EXPECT_EQ(passes(1), 1);
  EXPECT_NEAR(now() - before, rk::kFrameTime, 1e-6);
  EXPECT_FALSE(resource->isReady());
  EXPECT_TRUE(log.empty()) << log.text();
}

TEST_F(FrameLoopTest, UpdatePauseSkipsTheUpdateButNotTheSecondHook) {
  context->setUpdatePause(true);
  advance(0.020);
  EXPECT_EQ(passes(1), 1);
  EXPECT_EQ(trace, (Trace{"adapter"}));
}

TEST_F(FrameLoopTest, MessagesAreDispatchedWithoutAFrameUnlessTheAcceleratorTakesThem) {
  openWindow();
  const host::ui::AcceleratorTable table{{true, host::ui::VK_RETURN, 40001}};
  context->windowConfig().accelerators = &table;
  advance(0.020);

  // An ordinary message: dispatched, and the pass ends there.
  host::ui::postMessage(window, host::ui::WM_MOUSEMOVE, 0, 0);
  ASSERT_TRUE(loop.runPass());
  EXPECT_EQ(loop.accumulator(), 0.0);
  EXPECT_TRUE(trace.empty());

  // Alt+Enter, taken by the accelerator table, goes on to the frame; with the
  // update paused only the second hook runs.
  context->setUpdatePause(true);
  host::ui::postMessage(window, host::ui::WM_SYSKEYDOWN, host::ui::VK_RETURN, host::ui::kKeyAltDown);
  ASSERT_TRUE(loop.runPass());
  EXPECT_EQ(trace, (Trace{"adapter"}));
  EXPECT_TRUE(host::ui::isWindow(window));  // and Alt+Enter did nothing else
}

TEST_F(FrameLoopTest, TimeWithoutFocusIsNotCountedAndNoFrameRunsMeanwhile) {
  openWindow();  // offscreen: focused from its creation
  ASSERT_TRUE(context->isActive());
  advance(0.005);
  for (int i = 0; i < 10 && loop.accumulator() == 0.0; ++i) passes(1);  // a timer message may come first
  ASSERT_NEAR(loop.accumulator(), 0.005, 1e-9);

  host::ui::sendMessage(window, host::ui::WM_KILLFOCUS, 0, 0);
  EXPECT_FALSE(context->isActive());
  EXPECT_TRUE(context->isUpdatePause());
  EXPECT_TRUE(context->stopWatch()->counter()->isPaused());
  advance(1.0);
  // Without focus the loop waits for a message, handles it and runs no frame.
  host::ui::postMessage(window, host::ui::WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(passes(1), 0);

  host::ui::sendMessage(window, host::ui::WM_SETFOCUS, 0, 0);
  EXPECT_TRUE(context->isActive());
  EXPECT_FALSE(context->isUpdatePause());
  EXPECT_FALSE(context->stopWatch()->counter()->isPaused());
  advance(0.017);
  int frames = 0;
  for (int i = 0; i < 50 && frames == 0; ++i) frames += passes(1);  // timer messages may come first
  ASSERT_EQ(frames, 1);
  // The 5 ms gathered before the loss count; the second in the background does not.
  EXPECT_NEAR(context->frameStep(), 0.022, 1e-9);
  EXPECT_EQ(trace, (Trace{"poll", "adapter", "task", "adapter"}));
}

// Passes that find no message take turns: one waits the rest of a sixtieth,
// the next runs the frame. However many passes, the frames keep the pace of
// the clock: none runs early and no pass asks again at once.
TEST_F(FrameLoopTest, FramesKeepThePaceOfTheClockWithoutSpinning) {
  const double before = now();
  EXPECT_EQ(passes(20), 10);
  EXPECT_NEAR(now() - before, 10 * rk::kFrameTime, 1e-5);
  EXPECT_NEAR(context->frameStep(), rk::kFrameTime, 1e-6);
}

// What the focus does before the window's first picture, in the orders a
// desktop gives it: the game starts, its frames come at the frame rate and
// its update runs until a picture has reached the window; from then on the
// focus rules (frames with it, a wait for messages without it).
TEST_F(FrameLoopTest, TheFocusBeforeTheFirstPictureTakesEffectOnceItIsThere) {
  struct Case {
    const char* name;
    std::vector<bool> focus;  // focus changes after the window shows, in order
    bool focusedAtPicture;
  };
  const Case cases[] = {
      {"never focused", {}, false},
      {"gained and lost", {true, false}, false},
      {"lost and regained", {true, false, true}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openWindow();
    host::ui::showPicturesForTests(window);  // unfocused, as a display shows it
    for (bool focused : c.focus) host::ui::setFocusForTests(window, focused);
    // A picture reaches the window in the fifth frame (the hook runs twice a
    // frame while the update runs).
    int frame = 0;
    adapter.onUpdate = [&] {
      if (++frame == 10) host::ui::notePictureShown(window);
    };
    trace.clear();
    const double before = now();
    int frames = 0;
    for (int pass = 0; pass < 40 && frame < 10; ++pass) frames += passes(1) > 0;
    EXPECT_EQ(frames, 5);
    // Paced as ever, and the game ran: its update went on without the focus.
    EXPECT_GE(now() - before, 4 * rk::kFrameTime - 1e-6);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "task"), 5);

    // After the picture: frames only with the focus. (Without it the loss is
    // told now, and each pass then waits for a message: the window's timer
    // brings one.)
    advance(1.0);
    EXPECT_EQ(passes(4) > 0, c.focusedAtPicture);
    EXPECT_EQ(context->isActive(), c.focusedAtPicture);
    EXPECT_EQ(context->isUpdatePause(), !c.focusedAtPicture);
    EXPECT_EQ(context->stopWatch()->counter()->isPaused(), !c.focusedAtPicture);
    if (!c.focusedAtPicture) {
      host::ui::setFocusForTests(window, true);
      advance(1.0);
      int later = 0;
      for (int pass = 0; pass < 10 && later == 0; ++pass) later += passes(1);
      EXPECT_EQ(later, 1) << "no frames with the focus back";
    }
    host::ui::destroyWindow(window);
    rktest::drainMessages();
    adapter.onUpdate = nullptr;
    loop = rk::FrameLoop();
    context->setActive(true);
    context->setUpdatePause(false);
    context->stopWatch()->counter()->reset();
  }
}

// The game's clock stopped before the first picture (a lost focus told to
// the window procedure directly): the frames that show the picture still
// come, a sixtieth of real time apart, and the clock stays stopped.
TEST_F(FrameLoopTest, AStoppedGameClockStillShowsTheFirstPictureAtTheRealPace) {
  openWindow();
  host::ui::showPicturesForTests(window);
  host::ui::sendMessage(window, host::ui::WM_KILLFOCUS, 0, 0);
  ASSERT_TRUE(context->stopWatch()->counter()->isPaused());
  rktest::drainMessages();
  const double before = now();
  int frames = 0;
  for (int pass = 0; pass < 20 && frames < 3; ++pass) frames += passes(1);
  EXPECT_EQ(frames, 3);
  EXPECT_NEAR(now() - before, 3 * rk::kFrameTime, 1e-3);
  // The update stays paused, its clock too: no game time passed.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "task"), 0);
  EXPECT_TRUE(context->stopWatch()->counter()->isPaused());
  EXPECT_LT(context->frameStep(), 1e-9);
}

TEST_F(FrameLoopTest, QuitEndsTheLoop) {
  host::ui::postQuitMessage(0);
  EXPECT_FALSE(loop.runPass());
}

}  // namespace
