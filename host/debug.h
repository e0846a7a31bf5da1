// Stack capture and symbol names for the error log. Stands in for
// RtlCaptureStackBackTrace, SymInitialize and SymFromAddr (glibc backtrace, dladdr).
#pragma once
#include <string>
#include <vector>

namespace host::debug {

// Return addresses of the calling thread, innermost first, at most maxFrames.
std::vector<void*> captureStack(int maxFrames);
// The demangled symbol name for an address, or an empty string when none is known.
std::string symbolName(void* address);

}  // namespace host::debug

namespace host::debug {

// On SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT: writes the signal and a
// backtrace of the thread it struck to standard error and appends them, with
// CR LF line ends, to the log file (its folder made when missing), or to the
// fallback file when the log is no regular file or cannot be opened; neither
// is opened through a symbolic link. Then it hands the signal on to the
// handling it had before (a sanitizer's report, or the default: a core dump
// and death by the signal). All three are native paths; any may be empty.
// The handler is async-signal-safe: the paths are copied now and the unwinder
// is loaded now. Call again to change the paths.
void installCrashHandler(const std::string& logFolder, const std::string& logFile, const std::string& fallbackFile);

// Appends an entry of the error log's shape (`source`, the line `text`, no
// stack trace; CR LF line ends) to the crash report's log, else to its
// fallback, as the crash report is written: raw calls, no link followed, a
// regular file only, opened without waiting, the paths copied at
// installation. For a report at the process's end, when static destructors
// may have taken the error log's own writer. Allocates nothing; false when
// neither file could be written (or none was installed).
bool appendToCrashLog(const char* source, const char* text);

}  // namespace host::debug
