// Runs the built game executable headless in a test's data folder: the folder
// gets the shader pack, a script pack with the test's autoexec beside the
// preloaded modules and the texture pack the build made; the game runs there
// (or in another data folder, such as the built one) with its own runtime and
// data folders, its standard output and error captured, until it ends or a
// time limit kills it.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/game_scripts.h"
#include "support/given_time.h"
#include "support/program_start.h"
#include "support/run_scale.h"
#include "support/script_pack.h"
#include "support/shader_pack.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace rktest {

inline std::string gameExecutable() { return std::string(RK_BINARY_DIR) + "/quorvandel"; }

// The build's texture pack (the fonts' pages, the HUD textures), copied into
// a data folder; false when it cannot be.
inline bool copyGameTextures(const std::string& folder) {
  std::error_code error;
  std::filesystem::copy_file(std::string(RK_BINARY_DIR) + "/data/textures.pkp", folder + "/textures.pkp",
                             std::filesystem::copy_options::overwrite_existing, error);
  return !error;
}

// Writes the three packs; false when one cannot be written.
inline bool prepareGameFolder(const TempDir& dir, const std::string& autoexec) {
  std::filesystem::create_directories(dir.file("run"));
  std::filesystem::create_directories(dir.file("home"));
  return writeShaderPack(dir.file("shaders.pkp")) && writePack(dir.file("script.pkp"), gameScripts(autoexec)) &&
         copyGameTextures(dir.path());
}

struct GameRun {
  bool started = false;
  bool timedOut = false;
  int status = 0;      // as waitpid gives it
  std::string errors;  // the game's standard error
  std::string output;  // the game's standard output
  // While it was waited for: the time the machine gave it, and the clock's.
  std::chrono::milliseconds given{0}, wall{0};
};

// Where and how a run starts: the data folder (the test's own folder when
// empty), variables added to the game's environment (replacing one of the
// same name) and names of variables taken out of it.
struct GameRunOptions {
  std::string dataFolder;
  std::vector<std::string> environment;
  std::vector<std::string> unset;
  // The game's standard output when not negative (a pipe, say); else a file.
  int standardOutput = -1;
  // Signals the game starts with ignored (SIGHUP as under nohup, say); the
  // others it handles start at the default, however the test was started.
  std::vector<int> ignoredSignals;
};

// Where the game keeps its settings, scores and error log inside the test's
// home folder.
inline std::filesystem::path gameSaveFolder(const TempDir& dir) {
  return std::filesystem::path(dir.file("home")) / std::filesystem::u8path(u8"装甲機兵クォルヴァンデル体験版");
}

// Under the sanitizers the game starts in a 320 x 180 window: its settings
// file gets that size in place of the one it holds (the game saves the
// default back when it ends, so each run needs it anew).
inline void useSmallWindowWhenSanitized(const TempDir& dir) {
  if (!kSanitizedBuild) return;
  const std::string path = (gameSaveFolder(dir) / "config.dat").string();
  // A folder or a pipe in its place, or a file far larger than any settings
  // file: a test of that file, which sets its own.
  std::error_code error;
  if (std::filesystem::exists(path) &&
      (!std::filesystem::is_regular_file(path) || std::filesystem::file_size(path, error) > (1u << 20)))
    return;
  std::string config = readBytes(path), kept;
  std::size_t at = 0;
  while (at < config.size()) {
    std::size_t end = config.find('\n', at);
    end = end == std::string::npos ? config.size() : end + 1;
    if (config.compare(at, 11, "SCREEN_SIZE") != 0) kept += config.substr(at, end - at);
    at = end;
  }
  std::filesystem::create_directories(gameSaveFolder(dir));
  writeBytes(path, "SCREEN_SIZE = (320,180)\r\n" + kept);
}

// The variables of the test's own environment that check the heap or tune the
// renderer (MALLOC_*, GLIBC_TUNABLES, LD_PRELOAD, ASAN_OPTIONS, LSAN_OPTIONS,
// LP_NUM_THREADS): handed on to the game, so that a run under such checks
// checks the game too.
inline std::vector<std::string> heapCheckEnvironment() {
  std::vector<std::string> passed;
  for (const std::string& variable : ownEnvironment()) {
    const std::string name = variable.substr(0, variable.find('='));
    if (name.rfind("MALLOC_", 0) == 0 || name == "GLIBC_TUNABLES" || name == "LD_PRELOAD" ||
        name == "ASAN_OPTIONS" || name == "LSAN_OPTIONS" || name == "LP_NUM_THREADS")
      passed.push_back(variable);
  }
  return passed;
}

