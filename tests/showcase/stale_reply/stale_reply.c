/* Loaded into the game (LD_PRELOAD). Every reply Xlib waits for finds, where
 * it is to be written, the words of an earlier reply, as stale stack memory
 * may hold them: a reply whose header claims 4 keys for each modifier and 8
 * units of data (lengths that agree, as Xlib's modifier map checks them), its
 * other words nonzero (counts, keys, a window, an extension present). A
 * reply that comes overwrites them; one that a broken connection never
 * delivered leaves them for whoever reads the reply. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>

typedef int (*Reply)(void* display, void* reply, int extra, int discard);

int _XReply(void* display, void* reply, int extra, int discard) {
  static Reply next;
  if (!next) next = (Reply)dlsym(RTLD_NEXT, "_XReply");
  if (reply) {
    unsigned char* words = reply;
    const uint32_t units = 8;
    memset(words, 0x04, 32);
    words[0] = 1; /* a reply */
    words[1] = 4; /* keys for each modifier */
    memcpy(words + 4, &units, sizeof units);
  }
  return next ? next(display, reply, extra, discard) : 0;
}
