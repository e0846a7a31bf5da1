// The error log: soft failures append one entry to "error_log.txt" in the save
// folder (or the current directory) and the program goes on.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/hresult.h"

namespace host::ui { class Window; }

namespace rk::debug {

// Appends "<file>(<line>)\n<text>\n\n" and a stack trace to the log. Never throws,
// never shows anything; a null text is written as "error", a text over
// kErrorLogTextLimit bytes cut to it (host::text::cutWithNote). Appends from several
// threads are serialised. The log is a regular file or nothing: a log that is
// no regular file (a named pipe) or cannot be written takes the entry in the
// current folder instead, and an entry that fits neither is dropped, which
// standard error tells once in the run. An entry that memory runs out for,
// even without its stack trace, is lost: standard error tells each one, with
// its head and text (other than ASCII shown as '?'), written without
// allocating.
void writeErrorLog(const char* file, int line, const char* text);
// The same entry without the stack trace, for a thread that must not wait on
// the dynamic loader: naming a trace's functions takes the loader's lock,
// which a thread loading a library (a GL driver) holds for as long as that
// takes.
void writeErrorLogUntraced(const char* file, int line, const char* text);
constexpr std::size_t kErrorLogTextLimit = 16 * 1024;

// The words a box or an entry uses for memory running out.
constexpr char kOutOfMemoryText[] = "メモリ不足です。";

// Says on standard error that memory ran out for `what` ("<what>: " and the
// words above), without allocating: for a step whose own report memory
// cannot be had for.
void tellOutOfMemory(const char* what) noexcept;

// Names the save folder under the application-data folder (set once at entry).
void setErrorLogFolder(const std::string& name);
const std::string& errorLogFolder();

// A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes its backtrace to
// standard error and to this log before the process dies of the signal. The
// log's place is fixed now, from the folder set above.
void installCrashReport();

struct StackTrace {
  int count = 0;
  std::vector<void*> addresses;
  std::vector<std::string> symbols;
  void capture();
};

// "symbol = %s : 0x%8.8x\n" for every frame of a fresh capture.
void formatStackTrace(std::string& out);

// Builds "%s : (%d) : %s" (file, line, system message for the code) into text,
// "エラー" into caption, and shows an error box.
void showErrorCodeMessage(std::string& text, std::string& caption, host::HResult code, const char* file, int line);

struct HRESULT_PACK {
  host::ui::Window* window;
  host::HResult code;
};

// Shows the system message for the pack's code in an error box.
void showHresultMessageBox(HRESULT_PACK pack);
// A call of showHresultMessageBox bound to the pack, to be run on a thread of its own.
std::function<void()> makeErrorMessageTask(host::ui::Window* window, host::HResult code);

// The system's message text for an HRESULT (its Win32 error when it wraps one).
std::string systemMessage(host::HResult code);

}  // namespace rk::debug
