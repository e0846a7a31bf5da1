// Inside the host layer only: the termination signal waiting to be turned
// into a close of the game window.
#pragma once

namespace host::ui::detail {

// True once per termination signal received since the last call.
bool takeTerminationSignal();

}  // namespace host::ui::detail
