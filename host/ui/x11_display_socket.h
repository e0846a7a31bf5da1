// The X server of a local display, found from the display's name and the
// lock file its server leaves, before Xlib opens it: the start-up's watch
// counts the server's waits for a core as the game's own from the first open
// on (host/ui/display_loss.h). Nothing here connects to the server: an X
// server whose last client leaves resets, and a connection of the game's own
// made and dropped before SDL's is a client the server has to see come and go
// just as SDL's arrives.
#pragma once
#include <sys/types.h>

namespace host::ui::detail {

// The number of the X display `name` names (null or empty: $DISPLAY) when
// Xlib (libxcb) reaches it at a local socket; -1 for a display over TCP, or a
// name Xlib does not open. Read as libxcb 1.15 reads it:
// "[protocol/][host]:number[.screen]", local when the protocol is "unix", or
// none is given and the host is empty or "unix". Allocates nothing.
int x11LocalDisplayNumber(const char* name);

// The process named in display `number`'s lock file (/tmp/.X<number>-lock),
// which X servers write as they start (the process id as text); -1 when there
// is no such file, it is no regular file, or it names no live process, and
// unless the file and the process are both of the user who owns the display's
// socket (/tmp/.X11-unix/X<number>; none there, no server named). Under a
// Wayland compositor that starts its Xwayland on demand (sway) the compositor
// holds the socket and the lock file: the process named is the compositor's.
pid_t x11ServerOfLockFile(int number);

}  // namespace host::ui::detail
