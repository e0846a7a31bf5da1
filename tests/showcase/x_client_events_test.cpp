// What another client of the X server can do to the game without any fault of
// the game's: any client may send any event to any window, naming atoms that
// do not exist, and may set any property of its own windows in any format.
// The game in a window on a virtual X server takes, one after the other, a
// root PropertyNotify of an atom that does not exist, drags entering its
// window whose types do not exist (inline, and in a type list of 32 and of 8
// bits), a DestroyNotify of its window that the server never sent, every
// output's disconnection that the server never sent, and what is harmless
// and must stay so: an unmapping, sizes of nothing and of 65,535
// pixels, focus changes, a drag's position and drop without an enter, a
// selection request of atoms that do not exist, a keymap change, a key, an
// exposure, a change of visibility. After each it still answers (a ping
// comes back) and draws frames; then the window manager's close
// (WM_DELETE_WINDOW) ends it in order. Needs Xvfb; skipped without it.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <chrono>
#include <fstream>
#include <string>

#include "showcase/game_window.h"
#include "showcase/process_window.h"
#include "showcase/x_server.h"
#include "support/game_ending.h"
#include "support/game_run.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

using std::chrono::seconds;

// Atoms no client has made: the server numbers its atoms up from 1.
constexpr Atom kNoAtoms[] = {0x1FFFFF01, 0x1FFFFF02, 0x1FFFFF03};

// The test's connection, the game's window and a window of the test's own
// (the source of its drags, the requestor of its selection).
struct Client {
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
  void dragEnter(bool listed) const {
    tell("XdndEnter", static_cast<long>(own), (5L << 24) | (listed ? 1 : 0), static_cast<long>(kNoAtoms[0]),
         static_cast<long>(kNoAtoms[1]), static_cast<long>(kNoAtoms[2]));
  }
};

struct Action {
  const char* name;
  void (*act)(const Client&);
};

