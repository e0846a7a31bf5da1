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
// itself with a failure status, after a report on standard error and in the
// error log; the report is written by helper threads it waits for only
// briefly, so a stalled save folder or a log lock held by a stuck thread
// never keeps the process alive. The limit is counted in the time the machine
// gives the game (kernel/rk_given_time.h), not on the clock: a shut-down that
// a busy machine slows is not ended for it, one stuck in a call or blocked for
// good is; past a backstop of 30 limits on the clock it ends the game however
// busy the machine. A stop of the whole process (SIGSTOP, a debugger) counts
// in no bound, the backstop included: a close that goes on after it
// finishes. (QUORVANDEL_CLOSE_BACKSTOP_MS, for tests only, shortens the
// backstop.) The limit counts from when the game can act
// on the close: from the start of the frame loop for a close during start-up
// (which has a longer bound of its own, save while the start-up waits on a
// display that does not answer), and from the end of the saves once they
// were written. While the saves are being written the watch waits for them,
// up to a bound of its own. A display lost before the frame loop runs ends
// the process at once (the start-up cannot go on, and nothing needs saving
// yet): its entry in the error log, status 1. It never touches Lua or game
// state: the saves are written by the main thread, first in the shut-down;
// if the main thread never got there, the files on disk stay as they were
// (each save replaces its file whole). Memory that runs out never stops it:
// it allocates nothing while it watches a close (the process list is read
// into storage of its own, the report formatted into it); ending the process
// allocates only the report's helper threads, and without them the watch
// says the report on standard error itself, where that does not wait.
#pragma once
#include <chrono>
#include <memory>

namespace rk {

// How far the game's saves have got in this run, for the close watch and the
// run's exit status. Any thread.
enum class SaveProgress { NotStarted, Writing, Written, Failed };
void setSaveProgress(SaveProgress progress);
SaveProgress saveProgress();

// 2 s of the time the machine gives the game; longer in a build with the
// address sanitizer, whose shut-down is slow.
std::chrono::milliseconds closeWatchLimit();

// The frame loop runs: from here on a close is acted on within a frame, and a
// lost display is a close. Main thread, once a run; a new CloseWatch forgets
// it (save after a run whose watch stays until the process ends).
void noteFrameLoopRunning();

// The run is ending though no close was asked: a failure unwinds it (a
// script error, a failed start, memory that ran out) and its shut-down
// begins. From here the watch times the rest as it times a close, with the
// ordinary limit, save while a message box waits for the player's answer.
// Nothing when a close is under way (that is timed already). Main thread; a
// new CloseWatch forgets it (save after a run whose watch stays until the
// process ends).
void noteRunEnding();

// For the game's own entry, once, before its one run: the run's close watch
// does not end with the run but stays until the process is gone, and times
// the rest of the process's end (main's return, static destructors, the
// libraries' teardown at exit) from the run's end with the ordinary limit. A
// block or a spin there is ended as a stuck close is, with the report on
// standard error and in the error log, written by raw calls to the log's
// place fixed at start (host/debug.h), as static destructors may have taken
// the log's own writer. A watch made after the run (the one of a box that
// tells a failure of the entry's last steps) leaves that end's clock as it
// is: the box waiting for the player is not timed, the rest of the end from
// its answer is. That thread is the one left running through exit:
// from the run's end it touches only storage of its own, which nothing frees
// (the watch's state, never destroyed), the process's atomic close, save and
// message-box state, the kernel's figures and standard error. Tests that run
// the game in their own process do without: their runs' watches end with the
// runs. Main thread.
void watchUntilTheProcessEnds();

class CloseWatch {
 public:
  explicit CloseWatch(std::chrono::milliseconds limit = closeWatchLimit());
  // Stops and joins the thread: the run has ended. Asked to watch until the
  // process ends, it hands the watch on to the process's end instead.
  ~CloseWatch();
  CloseWatch(const CloseWatch&) = delete;
  CloseWatch& operator=(const CloseWatch&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rk
