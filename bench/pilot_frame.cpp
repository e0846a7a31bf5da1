// The auto-play's pilot among 1,000 enemy bullets held on screen: the game
// runs the held-bullets autoexec (bench/held_bullets/) headless at 1280 x 720
// on the benchmark's two cores, with the pilot flying the machine; the
// script times the pilot's plan each frame for kFrames frames and writes the
// median, the 99th percentile and the longest.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "held_folder.h"
#include "process_support.h"

namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBullets = 1000;
constexpr int kFrames = 600;

// "name value" lines.
std::map<std::string, double> readFigures(const std::string& text) {
  std::map<std::string, double> figures;
  std::istringstream in(text);
  std::string name;
  double value = 0;
  while (in >> name >> value) figures[name] = value;
  return figures;
}

void PilotFrame(benchmark::State& state) {
  bench::HeldBulletsFolder folder;
  if (!folder.ready()) {
    state.SkipWithError("no data folder");
    return;
  }
  const fsys::path times = folder.dir() / "pilot.txt", held = folder.dir() / "held.txt";
  std::map<std::string, double> figures;
  for (auto _ : state) {
    fsys::remove(times);
    bench::Launch launch{folder.dir().string(), {RK_BINARY_DIR "/quorvandel"}, {}, {}, {}};
    launch.set = {{"XDG_DATA_HOME", (folder.dir() / "home").string()},
                  {"XDG_RUNTIME_DIR", (folder.dir() / "run").string()},
                  {"SDL_AUDIODRIVER", "dummy"},
                  {"SDL_VIDEODRIVER", "offscreen"},
                  {"QUORVANDEL_BENCH_BULLETS", std::to_string(kBullets)},
                  {"QUORVANDEL_BENCH_PILOT", std::to_string(kFrames)}};
    const pid_t pid = bench::launchPinned(launch);
    const auto limit = Clock::now() + std::chrono::seconds(300);
    // The file is whole once its last line, the frame count, is there.
    while (!(figures = readFigures(bench::fileText(times))).count("frames")) {
      if (Clock::now() > limit || waitpid(pid, nullptr, WNOHANG) == pid) {
        bench::stopProcess(pid);
        state.SkipWithError("the pilot's times were not written");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    bench::stopProcess(pid);
    figures["held"] = std::atof(bench::fileText(held).c_str());
  }
  for (const auto& [name, value] : figures) state.counters[name] = value;
  state.counters["goal_ms"] = 2.0;
}

}  // namespace

BENCHMARK(PilotFrame)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
