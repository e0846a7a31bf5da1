// Built into the game and the test programs only with the sanitizers on
// (RK_SANITIZE); the game's children get no sanitizer options from their
// environment (tests start it with a clean one), hence built in.
//
// The leak checker reads these suppressions at exit: the D-Bus connection SDL
// opens for a real window is left open by SDL on purpose (closing D-Bus at quit
// would break other users of the library in the process), so its buffers are
// not a leak of ours. The list of suppressions used is not printed, so a clean
// exit leaves stderr empty.
//
// The runtime's watch on __tls_get_addr is off. It guesses the extent of each
// dynamic TLS block from the bytes before it, a header that glibc has not
// written since 2.25: a block glibc mallocs at 16 bytes past a page boundary
// (libLLVM's, in the thread that compiles shaders) is read through the
// allocator's own chunk header as a range of many gigabytes from a low address,
// and the leak checker's thread dies scanning it at exit ("Tracer caught
// signal 11"). The blocks are still scanned: allocations made by the dynamic
// linker, the dynamic TLS among them, are roots of the leak check.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
