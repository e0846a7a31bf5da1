// The message and frame loop: window messages are handled as they come, frame
// clock time gathers, and one frame (update, game hook, draw) runs as soon as
// 1/60 s has gathered, or at once while frames run unpaced (host::clock) and
// nothing is loading. The frame's step is the gathered time, or exactly 1/60 s
// while the fixed-frame switch is on. A pass that runs no frame and finds no
// message waits for one until the next frame's time: the loop never spins.
// Frames run while the window has the focus; without it the loop waits for
// messages, except before the window's first picture: a window that never
// gets the focus (a window manager that focuses no new window, a compositor
// that shows an X window only once it has drawn) still shows one. Frames
// run until a picture has reached the window in a frame with no load under
// way, once per run; after that an exposure shows it again. A focus lost
// before that picture is told only once it is there (host::ui holds it: the
// game's start goes on to its first picture); the game's clock, paused
// without the focus, never stops the frames that show it: while it is
// paused, the wall clock paces them.
#pragma once
#include <cstdint>

#include "host/ui.h"

namespace rk {

// The frame threshold, and the step of a fixed frame.
constexpr double kFrameTime = 1.0 / 60.0;

class FrameLoop {
 public:
  // One pass: the file manager's step, one message, then a frame when enough
  // time has gathered. False once WM_QUIT has been taken.
  bool runPass();
  // Frame-clock seconds gathered since the last frame.
  double accumulator() const { return accumulator_; }
  // The exit code WM_QUIT carried (0 before it came).
  int quitCode() const { return quitCode_; }

 private:
  void runFrame();
  // Whether frames run now: with the focus, or before the first picture.
  bool framesRun() const;
  // Gathers the frame clock's lap; the seconds left until a frame is due (0:
  // now). Paced by the frame clock while it runs, else by the wall clock.
  double secondsToNextFrame();
  // Whether frames still run without the focus, for the window's first picture.
  bool awaitsFirstPicture(host::ui::Window* window) const;
  // Whether a file or a sound group is queued to load or loading.
  static bool loadsUnderWay();

  double accumulator_ = 0.0;
  int quitCode_ = 0;
  bool firstPictureShown_ = false;
  // The wall clock's count (host::clock) at the last frame.
  std::int64_t lastFrameTicks_ = 0;
  bool wallClockStarted_ = false;
  // The loop waits for messages without frames (no focus); told once a wait.
  bool waiting_ = false;
};

// Runs passes until WM_QUIT; returns its exit code.
int runFrameLoop();

// The update of one frame, skipped while the update pause is set: input, the
// game's hook, every task, in their fixed order.
void updateFramework(float dt);

}  // namespace rk
