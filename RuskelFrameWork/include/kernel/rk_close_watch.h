// The close watch: a thread beside the main thread that makes a close (a
// termination signal, the close button, os.exit or exitGame) end the game even
// when the main thread no longer answers: stuck in one long C call, in a
// finalizer (hooks are off there), in a script that took the watchdog's hook
// away, or in a message box.
//
// While a close is under way it ends the processes the game started (the
// commands of os.execute and io.popen, and the process a message box is shown
// in, so that the box gives its default answer, Cancel). Once the close has
// been under way for the limit and the run has not ended, it ends the process
// itself with a failure status, after an error-log entry. It never touches Lua
// or game state: the saves are written by the main thread, first in the
// shut-down; if the main thread never got there, the files on disk stay as
// they were (each save replaces its file whole).
#pragma once
#include <chrono>
#include <memory>

namespace rk {

// How far the game's saves have got in this run, for the close watch and the
// run's exit status. Any thread.
enum class SaveProgress { NotStarted, Writing, Written, Failed };
void setSaveProgress(SaveProgress progress);
SaveProgress saveProgress();

// 2 s; longer in a build with the address sanitizer, whose shut-down is slow.
std::chrono::milliseconds closeWatchLimit();

class CloseWatch {
 public:
  explicit CloseWatch(std::chrono::milliseconds limit = closeWatchLimit());
  // Stops and joins the thread: the run has ended.
  ~CloseWatch();
  CloseWatch(const CloseWatch&) = delete;
  CloseWatch& operator=(const CloseWatch&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rk
