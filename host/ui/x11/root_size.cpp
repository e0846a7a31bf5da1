// The host's headers come first: Xlib's macros (None, Bool, Status) would
// otherwise reach them.
#include "host/ui/x11/root_size.h"

#include "host/next_definition.h"
#include "host/ui/display_loss.h"

#include <X11/Xlibint.h>

#include <atomic>
#include <cstdint>

namespace host::ui::detail {
namespace {

// The followed display and its root's size, packed so that a reader never
// sees the width of one size with the height of another.
std::atomic<Display*> g_display{nullptr};
std::atomic<::Window> g_root{0};
std::atomic<std::uint64_t> g_size{0};

std::uint64_t packed(unsigned width, unsigned height) { return (std::uint64_t{width} << 32) | height; }

}  // namespace

void followX11RootSize(Display* display) {
  if (!display || g_display.load() == display || displayLost()) return;
  const ::Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, root, &attributes)) return;
  // Selected before the size is read: a change after the read comes as an
  // event; one before it, as an event ahead of the reply, which the read
  // then replaces with the newer size.
  g_root = root;
  g_display = display;
  XSelectInput(display, root, attributes.your_event_mask | StructureNotifyMask);
  ::Window r = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (XGetGeometry(display, root, &r, &x, &y, &width, &height, &border, &depth))
    g_size = packed(width, height);
  else
    g_size = packed(static_cast<unsigned>(attributes.width), static_cast<unsigned>(attributes.height));
}

bool x11RootSize(Display* display, int* width, int* height) {
  if (!display || g_display.load() != display) return false;
  const std::uint64_t size = g_size.load();
  *width = static_cast<int>(size >> 32);
  *height = static_cast<int>(size & 0xffffffffu);
  return *width > 0 && *height > 0;
}

void noteX11RootConfigure(Display* display, const xEvent* event) {
  if (event->u.u.type != ConfigureNotify || g_display.load() != display) return;
  const auto& told = event->u.configureNotify;
  if (told.window != g_root.load() || told.event != told.window) return;
  g_size = packed(told.width, told.height);
}

}  // namespace host::ui::detail

// SDL selects the root's events afresh for each window it makes (its
// property changes), and a selection replaces the connection's whole mask
// there: the followed root's StructureNotify is kept in every selection.
// This definition comes before the library's for every caller in the process.
extern "C" int XSelectInput(Display* display, ::Window window, long mask) {
  using Select = int (*)(Display*, ::Window, long);
  static const Select select = host::nextDefinition<Select>("XSelectInput");
  if (!select) return 0;
  if (display && host::ui::detail::g_display.load() == display && window == host::ui::detail::g_root.load())
    mask |= StructureNotifyMask;
  return select(display, window, mask);
}
