// Running the game (or a reference program) as a measured process: started in
// a folder with its own environment, pinned to the benchmark's two cores with
// the software rasteriser held to two threads, its CPU time read from /proc,
// its frame log read back; and the X display for runs in a window.
#pragma once
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// The two cores every process of a measure runs on: RK_BENCH_CORES ("2,3"
// by default), so the game and its reference share the same cores.
inline std::vector<int> benchCores() {
  const char* text = std::getenv("RK_BENCH_CORES");
  std::vector<int> cores;
  std::stringstream list(text && *text ? text : "2,3");
  for (std::string core; std::getline(list, core, ',');)
    if (!core.empty()) cores.push_back(std::atoi(core.c_str()));
  return cores;
}

struct Launch {
  std::string folder;                                       // the working folder
  std::vector<std::string> command;                         // program and arguments
  std::vector<std::pair<std::string, std::string>> set;    // environment to set
  std::vector<std::string> unset;                           // environment to remove
  std::string output;                                       // standard output to this file; empty: /dev/null
};

// The settings file of the game's save folder under `dataHome` (its
// XDG_DATA_HOME), written before the game starts: "WINDOW_MODE = FALSE\r\n"
// starts it in full screen.
inline void writeGameConfig(const std::string& dataHome, const std::string& text) {
  const std::string folder = dataHome + "/\xe8\xa3\x85\xe7\x94\xb2\xe6\xa9\x9f\xe5\x85\xb5\xe3\x82\xaf\xe3\x82\xa9\xe3\x83\xab"
                             "\xe3\x83\xb4\xe3\x82\xa1\xe3\x83\xb3\xe3\x83\x87\xe3\x83\xab\xe4\xbd\x93\xe9\xa8\x93\xe7\x89\x88";
  mkdir(folder.c_str(), 0755);
  std::ofstream(folder + "/config.dat", std::ios::binary) << text;
}

// Starts the process pinned to the benchmark's cores; -1 when fork failed.
inline pid_t launchPinned(const Launch& launch) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int core : benchCores()) CPU_SET(core, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(126);
  if (chdir(launch.folder.c_str()) != 0) _exit(127);
  setenv("LP_NUM_THREADS", "2", 1);
  for (const auto& [name, value] : launch.set) setenv(name.c_str(), value.c_str(), 1);
  for (const std::string& name : launch.unset) unsetenv(name.c_str());
  const int out = open(launch.output.empty() ? "/dev/null" : launch.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int null = open("/dev/null", O_WRONLY);
  if (out >= 0) dup2(out, STDOUT_FILENO);
  if (null >= 0) dup2(null, STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& word : launch.command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

inline void stopProcess(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// User and system time of every thread of the process, in seconds.
inline double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0.0;
  std::vector<std::string> fields;
  std::string field;
  for (char c : stat.substr(close + 2)) {
    if (c == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  // Fields after the name start at the state (3rd field); utime is the 14th, stime the 15th.
  if (fields.size() < 13) return 0.0;
  return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The work time (ms) of each frame in a frame log (QUORVANDEL_FRAME_LOG),
// in frame order; a line cut short at the end is left out.
inline std::vector<double> frameWork(const std::string& path) {
  std::ifstream in(path);
  std::vector<double> work;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    unsigned long long frame = 0;
    double ms = 0.0, draws = 0.0;
    if (fields >> frame >> ms >> draws) work.push_back(ms);
  }
  return work;
}

// The value below which `share` (0..1) of the values lie (nearest rank).
inline double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t rank = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(rank, values.size() - 1)];
}

// The X display for a window: $DISPLAY, else a virtual X server started here
// (24-bit, as a desktop, 1920 x 1080 unless a size is given) that lives as
// long as this object.
class WindowDisplay {
 public:
  WindowDisplay() {
    if (const char* display = std::getenv("DISPLAY"); display && *display) {
      name_ = display;
      return;
    }
    startXvfb("1920x1080x24");
  }
  // A virtual X server of this screen size, whatever display there is.
  WindowDisplay(int width, int height) {
    startXvfb(std::to_string(width) + "x" + std::to_string(height) + "x24");
  }
  ~WindowDisplay() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;
  const std::string& name() const { return name_; }

 private:
  void startXvfb(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDERR_FILENO);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // Xvfb writes its display number and a line end once it accepts clients.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }

  std::string name_;
  pid_t pid_ = -1;
};

}  // namespace bench
