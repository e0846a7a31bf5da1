// The built game run in a window on a virtual X server, with a hook of the
// test's appended to its autoexec (before it starts its main coroutine): the
// data folder is a copy of the build's with the hooked script pack, and the
// game's save and runtime folders are the test's own.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/text.h"
#include "showcase/program_path.h"
#include "support/script_pack.h"
#include "support/temp_dir.h"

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
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.file("data").c_str()) != 0) _exit(90);
    const int err = open(dir.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, 2);
    const int out = open(dir.file("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) dup2(out, 1);
    std::vector<std::string> env = {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                    "XDG_RUNTIME_DIR=" + dir.file("run"), "XDG_DATA_HOME=" + dir.file("home"),
                                    "HOME=" + dir.path()};
    // The test's variables replace those of the same name.
    for (const std::string& variable : environment) {
      const std::string name = variable.substr(0, variable.find('=') + 1);
      bool replaced = false;
      for (std::string& e : env)
        if (e.rfind(name, 0) == 0) e = variable, replaced = true;
      if (!replaced) env.push_back(variable);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string executable = std::string(RK_BINARY_DIR) + "/quorvandel";
    char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};
    execve(executable.c_str(), argv, envp.data());
    _exit(91);
  }
  return pid;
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
  const std::string executable = findXdotool();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    std::vector<char*> argv = {const_cast<char*>(executable.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(executable.c_str(), argv.data());
    _exit(127);
  }
  int status = -1;
  if (pid > 0) waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace showcase
