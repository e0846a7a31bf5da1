// The game executable as a process: the time from its start to its first
// frame, and the share of a core it uses while it shows a still frame (its
// autoexec waits for the next frame forever) or the game's own title screen
// (the build's data folder), headless under SDL's offscreen driver and in a
// window: on the display there is, else on a virtual X server (Xvfb) started
// for the measure; the title also in full screen on a 1920 x 1080 Xvfb and in
// a window scaled down to fit an 800 x 600 one. The game runs on the
// benchmark's two cores.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "process_support.h"
#include "qv21_game_libraries.h"
#include "res/rk_pack_writer.h"

namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kBinary = RK_BINARY_DIR;

// Marks its first frame, then waits for the next frame forever.
constexpr char kAutoexec[] = R"(
local file = io.open("started.txt", "w")
file:write("1")
file:close()
function main() while true do coroutine.yield() end end
entryCoRoutine("main")
)";

// The bytes of a file, or none.
std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A data folder with the build's shader and texture packs and a script pack
// holding the autoexec above beside the modules the boot preloads.
class GameFolder {
 public:
  GameFolder() {
    std::string pattern = (fsys::temp_directory_path() / "rkbench-game-XXXXXX").string();
    if (char* made = mkdtemp(pattern.data())) dir_ = made;
    for (const char* pack : {"shaders.pkp", "textures.pkp"})
      fsys::copy_file(kBinary + "/data/" + pack, dir_ + "/" + pack, fsys::copy_options::overwrite_existing);
    std::vector<std::uint8_t> file;
    std::vector<rk::res::PackEntry> scripts = {
        {"script/autoexec.a", std::vector<std::uint8_t>(kAutoexec, kAutoexec + sizeof kAutoexec - 1)}};
    for (const std::string& module : qv21::preloadedModules())
      scripts.push_back({module + ".a", fileBytes(std::string(RK_SOURCE_DIR) + "/data/" + module + ".lua")});
    rk::res::buildPackFile(scripts, file);
    std::ofstream(dir_ + "/script.pkp", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    fsys::create_directories(dir_ + "/home");
    fsys::create_directories(dir_ + "/run");
    fsys::permissions(dir_ + "/run", fsys::perms::owner_all);
  }
  ~GameFolder() {
    std::error_code ec;
    fsys::remove_all(dir_, ec);
  }
  const std::string& dir() const { return dir_; }
  bool started() const { return fsys::exists(dir_ + "/started.txt"); }

  // Starts the game in the folder (or in `data`); `display` names the X
  // display of a window, none runs headless.
  pid_t start(const std::string& display, const std::string& data = {}) {
    fsys::remove(dir_ + "/started.txt");
    bench::Launch launch{data.empty() ? dir_ : data, {kBinary + "/quorvandel"}, {}, {}, {}};
    launch.set = {{"XDG_DATA_HOME", dir_ + "/home"}, {"XDG_RUNTIME_DIR", dir_ + "/run"}, {"SDL_AUDIODRIVER", "dummy"}};
    if (!display.empty()) {
      launch.unset.push_back("SDL_VIDEODRIVER");
      launch.set.push_back({"DISPLAY", display});
    } else {
      launch.set.push_back({"SDL_VIDEODRIVER", "offscreen"});
    }
    return bench::launchPinned(launch);
  }
  // Waits (polling) until the first frame has been marked; false after 30 s
  // or when the process ended.
  bool waitStarted(pid_t pid) const {
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (!started()) {
      if (Clock::now() > limit || waitpid(pid, nullptr, WNOHANG) == pid) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
  }
  static void stop(pid_t pid) { bench::stopProcess(pid); }

 private:
  std::string dir_;
};

using bench::cpuSeconds;
using bench::WindowDisplay;

void StartupToFirstFrame(benchmark::State& state) {
  GameFolder folder;
  for (auto _ : state) {
    const auto begin = Clock::now();
    const pid_t pid = folder.start({});
    const bool ok = folder.waitStarted(pid);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    GameFolder::stop(pid);
    if (!ok) {
      state.SkipWithError("the game showed no frame");
      break;
    }
  }
}

// How the window of a measure is shown.
enum class Screen {
  Headless,
  Window,          // 1280 x 720 on $DISPLAY, else on a 1920 x 1080 Xvfb
  FullScreen,      // full screen on a 1920 x 1080 Xvfb
  ScaledWindow,    // a window scaled down to fit an 800 x 600 Xvfb
};

// The share of a core the game uses from 0.5 s after its first frame (or,
// on the title screen, from 5 s after its start) for 3 s.
void idle(benchmark::State& state, Screen screen, bool title) {
  const bool window = screen != Screen::Headless;
  std::unique_ptr<WindowDisplay> display;
  if (screen == Screen::FullScreen)
    display = std::make_unique<WindowDisplay>(1920, 1080);
  else if (screen == Screen::ScaledWindow)
    display = std::make_unique<WindowDisplay>(800, 600);
  else if (window)
    display = std::make_unique<WindowDisplay>();
  if (window && display->name().empty()) {
    state.SkipWithError("no display and no Xvfb");
    return;
  }
  GameFolder folder;
  if (screen == Screen::FullScreen) bench::writeGameConfig(folder.dir() + "/home", "WINDOW_MODE = FALSE\r\n");
  const std::string data = title ? kBinary + "/data" : std::string();
  double cpu = 0.0, wall = 0.0;
  for (auto _ : state) {
    const pid_t pid = folder.start(window ? display->name() : std::string(), data);
    if (title) {
      std::this_thread::sleep_for(std::chrono::seconds(5));
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        state.SkipWithError("the game ended on its title screen");
        return;
      }
    } else {
      if (!folder.waitStarted(pid)) {
        GameFolder::stop(pid);
        state.SkipWithError("the game showed no frame");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const double cpu0 = cpuSeconds(pid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    cpu += cpuSeconds(pid) - cpu0;
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    wall += seconds;
    state.SetIterationTime(seconds);
    GameFolder::stop(pid);
  }
  state.counters["process_cpu"] = cpu;
  state.counters["wall"] = wall;
}

void IdleFrames(benchmark::State& state) { idle(state, Screen::Headless, false); }
void IdleFramesWindow(benchmark::State& state) { idle(state, Screen::Window, false); }
void IdleTitle(benchmark::State& state) { idle(state, Screen::Headless, true); }
void IdleTitleWindow(benchmark::State& state) { idle(state, Screen::Window, true); }
void IdleTitleFullScreen(benchmark::State& state) { idle(state, Screen::FullScreen, true); }
void IdleTitleScaledWindow(benchmark::State& state) { idle(state, Screen::ScaledWindow, true); }

}  // namespace

BENCHMARK(StartupToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(IdleFrames)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(IdleFramesWindow)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(IdleTitle)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(IdleTitleWindow)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(IdleTitleFullScreen)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(IdleTitleScaledWindow)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
