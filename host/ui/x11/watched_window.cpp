// The host's headers come first: Xlib's macros (None, Bool, Status) would
// otherwise reach them.
#include "host/ui/x11/watched_window.h"

#include "host/ui/x11/pointer_focus.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>

namespace host::ui::detail {
namespace {

// Written by the main thread as a window is watched, read by whichever
// thread reads the display: the display is stored last and cleared first,
// so a reader that finds it finds the rest.
std::atomic<Display*> g_display{nullptr};
std::atomic<::Window> g_window{0};
std::atomic<Atom> g_protocols{None}, g_deleteWindow{None}, g_ping{None}, g_managerState{None}, g_takeFocus{None};
// Width in the high half, height in the low; 0 while none is known (the
// server has no window of no size).
std::atomic<std::uint64_t> g_size{0};
std::atomic<std::uint64_t> g_watch{0};
std::atomic<std::uint64_t> g_drops{0};

}  // namespace

void watchX11Window(Display* display, ::Window window) {
  g_display.store(nullptr);
  if (!display) return;
  char* names[] = {const_cast<char*>("WM_PROTOCOLS"), const_cast<char*>("WM_DELETE_WINDOW"),
                   const_cast<char*>("_NET_WM_PING"), const_cast<char*>("_NET_WM_STATE"),
                   const_cast<char*>("WM_TAKE_FOCUS")};
  Atom atoms[5] = {None, None, None, None, None};
  XInternAtoms(display, names, 5, False, atoms);
  g_protocols.store(atoms[0]);
  g_deleteWindow.store(atoms[1]);
  g_ping.store(atoms[2]);
  g_managerState.store(atoms[3]);
  g_takeFocus.store(atoms[4]);
  g_window.store(window);
  g_size.store(0);
  g_drops.store(0);
  g_watch.fetch_add(1);
  forgetX11Focus();
  ::Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth)) noteX11ServerSize(width, height);
  g_display.store(display);
}

bool watchedX11Window(const Display* display, X11WatchedWindow* watched) {
  Display* const held = g_display.load();
  if (!held || held != display) return false;
  watched->watch = g_watch.load();
  watched->display = held;
  watched->window = g_window.load();
  watched->protocols = g_protocols.load();
  watched->deleteWindow = g_deleteWindow.load();
  watched->ping = g_ping.load();
  watched->managerState = g_managerState.load();
  watched->takeFocus = g_takeFocus.load();
  return true;
}

Display* watchedX11Display() { return g_display.load(); }

bool x11ServerSize(unsigned* width, unsigned* height) {
  const std::uint64_t size = g_size.load();
  if (size == 0) return false;
  *width = static_cast<unsigned>(size >> 32);
  *height = static_cast<unsigned>(size & 0xFFFFFFFFu);
  return true;
}

void noteX11ServerSize(unsigned width, unsigned height) {
  g_size.store(std::uint64_t{width} << 32 | height);
}

void noteX11EventDropped() { g_drops.fetch_add(1); }

std::uint64_t x11EventsDropped() { return g_drops.load(); }

}  // namespace host::ui::detail
