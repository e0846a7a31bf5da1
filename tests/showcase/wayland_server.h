// A headless Wayland compositor for one test: sway on wlroots' headless back
// end, drawing with pixman, one output of the asked size and refresh rate, no
// borders, no input devices, and no X server unless asked for (then sway's
// Xwayland, as a sway session has it). It runs in a runtime folder of its own
// (as the user nobody when the test runs as root, since sway will not run as
// root) and stops with the object. The screen is read back with grim.
#pragma once
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "showcase/png_file.h"
#include "showcase/program_path.h"
#include "support/program_start.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace showcase {

// Whether the process `pid` sleeps (wtype's -s, once the keys before it are sent).
inline bool sleeping(pid_t pid) {
  const std::string call = rktest::readBytes("/proc/" + std::to_string(pid) + "/syscall");
  const long number = std::atol(call.c_str());
  return !call.empty() && (number == SYS_clock_nanosleep || number == SYS_nanosleep);
}

class WaylandServer {
 public:
  enum class X { Off, Xwayland };
  // `configuration`: more lines of sway's configuration.
  WaylandServer(int width, int height, int refreshHz = 60, const std::string& configuration = "", X x = X::Off) {
    const std::string sway = findOnPath("sway");
    if (sway.empty() || findOnPath("grim").empty()) return;
    std::string folder = (std::filesystem::temp_directory_path() / "rk-wayland-XXXXXX").string();
    if (!mkdtemp(folder.data())) return;
    runtime_ = folder;
    const std::string config = runtime_ + "/sway.conf";
    std::ofstream(config) << "output HEADLESS-1 mode --custom " << width << "x" << height << "@" << refreshHz << "Hz\n"
                          << "default_border none\n"
                          << (x == X::Off ? "xwayland disable\n"
                                           : "exec sh -c 'echo \"$DISPLAY\" > " + runtime_ + "/x-display'\n")
                          << configuration;
    chmod(config.c_str(), 0644);
    const bool root = geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    if (root && chown(runtime_.c_str(), kNobody, kNobody) != 0) return;
    rktest::ProgramStart start;
    start.command = {sway, "-c", config};
    start.environment = {"XDG_RUNTIME_DIR=" + runtime_, "HOME=" + runtime_, "WLR_BACKENDS=headless",
                         "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1", "PATH=/usr/bin:/bin"};
    start.keepTestEnvironment = false;
    start.output = start.errors = runtime_ + "/sway.log";
    if (root)
      start.inChild = [] { return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0; };
    pid_ = rktest::startProgram(start);
    if (pid_ < 0) return;
    // The compositor takes clients once its socket is there.
    rktest::waitUntil(
        pid_, std::chrono::seconds(20),
        [&] {
          std::error_code error;
          for (const auto& entry : std::filesystem::directory_iterator(runtime_, error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("wayland-", 0) == 0 && entry.is_socket()) socket_ = entry.path().string();
          }
          return !socket_.empty();
        },
        std::chrono::milliseconds(50));
  }
  ~WaylandServer() {
    rktest::endProgram(keyboard_, SIGKILL);
    rktest::endProgram(pid_, SIGTERM);
    std::error_code error;
    if (!runtime_.empty()) std::filesystem::remove_all(runtime_, error);
  }
  WaylandServer(const WaylandServer&) = delete;
  WaylandServer& operator=(const WaylandServer&) = delete;

