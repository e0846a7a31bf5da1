// What an X display's opening met, watched where libxcb meets it: its
// connect, the setup of the connected socket, and the reads of the server's
// answer to that setup. libxcb calls each of these through the dynamic
// linker, so the definitions below come before the libraries' for it; they
// note what they see only on a thread inside an opening (X11OpenWatch), and
// only for the socket being set up, and hand every call on to the library's
// own definition unchanged, its error number included.
#include "host/ui/x11/open_reason.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/next_definition.h"

namespace host::ui::detail {
namespace {

thread_local X11OpenTrace* t_trace = nullptr;

// The X protocol's major version, which an answer to the setup that accepts
// or refuses the client carries in its third and fourth bytes.
constexpr unsigned kProtocolMajor = 11;
// The answer's first byte: the server refused, accepted, or asks for more
// authentication than the client gave.
constexpr unsigned char kRefused = 0, kAccepted = 1, kAuthenticate = 2;
// Its fixed head, before the part whose length (in 4-byte units) it names.
constexpr std::size_t kAnswerHead = 8;

constexpr char kClosed[] = "the server closed the connection";
constexpr char kNotX[] = "the server answered with something that is not the X protocol";
constexpr char kUnusable[] = "libX11 could not use the server's answer";
constexpr char kNoDescriptor[] = "no file descriptor was free";
constexpr char kNoReason[] = "the server refused the connection and gave no reason";
constexpr char kNotADisplay[] = "that is not the name of an X display";
constexpr char kUnnamed[] = "no display is named";
constexpr char kNoHost[] = "its host was not found";
constexpr char kUnreached[] = "no connection to it could be made";

void keepRead(X11OpenTrace& trace, const void* bytes, std::size_t size) {
  const std::size_t kept = std::min(size, sizeof trace.answer - std::min(trace.answered, sizeof trace.answer));
  if (kept) std::memcpy(trace.answer + trace.answered, bytes, kept);
  trace.answered += size;
}

// An error number a call really met: not one of a wait that had nothing yet.
bool realError(int error) {
  return error != 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR && error != EINPROGRESS;
}

// Notes a read of `got` bytes (or its end, or its error) on the socket being
// set up; `error` is errno as the read returned.
void noteRead(X11OpenTrace& trace, ssize_t got, int error) {
  if (got == 0) trace.ended = true;
  if (got < 0 && realError(error)) trace.readError = error;
}

// The thread's trace when `socket` is the one it sets up.
X11OpenTrace* traceOf(int socket) {
  X11OpenTrace* const trace = t_trace;
  return trace && trace->socket >= 0 && trace->socket == socket ? trace : nullptr;
}

std::uint16_t wordAt(const unsigned char* at) {
  std::uint16_t word;
  std::memcpy(&word, at, sizeof word);  // in the client's byte order, which the server answers in
  return word;
}

std::size_t keptOf(const X11OpenTrace& trace) { return std::min(trace.answered, sizeof trace.answer); }

// Whether what was read can begin an answer of an X server to the setup.
bool looksLikeX(const X11OpenTrace& trace) {
  const std::size_t kept = keptOf(trace);
  if (kept == 0) return true;
  const unsigned char status = trace.answer[0];
  if (status != kRefused && status != kAccepted && status != kAuthenticate) return false;
  return status == kAuthenticate || kept < 4 || wordAt(trace.answer + 2) == kProtocolMajor;
}

// Whether the whole answer was read: its head and the part it names.
bool wholeAnswer(const X11OpenTrace& trace) {
  return keptOf(trace) >= kAnswerHead &&
         trace.answered >= kAnswerHead + 4 * static_cast<std::size_t>(wordAt(trace.answer + 6));
}

// Errors of a connection whose server went away.
bool closedBy(int error) { return error == ECONNRESET || error == EPIPE || error == ECONNABORTED; }

// Writes `text` to `out`, cut to `room` bytes with its end.
void say(const char* text, char* out, std::size_t room) {
  if (room == 0) return;
  const std::size_t length = std::min(std::strlen(text), room - 1);
  std::memcpy(out, text, length);
  out[length] = '\0';
}

// Says `error`, in the system's words but for a lack of descriptors; gives it back.
int sayError(int error, char* out, std::size_t room) {
  if (error == EMFILE || error == ENFILE) {
    say(kNoDescriptor, out, room);
    return error;
  }
  char text[128];
  // The GNU form answers the text, which may or may not be `text` itself.
  say(strerror_r(error, text, sizeof text), out, room);
  return error;
}

// The server's words of a refusal, every line of them joined with "; ", each
// line's spaces at its ends left out; any byte that is no printable ASCII
// stands as '?', so that no word of the server's can move a terminal.
void sayWords(const X11OpenTrace& trace, char* out, std::size_t room) {
  const std::size_t named = trace.answer[0] == kRefused ? trace.answer[1] : 4 * std::size_t{wordAt(trace.answer + 6)};
  const unsigned char* const words = trace.answer + kAnswerHead;
  const std::size_t length = std::min(named, keptOf(trace) - kAnswerHead);
  std::size_t used = 0;
  const auto put = [&](char c) {
    if (used + 1 < room) out[used++] = c;
  };
  const auto isBreak = [](unsigned char c) { return c == '\n' || c == '\r' || c == '\0'; };
  const auto isSpace = [](unsigned char c) { return c == ' ' || c == '\t'; };
  for (std::size_t at = 0; at < length;) {
    std::size_t end = at;
    while (end < length && !isBreak(words[end])) ++end;
    std::size_t from = at, to = end;
    while (from < to && isSpace(words[from])) ++from;
    while (to > from && isSpace(words[to - 1])) --to;
    if (from < to && used > 0) {
      put(';');
      put(' ');
    }
    for (std::size_t i = from; i < to; ++i)
      put(words[i] == '\t' ? ' ' : words[i] >= 0x20 && words[i] < 0x7f ? static_cast<char>(words[i]) : '?');
    at = end + 1;
  }
  if (room) out[used] = '\0';
  if (used == 0) say(kNoReason, out, room);
}

// An open that made no connection and met no error: Xlib could not read the
// name, or libxcb found no address for its host.
void sayUnconnected(const X11OpenTrace& trace, const char* name, char* out, std::size_t room) {
  if (!name || !*name) name = std::getenv("DISPLAY");
  if (!name || !*name) return say(kUnnamed, out, room);
  char* host = nullptr;
  int display = 0;
  const bool parsed = trace.tried && xcb_parse_display(name, &host, &display, nullptr);
  const bool named = parsed && host && *host && std::strcmp(host, "unix") != 0 && host[0] != '/';
  std::free(host);
  say(!parsed ? kNotADisplay : named ? kNoHost : kUnreached, out, room);
}

}  // namespace

X11OpenWatch::X11OpenWatch() : outer_(t_trace) { t_trace = &trace_; }

X11OpenWatch::~X11OpenWatch() { t_trace = outer_; }

int X11OpenWatch::failure(const char* name, int errorAfter, char* reason, std::size_t room) const {
  const X11OpenTrace& trace = trace_;
  if (!trace.reached) {
    // What the connect met, where libxcb made one; else Xlib's own failure.
    const int error = trace.connectError ? trace.connectError : errorAfter == ENOMEM ? ENOMEM : 0;
    if (realError(error)) return sayError(error, reason, room);
    sayUnconnected(trace, name, reason, room);
    return 0;
  }
  if (!looksLikeX(trace)) {
    say(kNotX, reason, room);
    return 0;
  }
  if (wholeAnswer(trace) && trace.answer[0] != kAccepted) {
    sayWords(trace, reason, room);
    return 0;
  }
  // libxcb took the answer, and libX11 then failed: memory, or an answer it
  // found broken (too short for what it names, say).
  if (!trace.setupFailed) {
    if (errorAfter == ENOMEM) return sayError(ENOMEM, reason, room);
    say(kUnusable, reason, room);
    return 0;
  }
  if (realError(trace.readError) && !closedBy(trace.readError)) return sayError(trace.readError, reason, room);
  if (trace.ended || closedBy(trace.readError) || closedBy(trace.setupError)) {
    say(kClosed, reason, room);
    return closedBy(trace.readError) ? trace.readError : closedBy(trace.setupError) ? trace.setupError : 0;
  }
  if (realError(trace.setupError)) return sayError(trace.setupError, reason, room);
  // No read met the end and no call an error: libxcb's wait saw the server
  // hang up.
  say(wholeAnswer(trace) ? kUnusable : kClosed, reason, room);
  return 0;
}

}  // namespace host::ui::detail

