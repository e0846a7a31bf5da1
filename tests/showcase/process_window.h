// The captioned top-level window of a process on an X display, found by the
// process id SDL puts on its windows (_NET_WM_PID), read and destroyed as
// another client of the server would.
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <string>

#include "support/wait_until.h"

namespace showcase {

namespace detail {

// A 32-bit or 8-bit property of the window as bytes; empty when it has none.
inline std::string windowProperty(Display* x, Window window, const char* name, Atom type) {
  std::string value;
  Atom actualType = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 4096, False, type, &actualType, &format, &items,
                         &after, &data) == Success &&
      data) {
    if (format == 8) value.assign(reinterpret_cast<char*>(data), items);
    if (format == 32 && items > 0) value = std::to_string(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return value;
}

inline std::string captionOf(Display* x, Window window) {
  return windowProperty(x, window, "_NET_WM_NAME", XInternAtom(x, "UTF8_STRING", False));
}

// The captioned window (at or below `under`) that carries the process id; 0
// when there is none. SDL makes other, uncaptioned windows of its own.
inline Window findWindowOf(Display* x, Window under, pid_t pid, int depth = 0) {
  if (windowProperty(x, under, "_NET_WM_PID", XA_CARDINAL) == std::to_string(pid) && !captionOf(x, under).empty())
    return under;
  if (depth >= 3) return 0;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(x, under, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) found = findWindowOf(x, children[i], pid, depth + 1);
    if (children) XFree(children);
  }
  return found;
}

// While it lives, X errors are ignored: a window may go between finding it
// and reading it (Xlib's default would end the test binary).
class IgnoredXErrors {
 public:
  IgnoredXErrors() : previous_(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; })) {}
  ~IgnoredXErrors() { XSetErrorHandler(previous_); }
  IgnoredXErrors(const IgnoredXErrors&) = delete;
  IgnoredXErrors& operator=(const IgnoredXErrors&) = delete;

 private:
  XErrorHandler previous_;
};

// Runs act(connection, window) on the process's window from a connection of
// this client's own, and waits until the server has done what it asked;
// false when the process has no window.
template <class Act>
bool onProcessWindow(const std::string& display, pid_t pid, Act act) {
  IgnoredXErrors ignored;
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  const Window window = findWindowOf(x, DefaultRootWindow(x), pid);
  if (window) act(x, window);
  XSync(x, False);
  XCloseDisplay(x);
  return window != 0;
}

}  // namespace detail

// The caption (UTF-8) of the process's window; empty when it has no window.
inline std::string processWindowCaption(const std::string& display, pid_t pid) {
  std::string caption;
  detail::onProcessWindow(display, pid, [&](Display* x, Window window) { caption = detail::captionOf(x, window); });
  return caption;
}

// Waits until the process's window caption holds `part`; false when the
// process ended or the limit (scaled for the build) passed first.
inline bool waitForCaption(const std::string& display, pid_t pid, const std::string& part,
                           std::chrono::seconds limit) {
  return rktest::waitUntil(pid, limit,
                           [&] { return processWindowCaption(display, pid).find(part) != std::string::npos; });
}

// Destroys the process's window from this client (as `xdotool windowclose`
// does); false when it has none.
inline bool destroyProcessWindow(const std::string& display, pid_t pid) {
  return detail::onProcessWindow(display, pid, XDestroyWindow);
}

// Cuts the process's connection to the server off, as `xkill -id` does (the
// server destroys its windows); false when it has no window.
inline bool killProcessClient(const std::string& display, pid_t pid) {
  return detail::onProcessWindow(display, pid, XKillClient);
}

// Moves the keyboard's focus off the process's window and back onto it, as
// choosing another window and then this one does; false when it has none.
inline bool focusProcessWindowAnew(const std::string& display, pid_t pid) {
  return detail::onProcessWindow(display, pid, [](Display* x, Window window) {
    XSetInputFocus(x, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSetInputFocus(x, window, RevertToParent, CurrentTime);
  });
}

// Counts how often the process's window caption is written (WM_NAME and
// _NET_WM_NAME, whether or not the text changes), as the server tells a
// client that watches the window's properties. Counting starts when it is made.
class CaptionWrites {
 public:
  CaptionWrites(const std::string& display, pid_t pid) : x_(XOpenDisplay(display.c_str())) {
    if (!x_) return;
    detail::IgnoredXErrors ignored;
    window_ = detail::findWindowOf(x_, DefaultRootWindow(x_), pid);
    names_[0] = XInternAtom(x_, "WM_NAME", False);
    names_[1] = XInternAtom(x_, "_NET_WM_NAME", False);
    if (window_) XSelectInput(x_, window_, PropertyChangeMask);
    XSync(x_, False);
  }
  ~CaptionWrites() {
    if (x_) XCloseDisplay(x_);
  }
  CaptionWrites(const CaptionWrites&) = delete;
  CaptionWrites& operator=(const CaptionWrites&) = delete;

  bool watching() const { return window_ != 0; }

  // The writes the server has reported so far.
  int count() {
    if (!x_) return 0;
    XSync(x_, False);
    while (XPending(x_) > 0) {
      XEvent event;
      XNextEvent(x_, &event);
      if (event.type == PropertyNotify && event.xproperty.window == window_ &&
          (event.xproperty.atom == names_[0] || event.xproperty.atom == names_[1]))
        ++count_;
    }
    return count_;
  }

 private:
  Display* x_;
  Window window_ = 0;
  Atom names_[2] = {None, None};
  int count_ = 0;
};

// Waits until a window captioned `caption` (UTF-8) is viewable on the display,
// whatever process shows it (a message box SDL shows in a process of its
// own); false after the limit (scaled for the build).
inline bool waitForWindowCaptioned(const std::string& display, const std::string& caption,
                                   std::chrono::seconds limit) {
  detail::IgnoredXErrors ignored;
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  const auto shown = [x, &caption] {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        found = detail::captionOf(x, children[i]) == caption &&
                XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable;
      }
      if (children) XFree(children);
    }
    return found;
  };
  const bool found = rktest::waitUntil(limit, shown);
  XCloseDisplay(x);
  return found;
}

}  // namespace showcase
