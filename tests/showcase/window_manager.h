// A window manager (openbox) on a test's virtual X server: it frames the
// windows with a title bar and borders as on a desktop. Started on the
// display, ready once it has claimed the screen, stopped with the object.
// Also: reading a top-level window's place through the X server, and asking
// the manager for a window's full screen.
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "showcase/program_path.h"
#include "showcase/x_error_trap.h"
#include "support/program_start.h"
#include "support/wait_until.h"

namespace showcase {

class WindowManager {
 public:
  // `configuration`: openbox's rc.xml, its defaults where empty.
  explicit WindowManager(const std::string& display, const std::string& configuration = "") {
    const std::string openbox = findOnPath("openbox");
    if (openbox.empty() || display.empty()) return;
    std::string home = (std::filesystem::temp_directory_path() / "rk-wm-XXXXXX").string();
    if (!mkdtemp(home.data())) return;
    home_ = home;
    if (!configuration.empty()) {
      std::filesystem::create_directories(home_ + "/.config/openbox");
      std::ofstream(home_ + "/.config/openbox/rc.xml") << configuration;
    }
    rktest::ProgramStart start;
    start.command = {openbox, "--sm-disable"};
    start.environment = {"DISPLAY=" + display, "HOME=" + home_};
    start.output = start.errors = "/dev/null";
    pid_ = rktest::startProgram(start);
    if (pid_ < 0) return;
    // Ready once the root window names the manager's check window.
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return;
    const Atom check = XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", False);
    ready_ = rktest::waitUntil(pid_, std::chrono::seconds(20), [&] {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, left = 0;
      unsigned char* value = nullptr;
      const bool named = XGetWindowProperty(connection, DefaultRootWindow(connection), check, 0, 1, False, XA_WINDOW,
                                            &type, &format, &items, &left, &value) == Success &&
                         items == 1;
      if (value) XFree(value);
      return named;
    });
    XCloseDisplay(connection);
  }
  ~WindowManager() {
    rktest::endProgram(pid_, SIGTERM);
    std::error_code error;
    if (!home_.empty()) std::filesystem::remove_all(home_, error);
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // True once openbox manages the display's windows.
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  std::string home_;
  bool ready_ = false;
};

// Asks the window manager to put `window` into full screen or take it out,
// as a desktop's key or wmctrl -b add,fullscreen (or remove) asks: the
// _NET_WM_STATE client message to the root.
inline void askFullScreen(Display* display, ::Window window, bool fullScreen) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = fullScreen ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
  event.xclient.data.l[3] = 1;  // from an application
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

// Where a window stands on the screen: its client area, and the frame the
// window manager put around it (the same as the client without one).
struct WindowPlace {
  int x = 0, y = 0, width = 0, height = 0;                  // client area, in root coordinates
  int frameX = 0, frameY = 0, frameWidth = 0, frameHeight = 0;  // the top-level window holding it
  ::Window client = 0;
};

// The largest viewable window of process `pid` (by its _NET_WM_PID) anywhere
// under the root; false when there is none. A window that goes while it is
// read fails the look, no more.
inline bool placeOfProcessWindow(Display* display, long pid, WindowPlace* place) {
  XErrorTrap trap(display);
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  const ::Window root = DefaultRootWindow(display);
  ::Window best = 0;
  long bestArea = 0;
  auto visit = [&](auto&& self, ::Window window) -> void {
    ::Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
      Atom type = None;
      int format = 0;
      unsigned long items = 0, left = 0;
      unsigned char* value = nullptr;
      if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &left,
                             &value) == Success &&
          items == 1 && format == 32 && *reinterpret_cast<long*>(value) == pid &&
          long(a.width) * a.height > bestArea) {
        best = children[i];
        bestArea = long(a.width) * a.height;
      }
      if (value) XFree(value);
      self(self, children[i]);
    }
    if (children) XFree(children);
  };
  visit(visit, root);
  if (!best) return false;
  XWindowAttributes client;
  ::Window child = 0;
  if (!XGetWindowAttributes(display, best, &client) ||
      !XTranslateCoordinates(display, best, root, 0, 0, &place->x, &place->y, &child))
    return false;
  place->client = best;
  place->width = client.width;
  place->height = client.height;
  // The frame: the client's ancestor that is a child of the root.
  ::Window top = best;
  for (;;) {
    ::Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, top, &rootReturn, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    top = parent;
  }
  XWindowAttributes frame;
  if (!XGetWindowAttributes(display, top, &frame)) return false;
  place->frameX = frame.x;
  place->frameY = frame.y;
  place->frameWidth = frame.width + 2 * frame.border_width;
  place->frameHeight = frame.height + 2 * frame.border_width;
  return true;
}

}  // namespace showcase
