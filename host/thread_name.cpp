/*
 * Shortens a thread's name before pthread_setname_np, which refuses an overlong one outright.
 */
#include "host/thread_name.h"

#include <pthread.h>

#include <cstring>

namespace host::threads {

void nameThisThread(const char* name) noexcept {
  if (!name) return;
  char kept[16] = {};
  // Byte 16 stays 0, ending a cut name.
  std::strncpy(kept, name, sizeof kept - 1);
  pthread_setname_np(pthread_self(), kept);
}

}  // namespace host::threads
