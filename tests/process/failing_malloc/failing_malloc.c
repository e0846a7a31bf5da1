/* Memory that runs out at one chosen allocation, for the tests of the game's
 * reports: loaded into the game with LD_PRELOAD. A script arms it with
 * os.getenv("RKTEST_FAIL_ALLOCATION=<k>"): the k-th malloc, calloc or realloc
 * the calling thread makes from then on returns NULL (ENOMEM), once, and
 * "rktest: allocation <k> failed" goes to standard error.
 * os.getenv("RKTEST_FAIL_ALLOCATION=0") disarms it and writes
 * "rktest: disarmed, failure met" or "rktest: disarmed, failure not met". */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define TLS __thread __attribute__((tls_model("initial-exec")))

static void* (*next_malloc)(size_t);
static void* (*next_calloc)(size_t, size_t);
static void* (*next_realloc)(void*, size_t);
static void (*next_free)(void*);
static char* (*next_getenv)(const char*);

/* dlsym may allocate before the real allocator is known: from here. */
static char bootstrap[16384] __attribute__((aligned(16)));
static size_t bootstrap_used;
static TLS int looking_up;

static TLS long countdown; /* allocations until the failing one; 0: not armed */
static TLS long armed_at;
static TLS int met;

static void say(const char* text) {
  if (write(2, text, strlen(text)) < 0) {
    /* nothing to do: the test finds the line missing */
  }
}

static void look_up(void) {
  looking_up = 1;
  next_malloc = (void* (*)(size_t))dlsym(RTLD_NEXT, "malloc");
  next_calloc = (void* (*)(size_t, size_t))dlsym(RTLD_NEXT, "calloc");
  next_realloc = (void* (*)(void*, size_t))dlsym(RTLD_NEXT, "realloc");
  next_free = (void (*)(void*))dlsym(RTLD_NEXT, "free");
  next_getenv = (char* (*)(const char*))dlsym(RTLD_NEXT, "getenv");
  looking_up = 0;
}

static void* from_bootstrap(size_t size) {
  size = (size + 15) & ~(size_t)15;
  if (bootstrap_used + size > sizeof bootstrap) return NULL;
  void* block = bootstrap + bootstrap_used;
  bootstrap_used += size;
  return block;
}

static int is_bootstrap(const void* block) {
  return (const char*)block >= bootstrap && (const char*)block < bootstrap + sizeof bootstrap;
}

/* True when this allocation is the one to fail. */
static int fails_now(void) {
  if (countdown <= 0 || --countdown > 0) return 0;
  met = 1;
  char line[64];
  snprintf(line, sizeof line, "rktest: allocation %ld failed\n", armed_at);
  say(line);
  errno = ENOMEM;
  return 1;
}

void* malloc(size_t size) {
  if (!next_malloc) {
    if (looking_up) return from_bootstrap(size);
    look_up();
  }
  if (fails_now()) return NULL;
  return next_malloc(size);
}

void* calloc(size_t count, size_t size) {
  if (!next_calloc) {
    if (looking_up) return from_bootstrap(count * size); /* zeroed: static */
    look_up();
  }
  if (fails_now()) return NULL;
  return next_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  if (!next_realloc) look_up();
  if (is_bootstrap(block)) {
    const size_t held = (size_t)(bootstrap + sizeof bootstrap - (char*)block);
    void* moved = malloc(size);
    if (moved) memcpy(moved, block, size < held ? size : held);
    return moved;
  }
  /* A realloc that keeps or shrinks a block never fails in glibc, and Lua
   * relies on that: failing it would be a crash no player can meet. */
  const int shrinks = block && size <= malloc_usable_size(block);
  if (size != 0 && !shrinks && fails_now()) return NULL;
  return next_realloc(block, size);
}

void free(void* block) {
  if (!block || is_bootstrap(block)) return;
  if (!next_free) look_up();
  next_free(block);
}

char* getenv(const char* name) {
  static const char prefix[] = "RKTEST_FAIL_ALLOCATION=";
  if (!next_getenv) look_up();
  if (name && strncmp(name, prefix, sizeof prefix - 1) == 0) {
    const long k = atol(name + sizeof prefix - 1);
    if (k > 0) {
      countdown = armed_at = k;
      met = 0;
    } else {
      say(met ? "rktest: disarmed, failure met\n" : "rktest: disarmed, failure not met\n");
      countdown = 0;
    }
    return NULL;
  }
  return next_getenv(name);
}
