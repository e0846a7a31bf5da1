// The message queue: SDL events turned into window messages, posted messages,
// timers, WM_QUIT, dispatch and the default handling of unhandled messages.
#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "host/clock.h"
#include "host/input.h"
#include "host/ui/close_internal.h"
#include "host/ui/close_request.h"
#include "host/ui/display_loss.h"
#include "host/ui/wayland/keyboard_focus.h"
#include "host/ui/window_internal.h"
#include "host/ui/x11/pointer_focus.h"
#include "host/ui/x11/screen_mode.h"

namespace host::ui {
namespace {

struct Queue {
  std::mutex mutex;
  std::deque<Message> messages;
  bool quitPosted = false;
  int quitCode = 0;
  bool pumped = false;  // since the last look that found nothing; main thread
};

Queue& queue() {
  static Queue q;
  return q;
}

void enqueue(Window* window, unsigned message, WParam wParam, LParam lParam) {
  std::lock_guard<std::mutex> lock(queue().mutex);
  queue().messages.push_back(Message{window, message, wParam, lParam});
}

unsigned virtualKey(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<unsigned>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<unsigned>('0' + (key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + static_cast<unsigned>(key - SDLK_F1);
  switch (key) {
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    default: return 0;
  }
}

Window* firstLiveWindow() {
  for (Window* w : detail::allWindows()) {
    if (w->alive) return w;
  }
  return nullptr;
}

// On Wayland a window's focus is a keyboard in its surface
// (host/ui/wayland/keyboard_focus.cpp), whatever SDL's focus events say.
bool focusIsKeyboardEntry() { return detail::videoDriverIs("wayland"); }

void followKeyboardEntry() {
  for (Window* w : detail::allWindows())
    if (w->alive && w->sdl && !w->forcedFocus && w->focused != detail::waylandKeyboardIn(w->sdl))
      detail::changeFocus(w, !w->focused);
}

void translateWindowEvent(const SDL_WindowEvent& e) {
  Window* w = detail::windowFromSdlId(e.windowID);
  if (!w) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
      if (focusIsKeyboardEntry())
        followKeyboardEntry();
      else
        detail::changeFocus(w, e.event == SDL_WINDOWEVENT_FOCUS_GAINED);
      break;
    case SDL_WINDOWEVENT_TAKE_FOCUS:
      // The window manager offers the focus (WM_TAKE_FOCUS): taken at the
      // offer's time, as the manager of a window that asks for its offers
      // expects.
      if (w->sdl) detail::takeX11FocusOffer(w->sdl);
      break;
    case SDL_WINDOWEVENT_CLOSE:
      noteCloseUnderWay();
      enqueue(w, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      w->exposed = true;
      enqueue(w, WM_PAINT, 0, 0);
      break;
    case SDL_WINDOWEVENT_MOVED:
      enqueue(w, WM_MOVE, 0, makePointLParam(e.data1, e.data2));
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      w->clientWidth = e.data1;
      w->clientHeight = e.data2;
      enqueue(w, WM_SIZE, 0, makePointLParam(e.data1, e.data2));
      break;
    default:
      break;
  }
}

void translate(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      // The session ending: close the game as the user would. SDL's Wayland
      // driver asks to quit also when the compositor has gone: then it is a
      // lost display, whose close ends with a failure status.
      displayConnectionHolds();
      noteCloseUnderWay();
      if (Window* w = firstLiveWindow()) enqueue(w, WM_CLOSE, 0, 0);
      break;
    case SDL_WINDOWEVENT:
      translateWindowEvent(e.window);
      break;
    case SDL_MOUSEMOTION:
      if (Window* w = detail::windowFromSdlId(e.motion.windowID)) enqueue(w, WM_MOUSEMOVE, 0, makePointLParam(e.motion.x, e.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      Window* w = detail::windowFromSdlId(e.button.windowID);
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      unsigned message = 0;
      if (e.button.button == SDL_BUTTON_LEFT) message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
      if (e.button.button == SDL_BUTTON_RIGHT) message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
      if (w && message) enqueue(w, message, 0, makePointLParam(e.button.x, e.button.y));
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // The keyboard state reads every key by its position, whatever it types.
      input::setKeyDown(input::keyCodeOfSdlScancode(e.key.keysym.scancode), e.type == SDL_KEYDOWN);
      Window* w = detail::windowFromSdlId(e.key.windowID);
      const unsigned vk = virtualKey(e.key.keysym.sym);
      if (!w || !vk) break;
      // Keys pressed with Alt arrive as system keys, as on Windows.
      const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
      const bool down = e.type == SDL_KEYDOWN;
      const unsigned message = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
      enqueue(w, message, vk, alt ? kKeyAltDown : 0);
      break;
    }
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
      // The game takes no drops; the dropped text is the taker's to free, and
      // each drop on the window would otherwise keep it for good.
      SDL_free(e.drop.file);
      break;
    default:
      // A Wayland keyboard entered a surface or left one.
      if (e.type == detail::waylandKeyboardEntryEvent() && focusIsKeyboardEntry()) followKeyboardEntry();
      break;
  }
}

void pumpSdl() {
  // A termination signal, or the display gone: close the game as the user would.
  const bool signalled = detail::takeTerminationSignal();
  if (detail::takeDisplayLoss() || signalled)
    if (Window* w = firstLiveWindow()) enqueue(w, WM_CLOSE, 0, 0);
  // The events of a lost connection are left unread: SDL's handling of those
  // still queued asks the dead connection again and reads what never came.
  if (!detail::ensureVideo() || displayConnectionLost()) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) translate(e);
  // What the keyboards did is seen even where its event was lost (a full queue).
  if (focusIsKeyboardEntry()) followKeyboardEntry();
  // The window manager's full screen, as the X window watch last read it.
  Window* w = nullptr;
  bool fullScreen = false;
  if (detail::screenModeRequest(&w, &fullScreen)) enqueue(w, WM_DESKTOPFULLSCREEN, fullScreen ? 1 : 0, 0);
}

// Like Windows, a timer message is made only when nothing else is waiting.
void queueDueTimer() {
  const std::uint64_t now = detail::nowMs();
  for (Window* w : detail::allWindows()) {
    if (!w->alive) continue;
    for (Window::Timer& t : w->timers) {
      if (now >= t.dueMs) {
        t.dueMs = now + t.periodMs;
        enqueue(w, WM_TIMER, t.id, 0);
        return;
      }
    }
  }
}

// Milliseconds until the next timer is due (capped, so posted messages are seen).
std::uint64_t msUntilNextTimer() {
  constexpr std::uint64_t kMaxWait = 50;
  const std::uint64_t now = detail::nowMs();
  std::uint64_t wait = kMaxWait;
  for (Window* w : detail::allWindows()) {
    if (!w->alive) continue;
    for (const Window::Timer& t : w->timers) wait = std::min(wait, t.dueMs > now ? t.dueMs - now : 0);
  }
  return wait;
}

// Takes the next message without waiting; messages of destroyed windows are
// dropped. A pump's messages are handed out before the next pump, and once
// they are gone the caller hears that none waits: the frame loop draws only
// then, and events that keep coming (another client may send them without
// end) would otherwise keep a message waiting at every look.
bool takeMessage(Message* out) {
  Queue& q = queue();
  if (!q.pumped) {
    pumpSdl();
    q.pumped = true;
  }
  for (int round = 0; round < 2; ++round) {
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      while (!q.messages.empty()) {
        Message m = q.messages.front();
        q.messages.pop_front();
        if (m.window && !m.window->alive) continue;
        *out = m;
        return true;
      }
      if (q.quitPosted) {
        q.quitPosted = false;
        *out = Message{nullptr, WM_QUIT, static_cast<WParam>(q.quitCode), 0};
        return true;
      }
    }
    if (round == 0) queueDueTimer();
  }
  q.pumped = false;
  return false;
}

}  // namespace

void detail::changeFocus(Window* w, bool gained) {
  if (gained) {
    if (w->focused) return;
    w->focused = true;
    // A loss held back and the focus back again: the game saw neither.
    if (w->focusLossHeld) {
      w->focusLossHeld = false;
      return;
    }
    enqueue(w, WM_SETFOCUS, 0, 0);
    return;
  }
  // Keys held while the focus goes send no key-up to this program.
  input::releaseAllKeys();
  if (!w->focused || w->forcedFocus) return;
  w->focused = false;
  // Before its first picture the window is told of no loss: the game's start
  // goes on to that picture whatever the focus does (firstPictureShown).
  if (!w->firstPictureShown && showsPictures(w)) {
    w->focusLossHeld = true;
    return;
  }
  enqueue(w, WM_KILLFOCUS, 0, 0);
}

void firstPictureShown(Window* window) {
  if (!window || window->firstPictureShown) return;
  window->firstPictureShown = true;
  if (window->focusLossHeld && window->alive) enqueue(window, WM_KILLFOCUS, 0, 0);
  window->focusLossHeld = false;
}

void showPicturesForTests(Window* window) {
  if (!window || !window->alive || !window->sdl) return;
  window->forcedFocus = false;
  detail::changeFocus(window, false);
}

void setFocusForTests(Window* window, bool focused) {
  if (window && window->alive) detail::changeFocus(window, focused);
}

bool peekMessage(Message* message) {
  Message m;
  if (!takeMessage(&m)) return false;
  if (message) *message = m;
  return true;
}

int getMessage(Message* message) {
  Message m;
  while (!takeMessage(&m)) {
    const auto wait = static_cast<int>(msUntilNextTimer());
    if (detail::ensureVideo() && !displayConnectionLost()) {
      SDL_WaitEventTimeout(nullptr, std::max(wait, 1));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::max(wait, 1)));
    }
  }
  if (message) *message = m;
  return m.message == WM_QUIT ? 0 : 1;
}

