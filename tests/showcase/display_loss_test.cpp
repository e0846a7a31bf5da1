// The window system going away under a game: the X server ends or is killed,
// the game's client is cut off, another client destroys the game's window; at
// start-up, at the title, in a stage, in the text input, in the first moments
// of a close, and under each kind of message box. Each is a close: the game
// ends by itself with a failure status (never by a signal, nor by the close
// watch), its settings and scores saved, and says what happened in its error
// log and on its standard error. Needs Xvfb; skipped without it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "game_flow/autoplay_held.h"
#include "showcase/game_window.h"
#include "showcase/process_window.h"
#include "showcase/wayland_server.h"
#include "showcase/x_server.h"
#include "support/game_run.h"

namespace {

using std::chrono::seconds;

using showcase::GameKiller;

const std::string kTitleHook = showcase::kNoteEvent + std::string(R"(
local titleRun = TitleScene.run
TitleScene.run = function(...)
  noteEvent("title")
  return titleRun(...)
end
)");

constexpr char kConnectionLogged[] = "The connection to the X display was lost.";
constexpr char kConnectionSaid[] = "The connection to the X display was lost: the game closes.\n";
constexpr char kWindowLogged[] = "The game window was destroyed by another program.";
constexpr char kWindowSaid[] = "The game window was destroyed by another program: the game closes.\n";

// How the display goes from under the game.
enum class Cut { ServerEnds, ServerKilled, ClientKilled, WindowDestroyed };

void cutDisplay(Cut cut, showcase::XServer& server, pid_t pid) {
  switch (cut) {
    case Cut::ServerEnds: server.stop(SIGTERM); break;
    case Cut::ServerKilled: server.stop(SIGKILL); break;
    case Cut::ClientKilled: ASSERT_TRUE(showcase::killProcessClient(server.display(), pid)); break;
    case Cut::WindowDestroyed: ASSERT_TRUE(showcase::destroyProcessWindow(server.display(), pid)); break;
  }
}

// Starts the game with `hook` in a window on `server` (reached over TCP when
// asked), presenting by `present`; the process id, or -1.
pid_t startHooked(const showcase::XServer& server, const rktest::TempDir& dir, const std::string& hook,
                  const char* present, bool overTcp = false) {
  if (server.display().empty() || !showcase::prepareHookedData(dir, hook)) return -1;
  rktest::writeGameConfig(dir, "SCREEN_SIZE = (320,180)\r\n");
  return showcase::startGameWindow(dir, overTcp ? server.tcpDisplay() : server.display(),
                                   {std::string("QUORVANDEL_PRESENT=") + present});
}

// What the game said on its standard error of a loss: beside the line that
// names how frames reach the window (which a present already under way when
// the display went may print after the loss), Xlib itself notes what it
// cannot make of events still arriving on a connection as it ends.
std::string saidOfTheLoss(const rktest::TempDir& dir) {
  const std::string text = rktest::readBytes(dir.file("stderr.txt"));
  std::string said;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    if (line.rfind("present: ", 0) != 0 && line.rfind("Xlib: ", 0) != 0) said += line;
    at = end;
  }
  return said;
}

// The settings (the earlier file held the screen size alone; the saved one
// holds every key) and the scores were saved.
void expectSaved(const rktest::TempDir& dir) {
  const std::string config = rktest::readBytes((rktest::gameSaveFolder(dir) / "config.dat").string());
  EXPECT_NE(config.find("\tSHOT = "), std::string::npos) << "settings not saved:\n" << config;
  EXPECT_GE(rktest::readBytes((rktest::gameSaveFolder(dir) / "score_data.sca").string()).size(), 16u);
}

// The game ended by itself with the saves, and it said what went and nothing
// else that matters: no report of the close watch (a close that spun until
// the watch ended it), no crash.
void expectSavedAndSaid(const rktest::TempDir& dir, const rktest::GameRun& run, const char* logged,
                        const char* said) {
  ASSERT_FALSE(run.timedOut) << rktest::readBytes(dir.file("stderr.txt"));
  ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status) << "\n" << run.errors;
  EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.errors;
  expectSaved(dir);
  EXPECT_NE(rktest::readBytes(rktest::gameErrorLog(dir).string()).find(logged), std::string::npos);
  EXPECT_EQ(run.errors.find("close watch"), std::string::npos) << run.errors;
  const std::size_t first = run.errors.find(said);
  EXPECT_NE(first, std::string::npos) << run.errors;
  EXPECT_EQ(run.errors.find(said, first + 1), std::string::npos) << "said once:\n" << run.errors;
}

