// A started program's main thread held by ptrace while its other threads run
// on, as a main thread kept away for seconds (a GL driver's set-up on a busy
// machine) would be: held only where such a thread can be. A stop at any
// instruction can fall inside the allocator or stdio, in locks that every
// thread shares and that a running thread leaves within microseconds (a
// sanitized main thread was found stopped refilling one of the allocator's
// size classes, while the close watch and its error-log writer waited for
// that class's lock): a hold no real program meets. So the thread is held
// only in code outside the runtime's libraries, or in a system call that
// waits for something outside (a sleep, a poll, a read); stopped anywhere
// else, it is let go on and stopped again a moment later.
#pragma once
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace showcase {

namespace detail {

// Stops the seized thread `tid` and waits for its stop; a signal that reaches
// it meanwhile is passed on. False when it ended instead.
inline bool interruptSeized(pid_t tid) {
  if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) return false;
  for (;;) {
    int status = 0;
    if (waitpid(tid, &status, __WALL) != tid || !WIFSTOPPED(status)) return false;
    if (status >> 16 == PTRACE_EVENT_STOP) return true;
    const long signal = WSTOPSIG(status);
    if (ptrace(PTRACE_CONT, tid, nullptr, reinterpret_cast<void*>(signal)) != 0) return false;
  }
}

// Where a stopped thread is, from its syscall file: the system call it is in
// (-1: none) and its instruction's address (0: unknown).
struct StopPlace {
  long call = -1;
  std::uintptr_t at = 0;
};

inline StopPlace stopPlace(pid_t pid, pid_t tid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall");
  std::string first, field, last;
  if (!(file >> first)) return {};
  for (last = first; file >> field;) last = field;
  StopPlace place;
  if (first != "running") place.call = std::stol(first);
  if (last.rfind("0x", 0) == 0) place.at = static_cast<std::uintptr_t>(std::stoull(last, nullptr, 16));
  return place;
}

// The file mapped at `address` in `pid`; "" for anonymous memory (code a JIT
// compiler made, say).
inline std::string fileMappedAt(pid_t pid, std::uintptr_t address) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode >> path;
    const std::size_t dash = range.find('-');
    if (dash == std::string::npos) continue;
    const std::uintptr_t low = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uintptr_t high = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (address >= low && address < high) return path;
  }
  return "";
}

// Whether `path` is one of the runtime's libraries, which hold the locks
// every thread shares. Not the dynamic loader: a real main thread is held in
// it for as long as a library takes to load (its lock too), and the game's
// threads are made not to need that lock.
inline bool sharedRuntime(const std::string& path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  for (const char* runtime : {"libc.so", "libstdc++.so", "libgcc_s.so", "libasan.so", "libubsan.so"})
    if (name.rfind(runtime, 0) == 0) return true;
  return false;
}

// Whether the system call `call` waits for something outside the process: a
// thread in one holds none of the allocator's or stdio's locks.
inline bool waitsOutside(long call) {
  for (long waiting : {SYS_nanosleep, SYS_clock_nanosleep, SYS_poll, SYS_ppoll, SYS_select, SYS_pselect6,
                       SYS_epoll_wait, SYS_epoll_pwait, SYS_read, SYS_recvfrom, SYS_recvmsg})
    if (call == waiting) return true;
  return false;
}

}  // namespace detail

// Seizes the main thread of the child `pid` and stops it where a real main
// thread can be kept away, trying for at most `limit` on the clock. Where it
// was held, or why it could not be, in `where`. The thread stays seized:
// PTRACE_DETACH lets it go on.
inline bool holdMainThread(pid_t pid, std::chrono::milliseconds limit, std::string* where) {
  if (ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) {
    *where = "it could not be seized";
    return false;
  }
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (!detail::interruptSeized(pid)) {
      *where = "it ended";
      return false;
    }
    const detail::StopPlace place = detail::stopPlace(pid, pid);
    const std::string file = detail::fileMappedAt(pid, place.at);
    *where = place.at == 0 ? "an unknown place" : file.empty() ? "anonymous memory" : file;
    if (detail::waitsOutside(place.call)) {
      *where = "system call " + std::to_string(place.call) + ", which waits, in " + *where;
      return true;
    }
    if (place.at != 0 && !detail::sharedRuntime(file)) return true;
    if (std::chrono::steady_clock::now() > until) {
      *where = "only ever stopped in the runtime, last in " + *where;
      return false;
    }
    // On for a moment only: it gets little further than leaving the runtime
    // takes, and stays in the start-up it was in.
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

}  // namespace showcase
