// Enemy bullets held in the stage and drawn, against LÖVE drawing as many
// sprites, both at 1280 x 720, headless, on the benchmark's two cores. The
// game runs the script pack of held_bullets/ (the game's scripts with an
// autoexec that fires N still bullets through the stage's StageBullets) in
// the build's data folder; its CPU per frame is the process's CPU time over
// the frames its frame log counts in the same seconds. LÖVE runs
// love_sprites/ and prints its own CPU per frame. The CPU one more bullet
// (sprite) adds is the slope of a least-squares line through the counts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "held_folder.h"
#include "process_support.h"

namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

const int kCounts[] = {0, 500, 1000, 2000, 4000};
constexpr auto kSettle = std::chrono::seconds(2);
constexpr auto kMeasure = std::chrono::seconds(4);

using bench::fileText;
using bench::HeldBulletsFolder;

// The size of the game's error logs under `home`.
std::uintmax_t errorLogBytes(const fsys::path& home) {
  std::uintmax_t bytes = 0;
  std::error_code ec;
  for (const auto& entry : fsys::recursive_directory_iterator(home, ec))
    if (entry.path().filename() == "error_log.txt") bytes += fsys::file_size(entry.path(), ec);
  return bytes;
}

// Waits out the first frames with every bullet drawn: a frame that runs out
// of a heap or pool writes error-log entries (with a stack trace, about a
// millisecond each), which would count against the bullets. The measure
// starts once the log has not grown for kSettle; with no entries at all,
// after one kSettle.
void settle(const fsys::path& home) {
  const auto limit = Clock::now() + std::chrono::seconds(120);
  std::uintmax_t before = errorLogBytes(home);
  while (Clock::now() < limit) {
    std::this_thread::sleep_for(kSettle);
    const std::uintmax_t now = errorLogBytes(home);
    if (now == before) return;
    before = now;
  }
}

struct Frames {
  double cpuMs = 0.0;   // process CPU per frame
  double workMs = 0.0;  // median frame work (update, draw, present)
  int held = 0;         // bullets in flight
};

// One game run with `count` bullets; false when it showed no held bullets.
bool measureGame(const HeldBulletsFolder& folder, int count, Frames& result) {
  const fsys::path held = folder.dir() / "held.txt", log = folder.dir() / "frames.log";
  fsys::remove(held);
  bench::Launch launch{folder.dir().string(), {RK_BINARY_DIR "/quorvandel"}, {}, {}, {}};
  launch.set = {{"XDG_DATA_HOME", (folder.dir() / "home").string()},
                {"XDG_RUNTIME_DIR", (folder.dir() / "run").string()},
                {"SDL_AUDIODRIVER", "dummy"},
                {"SDL_VIDEODRIVER", "offscreen"},
                {"QUORVANDEL_FRAME_LOG", log.string()},
                {"QUORVANDEL_BENCH_BULLETS", std::to_string(count)}};
  const pid_t pid = bench::launchPinned(launch);
  const auto limit = Clock::now() + std::chrono::seconds(180);
  while (!fsys::exists(held) || fsys::file_size(held) == 0) {
    if (Clock::now() > limit || waitpid(pid, nullptr, WNOHANG) == pid) {
      bench::stopProcess(pid);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  settle(folder.dir() / "home");
  const std::size_t frame0 = bench::frameWork(log.string()).size();
  const double cpu0 = bench::cpuSeconds(pid);
  std::this_thread::sleep_for(kMeasure);
  const double cpu1 = bench::cpuSeconds(pid);
  const std::vector<double> work = bench::frameWork(log.string());
  bench::stopProcess(pid);
  if (work.size() <= frame0) return false;
  result.cpuMs = (cpu1 - cpu0) * 1000.0 / static_cast<double>(work.size() - frame0);
  result.workMs = bench::percentile(std::vector<double>(work.begin() + frame0, work.end()), 0.5);
  result.held = std::atoi(fileText(held).c_str());
  return true;
}

// One LÖVE run with `count` sprites: its CPU per frame (ms), or a negative value.
double measureLove(const fsys::path& dir, int count) {
  const fsys::path out = dir / "love.txt";
  bench::Launch launch{dir.string(), {"love", RK_SOURCE_DIR "/bench/love_sprites"}, {}, {}, out.string()};
  launch.set = {{"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"}, {"LOVE_SPRITES", std::to_string(count)}};
  const pid_t pid = bench::launchPinned(launch);
  const auto limit = Clock::now() + std::chrono::seconds(120);
  while (waitpid(pid, nullptr, WNOHANG) != pid) {
    if (Clock::now() > limit) {
      bench::stopProcess(pid);
      return -1.0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::smatch m;
  const std::string text = fileText(out);
  if (!std::regex_search(text, m, std::regex("cpu_ms=([0-9.]+)"))) return -1.0;
  return std::stod(m[1].str());
}

// The slope of the least-squares line through (x, y).
double slope(const std::vector<double>& x, const std::vector<double>& y) {
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < x.size(); ++i) mx += x[i], my += y[i];
  mx /= x.size(), my /= y.size();
  double num = 0, den = 0;
  for (std::size_t i = 0; i < x.size(); ++i) num += (x[i] - mx) * (y[i] - my), den += (x[i] - mx) * (x[i] - mx);
  return den > 0 ? num / den : 0.0;
}

void BulletsDrawnVsLove(benchmark::State& state) {
  HeldBulletsFolder folder;
  if (!folder.ready()) {
    state.SkipWithError("no data folder");
    return;
  }
  std::vector<double> counts, sprites, game, love;
  for (auto _ : state) {
    for (int count : kCounts) {
      Frames frames;
      if (!measureGame(folder, count, frames)) {
        state.SkipWithError("the game held no bullets");
        return;
      }
      const double loveMs = measureLove(folder.dir(), count);
      if (loveMs < 0) {
        state.SkipWithError("love did not run");
        return;
      }
      const std::string n = std::to_string(count);
      state.counters["game_cpu_ms_" + n] = frames.cpuMs;
      state.counters["game_work_ms_" + n] = frames.workMs;
      state.counters["game_held_" + n] = frames.held;
      state.counters["love_cpu_ms_" + n] = loveMs;
      counts.push_back(frames.held);
      game.push_back(frames.cpuMs);
      sprites.push_back(count);
      love.push_back(loveMs);
    }
  }
  state.counters["game_us_per_bullet"] = slope(counts, game) * 1000.0;
  state.counters["love_us_per_sprite"] = slope(sprites, love) * 1000.0;
  state.counters["goal_frame_ms"] = 16.7;
}

}  // namespace

BENCHMARK(BulletsDrawnVsLove)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