TEST(DisplayLoss, TheWindowSystemGoingAwayClosesTheGameInOrderWithAFailureStatus) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  const struct {
    const char* name;
    std::function<void(showcase::XServer&, pid_t)> cause;
    const char* logged;
    const char* said;
  } cases[] = {
      {"the X server ends", [](showcase::XServer& server, pid_t) { server.stop(); }, kConnectionLogged,
       kConnectionSaid},
      {"another client destroys the window",
       [](showcase::XServer& server, pid_t pid) { ASSERT_TRUE(showcase::destroyProcessWindow(server.display(), pid)); },
       kWindowLogged, kWindowSaid},
  };
  // Both ways frames reach the window: the GL swap touches the connection
  // differently from the copy into the window's pixels.
  for (const char* present : {"copy", "swap"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", present by " + present);
      showcase::XServer server(640, 480);
      ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
      rktest::TempDir dir;
      const pid_t pid = startHooked(server, dir, kTitleHook, present);
      ASSERT_GT(pid, 0) << "the game did not start";
      GameKiller killer{pid};
      ASSERT_TRUE(showcase::waitForEvent(dir, pid, "title")) << rktest::readBytes(dir.file("stderr.txt"));

      c.cause(server, pid);
      const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(60));
      killer.pid = -1;
      ASSERT_FALSE(run.timedOut);
      ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status) << "\n" << run.errors;
      EXPECT_NE(WEXITSTATUS(run.status), 0);
      expectSaved(dir);
      EXPECT_NE(rktest::readBytes(rktest::gameErrorLog(dir).string()).find(c.logged), std::string::npos);
      // That line alone: no X error of the requests still on their way is
      // reported, nor anything worse.
      EXPECT_EQ(saidOfTheLoss(dir), c.said);
    }
  }
}

// The game on a display reached over TCP (X forwarded over ssh), where the
// server's close of the game's connection shows as the peer's end of writing
// rather than a hang-up: the client cut off (the server then destroys its
// window), or the server ending, is the connection lost, not the window
// destroyed by another program.
TEST(DisplayLoss, OverTcpTheServerOrTheCutOffEndsTheConnectionNotTheWindow) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  const struct {
    const char* name;
    Cut cut;
    const char* present;
  } cases[] = {
      {"the client cut off", Cut::ClientKilled, "copy"},
      {"the server ended by SIGTERM", Cut::ServerEnds, "swap"},
      {"the server killed", Cut::ServerKilled, "copy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    showcase::XServer server(640, 480, showcase::XServer::Listen::AlsoTcp);
    rktest::TempDir dir;
    const pid_t pid = startHooked(server, dir, kTitleHook, c.present, true);
    ASSERT_GT(pid, 0) << "Xvfb or the game did not start";
    GameKiller killer{pid};
    ASSERT_TRUE(showcase::waitForEvent(dir, pid, "title")) << rktest::readBytes(dir.file("stderr.txt"));

    cutDisplay(c.cut, server, pid);
    const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(30));
    killer.pid = -1;
    expectSavedAndSaid(dir, run, kConnectionLogged, kConnectionSaid);
    EXPECT_EQ(saidOfTheLoss(dir), kConnectionSaid);
  }
}

// Waits until a window whose title holds `part` shows on the compositor;
// false when the game ended or the limit passed first.
bool waitForWaylandTitle(const showcase::WaylandServer& compositor, pid_t pid, const std::string& part) {
  return rktest::waitUntil(pid, seconds(60), [&] { return compositor.tree().find(part) != std::string::npos; });
}

// The Wayland compositor ending under the game, asked to (SIGTERM) or killed:
// a lost display as on X11, at the title, while a script waits in the text
// input (where SDL's quit request once ended the input and the next frame's
// buffer swap then turned round the dead connection for good), and while the
// main thread waits for a command and reads no event at all.
TEST(DisplayLoss, TheWaylandCompositorGoingAwayClosesTheGameInOrderWithAFailureStatus) {
  if (showcase::findOnPath("sway").empty() || showcase::findOnPath("grim").empty() ||
      showcase::findOnPath("swaymsg").empty() || showcase::findOnPath("wtype").empty())
    GTEST_SKIP() << "no sway, swaymsg, grim or wtype on PATH";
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
    // The scripts act past the first picture, which the game draws beyond
    // only with the keys: a keyboard in the seat.
    ASSERT_TRUE(compositor.addKeyboard()) << "wtype did not come to its sleep";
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
    const bool ready = moment == Moment::Title       ? showcase::waitForEvent(dir, pid, "title")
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
    expectSaved(dir);
    EXPECT_NE(rktest::readBytes(rktest::gameErrorLog(dir).string()).find("The connection to the Wayland display was lost."),
              std::string::npos);
    EXPECT_EQ(saidOfTheLoss(dir),
              "The connection to the Wayland display was lost: the game closes.\n");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lose(c.moment, c.signal);
  }
}

