// A session of the game on X as a desktop lives it, for the tests of the X
// server ending under it: what other clients of the server do to the game
// (move the focus, set root window properties, change the keymap, ask for a
// selection), and a whole session run over a display that ends at the
// server's k-th reply (showcase/stalling_display.h).
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "showcase/game_window.h"
#include "showcase/process_window.h"
#include "showcase/stalling_display.h"
#include "showcase/start_up_run.h"
#include "showcase/x_server.h"
#include "support/game_run.h"
#include "support/wait_until.h"

namespace showcase {

constexpr char kXConnectionLostSaid[] = "The connection to the X display was lost: the game closes.";

// An autoexec that notes its first frame in frames.txt of the data folder and
// then idles.
constexpr char kNotingAutoexec[] =
    "function main()\n"
    "  local file = io.open('frames.txt', 'w')\n"
    "  file:write('1')\n"
    "  file:close()\n"
    "  while true do coroutine.yield() end\n"
    "end\n"
    "entryCoRoutine('main')";

// The focus moved off the game's window and back (a window not yet shown
// takes no focus).
inline void moveFocus(const std::string& display, pid_t game) { focusProcessWindowAnew(display, game); }

// A property of the root window set under an atom made for it, as window
// managers and panels set theirs: a name no client has asked for before.
inline void setRootProperty(const std::string& display, pid_t game) {
  static std::atomic<int> made{0};
  const XConnection x = openXConnection(display);
  if (!x) return;
  const std::string name = "RKTEST_ROOT_" + std::to_string(game) + "_" + std::to_string(made.fetch_add(1));
  const Atom atom = XInternAtom(x.get(), name.c_str(), False);
  const unsigned char value = 1;
  XChangeProperty(x.get(), DefaultRootWindow(x.get()), atom, XA_CARDINAL, 8, PropModeReplace, &value, 1);
  XSync(x.get(), False);
}

// The keyboard's mapping set anew (its last key's symbols as they were), as
// xmodmap or a change of layout does: every client hears of it.
inline void changeKeymap(const std::string& display) {
  const XConnection x = openXConnection(display);
  if (!x) return;
  int first = 0, last = 0, perKey = 0;
  XDisplayKeycodes(x.get(), &first, &last);
  KeySym* symbols = XGetKeyboardMapping(x.get(), KeyCode(last), 1, &perKey);
  if (symbols) {
    XChangeKeyboardMapping(x.get(), last, perKey, symbols, 1);
    XFree(symbols);
  }
  XSync(x.get(), False);
}

// The game's window asked for the clipboard's text, as a program pasting
// asks the owner it takes the window for.
inline void requestSelection(const std::string& display, pid_t game) {
  detail::onProcessWindow(display, game, [](Display* x, Window window) {
    XEvent event{};
    XSelectionRequestEvent& request = event.xselectionrequest;
    request.type = SelectionRequest;
    request.owner = window;
    request.requestor = DefaultRootWindow(x);
    request.selection = XInternAtom(x, "CLIPBOARD", False);
    request.target = XInternAtom(x, "UTF8_STRING", False);
    request.property = XInternAtom(x, "RKTEST_PASTE", False);
    request.time = CurrentTime;
    XSendEvent(x, window, False, NoEventMask, &event);
  });
}

// How a session went: whether the display ended under it, whether the frame
// loop ran, and the server's replies that reached the game: in all, and by
// the time the test saw the frame loop run.
struct SessionRun {
  rktest::GameRun run;
  bool ended = false;
  bool frameLoopRan = false;
  int replies = 0;
  int repliesBeforeTheFrameLoop = 0;
};

// The game started in `dir` (its data folder prepared with kNotingAutoexec)
// on a display before the real server `server` that ends at the server's
// `endAt`-th reply (0: never), and taken through a session: its start-up;
// once its frame loop runs, the focus moved away and back, a root property
// set under a new atom, the keymap changed, a selection asked of it (each
// once the game has answered the one before, or has been seen not to); and
// its close (SIGTERM), in order.
inline SessionRun runSession(const std::string& server, const rktest::TempDir& dir, int endAt,
                             const std::vector<std::string>& more = {}) {
  constexpr std::uint8_t kGetAtomName = 17, kQueryKeymap = 44;
  std::atomic<int> atomNames{0}, keymaps{0};
  StallingDisplay display(server, StallingDisplay::EndAtReply{endAt, [&](const XRequest& r) {
                                                                if (r.opcode == kGetAtomName) atomNames.fetch_add(1);
                                                                if (r.opcode == kQueryKeymap) keymaps.fetch_add(1);
                                                                return false;
                                                              }});
  SessionRun session;
  if (display.display().empty()) return session;
  const pid_t pid = startOnX(dir, dir.path(), display.display(), "x11", more);
  if (pid <= 0) return session;
  const auto frames = [&] { return std::filesystem::exists(dir.file("frames.txt")); };
  if (rktest::waitUntil(pid, std::chrono::seconds(60), frames)) {
    session.repliesBeforeTheFrameLoop = display.repliesPassed();
    const auto answered = [&](const std::atomic<int>& asked, int before) {
      return [&asked, before, &display] { return asked.load() > before || display.stalled(); };
    };
    // The focus: SDL reads the keys held once the window has it.
    const int keymapsBefore = keymaps.load();
    rktest::waitUntil(
        pid, std::chrono::seconds(20),
        [&] {
          if (answered(keymaps, keymapsBefore)()) return true;
          moveFocus(server, pid);
          return false;
        },
        std::chrono::milliseconds(300));
    const int namesBefore = atomNames.load();
    setRootProperty(server, pid);
    rktest::waitUntil(pid, std::chrono::seconds(20), answered(atomNames, namesBefore));
    // The keymap: SDL reads the keyboard's description anew.
    const int repliesBefore = display.repliesPassed();
    changeKeymap(server);
    rktest::waitUntil(pid, std::chrono::seconds(10),
                      [&] { return display.repliesPassed() > repliesBefore || display.stalled(); });
    requestSelection(server, pid);
    kill(pid, SIGTERM);
  }
  session.run = rktest::waitForGame(dir, pid, std::chrono::seconds(60));
  session.ended = display.stalled();
  session.frameLoopRan = frames();
  session.replies = display.repliesPassed();
  return session;
}


// The game's own scripts with a hook: the title goes straight to the stage,
// whose 30th frame notes "mid-stage" in events.txt of the data folder.
const std::string kMidStageHook = kNoteEvent + std::string(R"(
local stageFrames = nil
local stageFrameNext = Frame.next
Frame.next = function()
  if stageFrames then
    stageFrames = stageFrames + 1
    if stageFrames == 30 then noteEvent("mid-stage") end
  end
  return stageFrameNext()
end
TitleScene.run = function(...) return "stage" end
local stageRun = StageScene.run
StageScene.run = function(...)
  stageFrames = 0
  return stageRun(...)
end
)");

// The game's window moved by another client to a new place, as a player
// drags it or a window manager places it.
inline void moveWindow(const std::string& display, pid_t game, int step) {
  detail::onProcessWindow(display, game,
                          [step](Display* x, Window window) { XMoveWindow(x, window, 20 + 7 * step, 10 + 5 * step); });
}

// As runSession, with the game's own scripts (prepared in `dir` with
// kMidStageHook) in the middle of its stage: the window moved a few times,
// the keymap changed, and the close (SIGTERM), each once the game has
// answered the one before or has been seen not to. `frameLoopRan`: the stage
// got to its middle.
inline SessionRun runStageSession(const std::string& server, const rktest::TempDir& dir, int endAt,
                                  const std::vector<std::string>& more = {}) {
  StallingDisplay display(server, StallingDisplay::EndAtReply{endAt, [](const XRequest&) { return false; }});
  SessionRun session;
  if (display.display().empty()) return session;
  rktest::writeGameConfig(dir, kSmallWindowConfig);
  const pid_t pid = startGameWindow(dir, display.display(), more);
  if (pid <= 0) return session;
  const auto midStage = [&] { return eventCount(dir, "mid-stage") > 0; };
  if (rktest::waitUntil(pid, std::chrono::seconds(60), midStage)) {
    session.repliesBeforeTheFrameLoop = display.repliesPassed();
    const auto answered = [&](int before) {
      return [&display, before] { return display.repliesPassed() > before || display.stalled(); };
    };
    for (int step = 0; step < 3; ++step) {
      const int before = display.repliesPassed();
      moveWindow(server, pid, step);
      rktest::waitUntil(pid, std::chrono::seconds(10), answered(before));
    }
    const int before = display.repliesPassed();
    changeKeymap(server);
    rktest::waitUntil(pid, std::chrono::seconds(10), answered(before));
    kill(pid, SIGTERM);
  }
  session.run = rktest::waitForGame(dir, pid, std::chrono::seconds(60));
  session.ended = display.stalled();
  session.frameLoopRan = midStage();
  session.replies = display.repliesPassed();
  return session;
}

}  // namespace showcase
