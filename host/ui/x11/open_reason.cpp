// Standard error held in a memory file (never a pipe, which a writer could
// fill and block on) while an X display opens. Writes of other threads in
// the meantime are held too and come out, in order, when the hold ends.
#include "host/ui/x11/open_reason.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "host/ui/close_request.h"

namespace host::ui::detail {
namespace {

// The real standard error's duplicate while a hold is under way, else -1;
// and the memory file it is held in.
std::atomic<int> g_saved{-1};
std::atomic<int> g_memory{-1};

// Writes all of `fd`'s content to descriptor 2.
void copyOut(int fd) {
  char buffer[4096];
  off_t at = 0;
  for (ssize_t got; (got = pread(fd, buffer, sizeof buffer, at)) > 0; at += got) {
    for (ssize_t put = 0; put < got;) {
      const ssize_t wrote = write(2, buffer + put, static_cast<std::size_t>(got - put));
      if (wrote <= 0) return;
      put += wrote;
    }
  }
}

}  // namespace

StandardErrorHold::StandardErrorHold() {
  // Once a close is under way the process may be ended, by the close watch
  // with its report, at any moment: nothing is held from then on.
  if (g_saved.load() >= 0 || closeUnderWay()) return;
  const int memory = memfd_create("standard-error", MFD_CLOEXEC);
  if (memory < 0) return;
  const int saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
  int none = -1;
  if (saved < 0 || !g_saved.compare_exchange_strong(none, saved)) {
    if (saved >= 0) close(saved);
    close(memory);
    return;
  }
  std::fflush(stderr);
  // Held before it is published: a release (on any thread) that finds the
  // memory file finds descriptor 2 already on it, and puts it back for good.
  dup2(memory, 2);
  memory_ = memory;
  g_memory.store(memory);
  // A close noted before the publication found nothing to release
  // (noteCloseUnderWay notes, then releases): released here.
  if (closeUnderWay()) releaseStandardErrorHold();
}

StandardErrorHold::~StandardErrorHold() {
  char ignored[1];
  end(ignored, sizeof ignored);
}

void StandardErrorHold::end(char* line, std::size_t room) {
  if (room) line[0] = '\0';
  if (memory_ < 0) return;
  releaseStandardErrorHold();
  // The last line said: libxcb writes the server's reason last, without a
  // line break of its own.
  char text[1024];
  const off_t size = lseek(memory_, 0, SEEK_END);
  const off_t from = size > static_cast<off_t>(sizeof text - 1) ? size - static_cast<off_t>(sizeof text - 1) : 0;
  const ssize_t got = pread(memory_, text, sizeof text - 1, from);
  close(memory_);
  memory_ = -1;
  if (got <= 0 || room == 0) return;
  std::size_t end = static_cast<std::size_t>(got);
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == ' ')) --end;
  std::size_t begin = end;
  while (begin > 0 && text[begin - 1] != '\n') --begin;
  const std::size_t length = std::min(end - begin, room - 1);
  std::memcpy(line, text + begin, length);
  line[length] = '\0';
}

void releaseStandardErrorHold() {
  const int memory = g_memory.exchange(-1);
  const int saved = g_saved.load();
  if (memory < 0 || saved < 0) return;
  dup2(saved, 2);
  copyOut(memory);
  close(saved);
  g_saved.store(-1);
}

}  // namespace host::ui::detail