// The hook of a moment: "mark" is written `frame` frames into the scene the
// case names (start-up: when the autoexec runs, before the title; stage: the
// title goes straight to it; input: the title opens the text input first).
std::string momentHook(const std::string& scene, int frame) {
  return showcase::kNoteEvent + std::string("local lossScene, lossFrame = \"") + scene + "\", " +
         std::to_string(frame) + R"(
local lossFrames = nil
local function lossCount()
  if lossFrames == lossFrame then noteEvent("mark") end
  lossFrames = lossFrames + 1
end
if lossScene == "start-up" then noteEvent("mark") end
local lossFrameNext = Frame.next
Frame.next = function()
  if lossFrames then lossCount() end
  return lossFrameNext()
end
local lossTitleRun, lossStageRun = TitleScene.run, StageScene.run
TitleScene.run = function(...)
  if lossScene == "stage" then return "stage" end
  if lossScene == "input" then inputText("ab") end
  if lossScene == "title" then lossFrames = 0 lossCount() end
  return lossTitleRun(...)
end
StageScene.run = function(...)
  if lossScene == "stage" then lossFrames = 0 lossCount() end
  return lossStageRun(...)
end
)";
}

// A moment the X connection is lost at, and how.
struct Moment {
  const char* id;  // the case's name in the test's
  const char* scene;
  int frame;
  const char* present;
  Cut cut;
  bool closing;  // SIGTERM just before the cut, the game held until the server has gone
};

// Whether the game's close waits on the X server (SDL's teardown of the
// window waits for an unmapping the lost connection never brings, with a core
// at 100 %) depends on where in the game the loss is met, on how frames reach
// the window, and on what SDL finds on its stack: so the loss comes at many
// moments, both ways, the first moments of a close (a termination signal just
// before) among them. None may cost the saves or end by the close watch.
const Moment kMoments[] = {
    {"StartUpServerKilled", "start-up", 0, "copy", Cut::ServerKilled, false},
    {"StartUpServerEnded", "start-up", 0, "swap", Cut::ServerEnds, false},
    {"TitlesFirstFrameServerKilled", "title", 0, "swap", Cut::ServerKilled, false},
    {"TitleClientCutOff", "title", 20, "copy", Cut::ClientKilled, false},
    {"TitleServerEnded", "title", 20, "swap", Cut::ServerEnds, false},
    {"MidStageServerKilled", "stage", 30, "copy", Cut::ServerKilled, false},
    {"MidStageClientCutOff", "stage", 30, "swap", Cut::ClientKilled, false},
    {"TextInputServerEnded", "input", 0, "copy", Cut::ServerEnds, false},
    {"TextInputServerKilled", "input", 0, "swap", Cut::ServerKilled, false},
    {"ClosesFirstMomentsServerKilledCopy", "title", 10, "copy", Cut::ServerKilled, true},
    {"ClosesFirstMomentsServerKilledSwap", "title", 10, "swap", Cut::ServerKilled, true},
};

void PrintTo(const Moment& moment, std::ostream* out) { *out << moment.id << ", present by " << moment.present; }

class XConnectionLost : public ::testing::TestWithParam<Moment> {};

TEST_P(XConnectionLost, TheGameClosesInOrderWithTheSaves) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  const Moment& c = GetParam();
  showcase::XServer server(640, 480);
  rktest::TempDir dir;
  const pid_t pid = startHooked(server, dir, momentHook(c.scene, c.frame), c.present);
  ASSERT_GT(pid, 0) << "Xvfb or the game did not start";
  GameKiller killer{pid};
  // The text input is open once its text shows in the window's caption.
  const bool ready = std::string(c.scene) == "input"
                         ? showcase::waitForCaption(server.display(), pid, " [ab]", seconds(60))
                         : showcase::waitForEvent(dir, pid, "mark");
  ASSERT_TRUE(ready) << rktest::readBytes(dir.file("stderr.txt"));

  // A close's first moments: the game is stopped while the signal comes and
  // the server goes, so none of the close can be done before the loss, and
  // the close meets it as soon as the game runs on.
  if (c.closing) {
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
  }
  cutDisplay(c.cut, server, pid);
  if (c.closing) {
    ASSERT_EQ(kill(pid, SIGCONT), 0);
  }
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(30));
  killer.pid = -1;
  expectSavedAndSaid(dir, run, kConnectionLogged, kConnectionSaid);
}

