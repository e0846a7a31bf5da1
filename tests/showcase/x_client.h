// Another client of the game's X server, as the tests of what such a client
// can do to the game see it: the game started in a window on a virtual X
// server of the test's own, the test's connection there, the events it sends
// the game, and the check that the game still answers and draws.
#pragma once
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "showcase/game_window.h"
#include "showcase/process_window.h"
#include "showcase/start_up_run.h"
#include "showcase/window_manager.h"
#include "showcase/x_server.h"
#include "support/game_ending.h"
#include "support/game_run.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace showcase {

// Atoms no client has made: the server numbers its atoms up from 1.
constexpr Atom kNoAtoms[] = {0x1FFFFF01, 0x1FFFFF02, 0x1FFFFF03};

// The test's connection, the game's window and a window of the test's own
// (the source of its drags, the requestor of its selection).
struct XClient {
  Display* x;
  ::Window game;
  ::Window own;
  Atom atom(const char* name) const { return XInternAtom(x, name, False); }
  ::Window root() const { return DefaultRootWindow(x); }
  void send(::Window to, long mask, XEvent event) const {
    event.xany.display = x;
    XSendEvent(x, to, False, mask, &event);
    XFlush(x);
  }
  // A client message of 32-bit words to the game's window.
  void tell(const char* type, long l0, long l1 = 0, long l2 = 0, long l3 = 0, long l4 = 0) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = game;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    const long words[] = {l0, l1, l2, l3, l4};
    for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = words[i];
    send(game, NoEventMask, event);
  }
  // An event about the game's window (type, and the rest filled by `fill`),
  // sent to those that select `mask` on it. The window it is sent to is the
  // first window of every event's fields (the `event` of a structure event,
  // whose `window` the fill sets).
  template <class Fill>
  void about(int type, long mask, Fill fill) const {
    XEvent event{};
    event.type = type;
    event.xany.window = game;
    fill(event);
    send(game, mask, event);
  }
  // A drag from the test's window entering the game's, naming types that do
  // not exist (or, `listed`, the ones the window's XdndTypeList names).
  void dragEnter(bool listed) const {
    tell("XdndEnter", static_cast<long>(own), (5L << 24) | (listed ? 1 : 0), static_cast<long>(kNoAtoms[0]),
         static_cast<long>(kNoAtoms[1]), static_cast<long>(kNoAtoms[2]));
  }
};

// A hook that writes, after every frame of the scripts, the DirectInput code
// of the first key the game reads as held (getPressDIK), or -1 for none, to
// held.txt in the game's folder (GameForXClient::heldKey).
constexpr char kHeldKeysHook[] = R"(
local heldFrameNext = Frame.next
Frame.next = function()
  local file = io.open("held.txt", "w")
  file:write(tostring(getPressDIK()))
  file:close()
  return heldFrameNext()
end
)";

// Frames in the frame log: those the game has drawn and shown (a line that
// starts with '#' is a note, no frame).
inline long framesShown(const std::string& log) {
  std::ifstream in(log);
  long lines = 0;
  for (std::string line; std::getline(in, line);) lines += !line.empty() && line[0] != '#';
  return lines;
}

// Whether the frame log ends with the note that the frames wait for the
// focus: the game's loop waits for messages and has drawn no frame since.
inline bool framesWait(const std::string& log) {
  std::ifstream in(log);
  std::string last;
  for (std::string line; std::getline(in, line);) last = line;
  return last == "# waits for the focus";
}

// True once the game has answered a ping (SDL answers from its event pump:
// the ping comes back to the root, whose children's events the test
// selects); false when it ended or the limit passed first.
inline bool answersPing(const XClient& c, pid_t pid, long stamp) {
  using std::chrono::seconds;
  c.tell("WM_PROTOCOLS", static_cast<long>(c.atom("_NET_WM_PING")), stamp, static_cast<long>(c.game));
  const Atom ping = c.atom("_NET_WM_PING");
  bool answered = false;
  return rktest::waitUntil(pid, seconds(30), [&] {
    while (!answered && XPending(c.x) > 0) {
      XEvent event;
      XNextEvent(c.x, &event);
      answered = event.type == ClientMessage && event.xclient.window == c.root() &&
                 static_cast<Atom>(event.xclient.data.l[0]) == ping && event.xclient.data.l[1] == stamp;
    }
    return answered;
  });
}

// True once the game has answered a ping sent after everything before it
// (the pump takes events in order) and has shown a few frames more; false
// when it ended or the limit passed first.
inline bool answersAndDraws(const XClient& c, pid_t pid, long stamp, const std::string& log) {
  using std::chrono::seconds;
  if (!answersPing(c, pid, stamp)) return false;
  const long shown = framesShown(log);
  return rktest::waitUntil(pid, seconds(30), [&] { return framesShown(log) >= shown + 3; });
}

// The game in a small window on an Xvfb of its own (320 x 240 unless the
// test asks for another screen), logging its frames, and the test's client
// on that server.
class GameForXClient {
 public:
  GameForXClient() = default;
  // On a screen of its own size.
  GameForXClient(int screenWidth, int screenHeight) : server_(screenWidth, screenHeight) {}
  GameForXClient(const GameForXClient&) = delete;
  GameForXClient& operator=(const GameForXClient&) = delete;

