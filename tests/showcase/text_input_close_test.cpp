// A script waiting in the text input, in a real window: the input writes the
// caption only when its text changes (no wait woken by its own write), and a
// termination signal ends the input as Escape would and the game closes in
// order, with status 0 and its settings and scores saved. Needs Xvfb; skipped
// without it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "showcase/game_window.h"
#include "showcase/process_window.h"
#include "showcase/x_server.h"
#include "support/game_run.h"

namespace {

using std::chrono::seconds;

using showcase::GameKiller;

TEST(TextInputClose, ATerminationSignalEndsTheInputAndTheGameClosesWithItsSaves) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    showcase::XServer server(640, 480);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    rktest::TempDir dir;
    ASSERT_TRUE(rktest::prepareGameFolder(dir, R"(
      function main()
        local answer = inputText("ab")
        local file = io.open("answer.txt", "w") file:write(tostring(answer)) file:close()
        while true do coroutine.yield() end
      end
      entryCoRoutine("main"))"));
    rktest::GameRunOptions options;
    options.environment = {"DISPLAY=" + server.display(), "SDL_VIDEODRIVER=x11"};
    const pid_t pid = rktest::startGame(dir, options);
    ASSERT_GT(pid, 0);
    GameKiller killer{pid};
    // The input is open once its text shows in the window's caption.
    ASSERT_TRUE(showcase::waitForCaption(server.display(), pid, " [ab]", seconds(60)))
        << rktest::readBytes(dir.file("stderr.txt"));
    // While no key comes the input leaves the window alone: its caption is
    // written once for each key that changes the text, never again in between
    // (a write is itself an event that would wake the input's wait at once,
    // which then turned without end on a busy core).
    showcase::CaptionWrites writes(server.display(), pid);
    ASSERT_TRUE(writes.watching());
    ASSERT_EQ(showcase::xdotool(server.display(), {"search", "--sync", "--onlyvisible", "--pid",
                                                   std::to_string(pid), "windowfocus"}),
              0);
    for (const auto& [key, caption] : {std::pair{"c", " [abc]"}, std::pair{"d", " [abcd]"}}) {
      ASSERT_EQ(showcase::xdotool(server.display(), {"key", key}), 0);
      ASSERT_TRUE(showcase::waitForCaption(server.display(), pid, caption, seconds(60)));
    }
    // Two properties hold the caption; each may be written once per change.
    EXPECT_LE(writes.count(), 4) << "the caption is written while the text stays the same";

    ASSERT_EQ(kill(pid, signal), 0);
    const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(30));
    killer.pid = -1;
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
    EXPECT_EQ(rktest::readBytes(dir.file("answer.txt")), "false") << "ended as Escape ends it";
    EXPECT_FALSE(rktest::readBytes((rktest::gameSaveFolder(dir) / "config.dat").string()).empty());
    EXPECT_GE(rktest::readBytes((rktest::gameSaveFolder(dir) / "score_data.sca").string()).size(), 16u);
  }
}

}  // namespace
