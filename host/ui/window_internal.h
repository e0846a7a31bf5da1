// Inside the host layer only: the window record behind host::ui::Window and the
// SDL start-up shared by the window, event and message-box code.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/ui.h"

namespace host::ui {

class Window {
 public:
  struct Timer {
    unsigned id;
    unsigned periodMs;
    std::uint64_t dueMs;
  };

  std::string className;
  std::string caption;  // program (CP932) text
  unsigned style = 0;
  WindowProc proc = nullptr;
  SDL_Window* sdl = nullptr;  // null when there is no video at all
  bool alive = true;
  bool focused = false;
  // The window cannot receive the focus (offscreen): it keeps it from creation.
  bool forcedFocus = false;
  // Pictures a present put in the window so far.
  std::uint64_t picturesShown = 0;
  // The game's first picture is there (firstPictureShown); before it a lost
  // focus is held back, not told.
  bool firstPictureShown = false;
  bool focusLossHeld = false;
  int clientWidth = 0;
  int clientHeight = 0;
  // Uncovered since the last present: the next one shows the whole window.
  bool exposed = false;
  // The client size last asked of the window in a window (before it was
  // scaled down to fit the screen).
  int askedWidth = 0;
  int askedHeight = 0;
  // Where the windowed window stood when it went full screen, and its size
  // and the size asked then, to stand there again when it comes back.
  bool windowedPlaceKnown = false;
  int windowedX = 0;
  int windowedY = 0;
  int windowedWidth = 0;
  int windowedHeight = 0;
  int windowedAskWidth = 0;
  int windowedAskHeight = 0;
  // A window manager framed the window then (title bar, borders).
  bool windowedFramed = false;
  // The window manager's state says full screen, as last read.
  bool managerFullScreen = false;
  // detail::nowMs() of the first show still waiting for the window's map; 0
  // when none waits.
  std::uint64_t mapAskedMs = 0;
  std::vector<Timer> timers;
};

namespace detail {

// Starts SDL's video and event subsystems once. False when no video driver
// works (videoError() says why); the layer then runs without windows on screen.
bool ensureVideo();
// SDL's reason when video could not start; empty when it did.
const std::string& videoError();
// True when the last start failed for want of memory rather than a display.
bool videoStartRanOutOfMemory();
// Lets the next ensureVideo try again after a failed start.
void retryVideoStart();
// Sets the GL attributes SDL picks a window's pixel format by: every window
// made for GL gets the same one, so one context can draw into each of them.
void setGlWindowAttributes();
// Called before an SDL window is destroyed (the GPU layer moves its context
// off the window there); null for none.
void setWindowGoingHook(void (*hook)(SDL_Window* window));
// Shows a window's last picture again where the window system lost it (set
// by the GPU layer once it presents; null for none), and calls it.
void setWindowRepaintHook(void (*hook)(Window* window));
void repaintWindow(Window* window);
// True when SDL's video runs on the driver of that name ("x11", "wayland").
bool videoDriverIs(const char* name);
// True when the video driver cannot give a window the keyboard focus.
bool videoIsHeadless();
// The live window with that SDL window id, or null.
Window* windowFromSdlId(std::uint32_t id);
// Every window made so far (dead ones included), for the event code.
std::vector<Window*> allWindows();
// Whether a close of a live window or WM_QUIT waits in the message queue;
// unlike closeRequested it takes nothing in from SDL.
bool closeWaiting();
// The window gained or lost the keyboard focus: WM_SETFOCUS or WM_KILLFOCUS
// is queued where the focus changes (a window that keeps it from its
// creation never loses it; a loss before the first picture is held back, see
// host::ui::firstPictureShown). Main thread.
void changeFocus(Window* window, bool gained);
// Milliseconds of a steady clock, for timers.
std::uint64_t nowMs();

// While one lives the main thread waits on the display server
// (waitingOnDisplay); nested ones may live inside it. Main thread.
class DisplayWait {
 public:
  DisplayWait();
  ~DisplayWait();
  DisplayWait(const DisplayWait&) = delete;
  DisplayWait& operator=(const DisplayWait&) = delete;
};

}  // namespace detail
}  // namespace host::ui
