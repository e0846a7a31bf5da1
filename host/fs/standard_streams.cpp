// Standard descriptors a launcher left closed (`game <&- >&- 2>&-`) are held
// by /dev/null, so that the first files and connections the program opens
// never take their numbers: a line for standard error would otherwise be
// written into whatever got descriptor 2 (the display's connection, say).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "host/fs.h"

namespace host::fs {

void openClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one: the ones below it are open by now.
    const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened < 0) return;  // no /dev/null to hold them with
    if (opened != fd) {
      dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace host::fs
