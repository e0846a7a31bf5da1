// What a blocked thread of this process waits on, as the kernel shows it, and
// the sockets it may be waiting on: for the close watch's account of a
// start-up that does not go on, and of a close held by the display.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace host::ui::detail {

// The descriptors `thread` (a kernel thread id of this process) is blocked
// on: one for a read, a receive, a send or a connect, those of a poll's
// array; none when it runs, waits on no descriptor (a lock, a sleep) or the
// kernel does not say. Any other thread; never waits.
std::vector<int> descriptorsWaitedOn(pid_t thread);
// The same, up to `most` of them into `into`, only for a call that has no
// end of its own (a poll without a time-out; a read, a write, a send, a
// receive or a connect); how many. Allocates nothing.
std::size_t descriptorsWaitedOnWithoutEnd(pid_t thread, int* into, std::size_t most);

// A socket, told apart by its file system's device and inode: the same for
// every descriptor of it, duplicates included.
struct SocketId {
  dev_t device = 0;
  ino_t inode = 0;
};
SocketId socketIdOf(int descriptor);  // inode 0: not a socket
bool isSocketOf(int descriptor, const SocketId& id);

// "a connection to /run/user/1000/bus" (the peer's unix path, abstract name
// after '@', or address and port), "a connection", or "a file or pipe".
std::string describeDescriptor(int descriptor);

}  // namespace host::ui::detail
