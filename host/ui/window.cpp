// The game window over SDL2: creation, modes, focus and the cursor.
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "host/sdl_error.h"
#include "host/sdl_hints.h"
#include "host/text.h"
#include "host/ui/display_loss.h"
#include "host/ui/output_bounds.h"
#include "host/ui/wayland/outputs.h"
#include "host/ui/window_internal.h"
#include "host/ui/x11/sent_events.h"
#include "host/ui/x11/window.h"

namespace host::ui {
namespace detail {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::unique_ptr<Window>> windows;
};

Registry& registry() {
  static Registry r;
  return r;
}

bool g_videoTried = false;
bool g_videoUp = false;
bool g_videoOutOfMemory = false;
std::string g_videoError;
void (*g_windowGoing)(SDL_Window*) = nullptr;
void (*g_windowRepaint)(Window*) = nullptr;

}  // namespace

// Drivers with no display: offscreen, dummy, and evdev (SDL's dummy with
// input devices).
static bool isHeadlessDriver(const char* name) {
  return name && (std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0 ||
                  std::strcmp(name, "evdev") == 0);
}

bool videoDriverHintNamesX11(const char* asked) {
  if (!asked || !*asked) return true;
  constexpr char kX11[] = "x11";
  constexpr std::size_t kLength = sizeof kX11 - 1;
  for (const char* name = asked;; ++name) {
    const char* end = std::strchr(name, ',');
    const std::size_t length = end ? static_cast<std::size_t>(end - name) : std::strlen(name);
    if (length == kLength && strncasecmp(name, kX11, kLength) == 0) return true;
    if (!end) return false;
    name = end;
  }
}

// SDL's reasons seldom name the display they tried, nor why an X display
// did not open: both are added to `reason`.
static void nameTheDisplays(std::string* reason) {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(variable)) *reason += std::string(" (") + variable + "=" + value + ")";
  const std::string x11 = lastX11OpenFailure();
  if (!x11.empty()) *reason += " (" + x11 + ")";
}

// The game takes no drops. While SDL's drop events are enabled it marks each
// window it makes as a drop target (XdndAware under X11), and drag sources
// would offer the game drops it never takes. Set once the video is up, before
// any window is made.
static void refuseDrops() {
  for (const Uint32 type : {SDL_DROPFILE, SDL_DROPTEXT, SDL_DROPBEGIN, SDL_DROPCOMPLETE})
    SDL_EventState(type, SDL_IGNORE);
}

// A start that failed for want of memory: SDL ran out (its own words), or
// an allocation along it failed (Xlib's open of the display among them), which
// SDL's X11 driver then reports only as "x11 not available".
static bool failedForMemory(int error) {
  return error == ENOMEM || lastX11OpenError() == ENOMEM ||
         std::strcmp(host::sdl::errorText(), "Out of memory") == 0;
}

// One start of SDL's video with the hint as it stands; the failure's memory
// noted.
static bool initVideo() {
  errno = 0;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) return true;
  if (failedForMemory(errno)) g_videoOutOfMemory = true;
  return false;
}

