// Inside the host layer only: the X resources a display brings, bounded.
#pragma once
#include <X11/Xlib.h>

namespace host::ui::detail {

// Cuts the text of the X resources `display` read from the root window's
// RESOURCE_MANAGER as it opened to its lines within a bound no real resource
// database reaches. Any client may set that property, as large as the server
// holds, and Xlib's parse of it takes a time that grows faster than its size
// (16 MB took over a minute and a half): SDL parses it as its video starts.
void boundX11Resources(Display* display);

}  // namespace host::ui::detail
