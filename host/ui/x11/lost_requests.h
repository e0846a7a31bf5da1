// Requests made of an X display after its connection has broken:
// lost_requests.cpp.
#pragma once

struct _XDisplay;

namespace host::ui::detail {

// Makes the output buffer of `display`, whose connection has broken, room
// for any request again: what it holds is dropped, unsent. The display's
// lock held (Xlib's I/O error exit handler takes it for this).
void dropX11Requests(_XDisplay* display);

// For the I/O error exit handler of `display`, in place of Xlib's exit:
// drops what the output buffer holds (dropX11Requests), gives back the
// display's lock that Xlib took for the exit, and returns with the inner lock
// held again, as Xlib's caller had it before Xlib let it go. Any thread.
void settleLostX11Display(_XDisplay* display);

}  // namespace host::ui::detail
