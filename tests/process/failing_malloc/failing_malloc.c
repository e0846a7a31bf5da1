/* Memory that runs out at one chosen allocation, for the tests of the game's
 * reports: loaded into the game with LD_PRELOAD. A script arms it with
 * os.getenv("RKTEST_FAIL_ALLOCATION=<k>"): the k-th malloc, calloc or realloc
 * the calling thread makes from then on returns NULL (ENOMEM), once, and
 * "rktest: allocation <k> failed" goes to standard error.
 * os.getenv("RKTEST_FAIL_ALLOCATION=0") disarms it and writes
 * "rktest: disarmed, failure met" or "rktest: disarmed, failure not met".
 *
 * Another thread is armed by its name (as pthread_setname_np gives it, at most
 * 15 bytes): os.getenv("RKTEST_FAIL_ALLOCATION_THREAD=<name>:<k>") fails the
 * k-th allocation, counted from the arming, of the first thread of that name
 * to allocate after it; "rktest: allocation <k> failed on thread <name>" goes
 * to standard error. os.getenv("RKTEST_FAIL_ALLOCATION_THREAD=0") disarms it
 * and writes "rktest: thread disarmed, failure met" or "rktest: thread
 * disarmed, failure not met". The two armings are independent of each other.
 *
 * The start is armed from the environment: RKTEST_FAIL_ALLOCATION_AT_LOAD=<k>
 * fails the k-th allocation the main thread makes counted from this module's
 * load (just before the program's own static constructors run), once;
 * "<k>+" fails that one and every later one of the main thread, as memory
 * that stays short does. The variable is taken out of the environment, so
 * that programs the game starts are not armed.
 *
 * Nothing here allocates: the hooks run inside the allocator. Per-thread
 * state is initial-exec TLS, which glibc never allocates; a thread reads its
 * own name once per arming (prctl, a system call). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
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
static TLS int stays_short; /* once met, every later allocation fails too */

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

/* Another thread's arming. The arming thread writes the name and k, then
 * publishes them with a new generation; every thread looks at each generation
 * once, at its first allocation after it, and the first one whose name
 * matches claims it. A disarming is a generation with k 0. */
static char target_name[16];
static long target_k;
static long generation;
static int claimed;
static int thread_met;

static TLS long seen_generation;
static TLS long thread_countdown;
static TLS long thread_armed_at;

/* True when this allocation is the one to fail for an arming of another thread. */
static int thread_fails_now(void) {
  const long current = __atomic_load_n(&generation, __ATOMIC_ACQUIRE);
  if (current != seen_generation) {
    seen_generation = current;
    thread_countdown = 0;
    const long k = __atomic_load_n(&target_k, __ATOMIC_RELAXED);
    char name[16] = {0};
    int unclaimed = 0;
    if (k > 0 && !__atomic_load_n(&claimed, __ATOMIC_RELAXED) && prctl(PR_GET_NAME, name, 0, 0, 0) == 0 &&
        strncmp(name, target_name, sizeof name) == 0 &&
        __atomic_compare_exchange_n(&claimed, &unclaimed, 1, 0, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
      thread_countdown = thread_armed_at = k;
    }
  }
  if (thread_countdown <= 0 || --thread_countdown > 0) return 0;
  __atomic_store_n(&thread_met, 1, __ATOMIC_RELEASE);
  char line[96];
  snprintf(line, sizeof line, "rktest: allocation %ld failed on thread %s\n", thread_armed_at, target_name);
  say(line);
  return 1;
}

/* True when this allocation is the one to fail. */
static int fails_now(void) {
  if (thread_fails_now()) {
    errno = ENOMEM;
    return 1;
  }
  if (stays_short && met) {
    errno = ENOMEM;
    return 1;
  }
  if (countdown <= 0 || --countdown > 0) return 0;
  met = 1;
  char line[64];
  snprintf(line, sizeof line, "rktest: allocation %ld failed\n", armed_at);
  say(line);
  errno = ENOMEM;
  return 1;
}

/* "<name>:<k>" arms the thread of that name; anything else disarms. */
static void arm_thread(const char* text) {
  const char* colon = strrchr(text, ':');
  const size_t length = colon ? (size_t)(colon - text) : 0;
  const long k = colon && length > 0 && length < sizeof target_name ? atol(colon + 1) : 0;
  if (k > 0) {
    memset(target_name, 0, sizeof target_name);
    memcpy(target_name, text, length);
    __atomic_store_n(&thread_met, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&claimed, 0, __ATOMIC_RELAXED);
  } else {
    say(__atomic_load_n(&thread_met, __ATOMIC_ACQUIRE) ? "rktest: thread disarmed, failure met\n"
                                                        : "rktest: thread disarmed, failure not met\n");
  }
  __atomic_store_n(&target_k, k, __ATOMIC_RELAXED);
  __atomic_add_fetch(&generation, 1, __ATOMIC_RELEASE);
}

/* The arming of the start, read without getenv (not yet looked up) and
 * without allocating. */
extern char** environ;
__attribute__((constructor)) static void arm_at_load(void) {
  static const char name[] = "RKTEST_FAIL_ALLOCATION_AT_LOAD";
  for (char** entry = environ; entry && *entry; ++entry) {
    if (strncmp(*entry, name, sizeof name - 1) != 0 || (*entry)[sizeof name - 1] != '=') continue;
    char* end = NULL;
    const long k = strtol(*entry + sizeof name, &end, 10);
    if (k > 0) {
      countdown = armed_at = k;
      met = 0;
      stays_short = end && *end == '+';
    }
    unsetenv(name);
    return;
  }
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
  static const char thread_prefix[] = "RKTEST_FAIL_ALLOCATION_THREAD=";
  if (!next_getenv) look_up();
  if (name && strncmp(name, thread_prefix, sizeof thread_prefix - 1) == 0) {
    arm_thread(name + sizeof thread_prefix - 1);
    return NULL;
  }
  if (name && strncmp(name, prefix, sizeof prefix - 1) == 0) {
    const long k = atol(name + sizeof prefix - 1);
    if (k > 0) {
      countdown = armed_at = k;
      met = 0;
      stays_short = 0;
    } else {
      say(met ? "rktest: disarmed, failure met\n" : "rktest: disarmed, failure not met\n");
      countdown = 0;
      stays_short = 0;
    }
    return NULL;
  }
  return next_getenv(name);
}
