// The D-Bus session bus SDL reaches for (the screensaver's inhibit, input
// methods): one the user's session has, never one launched for the game.
#pragma once

namespace host::ui {

// The address given to libdbus when the session has no bus: one of a kind it
// does not know, so that a connection fails at once, at the address's parse.
inline constexpr char kNoSessionBus[] = "disabled:";

// With no session bus to be found where libdbus looks (DBUS_SESSION_BUS_ADDRESS
// set and not empty, else a socket of this user's at $XDG_RUNTIME_DIR/bus,
// not through a link), DBUS_SESSION_BUS_ADDRESS becomes kNoSessionBus: libdbus
// would otherwise autolaunch a bus, forking the game while its threads run
// (a child that can wait for good on a lock a thread held at the fork, and
// holds the start-up meanwhile) and leaving a daemon behind for the X
// display's life. The variable passes on to the commands the game starts.
// Sets the environment: call it before any thread starts.
void useNoLaunchedSessionBus();

}  // namespace host::ui
