// Inside the host layer only: a walk up the X window tree from one window
// toward the root, bounded (tree_walk.cpp).
#pragma once
#include <functional>

struct _XDisplay;

namespace host::ui::detail {

// How many windows a walk asks the server about. A window manager's frame
// holds its window one to three windows down, but any client may put the
// game's window under windows of its own as deep as it likes, and each
// window asked is a round trip; the walks are made again and again (while
// the window settles, and after each flood).
constexpr int kX11TreeDepth = 16;

// A window on the walk, with its parent and root as the server said them.
struct X11TreeStep {
  unsigned long window = 0;
  unsigned long parent = 0;  // 0 for the root
  unsigned long root = 0;
};

enum class X11WalkEnd {
  Stopped,  // the caller's `stop` answered true
  Failed,   // the server gave no answer for a window (gone, or the connection)
  AtRoot,   // the root was asked about
  TooDeep,  // kX11TreeDepth windows were asked about, none of them the root
};

// Walks up from `window`: asks the server for each window's parent and root
// (XQueryTree; the list of children it makes is freed) and hands them to
// `stop`, which ends the walk there by answering true; else the walk goes on
// to the parent. `*last` (when given) is the last window asked about.
X11WalkEnd x11WalkUp(_XDisplay* display, unsigned long window, const std::function<bool(const X11TreeStep&)>& stop,
                     unsigned long* last = nullptr);

}  // namespace host::ui::detail
