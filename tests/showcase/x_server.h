// A virtual X server (Xvfb) for one test: started on a display it picks
// itself (so parallel tests never collide), stopped with the object. The
// screen is read back with Xlib.
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "showcase/png_file.h"
#include "showcase/x_error_trap.h"
#include "showcase/program_path.h"
#include "support/program_start.h"

namespace showcase {

// The Xvfb executable found on PATH; empty when there is none.
inline std::string findXvfb() { return findOnPath("Xvfb"); }

// A connection of the test's own to a server, closed when it goes.
using XConnection = std::unique_ptr<Display, int (*)(Display*)>;
inline XConnection openXConnection(const std::string& display) {
  return XConnection(XOpenDisplay(display.c_str()), XCloseDisplay);
}

class XServer {
 public:
  // Where clients may reach the server: its local socket alone, or also TCP
  // on the loopback (as a display forwarded over ssh is reached).
  enum class Listen { Local, AlsoTcp };

  // How the server is run beyond its screen: by default it never resets;
  // like a session's server (xinit's, a kiosk's, a CI runner's) it may reset
  // as its last client leaves, and it may write its log of clients coming
  // and going ("-audit 4", with its standard error) to a file.
  struct Options {
    bool resetsWhenLastClientLeaves = false;
    std::string auditLog;
    // An authority file (-auth): the server takes only clients with its cookie.
    std::string authority;
  };

