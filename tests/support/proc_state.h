// The scheduling state of a process or of one of its threads, as /proc tells
// it (the field after the name in parentheses in its stat file): 'R' on a
// core or waiting for one, 'S' or 'D' blocked, 't' or 'T' stopped, 'Z' ended
// and not yet reaped; '?' when it has gone.
#pragma once
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace rktest {

// The state in the stat file at `path` (/proc/<pid>/stat or
// /proc/<pid>/task/<tid>/stat).
inline char procStateAt(const std::string& path) {
  char text[512];
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return '?';
  const ssize_t size = read(fd, text, sizeof text - 1);
  close(fd);
  if (size <= 0) return '?';
  text[size] = '\0';
  const char* end = std::strrchr(text, ')');
  return end && end[1] == ' ' ? end[2] : '?';
}

inline char processState(pid_t pid) { return procStateAt("/proc/" + std::to_string(pid) + "/stat"); }
inline char threadState(pid_t pid, pid_t tid) {
  return procStateAt("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
}

}  // namespace rktest