// Variables that load `module` into the game (LD_PRELOAD); under the
// sanitizers it comes before their runtime, which they are told to allow.
inline std::vector<std::string> preloading(const std::string& module) {
  std::vector<std::string> environment = {"LD_PRELOAD=" + module};
  if (kSanitizedBuild) environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return environment;
}

// Starts the game; the process id, or -1 when it could not be started.
inline pid_t startGame(const TempDir& dir, const GameRunOptions& options = GameRunOptions{}) {
  useSmallWindowWhenSanitized(dir);
  std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                  "XDG_RUNTIME_DIR=" + dir.file("run"), "XDG_DATA_HOME=" + dir.file("home"),
                                  "HOME=" + dir.path()};
  for (const std::string& passed : heapCheckEnvironment()) env.push_back(passed);
  env = withVariables(std::move(env), options.environment);
  for (const std::string& name : options.unset) {
    env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; }),
              env.end());
  }
  ProgramStart start;
  start.command = {gameExecutable()};
  start.environment = std::move(env);
  start.keepTestEnvironment = false;
  start.folder = options.dataFolder.empty() ? dir.path() : options.dataFolder;
  start.output = dir.file("stdout.txt");
  start.errors = dir.file("stderr.txt");
  start.outputTo = options.standardOutput;
  // The game starts with the termination signals as a fresh process has
  // them, whatever the test process did with its own, except those asked to
  // stay ignored (a shell's background job, nohup).
  const std::vector<int> ignored = options.ignoredSignals;
  start.inChild = [ignored] {
    for (int number : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) signal(number, SIG_DFL);
    for (int number : ignored) signal(number, SIG_IGN);
    return true;
  };
  return startProgram(start);
}

namespace detail {

// The run of a started game whose wait is over: killed and reaped when the
// wait gave up on it; what it said.
inline GameRun gameRunAfter(const TempDir& dir, pid_t pid, const ProgramEnd& end) {
  GameRun run;
  run.started = true;
  run.status = end.status;
  run.given = end.given;
  run.wall = end.wall;
  if (!end.ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &run.status, 0);
    run.timedOut = true;
  }
  run.errors = readBytes(dir.file("stderr.txt"));
  run.output = readBytes(dir.file("stdout.txt"));
  // A run that failed leaves what the game said in the test's output.
  const bool failed = run.timedOut || !WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0;
  if (failed && !run.errors.empty())
    std::fprintf(stderr, "--- the game's standard error ---\n%s--- end of the game's standard error ---\n",
                 run.errors.c_str());
  return run;
}

}  // namespace detail

// Waits for a started game to end, killing it when it outlives the limit on
// the clock (scaled for the build).
inline GameRun waitForGame(const TempDir& dir, pid_t pid, std::chrono::seconds limit) {
  if (pid <= 0) return GameRun{};
  return detail::gameRunAfter(dir, pid, waitForProgramEnd(pid, std::chrono::milliseconds::max(), scaledLimit(limit)));
}

// The same, killing it once the machine has given it `given` (scaled for the
// build; see support/given_time.h), or once the clock's backstop has passed:
// for a game whose end a busy machine may hold back for longer than any
// bound on the clock.
inline GameRun waitForGameGiven(const TempDir& dir, pid_t pid, std::chrono::seconds given) {
  if (pid <= 0) return GameRun{};
  return detail::gameRunAfter(dir, pid, waitForProgramEnd(pid, scaledLimit(given)));
}

// With a backstop of the caller's, never below the usual one.
inline GameRun waitForGameGiven(const TempDir& dir, pid_t pid, std::chrono::seconds given,
                                std::chrono::seconds backstop) {
  if (pid <= 0) return GameRun{};
  const std::chrono::milliseconds clock = std::max<std::chrono::milliseconds>(backstop, givenTimeBackstop());
  return detail::gameRunAfter(dir, pid, waitForProgramEnd(pid, scaledLimit(given), clock));
}

inline GameRun runGame(const TempDir& dir, const GameRunOptions& options,
                       std::chrono::seconds limit = std::chrono::seconds(60)) {
  return waitForGame(dir, startGame(dir, options), limit);
}

inline GameRun runGame(const TempDir& dir, std::chrono::seconds limit = std::chrono::seconds(60)) {
  return runGame(dir, GameRunOptions{}, limit);
}

inline std::filesystem::path gameErrorLog(const TempDir& dir) { return gameSaveFolder(dir) / "error_log.txt"; }

// The settings file the game reads at boot, written before it starts (a small
// window keeps long runs cheap for the software renderer, say).
inline void writeGameConfig(const TempDir& dir, const std::string& text) {
  writeBytes((gameSaveFolder(dir) / "config.dat").string(), text);
}

}  // namespace rktest