using host::ui::detail::t_trace;
using host::ui::detail::X11OpenTrace;

// Xlib's connect: the error it met before any socket was connected.
// libxcb is part of the program, so its own definitions are always there.
extern "C" xcb_connection_t* xcb_connect_to_display_with_auth_info(const char* name, xcb_auth_info_t* auth,
                                                                    int* screen) {
  using Connect = xcb_connection_t* (*)(const char*, xcb_auth_info_t*, int*);
  static const Connect next = host::nextDefinition<Connect>("xcb_connect_to_display_with_auth_info");
  X11OpenTrace* const trace = t_trace;
  if (!trace) return next(name, auth, screen);
  trace->tried = true;
  errno = 0;
  xcb_connection_t* const connection = next(name, auth, screen);
  const int error = errno;
  if (xcb_connection_has_error(connection) && !trace->reached) trace->connectError = error;
  errno = error;
  return connection;
}

// The setup of a connected socket: its reads are watched while it runs.
extern "C" xcb_connection_t* xcb_connect_to_fd(int fd, xcb_auth_info_t* auth) {
  using Connect = xcb_connection_t* (*)(int, xcb_auth_info_t*);
  static const Connect next = host::nextDefinition<Connect>("xcb_connect_to_fd");
  X11OpenTrace* const trace = t_trace;
  if (!trace || fd < 0) return next(fd, auth);
  trace->reached = true;
  trace->socket = fd;
  errno = 0;
  xcb_connection_t* const connection = next(fd, auth);
  const int error = errno;
  trace->socket = -1;
  if (xcb_connection_has_error(connection)) {
    trace->setupFailed = true;
    trace->setupError = error;
  }
  errno = error;
  return connection;
}