bool waitMessage(Message* message, double seconds) {
  std::int64_t frequency = 0, start = 0, now = 0;
  clock::queryPerformanceFrequency(&frequency);
  clock::queryPerformanceCounter(&start);
  const double perSecond = frequency > 0 ? static_cast<double>(frequency) : 1.0;
  Message m;
  while (!takeMessage(&m)) {
    clock::queryPerformanceCounter(&now);
    const double left = seconds - static_cast<double>(now - start) / perSecond;
    if (!(left > 0)) return false;
    const auto wholeMs = static_cast<std::uint64_t>(left * 1000.0);
    // SDL waits in whole milliseconds, for events of the display only; the
    // part of a millisecond left, and any wait without a live display or
    // under the manual clock, is slept (a posted message waits that long).
    if (wholeMs == 0 || clock::manualClock() || !detail::ensureVideo() || displayConnectionLost()) {
      clock::sleepSeconds(std::min(left, 0.001));
      continue;
    }
    SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min(wholeMs, std::max<std::uint64_t>(msUntilNextTimer(), 1))));
  }
  if (message) *message = m;
  return true;
}

bool closeRequested() {
  pumpSdl();
  return detail::closeWaiting();
}

bool detail::closeWaiting() {
  Queue& q = queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  if (q.quitPosted) return true;
  for (const Message& m : q.messages) {
    if (m.window && !m.window->alive) continue;
    if (m.message == WM_CLOSE || (m.message == WM_SYSCOMMAND && (m.wParam & 0xFFF0) == SC_CLOSE)) return true;
  }
  return false;
}

