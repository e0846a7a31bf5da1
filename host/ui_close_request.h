// Whether the game is being asked to close, for code that runs long without
// reaching the message loop (a script that does not hand control back).
#pragma once

namespace host::ui {

// Takes in what the system has delivered (a termination signal, the close
// button) without removing anything, and tells whether a close of a window
// or WM_QUIT is waiting.
bool closeRequested();

}  // namespace host::ui
