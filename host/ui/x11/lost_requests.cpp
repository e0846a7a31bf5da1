// Requests made of an X display after its connection has broken. Once Xlib
// has met the end (its I/O error), it sends nothing more: _XSend returns at
// once and leaves the output buffer as it is. Nothing empties it any more:
// once the requests made after the end have filled it (at once, where it was
// full at the end), _XGetRequest refuses every request ("would exceed buffer
// size") with a NULL that many of Xlib's own request builders write through
// (XTranslateCoordinates, XKB's, ...); where libxcb held the socket
// at the end (after a request of Mesa's, say), Xlib's buffer has no room at
// all, and every request is refused so, while Xlib asks libxcb for the
// socket, and meets the end, again at each one. Our I/O error handler
// returns, so that the game closes in order, and until it has, SDL, Mesa and
// the X extensions' libraries go on asking. So, after the end, each request
// is built at the start of the emptied buffer and dropped there: room that is
// always there, for requests that are never sent.
// Each definition comes before the library's for every caller in the process
// (Xlib and the extensions' libraries call these through the dynamic linker
// too); the library's own does the work while the connection holds. This
// file is carried into every program by errors.cpp, which calls it (see the
// note there).
#include "host/ui/x11/lost_requests.h"
#include "host/next_definition.h"
#include "host/ui/display_loss.h"

#include <X11/Xlibint.h>

#include <atomic>
#include <cstddef>

namespace {

bool lost(Display* display) { return (display->flags & XlibDisplayIOError) != 0; }

// Where last_req points once the buffer is emptied: Xlib adds a drawing to
// the last request when it is one of the same kind, and this is none.
xReq g_mergesWithNothing{};

// The size of the output buffers of the open displays. Xlib keeps it to
// itself: its buffer reads as full (no room at all) while libxcb holds the
// socket, and whole once Xlib has it back. So it is noted at each request
// made while Xlib holds it; a display never seen so is given the least Xlib
// ever allocates (BUFSIZE).
constexpr int kDisplaysNoted = 8;
struct Noted {
  std::atomic<Display*> display{nullptr};
  std::atomic<std::size_t> room{0};
};
Noted g_noted[kDisplaysNoted];

void noteRoom(Display* display) {
  if (display->bufmax <= display->buffer) return;
  const auto room = static_cast<std::size_t>(display->bufmax - display->buffer);
  for (Noted& noted : g_noted)
    if (noted.display.load() == display) {
      if (noted.room.load(std::memory_order_relaxed) != room) noted.room.store(room);
      return;
    }
  for (Noted& noted : g_noted) {
    Display* none = nullptr;
    if (noted.display.compare_exchange_strong(none, display)) {
      noted.room.store(room);
      return;
    }
  }
}

std::size_t roomOf(Display* display) {
  for (const Noted& noted : g_noted)
    if (noted.display.load() == display) {
      const std::size_t room = noted.room.load();
      if (room >= BUFSIZE) return room;
    }
  return BUFSIZE;
}

void forget(Display* display) {
  for (Noted& noted : g_noted)
    if (noted.display.load() == display) {
      noted.room.store(0);
      noted.display.store(nullptr);
    }
}

}  // namespace

namespace host::ui::detail {

void dropX11Requests(Display* display) {
  if (display->bufmax <= display->buffer) display->bufmax = display->buffer + roomOf(display);
  display->bufptr = display->buffer;
  display->last_req = reinterpret_cast<char*>(&g_mergesWithNothing);
}

void settleLostX11Display(Display* display) {
  LockDisplay(display);
  dropX11Requests(display);
  UnlockDisplay(display);
  // Xlib took the display's lock for the teardown of an exit that we never
  // make, and keeps it: any other thread's next call on the display (libGL's
  // own teardown, as the process ends) would wait for good. This gives it
  // back, once for each time it was taken.
  XUnlockDisplay(display);
  // Xlib's caller held the display's inner lock when it met the end, and
  // lets it go once Xlib returns; Xlib let it go before its handlers. It is
  // taken again for that caller, so that its letting go lets go of its own.
  LockDisplay(display);
}

}  // namespace host::ui::detail

// Xlib's request builders ask for room here, the display's lock held.
extern "C" void* _XGetRequest(Display* display, CARD8 type, size_t length) {
  using Get = void* (*)(Display*, CARD8, size_t);
  static const Get get = host::nextDefinition<Get>("_XGetRequest");
  if (lost(display)) host::ui::detail::dropX11Requests(display);
  void* request = get ? get(display, type, length) : nullptr;
  if (request && !lost(display)) noteRoom(display);
  return request;
}

// Empties the buffer: sends it while the connection holds, drops it after.
// The end may be met inside the send.
extern "C" void _XFlush(Display* display) {
  using Flush = void (*)(Display*);
  static const Flush flush = host::nextDefinition<Flush>("_XFlush");
  if (!lost(display) && flush) flush(display);
  if (lost(display)) host::ui::detail::dropX11Requests(display);
}

extern "C" void _XSend(Display* display, const char* data, long size) {
  using Send = void (*)(Display*, const char*, long);
  static const Send send = host::nextDefinition<Send>("_XSend");
  if (!lost(display) && send) send(display, data, size);
  if (lost(display)) host::ui::detail::dropX11Requests(display);
}

// A display closed is forgotten: another may be made at its address; and so
// is SDL's connection of its socket, kept for the looks at its server's end.
extern "C" int XCloseDisplay(Display* display) {
  using Close = int (*)(Display*);
  static const Close close = host::nextDefinition<Close>("XCloseDisplay");
  if (display) {
    forget(display);
    host::ui::detail::forgetSdlConnection(ConnectionNumber(display));
  }
  return close ? close(display) : 0;
}
