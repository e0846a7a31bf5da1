// What a request that waits for the X server's reply hands back when the
// connection breaks while it waits. Xlib's _XReply then calls the I/O error
// handler, and, since ours returns so that the game can close in order,
// returns 0 with the reply's memory never written. Several of Xlib's requests
// read that memory all the same: XGetModifierMapping and XGetFontPath take
// lengths from it and read data that never came (Xlib aborts the process in
// _XRead when the stale words happen to agree); XQueryKeymap, XGetInputFocus,
// XQueryExtension, XGetKeyboardControl, XGetPointerControl and
// XGetScreenSaver hand its words back as the server's answer. So once the
// connection is broken, a reply that never came reads as zeros: no lengths,
// no keys, no window, no extension. An error the server sent keeps its copy
// in the reply, as Xlib's callers expect.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstring>

// This definition comes before the library's for every caller in the process
// (Xlib's own requests call it through the dynamic linker too); the library's
// own does the work.
extern "C" Status _XReply(Display* display, xReply* reply, int extra, Bool discard) {
  using Reply = Status (*)(Display*, xReply*, int, Bool);
  static const Reply next = reinterpret_cast<Reply>(dlsym(RTLD_NEXT, "_XReply"));
  const Status got = next ? next(display, reply, extra, discard) : 0;
  if (!got && reply && (!next || xcb_connection_has_error(XGetXCBConnection(display))))
    std::memset(reply, 0, sizeof(xReply) + 4 * static_cast<std::size_t>(extra > 0 ? extra : 0));
  return got;
}

// SDL reads the modifier map it asks for without a check, as it brings the
// keyboard's state up to date for a focus or keyboard event. Over a broken
// connection Xlib's map is an empty one (no key for any modifier), made of the
// zeroed reply; where even that could not be allocated, an empty one of our
// own stands in for the null that SDL would read.
extern "C" XModifierKeymap* XGetModifierMapping(Display* display) {
  using Get = XModifierKeymap* (*)(Display*);
  static const Get get = reinterpret_cast<Get>(dlsym(RTLD_NEXT, "XGetModifierMapping"));
  XModifierKeymap* map = get ? get(display) : nullptr;
  return map ? map : XNewModifiermap(0);
}
