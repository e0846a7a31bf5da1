/* Storage's order of events, for the save tests: loaded into the game with
 * LD_PRELOAD, it appends a line to the file RK_SYNC_TRACE for each rename
 * ("rename", FROM, TO), each flush ("fsync file" or "fsync folder", and the
 * path the descriptor reaches) and each folder made ("mkdir", the path as
 * given, once it was made), tabs between the fields, in the order they
 * happen; it makes each call itself. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void note(const char* what, const char* first, const char* second) {
  const char* trace = getenv("RK_SYNC_TRACE");
  if (!trace) return;
  char line[3 * PATH_MAX];
  const int size = snprintf(line, sizeof line, "%s\t%s%s%s\n", what, first, second ? "\t" : "", second ? second : "");
  if (size <= 0 || (size_t)size >= sizeof line) return;
  /* One write per line, appended: lines from threads never mix. */
  const int fd = open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (write(fd, line, (size_t)size) < 0) {
    /* nothing to do: the test finds the line missing */
  }
  close(fd);
}

static void noteSync(int fd) {
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 0) return;
  target[length] = '\0';
  struct stat st;
  note(fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? "fsync folder" : "fsync file", target, NULL);
}

int rename(const char* from, const char* to) {
  note("rename", from, to);
  return ((int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename"))(from, to);
}

int fsync(int fd) {
  noteSync(fd);
  return ((int (*)(int))dlsym(RTLD_NEXT, "fsync"))(fd);
}

int fdatasync(int fd) {
  noteSync(fd);
  return ((int (*)(int))dlsym(RTLD_NEXT, "fdatasync"))(fd);
}

int mkdir(const char* path, mode_t mode) {
  const int made = ((int (*)(const char*, mode_t))dlsym(RTLD_NEXT, "mkdir"))(path, mode);
  const int error = errno;
  if (made == 0) note("mkdir", path, NULL);
  errno = error;
  return made;
}