bool ensureVideo() {
  if (g_videoTried) return g_videoUp;
  g_videoTried = true;
  g_videoOutOfMemory = false;
  g_videoError.clear();
  // Closing the window is the game's business (WM_CLOSE), not SDL's. Without
  // memory for the hint SDL would end the game at the window's close on its
  // own; the close is still the game's, by the window's own message.
  host::sdl::setHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  // Ours before SDL's video opens an X display: a server lost meanwhile is
  // noted as any loss, never Xlib's exit.
  if (videoDriverHintNamesX11(asked)) installX11Handlers();
  DisplayWait wait;
  // SDL's connections to the display server, the X one it keeps for itself
  // included.
  detail::SdlConnections connections(videoDriverHintNamesX11(asked));
  if (asked && *asked) {
    g_videoUp = initVideo();
    if (g_videoUp) {
      refuseDrops();
    } else {
      g_videoError = host::sdl::errorText();
      connections.startFailed();
      nameTheDisplays(&g_videoError);
    }
    return g_videoUp;
  }
  // Left to itself SDL ends on its offscreen driver when no display opens,
  // and the game would run on unseen. Headless runs ask for it
  // (SDL_VIDEODRIVER=offscreen or dummy); otherwise only a driver with a
  // display will do, and when none opens each one's reason is kept.
  std::vector<std::string> drivers;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i)
    if (const char* name = SDL_GetVideoDriver(i); name && !isHeadlessDriver(name)) drivers.push_back(name);
  for (const std::string& driver : drivers) {
    // Without the hint SDL would try its drivers in its own order, headless
    // ones too: a driver that cannot be named is not tried.
    if (!host::sdl::setHint(SDL_HINT_VIDEODRIVER, driver.c_str())) {
      g_videoOutOfMemory = true;
      g_videoError += (g_videoError.empty() ? "" : "; ") + driver + ": Out of memory";
      continue;
    }
    if (initVideo()) {
      refuseDrops();
      g_videoUp = true;
      return true;
    }
    g_videoError += (g_videoError.empty() ? "" : "; ") + driver + ": " + host::sdl::errorText();
    connections.startFailed();
  }
  host::sdl::resetHint(SDL_HINT_VIDEODRIVER);
  if (g_videoError.empty()) g_videoError = "SDL has no video driver for a display";
  nameTheDisplays(&g_videoError);
  return false;
}

bool videoStartRanOutOfMemory() { return !g_videoUp && g_videoOutOfMemory; }

void retryVideoStart() {
  if (!g_videoUp) g_videoTried = false;
}

const std::string& videoError() { return g_videoError; }

void setGlWindowAttributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // The game draws into textures of its own: the window needs colour only.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

void setWindowGoingHook(void (*hook)(SDL_Window*)) { g_windowGoing = hook; }

void setWindowRepaintHook(void (*hook)(Window*)) { g_windowRepaint = hook; }

void repaintWindow(Window* window) {
  if (g_windowRepaint && window && window->alive && window->sdl && !displayLost()) g_windowRepaint(window);
}

bool videoDriverIs(const char* name) {
  const char* driver = ensureVideo() ? SDL_GetCurrentVideoDriver() : nullptr;
  return driver && std::strcmp(driver, name) == 0;
}

bool videoIsHeadless() {
  if (!ensureVideo()) return true;
  const char* driver = SDL_GetCurrentVideoDriver();
  return !driver || isHeadlessDriver(driver);
}

Window* windowFromSdlId(std::uint32_t id) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  for (auto& w : registry().windows) {
    if (w->alive && w->sdl && SDL_GetWindowID(w->sdl) == id) return w.get();
  }
  return nullptr;
}

std::vector<Window*> allWindows() {
  std::lock_guard<std::mutex> lock(registry().mutex);
  std::vector<Window*> all;
  for (auto& w : registry().windows) all.push_back(w.get());
  return all;
}

std::uint64_t nowMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace detail

