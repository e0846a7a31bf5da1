// The X server ending at a request of the game's that waits for a reply,
// anywhere in a session (showcase/x_loss_session.h: the start-up, a focus
// change, a root property under a new atom, a keymap change, a selection
// request, the close), with a window manager (openbox) or none. The session
// is run once whole, to count the server's replies, and then ended at a few
// of them spread over it; each such run ends in order: status 1, the loss
// said once, no signal, and the close's saves made once the frame loop ran.
// RKTEST_X_SESSION_REPLIES=k1,k2,... ends the runs at those replies instead
// (a sweep by hand over every reply of a session). Replies that never came
// read as the words of an earlier one (showcase/stale_reply/stale_reply.c).
// Needs Xvfb, and openbox for its case; skipped without them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "showcase/start_up_run.h"
#include "showcase/window_manager.h"
#include "showcase/x_loss_session.h"
#include "showcase/x_server.h"
#include "support/game_ending.h"

namespace {

// The replies asked for by hand (RKTEST_X_SESSION_REPLIES, or another
// variable), if any.
std::vector<int> repliesAskedFor(const char* variable = "RKTEST_X_SESSION_REPLIES") {
  std::vector<int> ends;
  if (const char* asked = std::getenv(variable)) {
    std::istringstream list(asked);
    for (std::string k; std::getline(list, k, ',');)
      if (std::atoi(k.c_str()) > 0) ends.push_back(std::atoi(k.c_str()));
  }
  return ends;
}

// The replies of a whole session at which its runs end: one in the start-up
// (whose ends other tests look at closely), and in the frame loop its first,
// a couple spread over the rest (focus, root property, keymap, selection,
// close) and its last.
std::vector<int> endsOf(const showcase::SessionRun& whole) {
  const int startUp = whole.repliesBeforeTheFrameLoop, all = whole.replies;
  std::vector<int> ends = {startUp / 2, startUp + 1};
  constexpr int kBetween = 2;
  for (int i = 1; i <= kBetween; ++i) ends.push_back(startUp + 1 + (all - startUp - 1) * i / (kBetween + 1));
  ends.push_back(all);
  return ends;
}

// A session the server ended at reply `endAt`: where that reply never came
// (a session may ask less than the whole one did: no focus to read, say), an
// end in order; else status 1, the loss said once, and the close's saves made
// once the frame loop ran. A sweep by hand (`byHand`: the reply's name) also
// tells how each run went.
void expectCutEndedInOrder(const showcase::SessionRun& cut, const rktest::TempDir& dir, const char* byHand,
                           int endAt) {
  if (byHand)
    std::fprintf(stderr, "rktest: %s %d: %s, frame loop %s, status %d\n", byHand, endAt,
                 cut.ended ? "ended there" : "never came", cut.frameLoopRan ? "ran" : "never ran",
                 WIFEXITED(cut.run.status) ? WEXITSTATUS(cut.run.status) : -WTERMSIG(cut.run.status));
  if (!cut.ended) {
    EXPECT_TRUE(rktest::endedInOrder(cut.run));
    return;
  }
  ASSERT_TRUE(rktest::endedWithStatus(cut.run, 1)) << cut.run.errors;
  EXPECT_EQ(showcase::linesSaid(cut.run.errors), std::vector<std::string>{showcase::kXConnectionLostSaid});
  if (cut.frameLoopRan) {
    EXPECT_TRUE(showcase::settingsSaved(dir)) << "the close saved no settings";
  }
}

struct Desktop {
  const char* name;
  bool openbox;
};
void PrintTo(const Desktop& desktop, std::ostream* out) { *out << desktop.name; }

class XServerEndedInASession : public ::testing::TestWithParam<Desktop> {};

TEST_P(XServerEndedInASession, EndsTheGameInOrderAtEachReply) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  if (GetParam().openbox && showcase::findOnPath("openbox").empty()) GTEST_SKIP() << "no openbox";
  // A session ended at `endAt` (0: never), handed to `check` with its folder.
  const auto runOn = [&](int endAt, auto check) {
    showcase::XServer server(320, 240);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    std::unique_ptr<showcase::WindowManager> manager;
    if (GetParam().openbox) {
      manager = std::make_unique<showcase::WindowManager>(server.display());
      ASSERT_TRUE(manager->ready()) << "openbox did not start";
    }
    rktest::TempDir dir;
    ASSERT_TRUE(rktest::prepareGameFolder(dir, showcase::kNotingAutoexec));
    check(showcase::runSession(server.display(), dir, endAt, rktest::preloading(RK_STALE_REPLY_MODULE)), dir);
  };

