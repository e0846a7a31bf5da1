// The local socket of an X display, found from its name alone, before Xlib
// opens it: the start-up's watch counts the server's waits for a core as the
// game's own from the first open on (host/ui/display_loss.h).
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace host::ui::detail {

// The local sockets Xlib (libxcb) tries for display `name` (null or empty:
// $DISPLAY), in its order: the abstract one (written with a leading '@'),
// then the file. None for a display over TCP, or a name Xlib does not open.
// Read as libxcb 1.15 reads it: "[protocol/][host]:number[.screen]", local
// when the protocol is "unix", or none is given and the host is empty or
// "unix".
std::vector<std::string> x11LocalSockets(const char* name);

// The process listening at the first of `sockets` that takes a connection,
// as the kernel names it to a throwaway one (closed at once, before it says
// anything); -1 when none does. Never waits: a server whose queue of
// connections is full is not known.
pid_t listenerOf(const std::vector<std::string>& sockets);

}  // namespace host::ui::detail
