// The window system going away under a game at its title, two ways: the X
// server ends, or another client destroys the game's window. Each is a close:
// the game ends by itself with a failure status (never by a signal), its
// settings and scores saved, and says what happened in its error log and on
// its standard error. Needs Xvfb; skipped without it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "showcase/game_window.h"
#include "showcase/process_window.h"
#include "showcase/wayland_server.h"
#include "showcase/x_server.h"
#include "support/game_run.h"

namespace {

using std::chrono::seconds;

using showcase::GameKiller;

constexpr char kTitleHook[] = R"(
local titleRun = TitleScene.run
TitleScene.run = function(...)
  local file = io.open("events.txt", "a")
  file:write("title\n")
  file:close()
  return titleRun(...)
end
)";

// Waits until the game has written its title line; false when it ended or
// the limit passed first.
bool waitForTitle(const rktest::TempDir& dir, pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + rktest::scaledLimit(seconds(60));
  while (std::chrono::steady_clock::now() < until) {
    if (rktest::readBytes(dir.file("data") + "/events.txt").find("title\n") != std::string::npos) return true;
    if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(DisplayLoss, TheWindowSystemGoingAwayClosesTheGameInOrderWithAFailureStatus) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  const struct {
    const char* name;
    std::function<void(showcase::XServer&, pid_t)> cause;
    const char* logged;
    const char* said;
  } cases[] = {
      {"the X server ends", [](showcase::XServer& server, pid_t) { server.stop(); },
       "The connection to the X display was lost.", "The connection to the X display was lost: the game closes.\n"},
      {"another client destroys the window",
       [](showcase::XServer& server, pid_t pid) { ASSERT_TRUE(showcase::destroyProcessWindow(server.display(), pid)); },
       "The game window was destroyed by another program.",
       "The game window was destroyed by another program: the game closes.\n"},
  };
  // Both ways frames reach the window: the GL swap touches the connection
  // differently from the copy into the window's pixels.
  for (const char* present : {"copy", "swap"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", present by " + present);
      showcase::XServer server(640, 480);
      ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
      rktest::TempDir dir;
      ASSERT_TRUE(showcase::prepareHookedData(dir, kTitleHook));
      // The saved settings hold every key; this one holds the screen size alone.
      rktest::writeGameConfig(dir, "SCREEN_SIZE = (320,180)\r\n");
      const pid_t pid =
          showcase::startGameWindow(dir, server.display(), {std::string("QUORVANDEL_PRESENT=") + present});
      ASSERT_GT(pid, 0);
      GameKiller killer{pid};
      ASSERT_TRUE(waitForTitle(dir, pid)) << rktest::readBytes(dir.file("stderr.txt"));

      c.cause(server, pid);
      const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(60));
      killer.pid = -1;
      ASSERT_FALSE(run.timedOut);
      ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status) << "\n" << run.errors;
      EXPECT_NE(WEXITSTATUS(run.status), 0);
      const std::string config = rktest::readBytes((rktest::gameSaveFolder(dir) / "config.dat").string());
      EXPECT_NE(config.find("\tSHOT = "), std::string::npos) << "settings not saved:\n" << config;
      EXPECT_GE(rktest::readBytes((rktest::gameSaveFolder(dir) / "score_data.sca").string()).size(), 16u);
      EXPECT_NE(rktest::readBytes(rktest::gameErrorLog(dir).string()).find(c.logged), std::string::npos);
      // That line alone: no X error of the requests still on their way is
      // reported, nor anything worse.
      EXPECT_EQ(showcase::standardErrorBeyondThePresentLine(dir), c.said);
    }
  }
}