namespace {

// The window gets the focus where no window system gives it (headless).
void takeFocus(Window* window) {
  window->focused = true;
  sendMessage(window, WM_SETFOCUS, 0, 0);
}

// Window records live until the process ends, so stale pointers stay harmless.
Window* registerWindow(std::unique_ptr<Window> window) {
  std::lock_guard<std::mutex> lock(detail::registry().mutex);
  detail::registry().windows.push_back(std::move(window));
  return detail::registry().windows.back().get();
}

std::string utf8(const std::string& cp932) {
  std::string converted = text::cp932ToUtf8(cp932);
  return converted.empty() ? cp932 : converted;
}

bool usable(Window* window) { return window && window->alive; }

// A live window whose SDL window may be asked to change: once the display has
// gone nothing more is asked of it (SDL's X11 code would wait on the lost
// connection, for a map it never sees).
bool changeable(Window* window) { return usable(window) && window->sdl && !displayLost(); }

// The frame reserved around a client area that has to be scaled down while
// the window system has not told the frame's size yet (before the window is
// first framed, or with no window manager at all).
constexpr int kFrameTop = 32, kFrameSide = 8;

// Sizes a windowed window's client area as asked, or, where it does not fit
// the display's usable area, scaled down with its proportions to fit with its
// frame; then moves the window only as far as needed to keep it on that area.
// Headless drivers have no screen to leave: the size is taken as asked.
void placeWindowed(Window* window, int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  window->askedWidth = width;
  window->askedHeight = height;
  SDL_Rect area{};
  const int display = std::max(SDL_GetWindowDisplayIndex(window->sdl), 0);
  if (detail::videoIsHeadless() || SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0) {
    SDL_SetWindowSize(window->sdl, width, height);
    return;
  }
  int top = 0, left = 0, bottom = 0, right = 0;
  const bool frameKnown = SDL_GetWindowBordersSize(window->sdl, &top, &left, &bottom, &right) == 0 &&
                          top + left + bottom + right > 0;
  if (!frameKnown) top = left = bottom = right = 0;
  if (width + left + right > area.w || height + top + bottom > area.h) {
    if (!frameKnown) {
      top = kFrameTop;
      left = right = bottom = kFrameSide;
    }
    const Rect fitted = fitKeepingProportions(width, height, std::max(area.w - left - right, 1),
                                              std::max(area.h - top - bottom, 1));
    width = std::max(fitted.width, 1);
    height = std::max(fitted.height, 1);
  }
  SDL_SetWindowSize(window->sdl, width, height);
  int x = 0, y = 0;
  SDL_GetWindowPosition(window->sdl, &x, &y);
  x = std::clamp(x, area.x + left, std::max(area.x + area.w - right - width, area.x + left));
  y = std::clamp(y, area.y + top, std::max(area.y + area.h - bottom - height, area.y + top));
  SDL_SetWindowPosition(window->sdl, x, y);
}
}  // namespace

Window* createWindow(const std::string& className, const std::string& caption, unsigned style,
                     int clientWidth, int clientHeight, WindowProc proc) {
  auto record = std::make_unique<Window>();
  record->className = className;
  record->caption = caption;
  record->style = style;
  record->proc = proc;
  record->clientWidth = clientWidth;
  record->clientHeight = clientHeight;
  if (detail::ensureVideo()) {
    detail::DisplayWait wait;
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (style & WS_POPUP) flags |= SDL_WINDOW_BORDERLESS;
    // A Wayland compositor sizes windows itself (tiled, floating, resized by
    // the player's bindings), and SDL holds a window that is not resizable to
    // its own size, drawn past the compositor's frame. There the window takes
    // the size it is given; the picture is scaled into it.
    if (detail::videoDriverIs("wayland")) flags |= SDL_WINDOW_RESIZABLE;
    const std::string title = utf8(caption);
    const int w = std::max(clientWidth, 1), h = std::max(clientHeight, 1);
    // Made for GL where there is a display, so the GPU layer can present by
    // swapping the window's own buffers; it may instead copy the picture into
    // the window's pixels, which any window allows.
    if (!detail::videoIsHeadless()) {
      detail::setGlWindowAttributes();
      record->sdl = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                     flags | SDL_WINDOW_OPENGL);
    }
    if (!record->sdl)
      record->sdl = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    // Under X11 a lost display or the window destroyed from outside closes the game.
    if (record->sdl) detail::takeX11Errors(record->sdl);
    // Events another client forged in an extension's form are dropped.
    if (record->sdl) detail::checkSentEventsRefused(record->sdl);
    if (record->sdl) detail::startX11WindowWatch(record->sdl);
    // Under Wayland a lost connection closes the game.
    if (record->sdl) detail::watchWaylandWindow(record->sdl);
    // The outputs as they change, read where they are told (Wayland).
    if (record->sdl) detail::followWaylandOutputs(record->sdl);
    if (record->sdl && !(style & WS_POPUP)) placeWindowed(record.get(), clientWidth, clientHeight);
    // What the window manager or compositor sizes stays within what the
    // outputs show (each present gives the bound again as the outputs change).
    if (record->sdl) keepWithinOutputs(record->sdl);
    // The game keeps the screen awake while it runs.
    SDL_DisableScreenSaver();
  }
  record->forcedFocus = !record->sdl || detail::videoIsHeadless();
  Window* window = registerWindow(std::move(record));

  sendMessage(window, WM_CREATE, 0, 0);
  if (window->forcedFocus && window->alive) takeFocus(window);
  return window;
}