extern "C" ssize_t recv(int fd, void* buffer, size_t size, int flags) {
  using Receive = ssize_t (*)(int, void*, size_t, int);
  static const Receive next = host::nextDefinition<Receive>("recv");
  if (!next) {
    errno = ENOSYS;
    return -1;
  }
  const ssize_t got = next(fd, buffer, size, flags);
  X11OpenTrace* const trace = host::ui::detail::traceOf(fd);
  if (!trace || (flags & MSG_PEEK)) return got;
  const int error = errno;
  if (got > 0) host::ui::detail::keepRead(*trace, buffer, static_cast<std::size_t>(got));
  host::ui::detail::noteRead(*trace, got, error);
  errno = error;
  return got;
}

extern "C" ssize_t recvmsg(int fd, msghdr* message, int flags) {
  using Receive = ssize_t (*)(int, msghdr*, int);
  static const Receive next = host::nextDefinition<Receive>("recvmsg");
  if (!next) {
    errno = ENOSYS;
    return -1;
  }
  const ssize_t got = next(fd, message, flags);
  X11OpenTrace* const trace = host::ui::detail::traceOf(fd);
  if (!trace || (flags & MSG_PEEK)) return got;
  const int error = errno;
  std::size_t left = got > 0 ? static_cast<std::size_t>(got) : 0;
  for (std::size_t i = 0; left > 0 && i < message->msg_iovlen; ++i) {
    const std::size_t part = std::min(left, message->msg_iov[i].iov_len);
    host::ui::detail::keepRead(*trace, message->msg_iov[i].iov_base, part);
    left -= part;
  }
  host::ui::detail::noteRead(*trace, got, error);
  errno = error;
  return got;
}
