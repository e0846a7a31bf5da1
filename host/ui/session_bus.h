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
// How often a probe's wait asks its caller whether to stop.
inline constexpr std::chrono::milliseconds kSessionBusStopLook{10};

enum class SessionBusProbe {
  // The bus libdbus would use answered, or ended the connection: it holds
  // nothing up.
  Answers,
  // It took the connection (or held its connect) and said nothing in time.
  Silent,
  // No entry the probe tries connects.
  NotReached,
  // libdbus refuses the address whole: nothing is tried.
  Unreadable,
  // The caller's stop held before the bus had answered or the bound had
  // passed: the probe gave up waiting.
  CutShort,
};

struct ProbedSessionBus {
  SessionBusProbe probe = SessionBusProbe::NotReached;
  // The entry that answered or stayed silent, or the one libdbus refuses,
  // as the address gives it.
  std::string entry;
};

// Starts the connection libdbus (1.14) would make to the bus at `address`
// (DBUS_SESSION_BUS_ADDRESS's form: `kind:key=value,...` entries separated
// by ';', values %-escaped; the first entry that connects is the one used)
// and the handshake SDL's connection makes over it: the authentication,
// then the Hello call, each answered; all within `bound` on the clock. An
// address libdbus refuses whole (an entry with no ':' or left empty, a
// pair with no key or no value, a byte of a value that libdbus wants
// %-escaped, as a space, or a broken escape) connects nowhere. The
// entries tried are unix with a path of at most 99 bytes or an abstract
// name of at most 98 (libdbus fails a longer one at its connect), and tcp and
// nonce-tcp (its nonce file's 16 bytes sent first) to a numeric host or
// localhost. Every other entry counts as one that does not connect: a host
// name (its lookup can wait on the network past any bound), a launcher
// (autolaunch, unixexec, launchd: libdbus would start a program from the
// game), and what libdbus refuses to connect to (unix's runtime, dir and
// tmpdir, which only a bus listens on). Makes no thread and never forks.
// `stop`, when given, is asked while the probe waits, at least every
// kSessionBusStopLook: once it holds, the probe ends with CutShort.
ProbedSessionBus probeSessionBus(const std::string& address,
                                 std::chrono::milliseconds bound = kSessionBusAnswerBound, bool (*stop)() = nullptr);

// Leaves libdbus only a session bus that answers. With no session bus to be
// found where libdbus looks (DBUS_SESSION_BUS_ADDRESS set and not empty,
// else a socket of this user's at $XDG_RUNTIME_DIR/bus, not through a link),
// DBUS_SESSION_BUS_ADDRESS becomes kNoSessionBus: libdbus would otherwise
// autolaunch a bus, forking the game while its threads run (a child that
// can wait for good on a lock a thread held at the fork, and holds the
// start-up meanwhile) and leaving a daemon behind for the X display's life.
// A given address is cut to the one entry that answered the probe, so that
// libdbus never reaches an entry the probe did not try; with none that
// answers it becomes kNoSessionBus. A bus that does not answer the probe in
// time (a stopped daemon, a socket nobody serves) is said on standard error
// in one line: SDL's video start would wait on it, out of reach of a close,
// for as long as libdbus allows a call. A close asked before or during the
// probe (close_request.h) ends it at once, and then nothing is said: the
// game is closing, with no bus. The variable passes on to the commands the
// game starts. Sets the environment: call it before any thread starts.
// Throws std::bad_alloc when memory runs out for the variable.
void chooseSessionBus();

}  // namespace host::ui
