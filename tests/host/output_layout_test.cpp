// The outputs' bound as a Wayland compositor's events change the outputs:
// each change counts once its output's done comes, and not before; an
// output's mode raised, its scale (whole, or fractional as xdg_output gives
// its logical size), its transform, outputs added, placed far off, moved and
// removed each give the bound the outputs have then.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/ui/output_bounds.h"
#include "host/ui/wayland/output_layout.h"

namespace {

using host::ui::DrawBound;
using host::ui::detail::OutputLayout;

// Each event names its output by one of these ids; they need only differ, so that the layout keeps
// the two outputs' states apart.
constexpr std::uint32_t kFirst = 31, kSecond = 47;

// The steps share one layout and run in order, so each starts from what the earlier ones left:
// "scale 2" halves the 3840x2160 set three steps before. A step inserted or moved changes the
// bounds expected after it.
struct Step {
  const char* what;
  std::function<void(OutputLayout&)> events;
  int width, height;  // the bound after them
};

TEST(OutputLayoutBound, FollowsEachChangeOnceItsOutputIsDone) {
  const std::vector<Step> steps = {
      {"an output listed, nothing said yet", [](OutputLayout& l) { l.added(kFirst); }, 0, 0},
      {"its first description, before its done",
       [](OutputLayout& l) {
         // The last argument is the wl_output transform: 0 is upright, while odd values (1 and 7
         // below) swap width and height.
         l.geometry(kFirst, 0, 0, 0);
         l.mode(kFirst, false, 1280, 720);
         // The flag marks the current mode; the 1280x720 one listed before it must not count.
         l.mode(kFirst, true, 1920, 1080);
         l.scale(kFirst, 1);
       },
       0, 0},
      {"done", [](OutputLayout& l) { l.done(kFirst); }, 1920, 1080},
      {"its mode raised, before the done", [](OutputLayout& l) { l.mode(kFirst, true, 3840, 2160); }, 1920, 1080},
      {"done", [](OutputLayout& l) { l.done(kFirst); }, 3840, 2160},
      {"a mode listed that is not the current one", [](OutputLayout& l) { l.mode(kFirst, false, 8192, 8192); l.done(kFirst); },
       3840, 2160},
      {"scale 2", [](OutputLayout& l) { l.scale(kFirst, 2); l.done(kFirst); }, 1920, 1080},
      {"a mode of odd size at scale 2: rounded up",
       [](OutputLayout& l) { l.mode(kFirst, true, 3841, 2161); l.done(kFirst); }, 1921, 1081},
      {"turned a quarter (transform 90)",
       [](OutputLayout& l) { l.mode(kFirst, true, 3840, 2160); l.geometry(kFirst, 0, 0, 1); l.done(kFirst); },
       1080, 1920},
      {"turned a quarter and flipped (transform flipped-270)",
       [](OutputLayout& l) { l.geometry(kFirst, 0, 0, 7); l.done(kFirst); }, 1080, 1920},
      {"upright again, at scale 1", [](OutputLayout& l) { l.geometry(kFirst, 0, 0, 0); l.scale(kFirst, 1); l.done(kFirst); },
       3840, 2160},
      {"a fractional scale as xdg_output gives it (1.5)",
       [](OutputLayout& l) {
         // The whole scale alone would give 3840 / 2 = 1920 by 1080. The logical size below must
         // win over it: 3840 / 1.5 = 2560 and 2160 / 1.5 = 1440.
         l.scale(kFirst, 2);
         l.logicalPosition(kFirst, 0, 0);
         l.logicalSize(kFirst, 2560, 1440);
         l.done(kFirst);
       },
       2560, 1440},
      {"a second output listed and described, beside the first",
       [](OutputLayout& l) {
         l.added(kSecond);
         l.geometry(kSecond, 0, 0, 0);
         l.mode(kSecond, true, 1280, 720);
         l.scale(kSecond, 1);
         // The first output is 2560 wide in logical pixels, so this one starts at its right edge:
         // 2560 + 1280 = 3840 wide, and as high as the taller, 1440.
         l.logicalPosition(kSecond, 2560, 0);
         l.logicalSize(kSecond, 1280, 720);
         l.done(kSecond);
       },
       3840, 1440},
      {"the second placed below the first", [](OutputLayout& l) { l.logicalPosition(kSecond, 0, 1440); l.done(kSecond); },
       2560, 2160},
      {"the second placed far off: at most the sum of the sizes",
       [](OutputLayout& l) { l.logicalPosition(kSecond, 30000, 30000); l.done(kSecond); }, 3840, 2160},
      {"the second placed left of and above the first",
       [](OutputLayout& l) { l.logicalPosition(kSecond, -1280, -720); l.done(kSecond); }, 3840, 2160},
      {"the first removed", [](OutputLayout& l) { l.removed(kFirst); }, 1280, 720},
      {"an event for the removed output", [](OutputLayout& l) { l.mode(kFirst, true, 9000, 9000); l.done(kFirst); },
       1280, 720},
      {"the second's mode of no pixels", [](OutputLayout& l) { l.logicalSize(kSecond, 0, 0); l.mode(kSecond, true, 0, 0); l.done(kSecond); },
       0, 0},
      {"the second removed too", [](OutputLayout& l) { l.removed(kSecond); }, 0, 0},
  };
  OutputLayout layout;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The bound is read after steps without a done too, which catches a change that counts too
    // early.
    step.events(layout);
    // The bound expected is the span of the areas, held to the sum of their sizes. With the second
    // at 30000 the span would be 31280 wide, yet 2560 + 1280 = 3840 is expected; at -1280 the span
    // itself runs to 2560, also 3840.
    const DrawBound bound = host::ui::boundOfOutputs(layout.areas());
    EXPECT_EQ(bound.width, step.width);
    EXPECT_EQ(bound.height, step.height);
  }
}

}  // namespace
