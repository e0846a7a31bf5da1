// The game takes no drops, and none of its windows says it does (XdndAware),
// so drag sources offer it none. Another client may still send its window a
// drag: drags whose type lists no real source offers, 200,000 atoms of 32
// bits, and 4 MB of 8 bits (which SDL reads as 4 million atoms), none of them
// a type the server knows. Each enters the game's window, moves over it and
// drops. The game reads only the first types of each, so it answers the drop
// and draws again at once; a termination signal then closes it in order, with
// its saves, and each kind of X error the drags caused is said once on its
// standard error. Needs Xvfb; skipped without it.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "showcase/x_client.h"

namespace {

using std::chrono::seconds;

// Enters with the type list on the client's window, moves and drops.
void drag(const showcase::XClient& c) {
  c.tell("XdndEnter", static_cast<long>(c.own), (5L << 24) | 1);
  c.tell("XdndPosition", static_cast<long>(c.own), 0, (10L << 16) | 10);
  c.tell("XdndDrop", static_cast<long>(c.own), 0, CurrentTime);
}

// True once the game's XdndFinished for the drop has come to the source.
bool dropFinished(const showcase::XClient& c) {
  const Atom finished = c.atom("XdndFinished");
  while (XPending(c.x) > 0) {
    XEvent event;
    XNextEvent(c.x, &event);
    if (event.type == ClientMessage && event.xclient.message_type == finished) return true;
  }
  return false;
}

// The windows at or below `under` (three levels deep) that carry the process
// id, captioned or not, each with whether it says it takes drops.
void windowsOf(const showcase::XClient& c, ::Window under, pid_t pid, std::vector<std::pair<::Window, bool>>* found,
               int depth = 0) {
  if (showcase::detail::windowProperty(c.x, under, "_NET_WM_PID", XA_CARDINAL) == std::to_string(pid))
    found->emplace_back(under, !showcase::detail::windowProperty(c.x, under, "XdndAware", XA_ATOM).empty());
  if (depth >= 3) return;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(c.x, under, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) windowsOf(c, children[i], pid, found, depth + 1);
  if (children) XFree(children);
}

struct TypeList {
  const char* name;
  int format;
  std::vector<unsigned char> value;  // in the format's items
};

std::vector<TypeList> typeLists() {
  // Atoms no client has made: the server numbers its atoms up from 1.
  std::vector<long> atoms(200000);
  for (std::size_t i = 0; i < atoms.size(); ++i) atoms[i] = 0x1F000000 + static_cast<long>(i);
  std::vector<unsigned char> longs(atoms.size() * sizeof(long));
  std::memcpy(longs.data(), atoms.data(), longs.size());  // Xlib takes 32-bit items as longs
  return {{"200,000 atoms of 32 bits", 32, std::move(longs)},
          {"4 MB of 8 bits", 8, std::vector<unsigned char>(4 << 20, 0xA5)}};
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(DragsOfAnotherClient, AreNotAskedForAndHugeTypeListsLeaveTheGameDrawingAndItsCloseInOrder) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  showcase::GameForXClient game;
  ASSERT_TRUE(game.start());
  const showcase::XClient& c = game.client();

  std::vector<std::pair<::Window, bool>> windows;
  windowsOf(c, c.root(), game.pid(), &windows);
  ASSERT_FALSE(windows.empty());
  for (const auto& [window, takesDrops] : windows) EXPECT_FALSE(takesDrops) << "window " << window << " has XdndAware";

  for (const TypeList& list : typeLists()) {
    SCOPED_TRACE(list.name);
    const int items = static_cast<int>(list.value.size() / (list.format == 32 ? sizeof(long) : 1));
    XChangeProperty(c.x, c.own, c.atom("XdndTypeList"), XA_ATOM, list.format, PropModeReplace, list.value.data(),
                    items);
    XSync(c.x, False);
    drag(c);
    // The game reads the list as the drag enters; the drop's answer follows,
    // and frames go on: 4 million round trips held them for minutes.
    ASSERT_TRUE(rktest::waitUntil(game.pid(), seconds(5), [&] { return dropFinished(c); }))
        << "no answer to the drop\n" << game.errors();
    ASSERT_TRUE(game.drawsMoreThan(game.framesShown(), seconds(5))) << "no frames after the drop";
  }

  const rktest::GameRun run = game.terminate();
  EXPECT_TRUE(rktest::endedInOrder(run));
  EXPECT_FALSE(rktest::readBytes((rktest::gameSaveFolder(game.dir()) / "config.dat").string()).empty());
  EXPECT_GE(rktest::readBytes((rktest::gameSaveFolder(game.dir()) / "score_data.sca").string()).size(), 16u);
  // Every name asked for failed alike: said once.
  EXPECT_EQ(countOf(run.errors, "X error 5 on request 17.0 "), 1u) << run.errors;
  EXPECT_LE(countOf(run.errors, "X error"), 3u) << run.errors;
}

}  // namespace
