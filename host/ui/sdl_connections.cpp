// SDL's connections to the display server, kept from their opening
// (host/ui/display_loss.h): a descriptor of our own of each one's socket, so
// that any thread can tell that the server's end has closed, before the game
// window and its watch exist and whatever the main thread is doing.
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "host/ui/blocked_call.h"
#include "host/ui/display_loss.h"
#include "host/ui/x11_display_socket.h"

namespace host::ui {
namespace {

// SDL's video is starting: the connections opened now are SDL's.
std::atomic<int> g_opening{0};

// SDL opens two to an X server (its display, and the one it wakes its event
// wait through) and one to a Wayland compositor. SDL's video, once up, is
// never ended, so they stay until the process ends.
constexpr int kMostConnections = 4;
// A slot taken by a thread that is filling it in.
constexpr int kTaken = -2;
struct Kept {
  std::atomic<int> socket{-1};  // -1: free
  std::atomic<detail::DisplayServer> server{detail::DisplayServer::X11};
  // Which socket it is, for a descriptor of SDL's own of it.
  std::atomic<dev_t> device{0};
  std::atomic<ino_t> inode{0};
};
Kept g_kept[kMostConnections];
// Looks under way, which a start that failed waits out before it closes the
// descriptors they may be looking at.
std::atomic<int> g_looking{0};
// The thread inside a display's opening (its connection is not kept until
// the opening returns); 0: none.
std::atomic<pid_t> g_openingThread{0};
// The X server's process, found from the display's lock file as SDL's video
// started: known before its first open, where no connection names it yet.
std::atomic<pid_t> g_serverBeforeOpen{-1};

pid_t threadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// The far end of `socket` has closed: the server has gone, or cut us off. A
// local socket then reads as hung up; over TCP (a display forwarded over ssh)
// the server's close is a FIN, which shows only as the peer's end of writing.
bool farEndClosed(int socket) {
  pollfd look{socket, POLLRDHUP, 0};
  return poll(&look, 1, 0) > 0 && (look.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Where a connected socket leads: its peer's address.
struct Peer {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// False for a socket with no named peer (a socket pair), which names no server.
bool peerOf(int socket, Peer* peer) {
  peer->length = sizeof peer->address;
  return getpeername(socket, reinterpret_cast<sockaddr*>(&peer->address), &peer->length) == 0 &&
         peer->length > sizeof(sa_family_t);
}

bool samePeer(const Peer& a, const Peer& b) {
  return a.length == b.length && std::memcmp(&a.address, &b.address, a.length) == 0;
}

// Whether `kept` still names the socket it was kept for. Only a close of
// someone else's could have taken the number, and another file in its place
// (a pipe whose writer went reads as hung up) says nothing of the server.
bool stillKept(const Kept& kept, int socket) {
  return detail::isSocketOf(socket, {kept.device.load(), kept.inode.load()});
}

void noteLost(detail::DisplayServer server) {
  if (server == detail::DisplayServer::X11)
    detail::noteX11ConnectionLost();
  else
    detail::noteWaylandConnectionLost();
}

}  // namespace

void lookAtDisplayConnections() {
  detail::DisplayServer server = detail::DisplayServer::X11;
  if (displayConnectionLost() || !detail::sdlConnectionEnded(&server)) return;
  noteLost(server);
}

pid_t displayServerProcess() {
  g_looking.fetch_add(1);
  pid_t server = -1;
  bool connected = false;
  for (const Kept& kept : g_kept) {
    const int socket = kept.socket.load();
    if (socket < 0) continue;
    connected = true;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.pid > 0) {
      server = peer.pid;
      break;
    }
  }
  g_looking.fetch_sub(1);
  // Once SDL is connected its connection names the server, or nothing (a
  // server in another process namespace has no id here): the lock file is
  // no more than a file.
  return connected ? server : g_serverBeforeOpen.load();
}

namespace detail {

SdlConnections::SdlConnections(bool mayOpenX11) {
  g_opening.fetch_add(1);
  if (mayOpenX11) g_serverBeforeOpen.store(x11ServerOfLockFile(x11LocalDisplayNumber(nullptr)));
}
SdlConnections::~SdlConnections() { g_opening.fetch_sub(1); }

void SdlConnections::startFailed() {
  int forgotten[kMostConnections];
  for (int i = 0; i < kMostConnections; ++i) {
    forgotten[i] = g_kept[i].socket.exchange(-1);
    g_kept[i].inode.store(0);
  }
  g_serverBeforeOpen.store(-1);
  while (g_looking.load() != 0) sched_yield();  // a look never waits: it ends soon
  for (const int socket : forgotten)
    if (socket >= 0) close(socket);
}

bool sdlConnectionsOpening() { return g_opening.load() > 0; }

void keepSdlConnection(DisplayServer server, int socket) {
  if (socket < 0) return;
  const SocketId id = socketIdOf(socket);
  for (Kept& kept : g_kept) {
    int free = -1;
    if (!kept.socket.compare_exchange_strong(free, kTaken)) continue;
    kept.server.store(server);
    kept.device.store(id.device);
    kept.inode.store(id.inode);
    kept.socket.store(socket);
    return;
  }
  close(socket);  // more than SDL opens: not one of its connections
}

void shutDownSdlConnections() {
  g_looking.fetch_add(1);
  for (const Kept& kept : g_kept) {
    const int socket = kept.socket.load();
    if (socket >= 0 && stillKept(kept, socket)) shutdown(socket, SHUT_RDWR);
  }
  g_looking.fetch_sub(1);
}

bool sdlConnectionEnded(DisplayServer* server) {
  g_looking.fetch_add(1);
  bool ended = false;
  for (const Kept& kept : g_kept) {
    const int socket = kept.socket.load();
    if (socket >= 0 && stillKept(kept, socket) && farEndClosed(socket)) {
      *server = kept.server.load();
      ended = true;
      break;
    }
  }
  g_looking.fetch_sub(1);
  return ended;
}

void forgetSdlConnection(int descriptor) {
  const SocketId id = socketIdOf(descriptor);
  if (id.inode == 0) return;
  for (Kept& kept : g_kept) {
    int socket = kept.socket.load();
    if (socket < 0 || kept.inode.load() != id.inode || kept.device.load() != id.device) continue;
    // Ended before this close: a loss all the same, noted as a look would
    // have, and the connection stays kept.
    if (farEndClosed(socket)) {
      if (!displayConnectionLost()) noteLost(kept.server.load());
      continue;
    }
    if (!kept.socket.compare_exchange_strong(socket, -1)) continue;
    kept.inode.store(0);
    // No look still holds it once the close shuts the socket down.
    while (g_looking.load() != 0) sched_yield();  // a look never waits: it ends soon
    close(socket);
  }
}

// One opening is marked at a time, and only by the thread that marked it
// cleared: an opening on another thread meanwhile (a message box's) leaves
// no mark behind.
DisplayOpening::DisplayOpening() {
  pid_t none = 0;
  marked_ = g_openingThread.compare_exchange_strong(none, threadId());
}
DisplayOpening::~DisplayOpening() {
  if (marked_) g_openingThread.store(0);
}

bool openingDisplay(pid_t thread) { return thread != 0 && g_openingThread.load() == thread; }

bool isDisplayConnection(int descriptor) {
  for (const Kept& kept : g_kept)
    if (isSocketOf(descriptor, {kept.device.load(), kept.inode.load()})) return true;
  Peer peer;
  if (!peerOf(descriptor, &peer)) return false;
  g_looking.fetch_add(1);
  bool same = false;
  for (const Kept& kept : g_kept) {
    const int socket = kept.socket.load();
    Peer kepts;
    if (socket >= 0 && peerOf(socket, &kepts) && samePeer(peer, kepts)) {
      same = true;
      break;
    }
  }
  g_looking.fetch_sub(1);
  return same;
}

}  // namespace detail
}  // namespace host::ui
