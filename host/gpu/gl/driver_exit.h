// An exit() made while the GL context is made. libglvnd (libEGL, libGL) ends
// the process with exit(-1) when an allocation of its own fails while it
// loads a vendor library, and does so holding a lock of its own that its
// destructor at exit then waits for: that exit would never end. Xlib ends it
// with exit(1) when a connection of its breaks, the one eglGetDisplay opens
// included, unless the program's handlers return (the game's own handlers
// are on its display only, and only once installed). While the context is
// made, an exit handler ends the process at once instead, with status 1, and
// says on standard error what is known of the exit: a connection that Xlib's
// I/O error path met (the display's name, and whether xcb closed it for want
// of memory), or else the driver's own, for which memory may have run out.
#pragma once

namespace host::gpu::gl::detail {

// For its length (on the thread that makes the context) an exit is handled as
// above. Xlib's I/O error handler is the process's: one in front of it notes
// the connection met and hands on to the one that was there.
class MakingContext {
 public:
  MakingContext();
  ~MakingContext();
  MakingContext(const MakingContext&) = delete;
  MakingContext& operator=(const MakingContext&) = delete;
};

}  // namespace host::gpu::gl::detail