void destroyWindow(Window* window) {
  if (!usable(window)) return;
  sendMessage(window, WM_DESTROY, 0, 0);
  window->alive = false;
  window->focused = false;
  window->timers.clear();
  // The watches first: the game's own teardown of the window is no loss.
  if (window->sdl) detail::stopX11WindowWatch(window->sdl);
  if (window->sdl) detail::unwatchWaylandWindow(window->sdl);
  // After a loss of the display the SDL window stays as it is: the process's
  // end drops it (readyForWindowTeardown says why).
  const bool tornDown = window->sdl && detail::readyForWindowTeardown(window->sdl);
  if (tornDown) {
    if (detail::g_windowGoing) detail::g_windowGoing(window->sdl);
    SDL_DestroyWindow(window->sdl);
  }
  // The outputs followed are released only once the window has gone.
  if (window->sdl) detail::stopFollowingWaylandOutputs(window->sdl, tornDown);
  window->sdl = nullptr;
}

bool isWindow(Window* window) { return usable(window); }

bool openDisplay(std::string* reason) {
  if (detail::ensureVideo()) return true;
  // Memory that ran out along the start may have been short for a moment:
  // one start more. Short again, it is memory that failed, not the display.
  if (detail::videoStartRanOutOfMemory()) {
    detail::retryVideoStart();
    if (detail::ensureVideo()) return true;
    if (detail::videoStartRanOutOfMemory()) throw std::bad_alloc();
  }
  if (reason) *reason = detail::videoError();
  return false;
}

namespace {

// How long a show waits for the window's map. A window that has never been
// mapped counts it from its first show: a window manager that never maps it
// costs the game that wait once.
constexpr std::uint64_t kMapWaitMs = 2000;

// Shows the window. SDL's X11 driver maps a window and then waits for the
// map without a bound: a window manager that never maps it, or destroys it
// at the request, would hold the game there for good. So on X11 the window is
// mapped here first and waited for with a bound of our own, cut short by a
// loss or a close, and SDL is asked to show it only once it is mapped; a
// window still unmapped is left to the window manager (SDL hears of a later
// map among its events).
void show(Window* window) {
  detail::DisplayWait wait;
  if (window->mapAskedMs == 0) window->mapAskedMs = detail::nowMs();
  const detail::X11Map map = detail::x11AwaitMap(window->sdl, window->mapAskedMs + kMapWaitMs);
  if (map == detail::X11Map::Mapped) window->mapAskedMs = 0;  // answered: a later show waits anew
  if (map == detail::X11Map::Lost) holdAtStartUpLoss();
  if (map == detail::X11Map::Mapped || map == detail::X11Map::NotX11) SDL_ShowWindow(window->sdl);
}

}  // namespace

void showWindow(Window* window) {
  if (!changeable(window)) return;
  show(window);
}

void setFocus(Window* window) {
  if (!changeable(window) || window->forcedFocus) return;
  // A Wayland compositor focuses a new window itself and moves the focus
  // only for the player's own input: SDL's raise there asks for an
  // activation token without one, which at most marks the window urgent. Its
  // answer comes later, and SDL then activates whatever window the token was
  // for, also one already torn down (a start that failed, a close), which
  // takes some compositors down (sway 1.7). So nothing is asked there. (Nor
  // can SDL ask by itself, as it raises after each message box: the
  // compositor's activation is kept from it, host/ui/wayland/registry.cpp.)
  if (detail::videoDriverIs("wayland")) return;
  detail::DisplayWait wait;
  SDL_RaiseWindow(window->sdl);
}

bool hasFocus(Window* window) { return usable(window) && window->focused; }

bool showsPictures(Window* window) { return usable(window) && window->sdl && !window->forcedFocus; }

std::uint64_t picturesShown(Window* window) { return window ? window->picturesShown : 0; }

void notePictureShown(Window* window) {
  if (window) ++window->picturesShown;
}

