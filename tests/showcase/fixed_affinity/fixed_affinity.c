/* Loaded into the tests' X servers (LD_PRELOAD). Mesa's GLX, setting up as
 * the server starts, moves the server's thread onto every CPU in turn to read
 * the processor's cache layout (on AMD Zen), and on a machine whose CPUs are
 * busy a thread moved onto one of them can wait there for many seconds: the
 * server would take that long to start. Here no thread is moved, as the game
 * refuses it too (host/ui/start_up.cpp). */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <sched.h>

int pthread_setaffinity_np(pthread_t thread, size_t size, const cpu_set_t* set) {
  (void)thread;
  (void)size;
  (void)set;
  return EINVAL;
}
