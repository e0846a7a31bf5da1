// Inside the host layer only: what an X display's opening met on its
// connection, to name its failure by (open_reason.cpp). libxcb writes a
// refusing server's words to standard error and gives its caller no more
// than a failed connection, and Xlib then leaves an error number of its inner
// workings (EAGAIN of a read that found nothing yet, ENOENT of a file it
// looked for): neither says what happened. So the opening thread's
// connection is watched while it opens: the server's answer to the setup as
// libxcb reads it, a read that meets the connection's end, the error a call
// on it meets. Standard error itself is never moved.
#pragma once
#include <cstddef>

namespace host::ui::detail {

// What one opening's connection met, kept by the thread that opens.
struct X11OpenTrace {
  bool tried = false;     // libxcb was asked to connect
  int connectError = 0;   // the error its connect met before a socket was connected
  bool reached = false;   // a socket was connected to the server
  bool setupFailed = false;
  int setupError = 0;     // the error number as the failed setup returned, 0 for none
  int readError = 0;      // the error a read of the answer met
  bool ended = false;     // a read met the connection's end
  std::size_t answered = 0;         // bytes of the server's answer read
  unsigned char answer[1024] = {};  // its first bytes
  int socket = -1;        // the connection being set up; -1 outside the setup
};

// While one lives, the thread that made it opens an X display: what its
// connection meets is kept. One at a time on a thread; allocates nothing.
class X11OpenWatch {
 public:
  X11OpenWatch();
  ~X11OpenWatch();
  X11OpenWatch(const X11OpenWatch&) = delete;
  X11OpenWatch& operator=(const X11OpenWatch&) = delete;

  // For an open of `name` (null or empty: $DISPLAY) that failed: names what
  // it met in `reason` (`room` bytes with its end; the server's own words,
  // all of them, where it refused the game) and returns the system's error
  // behind it, 0 for none. `errorAfter` is errno as the open returned,
  // believed only for memory that ran out where the connection met nothing
  // else.
  int failure(const char* name, int errorAfter, char* reason, std::size_t room) const;

 private:
  X11OpenTrace trace_;
  X11OpenTrace* outer_;
};

}  // namespace host::ui::detail
