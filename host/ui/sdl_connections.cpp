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

namespace host::ui {
namespace {

// SDL's video is starting: the connections opened now are SDL's.
std::atomic<int> g_opening{0};

// SDL opens two to an X server (its display, and the one it wakes its event
// wait through) and one to a Wayland compositor. SDL's video, once up, is
// never ended, so they stay until the process ends.
constexpr int kMostConnections = 4;
struct Kept {
  std::atomic<int> socket{-1};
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

}  // namespace

void lookAtDisplayConnections() {
  detail::DisplayServer server = detail::DisplayServer::X11;
  if (displayConnectionLost() || !detail::sdlConnectionEnded(&server)) return;
  if (server == detail::DisplayServer::X11)
    detail::noteX11ConnectionLost();
  else
    detail::noteWaylandConnectionLost();
}

pid_t displayServerProcess() {
  g_looking.fetch_add(1);
  pid_t server = -1;
  for (const Kept& kept : g_kept) {
    const int socket = kept.socket.load();
    ucred peer{};
    socklen_t length = sizeof peer;
    if (socket >= 0 && getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.pid > 0) {
      server = peer.pid;
      break;
    }
  }
  g_looking.fetch_sub(1);
  return server;
}

namespace detail {

SdlConnections::SdlConnections() { g_opening.fetch_add(1); }
SdlConnections::~SdlConnections() { g_opening.fetch_sub(1); }

void SdlConnections::startFailed() {
  int forgotten[kMostConnections];
  for (int i = 0; i < kMostConnections; ++i) {
    forgotten[i] = g_kept[i].socket.exchange(-1);
    g_kept[i].inode.store(0);
  }
  while (g_looking.load() != 0) sched_yield();  // a look never waits: it ends soon
  for (const int socket : forgotten)
    if (socket >= 0) close(socket);
}

bool sdlConnectionsOpening() { return g_opening.load() > 0; }

void keepSdlConnection(DisplayServer server, int socket) {
  if (socket < 0) return;
  for (Kept& kept : g_kept) {
    if (kept.socket.load() >= 0) continue;
    const SocketId id = socketIdOf(socket);
    kept.server.store(server);
    kept.device.store(id.device);
    kept.inode.store(id.inode);
    kept.socket.store(socket);
    return;
  }
  close(socket);  // more than SDL opens: not one of its connections
}

bool sdlConnectionEnded(DisplayServer* server) {
  g_looking.fetch_add(1);
  bool ended = false;
  for (const Kept& kept : g_kept) {
    const int socket = kept.socket.load();
    if (socket >= 0 && farEndClosed(socket)) {
      *server = kept.server.load();
      ended = true;
      break;
    }
  }
  g_looking.fetch_sub(1);
  return ended;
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
