#include "kernel/rk_error_log.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "host/debug.h"
#include "host/fs.h"
#include "host/text.h"
#include "host/thread_name.h"
#include "host/ui.h"

namespace rk::debug {

namespace {

std::string& folderName() {
  static std::string name;
  return name;
}

std::mutex& appendMutex() {
  static std::mutex m;
  return m;
}

// The log is the game's own file beside its saves: a link at its name is
// never followed, so no entry reaches a file elsewhere.
std::FILE* openAppendOrWrite(const std::string& path) {
  std::FILE* f = host::fs::openNoFollow(path, "a");
  if (!f) f = host::fs::openNoFollow(path, "w");
  return f;
}

// The log's size limit: one bad call a frame would otherwise fill the disk
// (an entry with its stack trace is about 1.5 KB). Past it the older entries
// go, and a line where they were says so.
constexpr long long kLogLimit = 4ll << 20;
constexpr char kDroppedNotice[] = "(error log: older entries were dropped to keep this file under 4 MB)\r\n\r\n";

bool isTraceLine(const std::string& log, std::size_t at) { return log.compare(at, 9, "symbol = ") == 0; }

// Where the first whole entry after `from` starts: the first line after a
// stack trace that is not part of it (a line start when no trace is found).
std::size_t entryStartAfter(const std::string& log, std::size_t from) {
  std::size_t line = log.find('\n', from);
  if (line == std::string::npos) return log.size();
  ++line;
  const std::size_t firstLine = line;
  bool afterTrace = false;
  while (line < log.size()) {
    const bool trace = isTraceLine(log, line);
    if (afterTrace && !trace) return line;
    afterTrace = trace;
    const std::size_t next = log.find('\n', line);
    if (next == std::string::npos) break;
    line = next + 1;
  }
  return firstLine;
}

std::string readAll(std::FILE* f) {
  std::string out;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  return out;
}

// Before `incoming` more bytes are appended: when the log would pass the
// limit, it keeps only its newer entries, about half the limit, behind the
// notice. Saved as the game's files are (a temporary file renamed into place),
// by the host layer itself: the framework's save writer reports into this log,
// whose lock is held here. A log that is a link is neither read nor replaced:
// no entry goes there.
void keepUnderLimit(const std::string& path, std::size_t incoming) {
  std::FILE* f = host::fs::openNoFollow(path, "rb");
  if (!f) return;
  const long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
  if (size < 0 || size + static_cast<long long>(incoming) <= kLogLimit || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return;
  }
  const std::string log = readAll(f);
  std::fclose(f);
  const std::size_t keepFrom =
      log.size() > static_cast<std::size_t>(kLogLimit / 2) ? log.size() - static_cast<std::size_t>(kLogLimit / 2) : 0;
  const std::size_t cut = entryStartAfter(log, keepFrom);
  const std::string kept = kDroppedNotice + log.substr(cut);
  host::fs::replaceWithNewFile(path, kept.data(), kept.size());
}

// Appends one entry to the log at `path`; false when it cannot be opened (it
// is no regular file, say: a named pipe is never waited on or written into)
// or written. errno then says why.
bool appendEntry(const std::string& path, const std::string& entry) {
  keepUnderLimit(path, entry.size() * 2);  // the text mode may double the line ends
  std::FILE* f = openAppendOrWrite(path);
  if (!f) return false;
  const bool written = std::fputs(entry.c_str(), f) >= 0;
  const int error = errno;
  if (std::fclose(f) != 0 || !written) {
    if (!written) errno = error;
    return false;
  }
  return true;
}

// An entry that could be written nowhere is dropped; standard error says so
// once in the run, with the log that was meant and the reason.
void tellDropped(const std::string& path, int error) {
  static std::atomic<bool> told{false};
  if (told.exchange(true)) return;
  std::fprintf(stderr, "The error log \"%s\" cannot be written (%s): entries that cannot be written are dropped.\n",
               host::fs::nativePath(path).c_str(), std::strerror(error));
  std::fflush(stderr);
}

// What tellLost says of one entry, built on the stack: its head and as much
// of its text as fits, the program's CP932 converted to the UTF-8 of
// standard error without allocating (host/text.h).
class LostNotice {
 public:
  void add(const char* text) {
    if (cut_) return;
    bool whole = true;
    used_ += host::text::cp932ToUtf8Into(text ? text : "", bytes_ + used_, kRoom - used_, &whole);
    if (!whole) cut_ = true;
  }
  // Writes it to standard error at once, ended by a line end (after a mark
  // when the text was cut).
  void write() {
    for (const char* end : {cut_ ? " ..." : "", "\n"})
      for (const char* p = end; *p; ++p) bytes_[used_++] = *p;
    for (std::size_t done = 0; done < used_;) {
      const ssize_t n = ::write(STDERR_FILENO, bytes_ + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  static constexpr std::size_t kRoom = 2048;
  char bytes_[kRoom + 8];  // the room, then the cut mark and the line end
  std::size_t used_ = 0;
  bool cut_ = false;
};

// An entry that could not even be put together (memory ran out for it) is
// lost: standard error says so, with the entry's head and text as the log
// would have had them. Nothing here allocates.
void tellLost(const char* file, int line, const char* text, const char* why) noexcept {
  LostNotice notice;
  notice.add("An error-log entry is lost: ");
  notice.add(why);
  notice.add(" before it could be written.\n");
  notice.add(file);
  // "(<line>)" and the line end, written backwards from the buffer's end.
  char where[24];
  char* p = where + sizeof where;
  *--p = '\0';
  *--p = '\n';
  *--p = ')';
  long long number = line < 0 ? -static_cast<long long>(line) : line;
  do {
    *--p = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  if (line < 0) *--p = '-';
  *--p = '(';
  notice.add(p);
  notice.add(text);
  notice.write();
}

}  // namespace

void tellOutOfMemory(const char* what) noexcept {
  LostNotice notice;
  notice.add(what);
  notice.add(": ");
  notice.add(kOutOfMemoryText);
  notice.write();
}

void setErrorLogFolder(const std::string& name) { folderName() = name; }

// The crash report goes where an error-log entry would: the save folder's
// log, else the one in the current (data) folder.
void installCrashReport() {
  const std::string appData = host::fs::appDataFolder();
  const std::string fallback = host::fs::nativePath("error_log.txt");
  if (appData.empty()) {
    host::debug::installCrashHandler("", fallback, "");
    return;
  }
  const std::string folder = host::fs::join(appData, folderName());
  host::debug::installCrashHandler(host::fs::nativePath(folder),
                                   host::fs::nativePath(host::fs::join(folder, "error_log.txt")), fallback);
}
const std::string& errorLogFolder() { return folderName(); }

void StackTrace::capture() {
  addresses = host::debug::captureStack(256);
  count = static_cast<int>(addresses.size());
  symbols.clear();
  symbols.reserve(addresses.size());
  for (void* address : addresses) symbols.push_back(host::debug::symbolName(address));
}

void formatStackTrace(std::string& out) {
  StackTrace trace;
  trace.capture();
  char line[512];
  for (int i = 0; i < trace.count; ++i) {
    const std::string& name = trace.symbols[i];
    std::snprintf(line, sizeof line, "symbol = %.400s : 0x%8.8" PRIxPTR "\n",
                  name.empty() ? "(unknown)" : name.c_str(),
                  reinterpret_cast<std::uintptr_t>(trace.addresses[i]));
    out += line;
  }
}

namespace {

void writeEntry(const char* file, int line, const char* text, bool traced) {
  try {
    if (!file) file = "";
    if (!text) text = "error";
    std::string trace;
    if (traced) formatStackTrace(trace);

    std::lock_guard<std::mutex> lock(appendMutex());
    char header[1024];
    std::snprintf(header, sizeof header, "%s(%d)\n", file, line);
    // One entry of any size would pass the log's own limit at once.
    const std::string body = std::string(header) + host::text::cutWithNote(text, kErrorLogTextLimit);
    std::string appData = host::fs::appDataFolder();
    std::string path = "error_log.txt";
    int error = 0;
    if (!appData.empty()) {
      std::string folder = host::fs::join(appData, folderName());
      // Made as the saves make it: every missing level (a new account may
      // have no ~/.local/share yet), each flushed in its parent.
      if (!host::fs::isDirectory(folder)) host::fs::makeDirectories(folder);
      path = host::fs::join(folder, "error_log.txt");
      if (appendEntry(path, body + "\n\n\n" + trace)) return;
      error = errno;
    }
    // The fallback, in the current folder.
    if (appendEntry("error_log.txt", body + "\n\n" + trace)) return;
    tellDropped(path, error != 0 ? error : errno);
  } catch (const std::bad_alloc&) {
    // The stack trace is most of what an entry allocates: without it, the
    // entry may still be written. Without even that, it is lost, and
    // standard error says so.
    if (traced) {
      writeEntry(file, line, text, false);
    } else {
      tellLost(file, line, text, "memory ran out");
    }
  } catch (...) {
    // The log writer never throws: an entry that cannot be written is lost,
    // and standard error says so.
    tellLost(file, line, text, "the log writer failed");
  }
}

}  // namespace

void writeErrorLog(const char* file, int line, const char* text) { writeEntry(file, line, text, true); }

void writeErrorLogUntraced(const char* file, int line, const char* text) { writeEntry(file, line, text, false); }

std::string systemMessage(host::HResult code) {
  unsigned u = static_cast<unsigned>(code);
  // The codes with words of their own first: E_OUTOFMEMORY and E_INVALIDARG
  // are of facility 7 too, where their numbers name other system errors.
  switch (u) {
    case 0x00000000u: return "この操作を正しく終了しました。";
    case 0x80004005u: return "エラーを特定できません";
    case 0x8007000Eu: return "この操作を終了するのに十分な記憶域がありません。";
    case 0x80070057u: return "パラメーターが間違っています。";
    case 0x80004001u: return "実装されていません";
    case 0x887A0005u: return "GPU デバイスのインスタンスが中断されました。";
    default: break;
  }
  // An HRESULT of facility 7 (Win32) carries a system error number in its low word.
  if ((u & 0xFFFF0000u) == 0x80070000u) return std::strerror(static_cast<int>(u & 0xFFFFu));
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "0x%08X", u);
  return buffer;
}

void showErrorCodeMessage(std::string& text, std::string& caption, host::HResult code, const char* file, int line) {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, "%s : (%d) : %s", file ? file : "", line, systemMessage(code).c_str());
  text = buffer;
  caption = "エラー";
  host::ui::messageBox(nullptr, text, caption, host::ui::MB_ICONERROR);
}

void showHresultMessageBox(HRESULT_PACK pack) {
  host::ui::messageBox(pack.window, systemMessage(pack.code), "エラー", host::ui::MB_ICONERROR);
}

std::function<void()> makeErrorMessageTask(host::ui::Window* window, host::HResult code) {
  HRESULT_PACK pack{window, code};
  // The task is a thread's whole body: a box that cannot be shown (memory
  // ran out for its text) is told in the log instead, and the thread ends.
  return [pack] {
    host::threads::nameThisThread("rk-error-box");
    try {
      showHresultMessageBox(pack);
    } catch (...) {
      char text[96];
      std::snprintf(text, sizeof text, "rk::debug::showHresultMessageBox: the box for 0x%08X could not be shown",
                    static_cast<unsigned>(pack.code));
      writeErrorLog("src/kernel/rk_error_log", __LINE__, text);
    }
  };
}

}  // namespace rk::debug