  // Starts the game (its scripts hooked by `hook`, with `environment`'s
  // variables added) and waits for its window; succeeds once the game has
  // answered a first ping and drawn. The client selects the root's
  // SubstructureNotify (where the game's answers come) and has a window.
  ::testing::AssertionResult start(const std::string& hook = "", const std::vector<std::string>& environment = {}) {
    using std::chrono::seconds;
    if (server_.display().empty()) return ::testing::AssertionFailure() << "Xvfb did not start";
    if (!prepareHookedData(dir_, hook)) return ::testing::AssertionFailure() << "no data folder";
    rktest::writeGameConfig(dir_, kSmallWindowConfig);
    std::vector<std::string> variables = environment;
    variables.push_back("QUORVANDEL_FRAME_LOG=" + log_);
    pid_ = killer_.pid = startGameWindow(dir_, server_.display(), variables);
    if (pid_ <= 0) return ::testing::AssertionFailure() << "the game did not start";
    connection_ = openXConnection(server_.display());
    if (!connection_) return ::testing::AssertionFailure() << "no connection to Xvfb";
    client_ = XClient{connection_.get(), 0, 0};
    XClient& c = client_;
    if (!rktest::waitUntil(pid_, seconds(60), [&] {
          c.game = detail::findWindowOf(c.x, c.root(), pid_);
          return c.game != 0 && showcase::framesShown(log_) > 0;
        }))
      return ::testing::AssertionFailure() << "no window came\n" << errors();
    c.own = XCreateSimpleWindow(c.x, c.root(), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(c.x, c.root(), SubstructureNotifyMask);
    XSync(c.x, False);
    if (!answersAndDraws()) return ::testing::AssertionFailure() << "the game did not answer before any action\n" << errors();
    return ::testing::AssertionSuccess();
  }

  // A window manager (openbox) on the server, for a start after it; false
  // when it did not come.
  bool manage() {
    manager_ = std::make_unique<WindowManager>(server_.display());
    return manager_->ready();
  }

  const XClient& client() const { return client_; }
  pid_t pid() const { return pid_; }
  const std::string& display() const { return server_.display(); }
  const rktest::TempDir& dir() const { return dir_; }

  // Another ping answered and frames drawn after it (answersAndDraws).
  bool answersAndDraws() { return showcase::answersAndDraws(client_, pid_, ++stamp_, log_); }
  // Another ping answered (answersPing).
  bool answersPing() { return showcase::answersPing(client_, pid_, ++stamp_); }

  // The game's standard error so far.
  std::string errors() const { return rktest::readBytes(dir_.file("stderr.txt")); }

  // What kHeldKeysHook last wrote: the key read as held ("-1" for none). The
  // hook writes the file anew every frame, so a read may fall between its
  // emptying and its writing: an empty read is read again, until the game
  // has written (or has ended).
  std::string heldKey() const {
    std::string held;
    rktest::waitUntil(pid_, std::chrono::seconds(10),
                      [&] { return !(held = rktest::readBytes(dir_.file("data") + "/held.txt")).empty(); });
    return held;
  }
  // Waits until it reads `code`; false when the game ended or the limit
  // passed first.
  bool heldKeyReads(const std::string& code, std::chrono::seconds limit = std::chrono::seconds(30)) const {
    return rktest::waitUntil(pid_, limit, [&] { return heldKey() == code; });
  }

  // The window manager's close (WM_DELETE_WINDOW), and the run as it ended.
  rktest::GameRun close() {
    client_.tell("WM_PROTOCOLS", static_cast<long>(client_.atom("WM_DELETE_WINDOW")), CurrentTime);
    return ended();
  }

  // The run as it ended, killed once `limit` (scaled for the build) passed.
  rktest::GameRun ended(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const rktest::GameRun run = rktest::waitForGame(dir_, pid_, limit);
    killer_.pid = -1;  // reaped by the wait, killed by it past the limit
    return run;
  }

  // A termination signal's close, and the run as it ended.
  rktest::GameRun terminate() {
    kill(pid_, SIGTERM);
    return ended();
  }

  // The number of frames shown so far, and a wait for `more` after them.
  long framesShown() const { return showcase::framesShown(log_); }
  bool framesWait() const { return showcase::framesWait(log_); }
  bool drawsMoreThan(long shown, std::chrono::seconds limit, long more = 3) const {
    return rktest::waitUntil(pid_, limit, [&] { return showcase::framesShown(log_) >= shown + more; });
  }

 private:
  XServer server_{320, 240};
  std::unique_ptr<WindowManager> manager_;
  rktest::TempDir dir_;
  std::string log_ = dir_.file("frames.log");
  pid_t pid_ = -1;
  GameKiller killer_;
  XConnection connection_{nullptr, XCloseDisplay};
  detail::IgnoredXErrors ignored_;
  XClient client_{};
  long stamp_ = 0;
};

}  // namespace showcase
