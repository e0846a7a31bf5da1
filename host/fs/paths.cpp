// Paths and folders. Program paths are CP932 with '\' or '/'; the operating
// system gets UTF-8 with '/', and names match case-insensitively as on Windows.
#include "host/fs.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "host/fs/folder_flush.h"
#include "host/fs/folder_refusal.h"
#include "host/text.h"

namespace host::fs {
namespace {

std::mutex overrideMutex;
std::string appDataOverride;

// The application-data folder the program cannot name itself: the CP932
// stand-in it was given, the same in UTF-8 (as it shows in text for the
// player), and the real path. Empty while there is none.
struct StandIn {
  std::string program;
  std::string shown;
  std::string native;
};
std::mutex standInMutex;
StandIn standIn;

bool isAbsolute(const char* path) { return path && path[0] == '/'; }

// Drops trailing '/' but keeps a lone root.
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The home folder: $HOME when absolute, else the account's entry.
std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (isAbsolute(home)) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
      isAbsolute(result->pw_dir)) {
    return result->pw_dir;
  }
  return {};
}

// ASCII-only folding: names the program asks for are ASCII, and folding other
// letters would need the locale.
bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool entryExists(const std::string& native) {
  struct stat st;
  return lstat(native.c_str(), &st) == 0;
}

// The entry of `folder` whose name equals `name` ignoring case; the smallest
// such name when there are several, so the choice does not depend on the
// directory's order. Empty when none.
std::string findIgnoringCase(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  // Memory running out is not a name that is missing.
  if (!dir && errno == ENOMEM) throw std::bad_alloc();
  if (!dir) return {};
  std::string best;
  while (dirent* entry = readdir(dir)) {
    std::string candidate = entry->d_name;
    if (sameNameIgnoringCase(candidate, name) && (best.empty() || candidate < best)) best = candidate;
  }
  closedir(dir);
  return best;
}

std::string appendComponent(const std::string& path, const std::string& name) {
  if (path.empty()) return name;
  if (path.back() == '/') return path + name;
  return path + '/' + name;
}