  // The compositor's socket as an absolute path, for WAYLAND_DISPLAY; empty
  // when it could not be started (or sway or grim is missing).
  const std::string& socket() const { return socket_; }
  // The runtime folder (XDG_RUNTIME_DIR of the session).
  const std::string& runtime() const { return runtime_; }
  // With Xwayland: the X display a client of the session has in DISPLAY, as
  // sway tells the programs it starts; empty when none came within `limit`.
  std::string xDisplay(std::chrono::seconds limit = std::chrono::seconds(20)) const {
    std::string display;
    if (pid_ <= 0) return display;
    rktest::waitUntil(pid_, limit, [&] {
      display = rktest::readBytes(runtime_ + "/x-display");
      while (!display.empty() && std::isspace(static_cast<unsigned char>(display.back()))) display.pop_back();
      return !display.empty();
    });
    return display;
  }
  // What the compositor wrote, for a failure's message.
  std::string log() const {
    std::ifstream in(runtime_ + "/sway.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Ends the compositor now with `signal` (as a session ends or crashes
  // under its clients) and waits for it to be gone.
  void stop(int signal) {
    if (pid_ <= 0) return;
    rktest::endProgram(pid_, signal);
    pid_ = -1;
  }

  // Whether the compositor still runs (it was started and has not ended).
  bool running() const { return pid_ > 0 && !rktest::hasEnded(pid_); }
  // How an ended compositor ended ("signal 11", "status 0"); empty while it runs.
  std::string howItEnded() const {
    siginfo_t info{};
    if (pid_ <= 0 || waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid_)
      return "";
    return (info.si_code == CLD_EXITED ? "status " : "signal ") + std::to_string(info.si_status);
  }

  // Puts a keyboard in the seat that stays there, as a player's does: wtype's
  // virtual keyboard, asleep once it has let go of F20 (a key it never
  // pressed: no key is held). A window has the keys only while a keyboard is
  // in it, and the compositor has none of its own. False when wtype is
  // missing or did not come to its sleep within `limit`.
  bool addKeyboard(std::chrono::seconds limit = std::chrono::seconds(30)) {
    const std::string wtype = findOnPath("wtype");
    if (wtype.empty() || socket_.empty() || keyboard_ > 0) return false;
    rktest::ProgramStart start;
    start.command = {wtype, "-p", "F20", "-s", "100000000"};
    start.environment = {"WAYLAND_DISPLAY=" + socket_};
    start.output = start.errors = "/dev/null";
    keyboard_ = rktest::startProgram(start);
    return keyboard_ > 0 && rktest::waitUntil(keyboard_, limit, [&] { return sleeping(keyboard_); });
  }

  // Takes the keyboard addKeyboard put in the seat away again (as a player's
  // is unplugged).
  void removeKeyboard() {
    rktest::endProgram(keyboard_, SIGKILL);
    keyboard_ = -1;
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
    if (socket_.empty()) return {};
    rktest::ProgramStart grim;
    grim.command = {findOnPath("grim"), "-t", "ppm", "-"};
    grim.environment = {"WAYLAND_DISPLAY=" + socket_, "XDG_RUNTIME_DIR=" + runtime_};
    grim.keepTestEnvironment = false;
    std::string bytes;
    return rktest::runProgram(grim, &bytes) == 0 ? parsePpm(bytes) : RgbImage();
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
    if (ipc.empty() || swaymsg.empty()) return -1;
    rktest::ProgramStart start;
    start.command = {swaymsg};
    start.command.insert(start.command.end(), arguments.begin(), arguments.end());
    start.environment = {"SWAYSOCK=" + ipc};
    start.keepTestEnvironment = false;
    start.output = "/dev/null";
    return rktest::runProgram(start, output);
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

  pid_t pid_ = -1, keyboard_ = -1;
  std::string runtime_, socket_;
};

// wtype with `arguments` on the compositor (each run makes a virtual
// keyboard of its own, which goes with it). A keyboard that stays in the
// seat, as a player's does: {"-p", "F20", "-s", "100000000"}, waited for
// until it sleeps.
inline rktest::ProgramStart wtype(const WaylandServer& compositor, const std::vector<std::string>& arguments) {
  rktest::ProgramStart start;
  start.command = {findOnPath("wtype")};
  start.command.insert(start.command.end(), arguments.begin(), arguments.end());
  start.environment = {"WAYLAND_DISPLAY=" + compositor.socket()};
  start.output = start.errors = "/dev/null";
  return start;
}

}  // namespace showcase
