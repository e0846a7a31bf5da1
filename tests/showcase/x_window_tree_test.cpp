// Window trees another client makes around the game's window. Put under a
// chain of windows far deeper than any window manager's frame (any client may
// reparent any window), the host's look at where the window and its frame
// stand makes a bounded number of requests, and answers the window's place
// with no frame known. Given thousands of children and then moved again and
// again, the window costs SDL's event pump no memory that stays. The walk up
// the tree that the looks at the frame and at the focus share asks about
// each window once, from the start up, and ends where its caller stops it, at
// the root, at a window the server no longer knows, or at its bound. Needs
// Xvfb; skipped without it.
#include <gtest/gtest.h>
#include <SDL.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <vector>

#include "host/ui/x11/tree_walk.h"
#include "host/ui/x11/window.h"
#include "showcase/x_server.h"

namespace {

constexpr int kChainDepth = 3000;

// An SDL window on `display` in this process (SDL's video starts only in a
// process of the test's own), and another client's connection there; the
// process ends with status 2 when either cannot be had.
struct WindowAndClient {
  SDL_Window* window = nullptr;
  Display* game = nullptr;
  unsigned long xwindow = 0;
  showcase::XConnection other{nullptr, XCloseDisplay};

  explicit WindowAndClient(const std::string& display) {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("DISPLAY", display.c_str(), 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) std::_Exit(2);
    window = SDL_CreateWindow("tree", 5, 7, 16, 16, SDL_WINDOW_HIDDEN);
    if (!window || !host::ui::detail::x11Of(window, &game, &xwindow)) std::_Exit(2);
    other = showcase::openXConnection(display);
    if (!other) std::_Exit(2);
  }
};

// In a process of its own (SDL's video starts only there): ends with status
// 0 when the look made fewer requests than a few tens and answered the
// window's place with no frame; says what it saw on standard error.
[[noreturn]] void lookUnderADeepChain(const std::string& display) {
  // The chain, made by a client of its own, with the game's window at its end.
  const WindowAndClient w(display);
  SDL_Window* window = w.window;
  Display* game = w.game;
  const unsigned long xwindow = w.xwindow;
  const showcase::XConnection& other = w.other;
  Window under = DefaultRootWindow(other.get());
  for (int i = 0; i < kChainDepth; ++i) under = XCreateSimpleWindow(other.get(), under, 0, 0, 32, 32, 0, 0, 0);
  XReparentWindow(other.get(), xwindow, under, 3, 4);
  XSync(other.get(), False);

  const unsigned long first = NextRequest(game);
  int x = -1, y = -1, frameX = -1, frameY = -1;
  bool framed = true;
  const bool known = host::ui::detail::x11ClientPlace(window, &x, &y, &framed, &frameX, &frameY);
  const unsigned long requests = NextRequest(game) - first;
  std::fprintf(stderr, "requests: %lu; place %d,%d; framed %d; frame %d,%d\n", requests, x, y, framed, frameX,
               frameY);
  std::_Exit(known && requests < 40 && x == 3 && y == 4 && !framed && frameX == x && frameY == y ? 0 : 1);
}

constexpr int kChildren = 20000;
constexpr int kMoves = 50;

// In a process of its own: ends with status 0 when SDL's handling of the
// window's moves, with kChildren children another client made in it, kept
// less than 1 MiB (each move's list of children is 160 KB).
[[noreturn]] void moveWithManyChildren(const std::string& display) {
  const WindowAndClient w(display);
  Display* game = w.game;
  const unsigned long xwindow = w.xwindow;
  const showcase::XConnection& other = w.other;
  for (int i = 0; i < kChildren; ++i) XCreateSimpleWindow(other.get(), xwindow, 0, 0, 1, 1, 0, 0, 0);
  XSync(other.get(), False);
  SDL_PumpEvents();
  const std::size_t before = mallinfo2().uordblks;
  for (int i = 0; i < kMoves; ++i) XMoveWindow(other.get(), xwindow, 10 + i, 10);
  XSync(other.get(), False);
  // The moves' ConfigureNotify events are all queued once the game's own
  // round trip is back; the pump then handles every one.
  XSync(game, False);
  SDL_PumpEvents();
  const std::size_t kept = mallinfo2().uordblks - before;
  std::fprintf(stderr, "kept after %d moves: %zu bytes\n", kMoves, kept);
  std::_Exit(kept < (1u << 20) ? 0 : 1);
}

// Every window the walk asked about, in order, and the requests it made.
struct Walked {
  host::ui::detail::X11WalkEnd end;
  unsigned long last = 0;
  std::vector<unsigned long> asked;
  unsigned long requests = 0;
};

Walked walkUp(Display* display, unsigned long from, unsigned long stopAtParent) {
  Walked walked{};
  const unsigned long first = NextRequest(display);
  walked.end = host::ui::detail::x11WalkUp(
      display, from,
      [&](const host::ui::detail::X11TreeStep& step) {
        walked.asked.push_back(step.window);
        return step.parent == stopAtParent;
      },
      &walked.last);
  walked.requests = NextRequest(display) - first;
  return walked;
}

TEST(XWindowTree, TheWalkUpAsksEachWindowOnceAndEndsWhereItShould) {
  using host::ui::detail::kX11TreeDepth;
  using host::ui::detail::X11WalkEnd;
  showcase::XServer server(64, 64);
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  const showcase::XConnection x = showcase::openXConnection(server.display());
  ASSERT_TRUE(x);
  // chain[0] is the root, chain[i] a child of chain[i - 1].
  constexpr int kDepth = kX11TreeDepth + 4;
  std::vector<unsigned long> chain{DefaultRootWindow(x.get())};
  for (int i = 1; i <= kDepth; ++i)
    chain.push_back(XCreateSimpleWindow(x.get(), chain.back(), 0, 0, 8, 8, 0, 0, 0));
  XSync(x.get(), False);
  // The windows from chain[from] up to chain[to], in the walk's order.
  const auto upFrom = [&](int from, int to) {
    std::vector<unsigned long> windows;
    for (int i = from; i >= to; --i) windows.push_back(chain[i]);
    return windows;
  };

  const struct {
    const char* what;
    int from;
    unsigned long stopAtParent;
    X11WalkEnd end;
    int lastAsked;  // index in the chain
  } cases[] = {
      {"stopped under the root", 3, chain[0], X11WalkEnd::Stopped, 1},
      {"stopped at the start", 3, chain[2], X11WalkEnd::Stopped, 3},
      {"up to the root", 3, ~0ul, X11WalkEnd::AtRoot, 0},
      {"from the root", 0, ~0ul, X11WalkEnd::AtRoot, 0},
      {"past the bound", kDepth, chain[0], X11WalkEnd::TooDeep, kDepth - kX11TreeDepth + 1},
      {"stopped at the bound's last window", kDepth, chain[kDepth - kX11TreeDepth], X11WalkEnd::Stopped,
       kDepth - kX11TreeDepth + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Walked walked = walkUp(x.get(), chain[c.from], c.stopAtParent);
    EXPECT_EQ(walked.end, c.end);
    EXPECT_EQ(walked.last, chain[c.lastAsked]);
    EXPECT_EQ(walked.asked, upFrom(c.from, c.lastAsked));
    EXPECT_EQ(walked.requests, walked.asked.size()) << "one request a window";
  }

  // A window gone ends the walk there, the caller asked about nothing.
  const unsigned long gone = chain[kDepth];
  XDestroyWindow(x.get(), gone);
  XSync(x.get(), False);
  XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const Walked walked = walkUp(x.get(), gone, chain[0]);
  XSync(x.get(), False);
  XSetErrorHandler(before);
  EXPECT_EQ(walked.end, X11WalkEnd::Failed);
  EXPECT_EQ(walked.last, gone);
  EXPECT_TRUE(walked.asked.empty());
}

TEST(XWindowTree, TheLookAtTheWindowsFrameUnderADeepChainIsBounded) {
  showcase::XServer server(64, 64);
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  EXPECT_EXIT(lookUnderADeepChain(server.display()), ::testing::ExitedWithCode(0), "");
}

TEST(XWindowTree, MovesOfAWindowWithManyChildrenKeepNoMemory) {
  showcase::XServer server(64, 64);
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  EXPECT_EXIT(moveWithManyChildren(server.display()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
