// Whether the game is being asked to close, and since when: for code that runs
// long without reaching the message loop (a script that does not hand control
// back, a sleep, a message box) and for the watch that ends a game whose main
// thread no longer answers a close.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace host::ui {

// Takes in what the system has delivered (a termination signal, the close
// button) without removing anything, and tells whether a close of a window
// or WM_QUIT is waiting. Main thread only (it reads the system's events).
bool closeRequested();

// SIGTERM, SIGINT and SIGHUP become a close of the game window (SIGHUP and
// SIGINT stay ignored where they were ignored at the start, as under nohup or
// in a shell's background job). The signal is noted at once, so that another
// thread sees it even while the main thread does not look at its events; the
// next look at the events turns it into WM_CLOSE. SIGPIPE does nothing from
// then on (a handler the process already has is kept): a write that meets a
// pipe whose reader has gone fails with EPIPE, the flush of standard output
// at exit included, and the commands the game starts get the default. SDL's own handling of the signals is turned
// off. The handlers stay until the process ends (or a release): a signal
// that comes while the process exits after a close only notes a close, and
// the process ends with the close's own status, not by the signal.
// Idempotent.
void catchTerminationSignals();
// Puts back the termination signals' handlers that were there before
// catchTerminationSignals (for a test process that caught them and goes on
// with its own Ctrl-C). SIGPIPE stays harmless.
void releaseTerminationSignals();

// A close is under way (a termination signal, the close button, a quit
// posted): the first one since the last reset is timed. Any thread.
void noteCloseUnderWay();
// Milliseconds since the first close under way, or -1 when there is none.
// Any thread.
std::int64_t msSinceCloseUnderWay();
// Whether a close is under way (msSinceCloseUnderWay() >= 0). Any thread.
bool closeUnderWay();
// Forgets the close under way and a termination signal not yet taken in
// (a new run in the same process).
void resetCloseUnderWay();

// Whether a message box on the display waits for its answer, and since when
// the last one was answered (CLOCK_MONOTONIC milliseconds; -1: none yet): a
// box waits on the player, not on the game, so the watch of a game's end
// counts none of that time. Any thread.
bool messageBoxWaiting();
std::int64_t lastMessageBoxAnsweredMs();

// Whether the main thread is inside a call that waits on the display server
// (opening the display; making, showing or focusing the window; making the GL
// context). A server that does not answer keeps it blocked there for good,
// out of reach of any close; one that is slow keeps it blocked for a while
// in each of many round trips. Any thread.
bool waitingOnDisplay();

// What a thread of this process (the main thread) is blocked on, as the
// kernel shows the call it is in: a display server that does not answer, or
// something SDL's video start asks beside it (the session bus), holds it
// alike. Inside waitingOnDisplay's calls, and anywhere else during start-up,
// where every call into the window system may wait on the server.
struct DisplayWaitLook {
  enum class On {
    Display,  // a connection to the display server SDL's video uses, or one SDL is opening
    Other,    // descriptors none of which is the display's
    Unknown,  // a thread that runs, or a call that names no descriptor (a lock)
  };
  On on = On::Unknown;
  std::string what;  // for Other: "a connection to /run/user/1000/bus", say
};
// Any thread but `thread`; reads /proc and the thread's call arguments, and
// never waits.
DisplayWaitLook lookAtDisplayWait(pid_t thread);

// Whether `thread` (the main thread) is blocked on a connection to the
// display server in a call with no end of its own: libxcb's and libwayland's
// waits for the server to take their requests or to answer (a poll without
// a time-out), or a read or a write on it. A server that is stopped, or slow
// to take a large picture, holds it there; the waits for events, which have
// their time-out, are not such calls. Any thread but `thread`; reads /proc
// and the thread's call arguments, allocates nothing and never waits.
bool waitsOnDisplayWithoutEnd(pid_t thread);

// Lets go of the display: the loss is noted (its line, "the display server
// held up the close", and a close under way) and SDL's connections to the
// server are shut down, so that a thread blocked on one returns and the
// game closes as for a lost display, saves first. For the close watch, once
// a close has waited on the display for half its bound. Any thread;
// allocates nothing.
void letGoOfDisplay();

}  // namespace host::ui
