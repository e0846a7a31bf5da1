// Code-page conversion over iconv. Converters are shared by the whole process
// and lent to one conversion at a time, so the functions are safe to call from
// the load and audio threads. Nothing here is thread-local: a thread-local
// object with a destructor registers it with the C library on its first use,
// which allocates and aborts the process when memory has run out.
#include "host/text.h"

#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>

namespace host::text {
namespace {

constexpr const char* kCp932 = "CP932";
constexpr const char* kWide = "WCHAR_T";
constexpr const char* kUtf8 = "UTF-8";

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Converters not in use, kept open for the next conversion of the same pair.
// Trivially destructible, so it needs no exit handler and is never torn down
// under a thread still converting; what it holds is the process's until exit.
struct Idle {
  const char* to;
  const char* from;
  iconv_t cd;
};
constexpr int kIdleCount = 16;
Idle idle[kIdleCount];
std::mutex idleLock;

// A pair without a converter leaves its texts unconverted: standard error
// says so, once a process, without allocating (memory may be what failed).
void tellMissing(const char* to, const char* from, int error) noexcept {
  static std::atomic<bool> told{false};
  if (told.exchange(true)) return;
  char line[256];
  const int length = std::snprintf(line, sizeof line, "No text converter from %s to %s (%s): texts that need it are not converted.\n",
                                   from, to, std::strerror(error));
  if (length > 0) {
    const ssize_t written = write(2, line, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
    (void)written;
  }
}

// A converter for one conversion: one left idle, else a new one. Throws
// std::bad_alloc when memory runs out for a new one; null when the system
// lacks the pair.
class Converter {
 public:
  Converter(const char* to, const char* from) : to_(to), from_(from) {
    {
      std::lock_guard<std::mutex> guard(idleLock);
      for (Idle& entry : idle)
        if (entry.cd && entry.to == to && entry.from == from) {
          cd_ = std::exchange(entry.cd, nullptr);
          return;
        }
    }
    // The C library loads a pair's converter on its first use and says "no
    // such pair" (EINVAL) also when memory ran out for that load: one try
    // more tells the two apart for memory that was short for a moment.
    for (int attempt = 0; attempt < 2; ++attempt) {
      iconv_t cd = iconv_open(to, from);
      if (cd != kNoConverter) {
        cd_ = cd;
        return;
      }
      if (errno == ENOMEM) throw std::bad_alloc();
    }
    tellMissing(to, from, errno);
  }
  ~Converter() {
    if (!cd_) return;
    {
      std::lock_guard<std::mutex> guard(idleLock);
      for (Idle& entry : idle)
        if (!entry.cd) {
          entry = Idle{to_, from_, cd_};
          return;
        }
    }
    iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t get() const { return cd_; }

 private:
  const char* to_;
  const char* from_;
  iconv_t cd_ = nullptr;
};

// Converts `size` bytes. Returns false on an invalid or incomplete sequence;
// with `stopAtInvalid` it keeps what was converted before it and returns true.
bool convert(const char* to, const char* from, const char* data, size_t size, std::string& out,
             bool stopAtInvalid) {
  out.clear();
  if (size == 0) return true;
  Converter converter(to, from);
  iconv_t cd = converter.get();
  if (!cd) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset the shift state

  char* in = const_cast<char*>(data);
  size_t inLeft = size;
  std::string buffer(size * 4 + 16, '\0');
  size_t used = 0;
  while (inLeft > 0) {
    char* outPtr = &buffer[used];
    size_t outLeft = buffer.size() - used;
    size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    used = buffer.size() - outLeft;
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // EILSEQ or EINVAL: an unconvertible or truncated sequence.
    if (!stopAtInvalid) return false;
    break;
  }
  // The encodings used here keep no shift state; the flush only makes that explicit.
  buffer.resize(used + 16);
  char* outPtr = &buffer[used];
  size_t outLeft = buffer.size() - used;
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  used = buffer.size() - outLeft;
  buffer.resize(used);
  out = std::move(buffer);
  return true;
}

std::string bytesOf(std::wstring_view wide) {
  return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
}

std::wstring wideOf(const std::string& bytes) {
  std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
  if (!wide.empty()) std::memcpy(&wide[0], bytes.data(), wide.size() * sizeof(wchar_t));
  return wide;
}

}  // namespace

std::wstring cp932ToWide(std::string_view cp932) {
  std::string out;
  if (!convert(kWide, kCp932, cp932.data(), cp932.size(), out, false)) return {};
  return wideOf(out);
}

std::string wideToCp932(std::wstring_view wide) {
  std::string in = bytesOf(wide);
  std::string out;
  if (!convert(kCp932, kWide, in.data(), in.size(), out, false)) return {};
  return out;
}

std::string cp932ToUtf8(std::string_view cp932) {
  std::string out;
  if (!convert(kUtf8, kCp932, cp932.data(), cp932.size(), out, false)) return {};
  return out;
}

std::string utf8ToCp932(std::string_view utf8) {
  std::string out;
  if (!convert(kCp932, kUtf8, utf8.data(), utf8.size(), out, false)) return {};
  return out;
}

std::string wideToCp932Prefix(std::wstring_view wide) {
  std::string in = bytesOf(wide);
  std::string out;
  if (!convert(kCp932, kWide, in.data(), in.size(), out, true)) return {};
  return out;
}

std::size_t cp932ToUtf8Into(std::string_view cp932, char* out, std::size_t room, bool* whole) noexcept {
  std::size_t used = 0, at = 0;
  try {
    Converter converter(kUtf8, kCp932);
    iconv_t cd = converter.get();
    for (; at < cp932.size(); at += charLength(cp932, at)) {
      const std::size_t length = charLength(cp932, at);
      char one[8];
      std::size_t oneSize = 1;
      one[0] = '?';
      if (cd) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(cp932.data() + at);
        std::size_t inLeft = length;
        char* outPtr = one;
        std::size_t outLeft = sizeof one;
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0)
          oneSize = sizeof one - outLeft;
      } else if (static_cast<unsigned char>(cp932[at]) < 0x80) {
        one[0] = cp932[at];
      }
      if (used + oneSize > room) break;
      std::memcpy(out + used, one, oneSize);
      used += oneSize;
    }
  } catch (...) {
    // No converter and no memory for one: ASCII as it is, the rest as '?'.
    for (; at < cp932.size() && used < room; at += charLength(cp932, at))
      out[used++] = static_cast<unsigned char>(cp932[at]) < 0x80 ? cp932[at] : '?';
  }
  if (whole) *whole = at >= cp932.size();
  return used;
}

std::size_t charLength(std::string_view cp932, std::size_t at) {
  return at + 1 < cp932.size() && isLeadByte(static_cast<unsigned char>(cp932[at])) ? 2 : 1;
}

std::size_t fitLength(std::string_view cp932, std::size_t limit) {
  std::size_t length = 0;
  while (length < cp932.size()) {
    const std::size_t step = charLength(cp932, length);
    if (length + step > limit) break;
    length += step;
  }
  return length;
}

std::string cutWithNote(std::string_view cp932, std::size_t limit) {
  if (cp932.size() <= limit) return std::string(cp932);
  // Room for the note, sized for the largest count it can give.
  const std::size_t room = std::strlen(" ... ( bytes cut)") + std::to_string(cp932.size()).size();
  const std::size_t kept = fitLength(cp932, limit > room ? limit - room : 0);
  std::string out(cp932.substr(0, kept));
  out += " ... (" + std::to_string(cp932.size() - kept) + " bytes cut)";
  return out;
}

}  // namespace host::text
