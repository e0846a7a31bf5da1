// The game started on a test's X display with an idle autoexec, for the tests
// of what happens to its start-up there: its data folder may be shared by
// many runs, its home, runtime folder and outputs are each run's own.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace showcase {

// An autoexec that idles: the game does nothing of its own but start and close.
constexpr char kIdleAutoexec[] = "function main() while true do coroutine.yield() end end\nentryCoRoutine('main')";

// The settings each run starts with: a small window.
constexpr char kSmallWindowConfig[] = "SCREEN_SIZE = (320,180)\r\n";

// Starts the game on `display` through SDL's X11 driver (asked for as
// `driver`, SDL_VIDEODRIVER's value), in `dataFolder`, with its home, runtime
// folder and outputs in `dir`, and `more` variables in its environment; the
// process id, or -1.
inline pid_t startOnX(const rktest::TempDir& dir, const std::string& dataFolder, const std::string& display,
                      const std::string& driver = "x11", const std::vector<std::string>& more = {}) {
  std::filesystem::create_directories(dir.file("home"));
  std::filesystem::create_directories(dir.file("run"));
  rktest::writeGameConfig(dir, kSmallWindowConfig);
  rktest::GameRunOptions options;
  options.dataFolder = dataFolder;
  options.environment = {"DISPLAY=" + display, "SDL_VIDEODRIVER=" + driver};
  options.environment.insert(options.environment.end(), more.begin(), more.end());
  return rktest::startGame(dir, options);
}

// Whether the process runs a thread whose name starts with `prefix`.
inline bool runsThreadNamed(pid_t pid, const std::string& prefix) {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The lines of a game's standard error that say something of its run: not
// the one naming how frames reach the window ("present: ..."), nor Xlib's own
// notes of what it cannot make of events still arriving as a connection ends.
inline std::vector<std::string> linesSaid(const std::string& errors) {
  std::vector<std::string> said;
  for (std::size_t at = 0; at < errors.size();) {
    std::size_t end = errors.find('\n', at);
    if (end == std::string::npos) end = errors.size();
    const std::string line = errors.substr(at, end - at);
    if (line.rfind("present: ", 0) != 0 && line.rfind("Xlib: ", 0) != 0) said.push_back(line);
    at = end + 1;
  }
  return said;
}

// The settings file as the run left it differs from the one it started with:
// the game reached its close and saved.
inline bool settingsSaved(const rktest::TempDir& dir) {
  return rktest::readBytes((rktest::gameSaveFolder(dir) / "config.dat").string()) != kSmallWindowConfig;
}

}  // namespace showcase
