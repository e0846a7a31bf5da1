#include "thread_figures.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace host::threads {

namespace {

// The file in a thread's folder with its run and wait (readRunAndWaitFrom).
constexpr std::size_t kLongestFileName = 31;
std::atomic<const char*> runAndWaitFile{"schedstat"};

// The digits at `text` as a number; `text` moves past them and one separator.
std::int64_t takeNumber(const char*& text) {
  std::int64_t value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10 + (*text++ - '0');
  if (*text) ++text;
  return value;
}

// The file's first bytes, up to `size` - 1, ended by a 0; how many.
ssize_t readStart(int folder, const char* path, char* text, std::size_t size) {
  const int fd = openat(folder, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t got = read(fd, text, size - 1);
  close(fd);
  text[got > 0 ? got : 0] = '\0';
  return got;
}

// "<run ns> <wait ns> <slices>".
bool parseSchedstat(const char* text, Figures* out) {
  if (text[0] < '0' || text[0] > '9') return false;
  out->runNs = takeNumber(text);
  out->waitNs = takeNumber(text);
  return true;
}

// `tid` in decimal, then '/' and `file` (kLongestFileName at most), into
// `path` (64 chars).
void taskPath(pid_t tid, const char* file, char* path) {
  char digits[16];
  char* at = digits + sizeof digits;
  *--at = '\0';
  for (pid_t rest = tid; rest > 0; rest /= 10) *--at = static_cast<char>('0' + rest % 10);
  std::strcpy(path, at);
  std::strcat(path, "/");
  std::strcat(path, file);
}

// The kernel's letter for thread `tid`'s state, from its stat file: "<tid>
// (<name>) <state> ...". The name is at most 15 bytes and may hold any of
// them, ')' too; what follows it is numbers, so the last ')' of the first 64
// bytes ends it. 0 when unread, with errno set where the file could not be
// opened or read.
char readState(int folder, pid_t tid) {
  char path[64];
  taskPath(tid, "stat", path);
  char stat[64];
  errno = 0;
  const ssize_t size = readStart(folder, path, stat, sizeof stat);
  const char* nameEnd = size > 0 ? std::strrchr(stat, ')') : nullptr;
  if (!nameEnd || nameEnd[1] != ' ' || nameEnd[2] == '\0') return 0;
  return nameEnd[2];
}

}  // namespace

int openTaskFolder() { return open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

bool readFigures(int taskFolder, pid_t tid, bool withState, Figures* out) {
  *out = Figures{};
  if (tid <= 0) return false;
  char path[64];
  char text[96];
  taskPath(tid, runAndWaitFile.load(std::memory_order_relaxed), path);
  if (readStart(taskFolder, path, text, sizeof text) <= 0 || !parseSchedstat(text, out)) return false;
  if (!withState) return true;
  out->state = readState(taskFolder, tid);
  return out->state != 0;
}

bool hasEnded(int taskFolder, pid_t tid) {
  if (tid <= 0) return true;
  const char state = readState(taskFolder, tid);
  if (state != 0) return state == 'Z' || state == 'X';
  return errno == ENOENT || errno == ESRCH;  // its folder went with it
}

int forEachThread(int taskFolder, void (*visit)(pid_t tid, void* context), void* context) {
  if (lseek(taskFolder, 0, SEEK_SET) != 0) return -1;
  int count = 0;
  alignas(8) char entries[2048];
  for (;;) {
    const long size = syscall(SYS_getdents64, taskFolder, entries, sizeof entries);
    if (size < 0) return -1;
    if (size == 0) break;
    for (long at = 0; at < size;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (*name < '0' || *name > '9') continue;
      ++count;
      visit(static_cast<pid_t>(takeNumber(name)), context);
    }
  }
  return count;
}

bool readOwnFigures(Figures* out, std::int64_t* blocks) {
  *out = Figures{};
  rusage usage{};
  char text[96];
  if (getrusage(RUSAGE_THREAD, &usage) != 0) return false;
  char path[64] = "/proc/thread-self/";
  std::strcat(path, runAndWaitFile.load(std::memory_order_relaxed));
  if (readStart(AT_FDCWD, path, text, sizeof text) <= 0 || !parseSchedstat(text, out)) return false;
  *blocks = usage.ru_nvcsw;
  return true;
}

bool readRunAndWaitFrom(const char* fileName) {
  if (!fileName || !*fileName || std::strlen(fileName) > kLongestFileName || std::strchr(fileName, '/')) return false;
  runAndWaitFile.store(fileName, std::memory_order_relaxed);
  return true;
}

}  // namespace host::threads