bool isStat(const std::string& path, mode_t type) {
  std::string native = nativePath(path);
  struct stat st;
  return !native.empty() && stat(native.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

// True when `cp932` ends with a separator character rather than with the
// second byte of a double-byte character (0x5C is a valid trail byte).
bool endsWithSeparator(const std::string& cp932) {
  bool lastIsSeparator = false;
  for (size_t i = 0; i < cp932.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(cp932[i]);
    if (text::charLength(cp932, i) == 2) {
      ++i;
      lastIsSeparator = false;
    } else {
      lastIsSeparator = c == '\\' || c == '/';
    }
  }
  return lastIsSeparator;
}

// Length of the UTF-8 sequence at `at` as its lead byte and continuation bytes
// give it; 1 for a byte that opens none.
size_t utf8Length(const std::string& utf8, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(utf8[at]);
  const size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
  if (at + length > utf8.size()) return 1;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(utf8[at + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// The CP932 form of `utf8` when it converts there and back unchanged: a
// character that has only a look-alike in CP932 (U+301C, U+2212) would name
// another folder, and a '\' would become a separator.
std::string exactCp932(const std::string& utf8) {
  if (utf8.find('\\') != std::string::npos) return {};
  std::string cp932 = text::utf8ToCp932(utf8);
  if (cp932.empty() || text::cp932ToUtf8(cp932) != utf8) return {};
  return cp932;
}

// The program's name for a native folder: its own CP932 form where it has
// one, else a stand-in (each character without an exact form written as '?')
// that nativePath maps back to it.
std::string programFolder(const std::string& native) {
  std::string cp932 = exactCp932(native);
  if (!cp932.empty()) return cp932;
  std::string name;
  for (size_t at = 0; at < native.size();) {
    const size_t length = utf8Length(native, at);
    const std::string one = exactCp932(native.substr(at, length));
    name += one.empty() ? "?" : one;
    at += length;
  }
  std::lock_guard<std::mutex> lock(standInMutex);
  standIn = StandIn{name, text::cp932ToUtf8(name), native};
  return name;
}

// When `path` begins with the stand-in (a whole component), the real folder
// and the rest of the path.
bool splitStandIn(const std::string& path, std::string& native, std::string& rest) {
  std::lock_guard<std::mutex> lock(standInMutex);
  const std::string& prefix = standIn.program;
  if (prefix.empty() || path.compare(0, prefix.size(), prefix) != 0) return false;
  if (path.size() > prefix.size() && path[prefix.size()] != '\\' && path[prefix.size()] != '/') return false;
  // The prefix must end on a character boundary of the path, not inside a
  // double-byte character whose second byte happens to match.
  size_t at = 0;
  while (at < prefix.size()) at += text::charLength(path, at);
  if (at != prefix.size()) return false;
  native = standIn.native;
  rest = path.substr(prefix.size());
  return true;
}

}  // namespace

std::string appDataFolder() {
  {
    std::lock_guard<std::mutex> lock(overrideMutex);
    if (!appDataOverride.empty()) return appDataOverride;
  }
  std::vector<std::string> candidates;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (isAbsolute(xdg)) candidates.push_back(xdg);
  std::string home = homeFolder();
  if (!home.empty()) candidates.push_back(withoutTrailingSlash(home) + "/.local/share");
  if (candidates.empty()) return {};
  return programFolder(withoutTrailingSlash(candidates.front()));
}

void setAppDataFolderOverride(const std::string& path) {
  std::lock_guard<std::mutex> lock(overrideMutex);
  appDataOverride = path;
}

std::string nativePath(const std::string& path) {
  std::string resolved, rest;
  const bool underStandIn = splitStandIn(path, resolved, rest);
  if (underStandIn && rest.empty()) return resolved;
  std::string utf8 = text::cp932ToUtf8(underStandIn ? rest : path);
  if (utf8.empty()) return {};
  // Only after the conversion: in CP932 a '\' byte may be half of a character.
  for (char& c : utf8) {
    if (c == '\\') c = '/';
  }

  if (!underStandIn) resolved = utf8[0] == '/' ? "/" : "";
  bool lookingUp = true;  // stops at the first component that does not exist
  size_t start = 0;
  while (start < utf8.size()) {
    size_t end = utf8.find('/', start);
    if (end == std::string::npos) end = utf8.size();
    std::string name = utf8.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    std::string next = appendComponent(resolved, name);
    if (lookingUp && name != "." && name != ".." && !entryExists(next)) {
      std::string found = findIgnoringCase(resolved, name);
      if (found.empty()) {
        lookingUp = false;
      } else {
        next = appendComponent(resolved, found);
      }
    }
    resolved = next;
  }
  if (utf8.back() == '/' && !resolved.empty() && resolved.back() != '/') resolved += '/';
  return resolved;
}

std::string withRealFolders(const std::string& utf8) {
  std::lock_guard<std::mutex> lock(standInMutex);
  const std::string& shown = standIn.shown;
  if (shown.empty()) return utf8;
  std::string out;
  size_t from = 0;
  for (size_t at; (at = utf8.find(shown, from)) != std::string::npos; from = at + shown.size())
    out.append(utf8, from, at - from).append(standIn.native);
  return out.append(utf8, from, std::string::npos);
}

bool exists(const std::string& path) {
  std::string native = nativePath(path);
  struct stat st;
  return !native.empty() && stat(native.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) { return isStat(path, S_IFDIR); }

namespace {

// mkdir, and the new folder's entry flushed in the folder that holds it: the
// files saved into it later are flushed, but a power cut would lose them all
// with a folder whose own entry never reached storage. 0 or mkdir's errno.
int makeFolder(const std::string& native) {
  if (mkdir(native.c_str(), 0777) != 0) return errno;
  detail::flushFolderHolding(withoutTrailingSlash(native));
  return 0;
}

// Every missing level of `native` (no trailing '/'); 0 or the reason.
int makeEveryLevel(const std::string& native) {
  // Make every prefix in turn; existing levels fail with EEXIST and are fine.
  for (size_t pos = native.find('/', 1); pos != std::string::npos; pos = native.find('/', pos + 1)) {
    const int error = makeFolder(native.substr(0, pos));
    if (error != 0 && error != EEXIST) return error;
  }
  const int madeError = makeFolder(native);
  struct stat st;
  if (stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  // The reason is mkdir's, not that of the look that followed it.
  return madeError != 0 ? madeError : ENOTDIR;
}

}  // namespace

bool makeDirectory(const std::string& path) {
  const std::string native = nativePath(path);
  const int error = native.empty() ? EINVAL : makeFolder(native);
  if (error != 0) errno = error;
  return error == 0;
}

bool makeDirectories(const std::string& path) {
  const std::string native = withoutTrailingSlash(nativePath(path));
  if (native.empty()) {
    errno = EINVAL;
    return false;
  }
  const int error = makeEveryLevel(native);
  if (error == 0) {
    detail::clearFolderRefusal(native);
    return true;
  }
  detail::noteFolderRefusal(native, error);
  errno = error;
  return false;
}

bool removeFile(const std::string& path) {
  std::string native = nativePath(path);
  return !native.empty() && unlink(native.c_str()) == 0;
}

bool replaceFile(const std::string& from, const std::string& to) {
  std::string source = nativePath(from);
  std::string target = nativePath(to);
  return !source.empty() && !target.empty() && rename(source.c_str(), target.c_str()) == 0;
}

long long fileSize(const std::string& path) {
  std::string native = nativePath(path);
  struct stat st;
  if (native.empty() || stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  if (access(native.c_str(), R_OK) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

std::string currentDirectory() {
  std::vector<char> buffer(4096);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  return text::utf8ToCp932(buffer.data());
}

bool setCurrentDirectory(const std::string& path) {
  std::string native = nativePath(path);
  return !native.empty() && chdir(native.c_str()) == 0;
}

std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (endsWithSeparator(folder) || (!name.empty() && (name[0] == '\\' || name[0] == '/'))) return folder + name;
  return folder + '\\' + name;
}

}  // namespace host::fs