  // Whole: the session's replies counted, and its close in order.
  std::vector<int> ends = repliesAskedFor();
  const bool byHand = !ends.empty();
  if (!byHand) {
    runOn(0, [&](const showcase::SessionRun& whole, const rktest::TempDir&) {
      ASSERT_TRUE(whole.frameLoopRan) << whole.run.errors;
      ASSERT_TRUE(rktest::endedInOrder(whole.run));
      EXPECT_EQ(showcase::linesSaid(whole.run.errors), std::vector<std::string>{});
      ASSERT_GT(whole.replies, whole.repliesBeforeTheFrameLoop);
      ends = endsOf(whole);
    });
  }

  for (const int endAt : ends) {
    SCOPED_TRACE("ended at reply " + std::to_string(endAt));
    runOn(endAt, [&](const showcase::SessionRun& cut, const rktest::TempDir& dir) {
      expectCutEndedInOrder(cut, dir, byHand ? "reply" : nullptr, endAt);
    });
  }
}

// The same in the middle of the stage, with the game's own scripts: the
// window moved by another client, the keymap changed, the close. Run whole
// once, then ended at its first reply after the stage's middle, a couple
// spread over the rest, and its last; RKTEST_X_STAGE_REPLIES=k1,k2,... ends
// the runs at those replies instead.
TEST(XServerEndedMidStage, EndsTheGameInOrderAtEachReply) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  const auto runOn = [&](int endAt, auto check) {
    showcase::XServer server(320, 240);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    rktest::TempDir dir;
    ASSERT_TRUE(showcase::prepareHookedData(dir, showcase::kMidStageHook));
    check(showcase::runStageSession(server.display(), dir, endAt, rktest::preloading(RK_STALE_REPLY_MODULE)), dir);
  };
  std::vector<int> ends = repliesAskedFor("RKTEST_X_STAGE_REPLIES");
  const bool byHand = !ends.empty();
  if (!byHand) {
    runOn(0, [&](const showcase::SessionRun& whole, const rktest::TempDir&) {
      ASSERT_TRUE(whole.frameLoopRan) << whole.run.errors;
      ASSERT_TRUE(rktest::endedInOrder(whole.run));
      ASSERT_GT(whole.replies, whole.repliesBeforeTheFrameLoop);
      const int middle = whole.repliesBeforeTheFrameLoop, all = whole.replies;
      std::fprintf(stderr, "rktest: the stage's session: %d replies, %d of them before its middle\n", all, middle);
      ends = {middle + 1, middle + 1 + (all - middle - 1) / 3, middle + 1 + 2 * (all - middle - 1) / 3, all};
    });
  }
  for (const int endAt : ends) {
    SCOPED_TRACE("ended at reply " + std::to_string(endAt));
    runOn(endAt, [&](const showcase::SessionRun& cut, const rktest::TempDir& dir) {
      expectCutEndedInOrder(cut, dir, byHand ? "stage reply" : nullptr, endAt);
    });
  }
}

INSTANTIATE_TEST_SUITE_P(OnEachDesktop, XServerEndedInASession,
                         ::testing::Values(Desktop{"NoWindowManager", false}, Desktop{"Openbox", true}),
                         [](const ::testing::TestParamInfo<Desktop>& info) { return std::string(info.param.name); });

}  // namespace