const Action kActions[] = {
    {"a root PropertyNotify of an atom that does not exist",
     [](const Client& c) {
       XEvent event{};
       event.xproperty.type = PropertyNotify;
       event.xproperty.window = c.root();
       event.xproperty.atom = kNoAtoms[0];
       event.xproperty.state = PropertyNewValue;
       c.send(c.root(), PropertyChangeMask, event);
     }},
    {"an XdndEnter naming types that do not exist", [](const Client& c) { c.dragEnter(false); }},
    {"an XdndEnter whose XdndTypeList names types that do not exist",
     [](const Client& c) {
       XChangeProperty(c.x, c.own, c.atom("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                       reinterpret_cast<const unsigned char*>(kNoAtoms), 3);
       c.dragEnter(true);
     }},
    {"a DestroyNotify of the game's window, sent",
     [](const Client& c) {
       c.about(DestroyNotify, StructureNotifyMask, [](XEvent& e) { e.xdestroywindow.window = e.xdestroywindow.event; });
     }},
    // SDL takes it for the loss of its display; with none left, the window's
    // hiding as it closes read one that is not there.
    {"every output's disconnection, sent",
     [](const Client& c) {
       int firstEvent = 0, firstError = 0;
       XRRScreenResources* screen = nullptr;
       if (!XRRQueryExtension(c.x, &firstEvent, &firstError) || !(screen = XRRGetScreenResources(c.x, c.root())))
         return;
       for (int i = 0; i < screen->noutput; ++i) {
         XEvent event{};
         auto& change = reinterpret_cast<XRROutputChangeNotifyEvent&>(event);
         change.type = firstEvent + RRNotify;
         change.window = c.game;
         change.subtype = RRNotify_OutputChange;
         change.output = screen->outputs[i];
         change.connection = RR_Disconnected;
         c.send(c.game, NoEventMask, event);
       }
       XRRFreeScreenResources(screen);
     }},
    {"an XdndEnter whose XdndTypeList is of 8 bits",
     [](const Client& c) {
       const std::string types = "text/uri-list text/plain";
       XChangeProperty(c.x, c.own, c.atom("XdndTypeList"), XA_ATOM, 8, PropModeReplace,
                       reinterpret_cast<const unsigned char*>(types.data()), static_cast<int>(types.size()));
       c.dragEnter(true);
     }},
    {"an UnmapNotify of the game's window, sent",
     [](const Client& c) {
       c.about(UnmapNotify, StructureNotifyMask, [](XEvent& e) { e.xunmap.window = e.xunmap.event; });
     }},
    {"a ConfigureNotify of no size",
     [](const Client& c) { c.about(ConfigureNotify, StructureNotifyMask, [](XEvent& e) { e.xconfigure.window = e.xconfigure.event; }); }},
    {"a ConfigureNotify of 65,535 pixels",
     [](const Client& c) {
       c.about(ConfigureNotify, StructureNotifyMask, [](XEvent& e) {
         e.xconfigure.window = e.xconfigure.event;
         e.xconfigure.width = e.xconfigure.height = 65535;
       });
     }},
    {"the focus out and in",
     [](const Client& c) {
       for (const int type : {FocusOut, FocusIn})
         c.about(type, FocusChangeMask, [](XEvent& e) {
           e.xfocus.mode = NotifyNormal;
           e.xfocus.detail = NotifyNonlinear;
         });
     }},
    {"a drag's position and drop without an enter",
     [](const Client& c) {
       c.tell("XdndPosition", static_cast<long>(c.own), 0, (10L << 16) | 10, CurrentTime,
              static_cast<long>(c.atom("XdndActionCopy")));
       c.tell("XdndDrop", static_cast<long>(c.own), 0, CurrentTime);
     }},
    {"a selection request of atoms that do not exist",
     [](const Client& c) {
       c.about(SelectionRequest, NoEventMask, [&c](XEvent& e) {
         e.xselectionrequest.owner = c.game;
         e.xselectionrequest.requestor = c.own;
         e.xselectionrequest.selection = kNoAtoms[0];
         e.xselectionrequest.target = kNoAtoms[1];
         e.xselectionrequest.property = kNoAtoms[2];
       });
     }},
    {"a MappingNotify",
     [](const Client& c) {
       c.about(MappingNotify, NoEventMask, [](XEvent& e) {
         e.xmapping.request = MappingKeyboard;
         e.xmapping.first_keycode = 8;
         e.xmapping.count = 248;
       });
     }},
    {"a key pressed and let go",
     [](const Client& c) {
       for (const int type : {KeyPress, KeyRelease})
         c.about(type, type == KeyPress ? KeyPressMask : KeyReleaseMask, [&c](XEvent& e) {
           e.xkey.root = c.root();
           e.xkey.keycode = XKeysymToKeycode(c.x, XK_a);
           e.xkey.same_screen = True;
         });
     }},
    {"an Expose",
     [](const Client& c) {
       c.about(Expose, ExposureMask, [](XEvent& e) { e.xexpose.width = e.xexpose.height = 10; });
     }},
    {"a VisibilityNotify",
     [](const Client& c) {
       c.about(VisibilityNotify, VisibilityChangeMask,
               [](XEvent& e) { e.xvisibility.state = VisibilityFullyObscured; });
     }},
};

// Lines in the frame log: frames the game has drawn and shown.
long framesShown(const std::string& log) {
  std::ifstream in(log);
  long lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

// True once the game has answered a ping sent after everything before it
// (SDL answers from its event pump, which takes events in order: the ping
// comes back to the root, whose children's events the test selects) and has
// shown a few frames more; false when it ended or the limit passed first.
bool answersAndDraws(const Client& c, pid_t pid, long stamp, const std::string& log) {
  c.tell("WM_PROTOCOLS", static_cast<long>(c.atom("_NET_WM_PING")), stamp, static_cast<long>(c.game));
  const Atom ping = c.atom("_NET_WM_PING");
  bool answered = false;
  if (!rktest::waitUntil(pid, seconds(30), [&] {
        while (!answered && XPending(c.x) > 0) {
          XEvent event;
          XNextEvent(c.x, &event);
          answered = event.type == ClientMessage && event.xclient.window == c.root() &&
                     static_cast<Atom>(event.xclient.data.l[0]) == ping && event.xclient.data.l[1] == stamp;
        }
        return answered;
      }))
    return false;
  const long shown = framesShown(log);
  return rktest::waitUntil(pid, seconds(30), [&] { return framesShown(log) >= shown + 3; });
}

TEST(EventsOfAnotherClient, LeaveTheGameRunningAndItsWindowsCloseEndsIt) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  showcase::XServer server(320, 240);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  rktest::TempDir dir;
  ASSERT_TRUE(showcase::prepareHookedData(dir, ""));
  rktest::writeGameConfig(dir, "SCREEN_SIZE = (320,180)\r\n");
  const std::string log = dir.file("frames.log");
  const pid_t pid = showcase::startGameWindow(dir, server.display(), {"QUORVANDEL_FRAME_LOG=" + log});
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};

  const showcase::XConnection connection = showcase::openXConnection(server.display());
  ASSERT_TRUE(connection);
  showcase::detail::IgnoredXErrors ignored;
  Client c{connection.get(), 0, 0};
  ASSERT_TRUE(rktest::waitUntil(pid, seconds(60), [&] {
    c.game = showcase::detail::findWindowOf(c.x, c.root(), pid);
    return c.game != 0 && framesShown(log) > 0;
  })) << "no window came\n" << rktest::readBytes(dir.file("stderr.txt"));
  c.own = XCreateSimpleWindow(c.x, c.root(), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(c.x, c.root(), SubstructureNotifyMask);
  XSync(c.x, False);
  ASSERT_TRUE(answersAndDraws(c, pid, 1, log)) << "the game did not answer before any action\n"
                                               << rktest::readBytes(dir.file("stderr.txt"));

  long stamp = 1;
  for (const Action& action : kActions) {
    action.act(c);
    ASSERT_TRUE(answersAndDraws(c, pid, ++stamp, log))
        << "after " << action.name << " the game no longer answers or draws\n"
        << rktest::readBytes(dir.file("stderr.txt"));
  }

  c.tell("WM_PROTOCOLS", static_cast<long>(c.atom("WM_DELETE_WINDOW")), CurrentTime);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(60));
  EXPECT_TRUE(rktest::endedInOrder(run));
  EXPECT_EQ(run.errors.find("the game closes"), std::string::npos) << run.errors;
}

}  // namespace
