#include "host/ui/x11/screen_mode.h"

#include "host/ui/window_internal.h"
#include "host/ui/x11/window.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace host::ui::detail {
namespace {

// Whether the window's _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN now.
bool wmStateFullScreen(Display* display, ::Window xwindow) {
  const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  const Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* value = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, xwindow, state, 0, 64, False, XA_ATOM, &type, &format, &count, &left, &value) ==
          Success &&
      value && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(value);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == fullScreen;
  }
  if (value) XFree(value);
  return found;
}

}  // namespace

void watchScreenModeRequests() {
  if (videoDriverIs("x11")) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool screenModeRequest(const SDL_SysWMmsg& message, Window** window, bool* fullScreen) {
  if (message.subsystem != SDL_SYSWM_X11) return false;
  const XEvent& event = message.msg.x11.event;
  if (event.type != PropertyNotify) return false;
  for (Window* w : allWindows()) {
    Display* display = nullptr;
    ::Window xwindow = 0;
    if (!w->alive || !x11Of(w->sdl, &display, &xwindow) || xwindow != event.xproperty.window) continue;
    if (event.xproperty.atom != XInternAtom(display, "_NET_WM_STATE", False)) return false;
    // Only a change of the manager's state counts: the state read while our
    // own switch is under way (SDL's flag already changed, the manager's not
    // yet) is no request.
    const bool managerFull = wmStateFullScreen(display, xwindow);
    if (managerFull == w->managerFullScreen) return false;
    w->managerFullScreen = managerFull;
    const bool ownFull = (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_FULLSCREEN) != 0;
    if (managerFull == ownFull) return false;
    *window = w;
    *fullScreen = managerFull;
    return true;
  }
  return false;
}

}  // namespace host::ui::detail
