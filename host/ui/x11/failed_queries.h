// The answers of X queries that fail, for callers that read them without a
// look at the status (SDL's X11 driver, Mesa's GLX): failed_queries.cpp.
#pragma once

struct _XDisplay;

namespace host::ui::detail {

// True once the connection of `display` has broken (the X server ended, or
// its socket closed): no reply will come on it again. Any thread.
bool x11ConnectionBroken(_XDisplay* display);

}  // namespace host::ui::detail
