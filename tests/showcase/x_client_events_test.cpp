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

#include <string>

#include "showcase/x_client.h"

namespace {

using Client = showcase::XClient;
using showcase::kNoAtoms;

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

TEST(EventsOfAnotherClient, LeaveTheGameRunningAndItsWindowsCloseEndsIt) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  showcase::GameForXClient game;
  ASSERT_TRUE(game.start());

  for (const Action& action : kActions) {
    action.act(game.client());
    ASSERT_TRUE(game.answersAndDraws()) << "after " << action.name << " the game no longer answers or draws\n"
                                        << game.errors();
  }

  const rktest::GameRun run = game.close();
  EXPECT_TRUE(rktest::endedInOrder(run));
  EXPECT_EQ(run.errors.find("the game closes"), std::string::npos) << run.errors;
}

}  // namespace
