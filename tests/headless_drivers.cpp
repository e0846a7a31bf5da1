// Every test binary runs on SDL's headless drivers unless it is told
// otherwise, as ctest and scripts/test run it: also by hand, on a machine
// with no display or sound card, or on a desktop where a test's window would
// open in the player's way. SDL opens its video once a process, so this is
// set before any test runs; a test that needs a real display or no driver
// named sets its own.
#include <cstdlib>

namespace {

const bool kHeadless = [] {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  return true;
}();

}  // namespace
