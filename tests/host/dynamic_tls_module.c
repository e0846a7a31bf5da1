/* A module with thread-local data, loaded with dlopen: glibc allocates its
   24-byte block for each thread with malloc when the thread first touches it,
   as it does for libLLVM's under Mesa's llvmpipe. */
static __thread char block[24] __attribute__((aligned(8)));

void* dynamicTlsBlockOfThisThread(void) { return block; }
