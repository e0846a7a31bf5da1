// The fatal-signal handler. Only async-signal-safe calls run in it: write,
// read, pipe2, open, fstat, mkdir, close, sigaction, raise, and backtrace /
// backtrace_symbols_fd (safe once libgcc's unwinder is loaded, which the
// installation does).
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "host/debug.h"

namespace host::debug {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);
constexpr int kMostFrames = 128;

char g_logFolder[4096];
char g_logFile[4096];
char g_fallbackFile[4096];
struct sigaction g_previous[kSignalCount];
bool g_installed = false;
std::atomic<bool> g_reporting{false};

void writeAll(int fd, const char* text, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, text, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    size -= static_cast<size_t>(written);
  }
}

void writeText(int fd, const char* text) { writeAll(fd, text, strlen(text)); }

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV (segmentation fault)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic fault)";
    case SIGILL: return "SIGILL (illegal instruction)";
    default: return "SIGABRT (abort)";
  }
}

// Writes the frames' lines with `lineEnd` in place of each LF. backtrace_symbols_fd
// ends its lines with LF and offers no other end: each frame is written into a
// pipe and copied out from it with the end changed. The pipe's write end does
// not wait, so a line longer than the pipe holds is cut short, never waited on.
// Without a pipe (no descriptor left) the lines keep their LF.
void writeFrames(int fd, void* const* frames, int count, const char* lineEnd) {
  int pipeEnds[2];
  if (lineEnd[0] == '\n' || pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0) {
    backtrace_symbols_fd(frames, count, fd);
    return;
  }
  for (int i = 0; i < count; ++i) {
    backtrace_symbols_fd(frames + i, 1, pipeEnds[1]);
    char line[512];
    ssize_t got;
    while ((got = read(pipeEnds[0], line, sizeof line)) > 0 || (got < 0 && errno == EINTR)) {
      const char* from = line;
      const char* const end = line + (got > 0 ? got : 0);
      for (const char* at = from; at < end; ++at) {
        if (*at != '\n') continue;
        writeAll(fd, from, static_cast<size_t>(at - from));
        writeText(fd, lineEnd);
        from = at + 1;
      }
      writeAll(fd, from, static_cast<size_t>(end - from));
    }
  }
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

// The log's entry has the error log's shape: a source line, the text, a blank
// line, then the trace; line ends CR LF as the log's text mode writes them.
void writeReport(int fd, int signal, void* const* frames, int count, const char* lineEnd) {
  writeText(fd, "host/debug_crash(0)");
  writeText(fd, lineEnd);
  writeText(fd, "the game was ended by the fatal signal ");
  writeText(fd, signalName(signal));
  writeText(fd, "; backtrace of the thread it struck:");
  writeText(fd, lineEnd);
  writeText(fd, lineEnd);
  writeFrames(fd, frames, count, lineEnd);
  writeText(fd, lineEnd);
}

int indexOf(int signal) {
  for (int i = 0; i < kSignalCount; ++i)
    if (kFatalSignals[i] == signal) return i;
  return -1;
}

// Appends the report to a regular file of that name, never through a link;
// false when there is none to be had. Without waiting: a log that is a named
// pipe nobody reads would hold the dying process here for good.
bool appendReport(const char* path, int signal, void* const* frames, int count) {
  if (!path[0]) return false;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular) writeReport(fd, signal, frames, count, "\r\n");
  close(fd);
  return regular;
}

// Makes `folder` with every level that is missing (a new account may have no
// ~/.local/share yet), as the saves and the error log make it; only mkdir,
// on a copy of the path: nothing here may allocate.
void makeFolders(const char* folder) {
  char path[sizeof g_logFolder];
  const size_t length = strlen(folder);
  if (length >= sizeof path) return;
  memcpy(path, folder, length + 1);
  for (size_t i = 1; i < length; ++i) {
    if (path[i] != '/') continue;
    path[i] = '\0';
    mkdir(path, 0755);
    path[i] = '/';
  }
  mkdir(path, 0755);
}

void onFatalSignal(int signal, siginfo_t*, void*) {
  const int saved = errno;
  // The first thread to crash reports; a crash inside the report does not loop.
  if (!g_reporting.exchange(true)) {
    void* frames[kMostFrames];
    const int count = backtrace(frames, kMostFrames);
    writeReport(2, signal, frames, count, "\n");
    if (g_logFile[0] && g_logFolder[0]) makeFolders(g_logFolder);
    if (!appendReport(g_logFile, signal, frames, count)) appendReport(g_fallbackFile, signal, frames, count);
  }
  // The handling from before takes it: returning re-runs a faulting
  // instruction, and a signal sent from outside is delivered again on return.
  const int index = indexOf(signal);
  if (index >= 0) sigaction(signal, &g_previous[index], nullptr);
  raise(signal);
  errno = saved;
}

void copyPath(char* to, size_t room, const std::string& from) {
  if (from.size() >= room) {
    to[0] = '\0';  // too long to keep: standard error only
    return;
  }
  memcpy(to, from.c_str(), from.size() + 1);
}

// Appends `source` and `text` as one entry of the log to a regular file of
// that name, as appendReport does.
bool appendEntry(const char* path, const char* source, const char* text) {
  if (!path[0]) return false;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular) {
    for (const char* part : {source, "\r\n", text, "\r\n\r\n\r\n"}) writeText(fd, part);
  }
  close(fd);
  return regular;
}

}  // namespace

bool appendToCrashLog(const char* source, const char* text) {
  if (g_logFile[0] && g_logFolder[0]) makeFolders(g_logFolder);
  return appendEntry(g_logFile, source, text) || appendEntry(g_fallbackFile, source, text);
}

void installCrashHandler(const std::string& logFolder, const std::string& logFile, const std::string& fallbackFile) {
  copyPath(g_logFolder, sizeof g_logFolder, logFolder);
  copyPath(g_logFile, sizeof g_logFile, logFile);
  copyPath(g_fallbackFile, sizeof g_fallbackFile, fallbackFile);
  if (g_installed) return;
  g_installed = true;
  void* frames[4];
  backtrace(frames, 4);  // loads the unwinder, which allocates, outside any handler
  // A stack of its own for the main thread's handler, so that a stack
  // overflow is reported too (unless a sanitizer has given it one already).
  static char alternateStack[64 * 1024];
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
  }
  struct sigaction action{};
  action.sa_sigaction = onFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kFatalSignals[i], &action, &g_previous[i]);
}

}  // namespace host::debug
