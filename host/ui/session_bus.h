// The D-Bus session bus SDL reaches for (the screensaver's inhibit, input
// methods, and only once it has it the system bus and the desktop portals):
// one the user's session has and that answers, never one launched for the
// game.
#pragma once
#include <chrono>
#include <string>

namespace host::ui {

// The address given to libdbus when the session has no bus: one of a kind it
// does not know, so that a connection fails at once, at the address's parse.
inline constexpr char kNoSessionBus[] = "disabled:";

// How long a session bus is given to answer the start of a connection. A
// live bus answers in well under a millisecond, and within tens of them on
// a machine whose cores other work keeps busy (a bus that waited asleep is
// run soon once woken); a silent one holds the start-up this long. So the
// bound is far above what a live bus needs, and short beside the start-up.
inline constexpr std::chrono::milliseconds kSessionBusAnswerBound{2000};

enum class SessionBusProbe {
  // The bus libdbus would use answered, or ended the connection: it holds
  // nothing up.
  Answers,
  // It took the connection (or held its connect) and said nothing in time.
  Silent,
  // Nothing the probe tries: no address it names connects (libdbus then
  // fails at once), or one of a kind the probe does not try comes first.
  NotReached,
};

// Starts the connection libdbus (1.14) would make to the bus at `address`
// (DBUS_SESSION_BUS_ADDRESS's form: `kind:key=value,...` entries separated
// by ';', values %-escaped; the first entry that connects is the one used)
// and the handshake SDL's connection makes over it: the authentication,
// then the Hello call, each answered; all within `bound` on the clock. The
// kinds tried are unix (path, abstract, runtime) and tcp with a numeric host
// or localhost; a host name to look up, a nonce-tcp address or a launcher is
// left to libdbus. Makes no thread and never forks.
SessionBusProbe probeSessionBus(const std::string& address, std::chrono::milliseconds bound = kSessionBusAnswerBound);

// Leaves libdbus only a session bus that answers. With no session bus to be
// found where libdbus looks (DBUS_SESSION_BUS_ADDRESS set and not empty,
// else a socket of this user's at $XDG_RUNTIME_DIR/bus, not through a link),
// DBUS_SESSION_BUS_ADDRESS becomes kNoSessionBus: libdbus would otherwise
// autolaunch a bus, forking the game while its threads run (a child that
// can wait for good on a lock a thread held at the fork, and holds the
// start-up meanwhile) and leaving a daemon behind for the X display's life.
// A bus found that does not answer the probe in time (a stopped daemon, a
// socket nobody serves) becomes kNoSessionBus too, with one line on
// standard error: SDL's video start would wait on it, out of reach of a
// close, for as long as libdbus allows a call. The variable passes on to the
// commands the game starts. Sets the environment: call it before any thread
// starts.
void chooseSessionBus();

}  // namespace host::ui
