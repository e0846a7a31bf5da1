// The times of a Wayland keyboard's keys, as SDL's own key repeat reads them:
// at a release SDL makes at once the repeats owed for the span between the
// press's time and the release's. Times that run backwards or leap (a
// virtual keyboard's press stamped 0 and the compositor's release at its own
// clock) would owe tens of thousands, fill SDL's queue and lose the release;
// the keyboard's guard passes on no such time. SDL's repeats show the spans
// it was given: honest times keep theirs exactly; a jump adds no more than
// the time the client took to read the keys. Each case runs in a process of
// its own (sdl_client.h).
#include <gtest/gtest.h>
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "keyboard/fake_compositor.h"
#include "keyboard/sdl_client.h"

namespace {

using namespace keyboardtest;

// The repeat the compositor asks for (sway's own): after 600 ms, 25 a second.
constexpr int kRate = 25, kDelayMs = 600;

// The repeats SDL makes for a key held `spanMs` by the times it was given.
long long repeatsOver(long long spanMs) { return spanMs < kDelayMs ? 0 : (spanMs - kDelayMs) / (1000 / kRate) + 1; }

struct Case {
  const char* name;
  std::vector<KeyboardEvent> keys;
  // SDL's key events for them, repeats left out.
  std::string events;
  // The repeats the compositor's spans make, and how many releases jumped
  // (each may add those of the time the reading took).
  int repeats, jumps;
};

std::vector<Case> cases() {
  constexpr std::uint32_t kHour = 3'600'000, kNearWrap = 0xFFFFFE00u;
  return {
      {"a tap shorter than the repeat's delay", {keyAt(kZ, true, 10'000), keyAt(kZ, false, 10'400)}, "+Z -Z", 0, 0},
      {"a key held past the delay", {keyAt(kZ, true, 10'000), keyAt(kZ, false, 10'900)}, "+Z -Z", 8, 0},
      {"a key held across the wrap of the 32-bit clock",
       {keyAt(kZ, true, kNearWrap), keyAt(kZ, false, kNearWrap + 900u)},
       "+Z -Z",
       8,
       0},
      {"two keys one after the other",
       {keyAt(kZ, true, 10'000), keyAt(kZ, false, 10'900), keyAt(kX, true, 11'000), keyAt(kX, false, 11'650)},
       "+Z -Z +X -X",
       10,
       0},
      {"a press stamped 0 and its release an hour on (a virtual keyboard's press, the compositor's release)",
       {keyAt(kZ, true, 0), keyAt(kZ, false, kHour)},
       "+Z -Z",
       0,
       1},
      {"a release stamped by a clock 46 days behind its press's",
       {keyAt(kZ, true, 4'000'000'000u), keyAt(kZ, false, 5'000)},
       "+Z -Z",
       0,
       1},
      {"a tap stamped 0 among the compositor's times, which keep their spans after it",
       {keyAt(kX, true, kHour), keyAt(kX, false, kHour + 100), keyAt(kZ, true, 0), keyAt(kZ, false, kHour + 200),
        keyAt(kX, true, kHour + 300), keyAt(kX, false, kHour + 1'200)},
       "+X -X +Z -Z +X -X",
       8,
       1},
      {"a release stamped before its press, then keys that keep their spans",
       {keyAt(kZ, true, 10'000), keyAt(kZ, false, 9'000), keyAt(kX, true, 9'100), keyAt(kX, false, 10'000)},
       "+Z -Z +X -X",
       8,
       1},
  };
}

// In the case's own process: SDL's keyboard with a layout's keymap and the
// compositor's repeat, the case's keys read by SDL. Says what SDL made of
// them, and ends with status 0 when its key events are the case's, no key is
// left held, and its repeats are those the spans make.
[[noreturn]] void runCase(const Case& c) {
  FakeCompositor compositor;
  SDL_Window* window = startSdlOn(compositor);
  playToSdl(compositor, window, {keymap(kLayoutKeymap), repeatInfo(kRate, kDelayMs), enter(), modifiers(0)});
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  const auto start = std::chrono::steady_clock::now();
  playToSdl(compositor, window, c.keys);
  const long long tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::string events;
  int repeats = 0, queued = 0;
  for (SDL_Event event; SDL_PollEvent(&event); ++queued) {
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) continue;
    if (event.key.repeat) {
      ++repeats;
      continue;
    }
    events += std::string(events.empty() ? "" : " ") + (event.type == SDL_KEYDOWN ? "+" : "-") +
              SDL_GetScancodeName(event.key.keysym.scancode);
  }
  const int held = keysHeld();
  const long long most = c.repeats + c.jumps * repeatsOver(tookMs);
  std::fprintf(stderr,
               "SDL's key events: [%s]; repeats: %d (the spans make %d, at most %lld with the %lld ms the reading "
               "took); events queued: %d; keys held: %d\n",
               events.c_str(), repeats, c.repeats, most, tookMs, queued, held);
  std::_Exit(events == c.events && held == 0 && repeats >= c.repeats && repeats <= most ? 0 : 1);
}

TEST(WaylandKeyTimes, TimesThatRunBackwardsOrLeapFloodNothingAndHonestOnesKeepTheirSpans) {
  if (!sdlHasWaylandVideo()) GTEST_SKIP() << "SDL has no Wayland video";
  FreshProcesses fresh;
  for (const Case& c : cases()) EXPECT_EXIT(runCase(c), ::testing::ExitedWithCode(0), "") << c.name;
}

}  // namespace
