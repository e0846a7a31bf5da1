// An error box that SDL cannot show on the display, because an allocation on
// the box's own thread fails (in the processes SDL starts for the box, which
// keep the thread's name, or in the thread itself), is no lost display: SDL's
// reason is said on standard error and in the error log, the box's text goes
// to standard error, and the game goes on and ends in order. Where SDL's own
// requests on the game's display around the box meet the failure, xcb closes
// that connection for want of memory and the game closes as for its loss;
// then the process's end once waited for good on Xlib's lock in the GL
// driver's teardown, watched by nothing: it ends by itself now. Needs Xvfb;
// skipped without it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "showcase/game_window.h"
#include "showcase/process_window.h"
#include "showcase/x_server.h"
#include "support/game_ending.h"
#include "support/game_run.h"
#include "support/model_file_writer.h"

namespace {

using std::chrono::seconds;

// A model whose node part cannot be read (its offset points past the data):
// its mesh loads, and the node tree's failure is told in an error box on a
// thread of its own, which the load waits for.
std::vector<std::uint8_t> modelWithoutItsNodeTree() {
  rktest::ModelFile file;
  file.materials.resize(1);
  file.meshes = {modelfile::box(0, 1, 1, 1)};
  file.root.name = "root";
  file.root.meshes = {0};
  std::vector<std::uint8_t> bytes = file.bytes();
  const std::uint32_t pastTheData = 0x00FFFFFF;
  std::memcpy(bytes.data() + 16, &pastTheData, sizeof pastTheData);
  return bytes;
}

// The autoexec: the box's thread armed to fail its k-th allocation, the
// damaged model loaded as the stage would, then the game closed.
std::string loadingTheModel(int k) {
  return "function main()\n"
         "  os.getenv('RKTEST_FAIL_ALLOCATION_THREAD=rk-error-box:" + std::to_string(k) + "')\n"
         "  local model = createModel() model:load('model/damaged.mdl')\n"
         "  while not model:isReady() do coroutine.yield() end\n"
         "  os.getenv('RKTEST_FAIL_ALLOCATION_THREAD=0')\n"
         "  exitGame() coroutine.yield()\n"
         "end\n"
         "entryCoRoutine('main')\n";
}

constexpr char kLoss[] = "The connection to the X display was lost";

TEST(FailedBox, ABoxThatCannotBeShownIsNoLostDisplayAndTheGameEnds) {
  // The module cannot stand in for the sanitizers' allocator.
  if (rktest::kSanitizedBuild) GTEST_SKIP() << "no failing allocations under the sanitizers";
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  struct Case {
    int k;           // the box thread's allocation that fails (SDL 2.26 on Debian 12)
    bool loss;       // SDL's own requests on the game's display meet it
  } cases[] = {{12, true}, {24, false}, {28, false}};
  struct Run {
    Case c;
    showcase::XServer server{320, 240};
    rktest::TempDir dir;
    pid_t pid = -1;
    showcase::GameKiller killer;
  };
  const std::vector<std::uint8_t> model = modelWithoutItsNodeTree();
  std::vector<std::unique_ptr<Run>> runs;
  for (const Case& c : cases) {
    Run& run = *runs.emplace_back(std::make_unique<Run>());
    run.c = c;
    ASSERT_FALSE(run.server.display().empty());
    ASSERT_TRUE(rktest::prepareGameFolder(run.dir, loadingTheModel(c.k)));
    std::filesystem::create_directories(run.dir.file("model"));
    rktest::writeBytes(run.dir.file("model/damaged.mdl"), std::string(model.begin(), model.end()));
    rktest::writeGameConfig(run.dir, "SCREEN_SIZE = (320,180)\r\n");
    rktest::GameRunOptions options;
    options.environment = rktest::preloading(RK_FAILING_MALLOC_MODULE);
    options.environment.push_back("DISPLAY=" + run.server.display());
    options.environment.push_back("SDL_VIDEODRIVER=x11");
    run.pid = run.killer.pid = rktest::startGame(run.dir, options);
    ASSERT_GT(run.pid, 0);
  }
  for (const auto& r : runs) {
    SCOPED_TRACE("allocation " + std::to_string(r->c.k));
    // A box that shows after all (an allocation its code gets over, on
    // another machine's libraries) waits for an answer: a close gives it.
    const bool shown = rktest::waitUntil(
        r->pid, seconds(60),
        [&] { return showcase::waitForWindowCaptioned(r->server.display(), u8"エラー", seconds(0)); },
        std::chrono::milliseconds(200));
    if (shown) kill(r->pid, SIGTERM);
    const rktest::GameRun run = rktest::waitForGameGiven(r->dir, r->pid, seconds(30));
    r->killer.pid = -1;
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << "the game's end never came\n" << run.errors;
    ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status) << "\n" << run.errors;
    if (shown) {
      ADD_FAILURE() << "the box was shown: this allocation no longer fails it\n" << run.errors;
      continue;
    }
    const std::string log = rktest::readBytes(rktest::gameErrorLog(r->dir).string());
    EXPECT_NE(run.errors.find("The message box could not be shown on the display ("), std::string::npos)
        << run.errors;
    EXPECT_NE(log.find("the message box could not be shown on the display: "), std::string::npos) << log;
    if (r->c.loss) {
      EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.errors;
    } else {
      EXPECT_TRUE(rktest::endedInOrder(run));
      EXPECT_EQ(run.errors.find(kLoss), std::string::npos) << run.errors;
      EXPECT_EQ(log.find(kLoss), std::string::npos) << log;
    }
  }
}

}  // namespace
