// Whether the game is being asked to close, and since when: for code that runs
// long without reaching the message loop (a script that does not hand control
// back, a sleep, a message box) and for the watch that ends a game whose main
// thread no longer answers a close.
#pragma once
#include <cstdint>

namespace host::ui {

// Takes in what the system has delivered (a termination signal, the close
// button) without removing anything, and tells whether a close of a window
// or WM_QUIT is waiting. Main thread only (it reads the system's events).
bool closeRequested();

// SIGTERM, SIGINT and SIGHUP become a close of the game window (SIGHUP
// stays ignored where it was ignored at the start, as under nohup). The signal
// is noted at once, so that another thread sees it even while the main thread
// does not look at its events; the next look at the events turns it into
// WM_CLOSE. SIGPIPE does nothing: the write that met a broken pipe fails.
// SDL's own handling of the signals is turned off. Idempotent.
void catchTerminationSignals();
// Puts back the handlers that were there before catchTerminationSignals (the
// run has ended; a test process that ran the game goes on).
void releaseTerminationSignals();

// A close is under way (a termination signal, the close button, a quit
// posted): the first one since the last reset is timed. Any thread.
void noteCloseUnderWay();
// Milliseconds since the first close under way, or -1 when there is none.
// Any thread.
std::int64_t msSinceCloseUnderWay();
// Forgets the close under way and a termination signal not yet taken in
// (a new run in the same process).
void resetCloseUnderWay();

}  // namespace host::ui