const std::string& windowCaption(Window* window) {
  static const std::string none;
  return window ? window->caption : none;
}

const std::string& windowClassName(Window* window) {
  static const std::string none;
  return window ? window->className : none;
}

void setWindowStyle(Window* window, unsigned style) {
  if (usable(window)) window->style = style;
}

unsigned windowStyle(Window* window) { return window ? window->style : 0; }

namespace {

// How long a window manager may take to frame a window again.
constexpr std::uint64_t kFrameWaitMs = 1000;

bool frameKnown(Window* window) {
  int top = 0, left = 0, bottom = 0, right = 0;
  return SDL_GetWindowBordersSize(window->sdl, &top, &left, &bottom, &right) == 0 && top + left + bottom + right > 0;
}

// A window manager puts the frame back around a window back from full screen
// and tells its size a little later. Until SDL hears of it, SDL takes the
// window's place for the frame's: each move would put the window the title
// bar's height lower and the border's width further right, and let it leave
// the screen. Where the window had a frame, waits (bounded) for it.
void awaitFrame(Window* window) {
  if (!window->windowedFramed) return;
  const std::uint64_t until = detail::nowMs() + kFrameWaitMs;
  while (!frameKnown(window) && detail::nowMs() < until) {
    SDL_PumpEvents();  // the events stay queued for the message loop
    SDL_Delay(2);
  }
}

// Moves a framed window to (x, y) and waits (bounded) until the X server has
// it there inside its frame again, asking again while it stands elsewhere.
// Window managers read a program's move as the place of the frame's corner,
// or, while the frame is not yet back, of the window itself: each new ask
// goes as far as the window missed by, so either reading brings it there.
void settleFramedAt(Window* window, int x, int y) {
  SDL_SetWindowPosition(window->sdl, x, y);
  if (!window->windowedFramed) return;
  const std::uint64_t until = detail::nowMs() + kFrameWaitMs;
  std::uint64_t nextAsk = detail::nowMs() + 100;
  bool asked = false;
  int askX = 0, askY = 0;
  for (;;) {
    SDL_PumpEvents();  // the events stay queued for the message loop
    int nowX = 0, nowY = 0, frameX = 0, frameY = 0;
    bool framed = false;
    if (!detail::x11ClientPlace(window->sdl, &nowX, &nowY, &framed, &frameX, &frameY)) return;
    if ((nowX == x && nowY == y && framed) || detail::nowMs() >= until) return;
    if (detail::nowMs() >= nextAsk) {
      askX = (asked ? askX : frameX) + x - nowX;
      askY = (asked ? askY : frameY) + y - nowY;
      asked = detail::x11AskMove(window->sdl, askX, askY);
      nextAsk = detail::nowMs() + 100;
    }
    SDL_Delay(2);
  }
}

}  // namespace

