// fopen with the Windows runtime's modes. Binary streams are plain stdio files;
// text streams wrap one with glibc's fopencookie and translate line ends, so a
// text file reads and writes the same bytes as in the original program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "host/fs.h"

namespace host::fs {
namespace {

struct Mode {
  char access = 0;  // 'r', 'w' or 'a'
  bool update = false;
  bool binary = false;
};

// Accepts "r", "w", "a", each optionally followed by '+' and one of 'b' or 't',
// in either order. Anything else is refused, as the Windows runtime does.
bool parseMode(const char* text, Mode& mode) {
  if (!text || (text[0] != 'r' && text[0] != 'w' && text[0] != 'a')) return false;
  mode.access = text[0];
  bool sawKind = false;
  for (const char* p = text + 1; *p; ++p) {
    if (*p == '+' && !mode.update) {
      mode.update = true;
    } else if ((*p == 'b' || *p == 't') && !sawKind) {
      sawKind = true;
      mode.binary = *p == 'b';
    } else {
      return false;
    }
  }
  return true;
}

// The raw file under a text stream.
struct TextFile {
  std::FILE* raw;
};

// Reads with CR LF turned into LF; a CR not followed by LF stays.
ssize_t readText(void* cookie, char* buffer, size_t size) {
  std::FILE* raw = static_cast<TextFile*>(cookie)->raw;
  size_t count = 0;
  while (count < size) {
    int c = getc_unlocked(raw);
    if (c == EOF) break;
    if (c == '\r') {
      int next = getc_unlocked(raw);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        ungetc(next, raw);
      }
    }
    buffer[count++] = static_cast<char>(c);
  }
  if (count == 0 && ferror(raw)) return -1;
  return static_cast<ssize_t>(count);
}

// Writes with every LF turned into CR LF.
ssize_t writeText(void* cookie, const char* data, size_t size) {
  std::FILE* raw = static_cast<TextFile*>(cookie)->raw;
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '\n') continue;
    if (fwrite(data + start, 1, i - start, raw) != i - start || fwrite("\r\n", 1, 2, raw) != 2) return 0;
    start = i + 1;
  }
  if (fwrite(data + start, 1, size - start, raw) != size - start) return 0;
  return static_cast<ssize_t>(size);
}

// Positions are those of the raw file, as the Windows runtime reports them.
int seekText(void* cookie, off64_t* offset, int whence) {
  std::FILE* raw = static_cast<TextFile*>(cookie)->raw;
  if (fseeko(raw, static_cast<off_t>(*offset), whence) != 0) return -1;
  off_t position = ftello(raw);
  if (position < 0) return -1;
  *offset = position;
  return 0;
}

int closeText(void* cookie) {
  auto* file = static_cast<TextFile*>(cookie);
  int rc = fclose(file->raw);
  delete file;
  return rc == 0 ? 0 : EOF;
}

// The open(2) flags and the fdopen mode of a parsed mode.
int openFlags(const Mode& mode) {
  int flags = mode.update ? O_RDWR : (mode.access == 'r' ? O_RDONLY : O_WRONLY);
  if (mode.access == 'w') flags |= O_CREAT | O_TRUNC;
  if (mode.access == 'a') flags |= O_CREAT | O_APPEND;
  return flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
}

std::string fdopenMode(const Mode& mode) {
  std::string text(1, mode.access);
  if (mode.update) text += '+';
  return text + "b";
}

// Opens a regular file only. A named pipe would wait for its other end (and
// a writer's bytes would go to whoever reads it), a device may never answer:
// the name is looked at first and opened without waiting; the descriptor is
// looked at again, in case the name was replaced in between. Without
// `followLinks` a symbolic link at the name is refused (ELOOP), at the look
// and at the open alike.
std::FILE* openRegular(const std::string& native, const Mode& mode, bool followLinks) {
  struct stat st;
  const int looked = followLinks ? stat(native.c_str(), &st) : lstat(native.c_str(), &st);
  if (looked == 0 && !S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : S_ISLNK(st.st_mode) ? ELOOP : ENXIO;
    return nullptr;
  }
  const int fd = ::open(native.c_str(), openFlags(mode) | (followLinks ? 0 : O_NOFOLLOW), 0666);
  if (fd < 0) return nullptr;
  int error = 0;
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
  } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    error = errno;
  }
  std::FILE* file = error == 0 ? fdopen(fd, fdopenMode(mode).c_str()) : nullptr;
  if (!file) {
    if (error == 0) error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

std::FILE* openStream(const std::string& path, const char* mode, bool followLinks) {
  Mode parsed;
  if (!parseMode(mode, parsed)) {
    errno = EINVAL;
    return nullptr;
  }
  std::string native = nativePath(path);
  if (native.empty()) {
    errno = EINVAL;  // no CP932 path, or none that names a file
    return nullptr;
  }

  std::FILE* raw = openRegular(native, parsed, followLinks);
  if (!raw || parsed.binary) return raw;

  auto* cookie = new (std::nothrow) TextFile{raw};
  if (!cookie) {
    fclose(raw);
    errno = ENOMEM;
    return nullptr;
  }
  cookie_io_functions_t functions{readText, writeText, seekText, closeText};
  std::string cookieMode(1, parsed.access);
  if (parsed.update) cookieMode += '+';
  std::FILE* stream = fopencookie(cookie, cookieMode.c_str(), functions);
  if (!stream) {
    const int error = errno;
    fclose(raw);
    delete cookie;
    errno = error;
    return nullptr;
  }
  // Unbuffered, so that ftell and fseek see the raw positions; the raw file
  // underneath keeps its own buffer.
  setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

}  // namespace

std::FILE* open(const std::string& path, const char* mode) { return openStream(path, mode, true); }

std::FILE* openNoFollow(const std::string& path, const char* mode) { return openStream(path, mode, false); }

}  // namespace host::fs
