// Events in an X extension's range of event numbers that another client
// sends: Xlib would turn each into an event with the converter that its
// extension's library set, one made for what the server itself sends, and
// random ones ended the game in its event pump. For every extension the
// server offers, the game takes random events (seeded) of each type of the
// extension's range, sent to its window and to the root with the masks it
// selects there; after each extension's it still answers (a ping comes back)
// and draws, and at the end the window manager's close ends it in order,
// its settings saved. And inside one process, Xlib's own: a forged event of
// XKB's number never reaches XKB's converter, while the server's own XKB
// event and a sent ClientMessage do. Needs Xvfb; skipped without it.
#include <gtest/gtest.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "showcase/x_client.h"

// Last, for the converters (XESetWireToEvent, xEvent): its min and max macros
// would break the C++ headers.
#include <X11/Xlibint.h>

namespace {

// The server's first event number for extensions; each range runs up to the
// next extension's first event, the last one's up to 128.
constexpr int kFirstExtensionEvent = 64;
constexpr int kEventNumbers = 128;
// Random events of each type sent to each of the two windows.
constexpr int kEventsOfEachType = 16;
constexpr std::uint32_t kSeed = 20240611;

struct Extension {
  std::string name;
  int firstEvent;
  int endEvent;  // one past its last
};

// The extensions the server offers that have events, in the order of their numbers.
std::vector<Extension> extensionsWithEvents(Display* x) {
  int count = 0;
  char** names = XListExtensions(x, &count);
  std::vector<Extension> found;
  for (int i = 0; i < count; ++i) {
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (XQueryExtension(x, names[i], &opcode, &firstEvent, &firstError) && firstEvent >= kFirstExtensionEvent)
      found.push_back({names[i], firstEvent, kEventNumbers});
  }
  if (names) XFreeExtensionList(names);
  std::sort(found.begin(), found.end(), [](const Extension& a, const Extension& b) { return a.firstEvent < b.firstEvent; });
  for (std::size_t i = 0; i + 1 < found.size(); ++i) found[i].endEvent = found[i + 1].firstEvent;
  return found;
}

// A connection of the test's own that sends raw events (Xlib sends only those
// it can convert); it selects nothing, so none comes back to it.
using XcbConnection = std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)>;

// Sends `count` events of `type` with random contents to `window` for those
// that select `mask` on it.
void sendRandom(xcb_connection_t* xcb, std::mt19937& random, std::uint32_t window, std::uint32_t mask, int type,
                int count) {
  for (int i = 0; i < count; ++i) {
    char event[32];
    for (char& byte : event) byte = static_cast<char>(random());
    event[0] = static_cast<char>(type);
    xcb_send_event(xcb, 0, window, mask, event);
  }
}

// Waits until the server has taken every request sent before (and so has
// queued their events for the game ahead of what comes later); errors of
// types the server refuses are dropped.
void settle(xcb_connection_t* xcb) {
  std::free(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr));
  while (xcb_generic_event_t* error = xcb_poll_for_event(xcb)) std::free(error);
}

