/* Storage that stalls, for the close watch's tests: loaded into the game with
 * LD_PRELOAD, it holds each open of a file whose name (the path's last part)
 * is one of the names in RK_STALL_OPEN (separated by ':'), or begins with one
 * and a '.' (a save's temporary, `config.dat.tmp.<machine>.<pid>.<n>`, for
 * the name `config.dat.tmp`), until the file RK_STALL_RELEASE
 * exists, or for good when that is not set. The first open it holds makes the
 * file RK_STALL_NOTE, so the test knows the game is stalled; with
 * RK_STALL_STOP set, the game then stops itself whole (SIGSTOP) until the
 * test lets it go on (SIGCONT), as a debugger or a job control stop would.
 *
 * With RK_STALL_EXIT set, the process's end stalls too: as the C library
 * tears the process down (the destructors of the loaded libraries, after
 * main's return and the program's static destructors), this module blocks
 * for good ("block") or runs on without end ("spin"). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef int (*OpenFunction)(const char*, int, ...);

static OpenFunction next(const char* name) { return (OpenFunction)dlsym(RTLD_NEXT, name); }

static int stalls(const char* path) {
  const char* names = getenv("RK_STALL_OPEN");
  if (!path || !names) return 0;
  const char* slash = strrchr(path, '/');
  const char* file = slash ? slash + 1 : path;
  for (const char* name = names; *name;) {
    const char* end = strchr(name, ':');
    const size_t size = end ? (size_t)(end - name) : strlen(name);
    if (size > 0 && strncmp(file, name, size) == 0 && (file[size] == '\0' || file[size] == '.')) return 1;
    if (!end) break;
    name = end + 1;
  }
  return 0;
}

static void hold(const char* path) {
  if (!stalls(path)) return;
  const char* note = getenv("RK_STALL_NOTE");
  if (note) {
    const int fd = next("open")(note, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
  }
  static int stopped = 0;
  if (getenv("RK_STALL_STOP") && !stopped) {
    stopped = 1;
    kill(getpid(), SIGSTOP);
  }
  const char* release = getenv("RK_STALL_RELEASE");
  const struct timespec pause = {0, 5000000};
  while (!release || access(release, F_OK) != 0) nanosleep(&pause, NULL);
}

static mode_t modeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(arguments, int) : 0;
}

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  hold(path);
  return next("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  hold(path);
  return next("open64")(path, flags, mode);
}

__attribute__((destructor)) static void stallAtExit(void) {
  const char* how = getenv("RK_STALL_EXIT");
  if (!how) return;
  if (strcmp(how, "spin") == 0) {
    for (volatile unsigned long turns = 0;; ++turns) {
    }
  }
  for (;;) pause();
}