  XServer(int width, int height, Listen listen = Listen::Local) : XServer(width, height, listen, Options{}) {}
  XServer(int width, int height, Listen listen, Options options) : listen_(listen), options_(std::move(options)) {
    const std::string xvfb = findXvfb();
    if (xvfb.empty()) return;
    // Servers started at the same moment by parallel tests can race for one
    // display's lock, and the loser gives up: it is started again.
    for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) {
      start(xvfb, width, height);
      if (display_.empty()) stop();
    }
  }
  ~XServer() {
    if (connection_) XCloseDisplay(connection_);
    stop();
    if (heldNumber_ >= 0) close(heldNumber_);
  }
  // Ends the server now (the clients still on it lose their connection):
  // asked to end by default, or killed with SIGKILL. Its display's number
  // stays taken while the object lives.
  void stop(int signal = SIGTERM) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    kill(pid_, SIGCONT);  // a server stopped by the test takes it only when it runs
    // The number is held from the moment the server lets its name go, which
    // is well before its process has ended: a server starting beside it in
    // that time would take the number. Looked at in short sleeps, not in a
    // spin: the server's end, and the game's after it, want the cores.
    bool ended = false;
    while (!holdDisplayNumber() && !ended) {
      ended = waitpid(pid_, nullptr, WNOHANG) != 0;
      if (!ended) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (!ended) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // How many clients the server has now, those it has not yet taken in and
  // the test's own (capture) included: the kernel's list of local sockets
  // under the server's names, less the ones it listens on.
  int clientCount() const {
    if (display_.empty()) return 0;
    const std::string name = "/tmp/.X11-unix/X" + display_.substr(1);
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);  // the heading
    int count = 0;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string number, references, protocol, flags, type, state, inode, path;
      fields >> number >> references >> protocol >> flags >> type >> state >> inode >> path;
      const bool listening = (std::strtoul(flags.c_str(), nullptr, 16) & 0x10000) != 0;  // __SO_ACCEPTCON
      if (!listening && (path == name || path == "@" + name)) ++count;
    }
    return count;
  }
  // Stops the server (SIGSTOP: it answers nobody, as a hung one) or lets it
  // run again (SIGCONT).
  void pause(bool paused) {
    if (pid_ > 0) kill(pid_, paused ? SIGSTOP : SIGCONT);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N" once the server runs; empty when it could not be started.
  const std::string& display() const { return display_; }
  // "127.0.0.1:N", the same server over TCP (Listen::AlsoTcp).
  std::string tcpDisplay() const { return display_.empty() ? display_ : "127.0.0.1" + display_; }

  // The largest viewable top-level window (the game's), or the whole screen
  // when there is none; an empty image when the server cannot be read. A
  // window unmapped or destroyed while it is read fails that look, and the
  // windows are looked at again, a few times at most.
  RgbImage capture() {
    if (!connection_ && !display_.empty()) connection_ = XOpenDisplay(display_.c_str());
    if (!connection_) return {};
    XErrorTrap trap(connection_);
    for (int look = 0; look < 5; ++look) {
      XImage* image = nullptr;
      XWindowAttributes attributes;
      if (!readLargestWindow(&attributes, &image)) continue;
      RgbImage out = rgbOf(*image, attributes.width, attributes.height);
      XDestroyImage(image);
      return out;
    }
    return {};
  }

 private:
  // The attributes and the picture of the largest viewable top-level window,
  // or of the root; false when either could not be read (a window that went
  // meanwhile).
  bool readLargestWindow(XWindowAttributes* attributes, XImage** image) {
    const Window root = DefaultRootWindow(connection_);
    Window target = root;
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    long bestArea = 0;
    if (XQueryTree(connection_, root, &rootReturn, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) {
        if (!XGetWindowAttributes(connection_, children[i], attributes) || attributes->map_state != IsViewable)
          continue;
        const long area = long(attributes->width) * attributes->height;
        if (area > bestArea) {
          bestArea = area;
          target = children[i];
        }
      }
      if (children) XFree(children);
    }
    if (!XGetWindowAttributes(connection_, target, attributes)) return false;
    *image = XGetImage(connection_, target, 0, 0, static_cast<unsigned>(attributes->width),
                       static_cast<unsigned>(attributes->height), AllPlanes, ZPixmap);
    return *image != nullptr;
  }

  static RgbImage rgbOf(XImage& image, int width, int height) {
    RgbImage out;
    out.width = width;
    out.height = height;
    out.rgb.resize(std::size_t(out.width) * out.height * 3);
    auto channel = [](unsigned long pixel, unsigned long mask) {
      if (!mask) return std::uint8_t(0);
      int shift = 0;
      while (!((mask >> shift) & 1)) ++shift;
      const unsigned long max = mask >> shift;
      return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
    };
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) {
        const unsigned long pixel = XGetPixel(&image, x, y);
        std::uint8_t* p = out.rgb.data() + (std::size_t(y) * out.width + x) * 3;
        p[0] = channel(pixel, image.red_mask);
        p[1] = channel(pixel, image.green_mask);
        p[2] = channel(pixel, image.blue_mask);
      }
    return out;
  }

  // Starts one Xvfb on a display it picks; display_ stays empty when it did not come up.
  void start(const std::string& xvfb, int width, int height) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    rktest::ProgramStart server;
    server.environment = {std::string("LD_PRELOAD=") + RK_FIXED_AFFINITY_MODULE};
    server.command = {xvfb, "-displayfd", "3", "-screen", "0",
                      std::to_string(width) + "x" + std::to_string(height) + "x24",
                      listen_ == Listen::AlsoTcp ? "-listen" : "-nolisten", "tcp"};
    if (!options_.resetsWhenLastClientLeaves) server.command.push_back("-noreset");
    if (!options_.authority.empty()) server.command.insert(server.command.end(), {"-auth", options_.authority});
    if (!options_.auditLog.empty()) {
      server.command.insert(server.command.end(), {"-audit", "4"});
      server.errors = options_.auditLog;
    }
    // The pipe's writing end becomes descriptor 3, left open across the exec.
    server.inChild = [end = fds[1]] { return end == 3 ? fcntl(3, F_SETFD, 0) == 0 : dup2(end, 3) == 3; };
    pid_ = rktest::startProgram(server);
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    pollfd waitFor{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&waitFor, 1, 20000) > 0) {
      char buffer[16];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') != std::string::npos) display_ = ":" + number.substr(0, number.find('\n'));
  }

  // A client of the ended server that connects again (a game still starting
  // up) must be refused, as by any ended server, not reach the server of a
  // test running beside this one, which a free number would be handed to:
  // the server's socket name is bound, with nobody listening, and servers
  // starting meanwhile pass the number by. True once held, or with no number
  // to hold.
  bool holdDisplayNumber() {
    if (display_.empty() || heldNumber_ >= 0) return true;
    const int socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name, as the server's own: a first byte of zero.
    const std::string name = "/tmp/.X11-unix/X" + display_.substr(1);
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(socketFd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
      close(socketFd);
      return false;
    }
    heldNumber_ = socketFd;
    return true;
  }

  Listen listen_;
  Options options_;
  int heldNumber_ = -1;
  pid_t pid_ = -1;
  std::string display_;
  Display* connection_ = nullptr;
};

}  // namespace showcase