void setWindowedClientSize(Window* window, int width, int height) {
  if (!usable(window)) return;
  window->clientWidth = width;
  window->clientHeight = height;
  if (!changeable(window)) return;
  const bool wasFullScreen = (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window->sdl, 0);
  SDL_SetWindowBordered(window->sdl, SDL_TRUE);
  SDL_SetWindowAlwaysOnTop(window->sdl, SDL_FALSE);
  if (wasFullScreen) {
    awaitFrame(window);
    if (window->windowedPlaceKnown && width == window->windowedAskWidth && height == window->windowedAskHeight) {
      // Back as it stood before full screen: its size and place.
      SDL_SetWindowSize(window->sdl, window->windowedWidth, window->windowedHeight);
      settleFramedAt(window, window->windowedX, window->windowedY);
      show(window);
      return;
    }
    // Centred when it started in full screen or is asked another size.
    const int display = std::max(SDL_GetWindowDisplayIndex(window->sdl), 0);
    SDL_SetWindowSize(window->sdl, std::max(width, 1), std::max(height, 1));
    SDL_SetWindowPosition(window->sdl, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  }
  placeWindowed(window, width, height);
  show(window);
}

void setBorderlessFullScreen(Window* window) {
  if (!usable(window)) return;
  const bool wasWindowed = !(window->style & WS_POPUP);
  window->style = WS_POPUP | WS_VISIBLE;
  desktopSize(&window->clientWidth, &window->clientHeight);
  if (!changeable(window)) return;
  if (wasWindowed && !(SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_FULLSCREEN) && window->managerFullScreen) {
    // Put there by the window manager: its place and size are the screen's
    // now, so the window comes back centred.
    window->windowedPlaceKnown = false;
  } else if (wasWindowed && !(SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_FULLSCREEN)) {
    if (!detail::x11ClientPlace(window->sdl, &window->windowedX, &window->windowedY))
      SDL_GetWindowPosition(window->sdl, &window->windowedX, &window->windowedY);
    SDL_GetWindowSize(window->sdl, &window->windowedWidth, &window->windowedHeight);
    window->windowedAskWidth = window->askedWidth;
    window->windowedAskHeight = window->askedHeight;
    window->windowedPlaceKnown = true;
    window->windowedFramed = frameKnown(window);
  }
  SDL_SetWindowBordered(window->sdl, SDL_FALSE);
  SDL_SetWindowAlwaysOnTop(window->sdl, SDL_TRUE);
  // The window covers the display itself too: without a window manager no one
  // acts on the full-screen request.
  SDL_Rect display{};
  if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window->sdl), 0), &display) == 0) {
    SDL_SetWindowPosition(window->sdl, display.x, display.y);
    SDL_SetWindowSize(window->sdl, display.w, display.h);
  }
  SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
  show(window);
}

void clientSize(Window* window, int* width, int* height) {
  int w = 0, h = 0;
  if (window) {
    w = window->clientWidth;
    h = window->clientHeight;
    if (window->alive && window->sdl) SDL_GetWindowSize(window->sdl, &w, &h);
  }
  if (width) *width = w;
  if (height) *height = h;
}

void desktopSize(int* width, int* height) {
  SDL_DisplayMode mode{};
  int w = 1280, h = 720;  // a sensible size when no display can be asked
  if (detail::ensureVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    w = mode.w;
    h = mode.h;
  }
  if (width) *width = w;
  if (height) *height = h;
}

Rect fitKeepingProportions(int width, int height, int areaWidth, int areaHeight) {
  if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0) return {};
  Rect r;
  // Full width when the area is relatively taller than the picture, else full height.
  if (static_cast<long long>(areaWidth) * height <= static_cast<long long>(areaHeight) * width) {
    r.width = areaWidth;
    r.height = static_cast<int>((static_cast<long long>(areaWidth) * height + width / 2) / width);
  } else {
    r.height = areaHeight;
    r.width = static_cast<int>((static_cast<long long>(areaHeight) * width + height / 2) / height);
  }
  r.x = (areaWidth - r.width) / 2;
  r.y = (areaHeight - r.height) / 2;
  return r;
}

// ------------------------------------------------------------------- cursor

struct Cursor {
  SystemCursor shape;
  SDL_Cursor* sdl = nullptr;  // made on first use; stays null without video
};

namespace {

Cursor g_arrow{SystemCursor::Arrow};
Cursor g_wait{SystemCursor::Wait};
Cursor* g_current = &g_arrow;

}  // namespace

Cursor* loadCursor(SystemCursor shape) { return shape == SystemCursor::Wait ? &g_wait : &g_arrow; }

Cursor* setCursor(Cursor* cursor) {
  Cursor* previous = g_current;
  g_current = cursor;
  if (!detail::ensureVideo()) return previous;
  if (!cursor) {
    SDL_ShowCursor(SDL_DISABLE);
    return previous;
  }
  if (!cursor->sdl) {
    cursor->sdl = SDL_CreateSystemCursor(cursor->shape == SystemCursor::Wait ? SDL_SYSTEM_CURSOR_WAIT
                                                                             : SDL_SYSTEM_CURSOR_ARROW);
  }
  if (cursor->sdl) SDL_SetCursor(cursor->sdl);
  SDL_ShowCursor(SDL_ENABLE);
  return previous;
}

Cursor* getCursor() { return g_current; }

}  // namespace host::ui