INSTANTIATE_TEST_SUITE_P(AtManyMoments, XConnectionLost, ::testing::ValuesIn(kMoments),
                         [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.id); });

// The display going away while the auto-play has changed the player's
// settings in OPTIONS or CONTROLS (held there, its changes in play): the
// game closes for the loss, and its settings file is the player's, byte for
// byte, never the auto-play's.
TEST(DisplayLoss, ALossWhileTheAutoPlayChangesSettingsLeavesThePlayersFile) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  for (const autoplayheld::Moment& moment : autoplayheld::kMoments) {
    SCOPED_TRACE(moment.name);
    showcase::XServer server(640, 480);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    rktest::TempDir dir;
    ASSERT_TRUE(autoplayheld::prepareHeldRun(dir, moment));
    const pid_t pid =
        showcase::startGameWindow(dir, server.display(), {"QUORVANDEL_PRESENT=copy", "QUORVANDEL_AUTOPLAY=600"});
    ASSERT_GT(pid, 0) << "the game did not start";
    GameKiller killer{pid};
    ASSERT_TRUE(showcase::waitForEvent(dir, pid, moment.inPlay))
        << showcase::gameEvents(dir) << rktest::readBytes(dir.file("stderr.txt"));

    server.stop();
    const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(30));
    killer.pid = -1;
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status) << "\n" << run.errors;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.errors;
    EXPECT_EQ(autoplayheld::savedSettings(dir), autoplayheld::playersFileAsWritten());
  }
}

// A message box is shown by SDL in a process of its own while the game's main
// thread waits for it and reads no events. The box's display going away
// (killed, or asked to end, when it closes its clients in turn) ends the box
// at once (with its default answer), and so does the game window
// destroyed from outside meanwhile; the game then closes as for any loss.
TEST(DisplayLoss, TheDisplayGoingAwayUnderAMessageBoxEndsTheBoxAndClosesTheGame) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  const struct {
    const char* name;
    const char* hook;
    const char* caption;
    const char* after;  // what the script notes once the box has returned; "" when it cannot return
  } boxes[] = {
      {"a script error", R"(noteEvent("box") error("a script error under test"))", u8"エラー", ""},
      {"askMessageBox", R"(
local lossTitleRun = TitleScene.run
TitleScene.run = function(...)
  noteEvent("box")
  noteEvent("answer " .. tostring(askMessageBox("Close the game?", "question")))
  return lossTitleRun(...)
end
)",
       "question", "answer false\n"},
      {"warningMessageBox", R"(
local lossTitleRun = TitleScene.run
TitleScene.run = function(...)
  noteEvent("box")
  warningMessageBox("Careful", "warning")
  noteEvent("answered")
  return lossTitleRun(...)
end
)",
       "warning", "answered\n"},
  };
  const struct {
    const char* name;
    Cut cut;
    const char* logged;
    const char* said;
  } cuts[] = {{"the server killed", Cut::ServerKilled, kConnectionLogged, kConnectionSaid},
              {"the server ended by SIGTERM", Cut::ServerEnds, kConnectionLogged, kConnectionSaid},
              {"the window destroyed", Cut::WindowDestroyed, kWindowLogged, kWindowSaid}};
  int round = 0;
  for (const auto& box : boxes) {
    for (const auto& cut : cuts) {
      const char* present = round++ % 2 ? "swap" : "copy";
      SCOPED_TRACE(std::string(box.name) + ", " + cut.name + ", present by " + present);
      showcase::XServer server(640, 480);
      rktest::TempDir dir;
      const pid_t pid = startHooked(server, dir, showcase::kNoteEvent + std::string(box.hook), present);
      ASSERT_GT(pid, 0) << "Xvfb or the game did not start";
      GameKiller killer{pid};
      ASSERT_TRUE(showcase::waitForEvent(dir, pid, "box")) << rktest::readBytes(dir.file("stderr.txt"));
      ASSERT_TRUE(showcase::waitForWindowCaptioned(server.display(), box.caption, seconds(30)))
          << "no box (an X server without core fonts? scripts/setup installs xfonts-base)\n"
          << rktest::readBytes(dir.file("stderr.txt"));

      cutDisplay(cut.cut, server, pid);
      const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(30));
      killer.pid = -1;
      expectSavedAndSaid(dir, run, cut.logged, cut.said);
      EXPECT_NE(showcase::gameEvents(dir).find(box.after), std::string::npos)
          << "the box gave its default answer";
    }
  }
}

}  // namespace