// Waits until a window whose title holds `part` shows on the compositor;
// false when the game ended or the limit passed first.
bool waitForWaylandTitle(const showcase::WaylandServer& compositor, pid_t pid, const std::string& part) {
  const auto until = std::chrono::steady_clock::now() + rktest::scaledLimit(seconds(60));
  while (std::chrono::steady_clock::now() < until) {
    if (compositor.tree().find(part) != std::string::npos) return true;
    if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The Wayland compositor ending under the game, asked to (SIGTERM) or killed:
// a lost display as on X11, at the title, while a script waits in the text
// input (where SDL's quit request once ended the input and the next frame's
// buffer swap then turned round the dead connection for good), and while the
// main thread waits for a command and reads no event at all.
TEST(DisplayLoss, TheWaylandCompositorGoingAwayClosesTheGameInOrderWithAFailureStatus) {
  if (showcase::findOnPath("sway").empty() || showcase::findOnPath("grim").empty() ||
      showcase::findOnPath("swaymsg").empty())
    GTEST_SKIP() << "no sway, swaymsg or grim on PATH";
  enum class Moment { Title, TextInput, Command };
  // A Wayland window shows (and has a title to read) once it has shown a
  // picture: the scripts act after a few frames.
  auto script = [](const char* action) {
    return std::string("function main() for frame = 1, 5 do coroutine.yield() end ") + action +
           " while true do coroutine.yield() end end\nentryCoRoutine('main')\n";
  };
  const struct {
    const char* name;
    Moment moment;
    int signal;
  } cases[] = {
      {"at the title, sway ended by SIGTERM", Moment::Title, SIGTERM},
      {"at the title, sway killed", Moment::Title, SIGKILL},
      {"in the text input, sway ended by SIGTERM", Moment::TextInput, SIGTERM},
      {"in the text input, sway killed", Moment::TextInput, SIGKILL},
      {"in a command, sway killed", Moment::Command, SIGKILL},
  };
  // One loss; an assertion that fails ends this case only.
  auto lose = [&](Moment moment, int signal) {
    showcase::WaylandServer compositor(640, 480);
    ASSERT_FALSE(compositor.socket().empty()) << "sway did not start: " << compositor.log();
    const std::vector<std::string> wayland = {"SDL_VIDEODRIVER=wayland", "WAYLAND_DISPLAY=" + compositor.socket()};
    rktest::TempDir dir;
    pid_t pid = -1;
    if (moment == Moment::Title) {
      ASSERT_TRUE(showcase::prepareHookedData(dir, kTitleHook));
      rktest::writeGameConfig(dir, "SCREEN_SIZE = (320,180)\r\n");
      pid = showcase::startGameWindow(dir, "", wayland);
    } else {
      ASSERT_TRUE(rktest::prepareGameFolder(
          dir, moment == Moment::TextInput
                   ? script("local answer = inputText('ab') "
                            "local file = io.open('answer.txt', 'w') file:write(tostring(answer)) file:close()")
                   : script("os.execute('touch waiting.txt; sleep 120')")));
      rktest::GameRunOptions options;
      options.environment = wayland;
      pid = rktest::startGame(dir, options);
    }
    ASSERT_GT(pid, 0);
    GameKiller killer{pid};
    // Ready: the title's hook has run, the input's text shows in the window's
    // title, or the command has made its mark.
    const bool ready = moment == Moment::Title       ? waitForTitle(dir, pid)
                       : moment == Moment::TextInput ? waitForWaylandTitle(compositor, pid, " [ab]\"")
                                                     : rktest::waitForFile(dir.file("waiting.txt"), seconds(60));
    ASSERT_TRUE(ready) << rktest::readBytes(dir.file("stderr.txt")) << "\nThe compositor's windows:\n"
                       << compositor.tree();

    compositor.stop(signal);
    const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(30));
    killer.pid = -1;
    ASSERT_FALSE(run.timedOut) << "the game waited on for good";
    ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status) << "\n" << run.errors;
    EXPECT_EQ(WEXITSTATUS(run.status), 1);
    if (moment == Moment::TextInput) {
      EXPECT_EQ(rktest::readBytes(dir.file("answer.txt")), "false") << "ended as Escape ends it";
    }
    const std::string config = rktest::readBytes((rktest::gameSaveFolder(dir) / "config.dat").string());
    EXPECT_NE(config.find("\tSHOT = "), std::string::npos) << "settings not saved:\n" << config;
    EXPECT_GE(rktest::readBytes((rktest::gameSaveFolder(dir) / "score_data.sca").string()).size(), 16u);
    EXPECT_NE(rktest::readBytes(rktest::gameErrorLog(dir).string()).find("The connection to the Wayland display was lost."),
              std::string::npos);
    EXPECT_EQ(showcase::standardErrorBeyondThePresentLine(dir),
              "The connection to the Wayland display was lost: the game closes.\n");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lose(c.moment, c.signal);
  }
}

}  // namespace
