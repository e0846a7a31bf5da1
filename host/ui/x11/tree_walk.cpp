// The host's headers come first: Xlib's macros (None, Bool, Status) would
// otherwise reach them.
#include "host/ui/x11/tree_walk.h"

#include <X11/Xlib.h>

namespace host::ui::detail {

X11WalkEnd x11WalkUp(Display* display, ::Window window, const std::function<bool(const X11TreeStep&)>& stop,
                     ::Window* last) {
  for (int depth = 0; depth < kX11TreeDepth; ++depth) {
    if (last) *last = window;
    ::Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return X11WalkEnd::Failed;
    if (children) XFree(children);
    if (stop(X11TreeStep{window, parent, root})) return X11WalkEnd::Stopped;
    if (window == root || parent == None) return X11WalkEnd::AtRoot;
    window = parent;
  }
  return X11WalkEnd::TooDeep;
}

}  // namespace host::ui::detail
