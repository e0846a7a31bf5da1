// The game started in a headless sway's session (wayland_server.h) as a
// player's launcher starts it there: the session's variables, its user
// (nobody, when the test runs as root: sway runs as nobody then, and its
// Xwayland takes clients of its own user only), its data folder, home and
// outputs in the test's folder.
#pragma once
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "showcase/game_window.h"
#include "showcase/start_up_run.h"
#include "showcase/wayland_server.h"
#include "support/program_start.h"
#include "support/temp_dir.h"

namespace showcase {

constexpr uid_t kSessionNobody = 65534;

// Hands `dir` and all in it to the session's user when the test runs as root.
inline bool handOverToSession(const rktest::TempDir& dir) {
  if (geteuid() != 0) return true;
  std::error_code error;
  if (chown(dir.path().c_str(), kSessionNobody, kSessionNobody) != 0) return false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path(), error))
    if (lchown(entry.path().c_str(), kSessionNobody, kSessionNobody) != 0) return false;
  return !error;
}

// Starts the game in `dir`/data as a program of `sway`'s session whose X
// display is `display`, with no video driver named unless `more` names one
// (its variables are added, or put in place of the session's); its frames
// logged to `dir`/frames.log. The process id, or -1.
inline pid_t startInSession(const rktest::TempDir& dir, const WaylandServer& sway, const std::string& display,
                            const std::vector<std::string>& more = {}) {
  rktest::ProgramStart start;
  start.command = {std::string(RK_BINARY_DIR) + "/quorvandel"};
  start.environment = rktest::withVariables({"DISPLAY=" + display,
                                             "WAYLAND_DISPLAY=" + sway.socket(),
                                             "XDG_RUNTIME_DIR=" + sway.runtime(),
                                             "XDG_DATA_HOME=" + dir.file("home"),
                                             "HOME=" + dir.path(),
                                             "PATH=/usr/bin:/bin",
                                             "SDL_AUDIODRIVER=dummy",
                                             "QUORVANDEL_FRAME_LOG=" + dir.file("frames.log")},
                                            more);
  start.keepTestEnvironment = false;
  start.folder = dir.file("data");
  start.output = dir.file("stdout.txt");
  start.errors = dir.file("stderr.txt");
  if (geteuid() == 0)
    start.inChild = [] {
      return setgroups(0, nullptr) == 0 && setgid(kSessionNobody) == 0 && setuid(kSessionNobody) == 0;
    };
  return rktest::startProgram(start);
}

// The sample game in `dir`/data, its scripts hooked by `hook`, in a small
// saved window, started on `compositor` through SDL's Wayland driver in the
// test's own environment, its frames logged to `dir`/frames.log. The process
// id, or -1.
inline pid_t startGameOnWayland(const rktest::TempDir& dir, const WaylandServer& compositor,
                                const std::string& hook = "") {
  if (!prepareHookedData(dir, hook)) return -1;
  rktest::writeGameConfig(dir, kSmallWindowConfig);
  return startGameWindow(dir, "", {"SDL_VIDEODRIVER=wayland", "WAYLAND_DISPLAY=" + compositor.socket(),
                                   "QUORVANDEL_FRAME_LOG=" + dir.file("frames.log")});
}

// The sample game in `dir`/data, its scripts hooked by `hook`, with `config`
// as its saved settings where it is not empty, started in `sway`'s session
// on its X display (startInSession). The process id, or -1.
inline pid_t startInXwaylandSession(const rktest::TempDir& dir, const WaylandServer& sway, const std::string& hook,
                                    const std::string& config) {
  if (!prepareHookedData(dir, hook)) return -1;
  if (!config.empty()) rktest::writeGameConfig(dir, config);
  if (!handOverToSession(dir)) return -1;
  return startInSession(dir, sway, sway.xDisplay());
}

}  // namespace showcase