TEST(EventsOfAnotherClient, InAnyExtensionsRangeLeaveTheGameRunning) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  showcase::GameForXClient game;
  ASSERT_TRUE(game.start());
  const showcase::XClient& c = game.client();
  const XcbConnection xcb(xcb_connect(game.display().c_str(), nullptr), xcb_disconnect);
  ASSERT_EQ(xcb_connection_has_error(xcb.get()), 0);

  // What the game selects on the root: all that is selected there, less the test's own.
  XWindowAttributes root{};
  ASSERT_TRUE(XGetWindowAttributes(c.x, c.root(), &root));
  const auto rootMask = static_cast<std::uint32_t>(root.all_event_masks & ~root.your_event_mask);

  const std::vector<Extension> extensions = extensionsWithEvents(c.x);
  ASSERT_FALSE(extensions.empty()) << "the server offers no extension with events";
  std::mt19937 random(kSeed);
  for (const Extension& extension : extensions) {
    for (int type = extension.firstEvent; type < extension.endEvent; ++type) {
      sendRandom(xcb.get(), random, static_cast<std::uint32_t>(c.game), 0, type, kEventsOfEachType);
      if (rootMask)
        sendRandom(xcb.get(), random, static_cast<std::uint32_t>(c.root()), rootMask, type, kEventsOfEachType);
    }
    settle(xcb.get());
    ASSERT_TRUE(game.answersAndDraws()) << "after " << extension.name << "'s events (" << extension.firstEvent
                                        << " to " << extension.endEvent - 1 << ", seed " << kSeed
                                        << ") the game no longer answers or draws\n"
                                        << game.errors();
  }

  const rktest::GameRun run = game.close();
  EXPECT_TRUE(rktest::endedInOrder(run));
  EXPECT_TRUE(showcase::settingsSaved(game.dir())) << "the close saved no settings";
}

// XKB's converter as Xlib set it when the display opened, wrapped: what it
// was handed, sent by a client or by the server.
Bool (*g_xkbConverter)(Display*, XEvent*, xEvent*) = nullptr;
int g_sentConverted = 0, g_serversConverted = 0;

Bool countedXkbConverter(Display* x, XEvent* event, xEvent* wire) {
  ++((wire->u.u.type & 0x80) ? g_sentConverted : g_serversConverted);
  return g_xkbConverter(x, event, wire);
}

TEST(EventsOfAnotherClient, InAnExtensionsFormNeverReachItsConverterAndTheServersOwnDo) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  showcase::XServer server(64, 64);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const showcase::XConnection connection = showcase::openXConnection(server.display());
  const XcbConnection xcb(xcb_connect(server.display().c_str(), nullptr), xcb_disconnect);
  ASSERT_TRUE(connection);
  ASSERT_EQ(xcb_connection_has_error(xcb.get()), 0);
  Display* x = connection.get();
  int opcode = 0, xkbEvent = 0, xkbError = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  ASSERT_TRUE(XkbQueryExtension(x, &opcode, &xkbEvent, &xkbError, &major, &minor));
  g_sentConverted = g_serversConverted = 0;
  g_xkbConverter = XESetWireToEvent(x, xkbEvent, countedXkbConverter);
  ASSERT_NE(g_xkbConverter, nullptr);
  const ::Window own = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  ASSERT_TRUE(XkbSelectEvents(x, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask));
  XSync(x, False);

  // A bell's notification forged, then a client message, both to the test's
  // window (to its maker, which is this connection).
  char forged[32] = {};
  forged[0] = static_cast<char>(xkbEvent);
  forged[1] = XkbBellNotify;
  xcb_send_event(xcb.get(), 0, static_cast<std::uint32_t>(own), 0, forged);
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<std::uint32_t>(own);
  message.type = XInternAtom(x, "WM_PROTOCOLS", False);
  xcb_send_event(xcb.get(), 0, static_cast<std::uint32_t>(own), 0, reinterpret_cast<const char*>(&message));
  settle(xcb.get());
  // The server's own bell's notification comes after both.
  XkbBell(x, own, 0, None);
  XSync(x, False);

  int messages = 0, bells = 0;
  while (XPending(x) > 0) {
    XEvent event;
    XNextEvent(x, &event);
    messages += event.type == ClientMessage && event.xclient.window == own;
    bells += event.type == xkbEvent && reinterpret_cast<XkbEvent&>(event).any.xkb_type == XkbBellNotify;
  }
  XESetWireToEvent(x, xkbEvent, g_xkbConverter);
  EXPECT_EQ(g_sentConverted, 0) << "the forged event reached XKB's converter";
  EXPECT_EQ(messages, 1) << "the client message did not come";
  EXPECT_EQ(bells, 1) << "not just the server's own bell came";
  EXPECT_GE(g_serversConverted, 1);
}

}  // namespace
