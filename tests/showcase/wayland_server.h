// A headless Wayland compositor for one test: sway on wlroots' headless back
// end, drawing with pixman, one output of the asked size and refresh rate, no
// borders, no input devices. It runs in a runtime folder of its own (as the
// user nobody when the test runs as root, since sway will not run as root) and
// stops with the object. The screen is read back with grim.
#pragma once
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "showcase/png_file.h"
#include "showcase/program_path.h"

namespace showcase {

class WaylandServer {
 public:
  WaylandServer(int width, int height, int refreshHz = 60) {
    const std::string sway = findOnPath("sway");
    if (sway.empty() || findOnPath("grim").empty()) return;
    std::string folder = (std::filesystem::temp_directory_path() / "rk-wayland-XXXXXX").string();
    if (!mkdtemp(folder.data())) return;
    runtime_ = folder;
    const std::string config = runtime_ + "/sway.conf";
    std::ofstream(config) << "output HEADLESS-1 mode --custom " << width << "x" << height << "@" << refreshHz << "Hz\n"
                          << "default_border none\nxwayland disable\n";
    chmod(config.c_str(), 0644);
    const bool root = geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    if (root && chown(runtime_.c_str(), kNobody, kNobody) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int log = open((runtime_ + "/sway.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (log >= 0) {
        dup2(log, 1);
        dup2(log, 2);
      }
      if (root && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
      const std::string runtimeVariable = "XDG_RUNTIME_DIR=" + runtime_, home = "HOME=" + runtime_;
      const char* env[] = {runtimeVariable.c_str(), home.c_str(), "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                           "WLR_LIBINPUT_NO_DEVICES=1", "PATH=/usr/bin:/bin", nullptr};
      execle(sway.c_str(), "sway", "-c", config.c_str(), static_cast<char*>(nullptr), env);
      _exit(127);
    }
    if (pid_ < 0) return;
    // The compositor takes clients once its socket is there.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (socket_.empty() && std::chrono::steady_clock::now() < until) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(runtime_, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("wayland-", 0) == 0 && entry.is_socket()) socket_ = entry.path().string();
      }
      if (socket_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~WaylandServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code error;
    if (!runtime_.empty()) std::filesystem::remove_all(runtime_, error);
  }
  WaylandServer(const WaylandServer&) = delete;
  WaylandServer& operator=(const WaylandServer&) = delete;

  // The compositor's socket as an absolute path, for WAYLAND_DISPLAY; empty
  // when it could not be started (or sway or grim is missing).
  const std::string& socket() const { return socket_; }
  // What the compositor wrote, for a failure's message.
  std::string log() const {
    std::ifstream in(runtime_ + "/sway.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Ends the compositor now with `signal` (as a session ends or crashes
  // under its clients) and waits for it to be gone.
  void stop(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Runs swaymsg with `command` on the compositor (as a player's key binding
  // would); its exit status, -1 when it could not be run.
  int command(const std::string& command) const { return swaymsg({command}, nullptr); }

  // The compositor's tree of outputs and windows, as JSON (the windows'
  // titles among it); empty when it cannot be read.
  std::string tree() const {
    std::string json;
    return swaymsg({"-t", "get_tree"}, &json) == 0 ? json : std::string();
  }

  // The whole output as grim reads it; an empty image when it cannot be read.
  RgbImage capture() const {
    RgbImage image;
    if (socket_.empty()) return image;
    int fds[2];
    if (pipe(fds) != 0) return image;
    const pid_t grim = fork();
    if (grim == 0) {
      close(fds[0]);
      dup2(fds[1], 1);
      const std::string display = "WAYLAND_DISPLAY=" + socket_, runtime = "XDG_RUNTIME_DIR=" + runtime_;
      const char* env[] = {display.c_str(), runtime.c_str(), nullptr};
      const std::string path = findOnPath("grim");
      execle(path.c_str(), "grim", "-t", "ppm", "-", static_cast<char*>(nullptr), env);
      _exit(127);
    }
    close(fds[1]);
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; grim > 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, std::size_t(n));
    close(fds[0]);
    int status = 0;
    if (grim > 0) waitpid(grim, &status, 0);
    if (grim <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return image;
    return parsePpm(bytes);
  }

 private:
  // Runs swaymsg with `arguments` on the compositor, its output kept in
  // `output` when given; its exit status, -1 when it could not be run.
  int swaymsg(const std::vector<std::string>& arguments, std::string* output) const {
    std::string ipc;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(runtime_, error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("sway-ipc.", 0) == 0 && entry.is_socket()) ipc = entry.path().string();
    }
    const std::string swaymsg = findOnPath("swaymsg");
    int fds[2];
    if (ipc.empty() || swaymsg.empty() || pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(output ? fds[1] : null, 1);
      const std::string socket = "SWAYSOCK=" + ipc;
      const char* env[] = {socket.c_str(), nullptr};
      std::vector<char*> argv = {const_cast<char*>("swaymsg")};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execve(swaymsg.c_str(), argv.data(), const_cast<char* const*>(env));
      _exit(127);
    }
    close(fds[1]);
    char buffer[65536];
    for (ssize_t n; pid > 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;)
      if (output) output->append(buffer, std::size_t(n));
    close(fds[0]);
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A binary PPM (P6) of 8-bit channels.
  static RgbImage parsePpm(const std::string& bytes) {
    RgbImage image;
    std::size_t at = 0;
    auto field = [&]() {
      while (at < bytes.size() && (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
        if (bytes[at] == '#')
          while (at < bytes.size() && bytes[at] != '\n') ++at;
        else
          ++at;
      }
      const std::size_t start = at;
      while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
      return bytes.substr(start, at - start);
    };
    if (field() != "P6") return image;
    const int width = std::atoi(field().c_str()), height = std::atoi(field().c_str());
    if (field() != "255" || width <= 0 || height <= 0) return image;
    ++at;  // the one white-space character before the pixels
    const std::size_t size = std::size_t(width) * height * 3;
    if (bytes.size() < at + size) return image;
    image.width = width;
    image.height = height;
    image.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    return image;
  }

  pid_t pid_ = -1;
  std::string runtime_, socket_;
};

}  // namespace showcase
