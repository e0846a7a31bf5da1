// The built game run in a window on a virtual X server, with a hook of the
// test's appended to its autoexec (before it starts its main coroutine): the
// data folder is a copy of the build's with the hooked script pack, and the
// game's save and runtime folders are the test's own.
#pragma once
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/text.h"
#include "showcase/program_path.h"
#include "support/program_start.h"
#include "support/script_pack.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace showcase {

// Ends a game the test left running when an assertion stopped it early.
struct GameKiller {
  pid_t pid = -1;
  ~GameKiller() {
    if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
  }
};

// The game's scripts as the build packs them, `hook` inserted into the
// autoexec; empty when the autoexec no longer starts its main coroutine.
inline rktest::PackSources hookedGameScripts(const std::string& hook) {
  namespace fsys = std::filesystem;
  rktest::PackSources scripts;
  const fsys::path root = fsys::path(RK_SOURCE_DIR) / "data";
  for (const auto& entry : fsys::recursive_directory_iterator(root / "script")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".lua") continue;
    std::string name = fsys::relative(entry.path(), root).generic_string();
    name = name.substr(0, name.size() - 4) + ".a";
    std::string text = rktest::readBytes(entry.path().string());
    if (name == "script/autoexec.a") {
      const std::size_t at = text.rfind("entryCoRoutine(\"main\")");
      if (at == std::string::npos) return {};
      text.insert(at, hook);
    }
    scripts.push_back({name, host::text::utf8ToCp932(text)});
  }
  return scripts;
}

// Copies the build's data folder into `dir`/data with the hooked scripts.
inline bool prepareHookedData(const rktest::TempDir& dir, const std::string& hook) {
  namespace fsys = std::filesystem;
  std::error_code error;
  fsys::copy(std::string(RK_BINARY_DIR) + "/data", dir.file("data"), fsys::copy_options::recursive, error);
  if (error) return false;
  const rktest::PackSources scripts = hookedGameScripts(hook);
  if (scripts.empty() || !rktest::writePack(dir.file("data") + "/script.pkp", scripts)) return false;
  fsys::create_directories(dir.file("home"));
  fsys::create_directories(dir.file("run"));
  return true;
}

// Starts the game on the display in `dir`/data (standard output and error to
// `dir`/stdout.txt and `dir`/stderr.txt), with `environment`'s variables
// added or put in place of the defaults; the process id, or -1.
inline pid_t startGameWindow(const rktest::TempDir& dir, const std::string& display,
                             const std::vector<std::string>& environment = {}) {
  rktest::ProgramStart start;
  start.command = {std::string(RK_BINARY_DIR) + "/quorvandel"};
  start.environment = rktest::withVariables(
      {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "XDG_RUNTIME_DIR=" + dir.file("run"),
       "XDG_DATA_HOME=" + dir.file("home"), "HOME=" + dir.path()},
      environment);
  start.keepTestEnvironment = false;
  start.folder = dir.file("data");
  start.output = dir.file("stdout.txt");
  start.errors = dir.file("stderr.txt");
  return rktest::startProgram(start);
}

// Prepended to a hook that tells the test where the game is: noteEvent(line)
// adds the line to events.txt in the game's folder.
constexpr char kNoteEvent[] = R"(
local function noteEvent(line)
  local file = io.open("events.txt", "a")
  file:write(line, "\n")
  file:close()
end
)";

// Prepended to a hook that looks at the ship: stagePlayer is the stage's
// player as its last update saw it (nil before the first).
constexpr char kStagePlayer[] = R"(
local stagePlayer = nil
local stagePlayerUpdate = StagePlayer.update
StagePlayer.update = function(self, ...)
  stagePlayer = self
  return stagePlayerUpdate(self, ...)
end
)";

// Prepended (after kNoteEvent) to a hook that follows the menus: "menu <id>"
// as one shows, "chose <id> <key>" as it ends.
constexpr char kNoteMenus[] = R"(
local menuRun = Menu.run
Menu.run = function(self, ...)
  noteEvent("menu " .. self.id)
  local chosen = menuRun(self, ...)
  noteEvent("chose " .. self.id .. " " .. tostring(chosen))
  return chosen
end
)";

// Prepended to a hook that counts the scripts' frames: noteFrame() writes
// the count so far to frames.txt in the game's folder.
constexpr char kNoteFrame[] = R"(
local framesNoted = 0
local function noteFrame()
  framesNoted = framesNoted + 1
  local file = io.open("frames.txt", "w")
  file:write(framesNoted)
  file:close()
end
)";

// The frames noted so far; -1 while none is, or while the file is being
// rewritten (read empty).
inline long framesNoted(const rktest::TempDir& dir) {
  const std::string text = rktest::readBytes(dir.file("data") + "/frames.txt");
  return text.empty() ? -1 : std::atol(text.c_str());
}

// Waits until the hook has noted `count` frames more than now (each wait at
// most 30 s, scaled for the build; not once the game has ended).
inline void waitForFrames(const rktest::TempDir& dir, pid_t pid, long count) {
  long now = -1;
  rktest::waitUntil(pid, std::chrono::seconds(30), [&] { return (now = framesNoted(dir)) >= 0; });
  rktest::waitUntil(pid, std::chrono::seconds(30), [&] { return framesNoted(dir) >= now + count; });
}

// The lines the hook has noted so far.
inline std::string gameEvents(const rktest::TempDir& dir) {
  return rktest::readBytes(dir.file("data") + "/events.txt");
}

// How many of the lines noted so far are `line`.
inline std::size_t eventCount(const rktest::TempDir& dir, const std::string& line) {
  const std::string text = gameEvents(dir);
  std::size_t n = 0;
  for (std::size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1))
    if (at == 0 || text[at - 1] == '\n') ++n;
  return n;
}

// Waits until the hook has noted `line` `times` times; false when the game
// ended or the limit (scaled for the build) passed first.
inline bool waitForEvent(const rktest::TempDir& dir, pid_t pid, const std::string& line, std::size_t times = 1,
                         std::chrono::seconds limit = std::chrono::seconds(60)) {
  return rktest::waitUntil(pid, limit, [&] { return eventCount(dir, line) >= times; });
}

// A windowed game's standard error without the line it starts with, the one
// that names how frames reach the window ("present: ...").
inline std::string standardErrorBeyondThePresentLine(const rktest::TempDir& dir) {
  std::string text = rktest::readBytes(dir.file("stderr.txt"));
  const std::size_t end = text.find('\n');
  if (text.rfind("present: ", 0) == 0) text.erase(0, end == std::string::npos ? end : end + 1);
  return text;
}

// The xdotool executable found on PATH; empty when there is none.
inline std::string findXdotool() { return findOnPath("xdotool"); }

// Runs xdotool with the arguments on the display, its output dropped; its exit status.
inline int xdotool(const std::string& display, const std::vector<std::string>& arguments) {
  rktest::ProgramStart start;
  start.command = {findXdotool()};
  start.command.insert(start.command.end(), arguments.begin(), arguments.end());
  start.environment = {"DISPLAY=" + display};
  start.output = start.errors = "/dev/null";
  return rktest::runProgram(start);
}

}  // namespace showcase
