// The kernel's scheduler figures of this process's threads
// (/proc/self/task/<tid>), for the host layer's own waits: they count their
// bounds in the time the machine gives a thread, so a thread kept from its
// core by other work is not taken for one stuck. Reading allocates nothing
// and takes no lock.
#pragma once
#include <sys/types.h>

#include <cstdint>

namespace host::threads {

struct Figures {
  std::int64_t runNs = 0;   // on a core
  std::int64_t waitNs = 0;  // waiting for a core (counted once it gets one)
  // The kernel's letter: 'R' running or waiting for a core, 'S' or 'D'
  // blocked, 'T' or 't' stopped, 'Z' or 'X' ended; 0 when not read.
  char state = 0;
  bool blocked() const { return state == 'S' || state == 'D'; }
  bool ended() const { return state == 'Z' || state == 'X'; }
};

// This process's task folder, opened (a descriptor to close), or -1.
int openTaskFolder();
// The figures of thread `tid` of this process, its state too when asked;
// false when the thread has ended or its figures cannot be read (a kernel
// without scheduler statistics, no descriptor left): hasEnded tells which.
bool readFigures(int taskFolder, pid_t tid, bool withState, Figures* out);
// Thread `tid` of this process has ended: its folder is gone, or its state
// says so. False while it lives, and where that cannot be read.
bool hasEnded(int taskFolder, pid_t tid);
// Calls `visit` with each of this process's threads; how many, or -1 when
// they cannot be listed.
int forEachThread(int taskFolder, void (*visit)(pid_t tid, void* context), void* context);
// The calling thread's run and wait, and how often it gave up its core to
// wait for something (its voluntary context switches); false when unread.
bool readOwnFigures(Figures* out, std::int64_t* blocks);

// For tests: the file in a thread's folder that run and wait are read from
// (the name is kept, not copied), "schedstat" until set; a name the kernel
// has not stands for a kernel without scheduler statistics. False, and no
// change, for a name longer than 31 bytes or holding a '/'.
bool readRunAndWaitFrom(const char* fileName);

}  // namespace host::threads
