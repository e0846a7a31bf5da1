#include "host/gpu/gl/driver_exit.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace host::gpu::gl::detail {
namespace {

std::atomic<bool> g_makingContext{false};

// What Xlib's I/O error path met while the context was made: xcb's error of
// the connection (0: nothing met) and the display's name. Both are written
// by the thread that then exits, and read by its exit handler.
std::atomic<int> g_connectionError{0};
char g_displayName[128] = {};
XIOErrorHandler g_ioErrorBefore = nullptr;

int noteEndedConnection(Display* display) {
  if (g_makingContext.load() && display) {
    std::snprintf(g_displayName, sizeof g_displayName, "%s", DisplayString(display));
    const int error = xcb_connection_has_error(XGetXCBConnection(display));
    g_connectionError.store(error != 0 ? error : XCB_CONN_ERROR);
  }
  return g_ioErrorBefore ? g_ioErrorBefore(display) : 0;
}

void endAnExitFromTheDriver() {
  if (!g_makingContext.load()) return;
  char line[320];
  const int error = g_connectionError.load();
  if (error == XCB_CONN_ERROR) {
    std::snprintf(line, sizeof line,
                  "host::gpu: the connection to the X display \"%s\" broke while the GL context was made, and Xlib "
                  "ended the process\n",
                  g_displayName);
  } else if (error == XCB_CONN_CLOSED_MEM_INSUFFICIENT) {
    std::snprintf(line, sizeof line,
                  "host::gpu: the connection to the X display \"%s\" was closed for want of memory while the GL "
                  "context was made, and Xlib ended the process\n",
                  g_displayName);
  } else if (error != 0) {
    std::snprintf(line, sizeof line,
                  "host::gpu: the connection to the X display \"%s\" was closed by xcb (error %d) while the GL "
                  "context was made, and Xlib ended the process\n",
                  g_displayName, error);
  } else {
    std::snprintf(line, sizeof line,
                  "host::gpu: the GL driver ended the process while it made the GL context (memory may have run "
                  "out)\n");
  }
  std::size_t length = 0;
  while (line[length] != '\0') ++length;
  const ssize_t written = write(STDERR_FILENO, line, length);
  (void)written;
  _exit(EXIT_FAILURE);
}

}  // namespace

MakingContext::MakingContext() {
  static const bool handled = std::atexit(endAnExitFromTheDriver) == 0;
  (void)handled;  // without room for the handler, a driver's exit is left as it is
  g_connectionError.store(0);
  g_ioErrorBefore = XSetIOErrorHandler(noteEndedConnection);
  g_makingContext.store(true);
}

MakingContext::~MakingContext() {
  g_makingContext.store(false);
  // A handler set meanwhile (the game's, as its display opened) stays.
  const XIOErrorHandler current = XSetIOErrorHandler(g_ioErrorBefore);
  if (current != noteEndedConnection) XSetIOErrorHandler(current);
}

}  // namespace host::gpu::gl::detail
