// The whole game under auto-play at its default 1280 x 720, headless and on a
// 1920 x 1080 virtual X server (in a window, presented as the machine
// chooses and by swapping, and in full screen), on the benchmark's two cores: the work of each stage frame (update, draw and
// present, before the pacing wait) from the frame log, its median and 99th
// percentile, and the worst frame while a boss explodes. The auto-play marks
// the stage's first and last frames and each boss's explosions on standard
// output with frame numbers of the log; an explosion's window runs on
// kAfterglowFrames past its last blast, while its effects fade.
// RK_BENCH_STAGE_SECONDS sets the auto-play's game seconds (200: menus, the
// stage with both bosses and the results).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "process_support.h"

namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr long kAfterglowFrames = 180;
constexpr auto kTimeLimit = std::chrono::minutes(45);

struct Mark {
  std::string name;
  long frame;  // the log's frame the mark was made in
};

// "autoplay mark: <name> frame=<n>" lines; n is the frame before the mark's.
std::vector<Mark> readMarks(const std::string& path) {
  std::ifstream in(path);
  const std::regex line("autoplay mark: (.+) frame=(-?\\d+)");
  std::vector<Mark> marks;
  std::smatch m;
  for (std::string text; std::getline(in, text);)
    if (std::regex_search(text, m, line)) marks.push_back({m[1].str(), std::stol(m[2].str()) + 1});
  return marks;
}

// Where the stage is shown.
enum class Screen {
  Headless,
  Window,      // a 1280 x 720 window on a 1920 x 1080 Xvfb, presented as the machine chooses
  WindowSwap,  // the same, presented by swapping (QUORVANDEL_PRESENT=swap)
  FullScreen,  // full screen on a 1920 x 1080 Xvfb
};

void stage(benchmark::State& state, Screen screen) {
  std::unique_ptr<bench::WindowDisplay> display;
  if (screen != Screen::Headless) {
    display = std::make_unique<bench::WindowDisplay>(1920, 1080);
    if (display->name().empty()) {
      state.SkipWithError("no Xvfb");
      return;
    }
  }
  const char* secondsText = std::getenv("RK_BENCH_STAGE_SECONDS");
  const std::string seconds = secondsText && *secondsText ? secondsText : "200";
  std::string pattern = (fsys::temp_directory_path() / "rkbench-stage-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string dir = pattern;
  fsys::create_directories(dir + "/home");
  fsys::create_directories(dir + "/run");
  fsys::permissions(dir + "/run", fsys::perms::owner_all);
  const std::string log = dir + "/frames.log", out = dir + "/stdout.txt";
  if (screen == Screen::FullScreen) bench::writeGameConfig(dir + "/home", "WINDOW_MODE = FALSE\r\n");
  for (auto _ : state) {
    bench::Launch launch{RK_BINARY_DIR "/data", {RK_BINARY_DIR "/quorvandel"}, {}, {}, out};
    launch.set = {{"XDG_DATA_HOME", dir + "/home"}, {"XDG_RUNTIME_DIR", dir + "/run"},
                  {"SDL_AUDIODRIVER", "dummy"},     {"QUORVANDEL_AUTOPLAY", seconds},
                  {"QUORVANDEL_FRAME_LOG", log}};
    if (display) {
      launch.set.push_back({"DISPLAY", display->name()});
      launch.unset.push_back("SDL_VIDEODRIVER");
    } else {
      launch.set.push_back({"SDL_VIDEODRIVER", "offscreen"});
    }
    if (screen == Screen::WindowSwap) launch.set.push_back({"QUORVANDEL_PRESENT", "swap"});
    const pid_t pid = bench::launchPinned(launch);
    const auto limit = Clock::now() + kTimeLimit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
      if (Clock::now() > limit) {
        bench::stopProcess(pid);
        state.SkipWithError("the auto-play outran the time limit");
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  const std::vector<double> work = bench::frameWork(log);
  const std::vector<Mark> marks = readMarks(out);
  long first = -1, last = -1;
  std::vector<std::pair<long, long>> explosions;
  long open = -1;
  for (const Mark& mark : marks) {
    if (mark.name == "stage begin" && first < 0) first = mark.frame;
    if (mark.name == "stage end") last = mark.frame;
    if (mark.name == "explosions begin") open = mark.frame;
    if (mark.name == "explosions end" && open >= 0) {
      explosions.push_back({open, mark.frame + kAfterglowFrames});
      open = -1;
    }
  }
  if (open >= 0) explosions.push_back({open, static_cast<long>(work.size())});
  if (first < 0 || last <= first || static_cast<std::size_t>(last) > work.size()) {
    fsys::remove_all(dir);
    state.SkipWithError("no stage in the frame log");
    return;
  }
  const std::vector<double> stage(work.begin() + first, work.begin() + last);
  double worstBlast = 0.0;
  long blastFrames = 0;
  for (auto [from, to] : explosions) {
    to = std::min<long>(to, static_cast<long>(work.size()));
    for (long f = std::max(from, 0L); f < to; ++f, ++blastFrames) worstBlast = std::max(worstBlast, work[f]);
  }
  state.counters["median_ms"] = bench::percentile(stage, 0.5);
  state.counters["p99_ms"] = bench::percentile(stage, 0.99);
  state.counters["over_16_7ms"] = static_cast<double>(std::count_if(stage.begin(), stage.end(),
                                                                    [](double ms) { return ms > 16.7; }));
  state.counters["stage_frames"] = static_cast<double>(stage.size());
  state.counters["explosions"] = static_cast<double>(explosions.size());
  state.counters["explosion_frames"] = static_cast<double>(blastFrames);
  // No explosion seen (no boss destroyed in the run) leaves its row unmeasured.
  if (blastFrames > 0) state.counters["explosion_worst_ms"] = worstBlast;
  // The goals, as references for the report's ratios.
  state.counters["goal_median_ms"] = 16.7;
  state.counters["goal_p99_ms"] = 33.0;
  state.counters["goal_explosion_ms"] = 50.0;
  fsys::remove_all(dir);
}

void StageFrame(benchmark::State& state) { stage(state, Screen::Headless); }
void StageFrameWindow(benchmark::State& state) { stage(state, Screen::Window); }
void StageFrameWindowSwap(benchmark::State& state) { stage(state, Screen::WindowSwap); }
void StageFrameFullScreen(benchmark::State& state) { stage(state, Screen::FullScreen); }

}  // namespace

BENCHMARK(StageFrame)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
BENCHMARK(StageFrameWindow)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
BENCHMARK(StageFrameWindowSwap)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
BENCHMARK(StageFrameFullScreen)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