LResult dispatchMessage(const Message& message) {
  return sendMessage(message.window, message.message, message.wParam, message.lParam);
}

LResult sendMessage(Window* window, unsigned message, WParam wParam, LParam lParam) {
  if (!window || !window->alive || !window->proc) return 0;
  return window->proc(window, message, wParam, lParam);
}

void postMessage(Window* window, unsigned message, WParam wParam, LParam lParam) {
  if (window && window->alive) enqueue(window, message, wParam, lParam);
}

void postQuitMessage(int exitCode) {
  std::lock_guard<std::mutex> lock(queue().mutex);
  queue().quitPosted = true;
  queue().quitCode = exitCode;
}

LResult defWindowProc(Window* window, unsigned message, WParam wParam, LParam lParam) {
  if (!window || !window->alive) return 0;
  if (message == WM_CLOSE) {
    destroyWindow(window);
    return 0;
  }
  // Uncovered parts show the last picture again, also when no frame follows.
  if (message == WM_PAINT) detail::repaintWindow(window);
  if (message != WM_SYSCOMMAND) return 0;
  switch (wParam & 0xFFF0) {
    case SC_CLOSE:
      sendMessage(window, WM_CLOSE, 0, 0);
      break;
    case SC_MINIMIZE:
      if (window->sdl) SDL_MinimizeWindow(window->sdl);
      break;
    case SC_MAXIMIZE:
      if (window->sdl) SDL_MaximizeWindow(window->sdl);
      break;
    case SC_RESTORE:
      if (window->sdl) SDL_RestoreWindow(window->sdl);
      break;
    default:
      break;
  }
  return 0;
}

bool translateAccelerator(Window* window, const AcceleratorTable& table, const Message& message) {
  if (!window || !window->alive) return false;
  const bool keyDown = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
  if (!keyDown) return false;
  const bool alt = (message.lParam & kKeyAltDown) != 0;
  for (const Accelerator& a : table) {
    if (a.virtualKey == message.wParam && a.alt == alt) {
      sendMessage(window, WM_COMMAND, (WParam{1} << 16) | a.command, 0);
      return true;
    }
  }
  return false;
}

void setTimer(Window* window, unsigned id, unsigned periodMs) {
  if (!window || !window->alive) return;
  killTimer(window, id);
  window->timers.push_back(Window::Timer{id, periodMs, detail::nowMs() + periodMs});
}

void killTimer(Window* window, unsigned id) {
  if (!window) return;
  auto& timers = window->timers;
  timers.erase(std::remove_if(timers.begin(), timers.end(), [id](const Window::Timer& t) { return t.id == id; }), timers.end());
}

}  // namespace host::ui
