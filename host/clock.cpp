// Time over CLOCK_MONOTONIC, counted in 100 ns ticks like the Windows counter.
// Tests switch to a manual clock that only moves when told to.
#include "host/clock.h"

#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace host::clock {
namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerMs = kTicksPerSecond / 1000;
// Longest single step of the manual clock, far beyond any test, so that the
// tick count can never overflow from one call.
constexpr double kMaxAdvanceSeconds = 1e9;

std::atomic<bool> manual{false};
std::atomic<std::int64_t> manualTicks{0};
std::atomic<bool> frequencyFails{false};

std::int64_t ticksNow() {
  if (manual.load()) return manualTicks.load();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100;
}

void advanceTicks(std::int64_t ticks) { manualTicks.fetch_add(ticks); }

std::atomic<bool>& unpacedFrames() {
  static std::atomic<bool> on = [] {
    const char* value = std::getenv("QUORVANDEL_UNPACED");
    return value && *value && std::strcmp(value, "0") != 0;
  }();
  return on;
}

}  // namespace

bool queryPerformanceFrequency(std::int64_t* frequency) {
  if (!frequency) return false;
  if (frequencyFails.load()) {
    *frequency = 0;
    return false;
  }
  *frequency = kTicksPerSecond;
  return true;
}

bool queryPerformanceCounter(std::int64_t* counter) {
  if (!counter) return false;
  *counter = ticksNow();
  return true;
}

std::uint32_t timeGetTime() { return static_cast<std::uint32_t>(ticksNow() / kTicksPerMs); }

void timeBeginPeriod(unsigned) {}
void timeEndPeriod(unsigned) {}

namespace {

void sleepNanoseconds(std::int64_t nanoseconds) {
  timespec request{static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
  timespec remaining{};
  while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;  // resumes after signals
}

}  // namespace

void sleepMs(unsigned ms) {
  if (manual.load()) {
    advanceTicks(static_cast<std::int64_t>(ms) * kTicksPerMs);
    return;
  }
  if (ms == 0) {
    sched_yield();
    return;
  }
  sleepNanoseconds(static_cast<std::int64_t>(ms) * 1'000'000);
}

void sleepSeconds(double seconds) {
  if (!(seconds > 0)) return;
  if (seconds > kMaxAdvanceSeconds) seconds = kMaxAdvanceSeconds;
  if (manual.load()) {
    advanceTicks(std::llround(seconds * static_cast<double>(kTicksPerSecond)));
    return;
  }
  sleepNanoseconds(static_cast<std::int64_t>(seconds * 1e9));
}

bool manualClock() { return manual.load(); }

void useManualClock(bool on) {
  manualTicks.store(0);
  manual.store(on);
}

void advanceManualClock(double seconds) {
  // Time never runs backwards; NaN and negative steps are ignored.
  if (!(seconds > 0)) return;
  if (seconds > kMaxAdvanceSeconds) seconds = kMaxAdvanceSeconds;
  advanceTicks(std::llround(seconds * static_cast<double>(kTicksPerSecond)));
}

bool framesUnpaced() { return unpacedFrames().load(std::memory_order_relaxed); }
void setFramesUnpaced(bool unpaced) { unpacedFrames().store(unpaced, std::memory_order_relaxed); }

void setPerformanceFrequencyFails(bool fails) { frequencyFails.store(fails); }

}  // namespace host::clock
