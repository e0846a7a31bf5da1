// A player without a game pad: the game runs in a window on a virtual X
// server and is driven by real key presses (xdotool) alone. The test's hook
// in the autoexec writes what the scripts do (menus opened and chosen, scenes
// entered, keys set, the shot fired, the ship steered, the name entered) to events.txt, which
// the test reads to know when to press the next keys and what came of them.
// A second hook opens the modal text input on the title, to see which keys
// read as held after it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "showcase/game_window.h"
#include "showcase/process_window.h"
#include "showcase/x_server.h"
#include "support/game_run.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

namespace fsys = std::filesystem;

const std::string kHook = showcase::kNoteEvent + std::string(showcase::kNoteFrame) + showcase::kNoteMenus + R"(
-- The frames the scripts have run, so that the test can tell when a key it
-- sent has been read, and let go of, in a frame of its own.
local frameNext = Frame.next
Frame.next = function()
  noteFrame()
  return frameNext()
end
local current, reading = nil, false
for name, scene in pairs({ title = TitleScene, stage = StageScene, results = ResultsScene, ranking = RankingScene }) do
  local run = scene.run
  scene.run = function(...) current, reading = name, false noteEvent("scene " .. name) return run(...) end
end
-- When a scene first reads the menu keys (its curtain is open).
local menuAction = Input.menuAction
Input.menuAction = function()
  if current and not reading then reading = true noteEvent("reading " .. current) end
  return menuAction()
end
-- Every result gets a ranking place, so that the name is entered by keys.
local nowRank = getNowRank
getNowRank = function(score)
  local rank = nowRank(score)
  return rank > 0 and rank or RANK_COUNT
end
local rankIn = insertRankIn
insertRankIn = function(score, name)
  noteEvent("name " .. name)
  return rankIn(score, name)
end
local setKey = Settings.setKey
Settings.setKey = function(action, code)
  noteEvent("key " .. action.key .. " " .. code)
  return setKey(action, code)
end
local applyControls = Settings.applyControls
Settings.applyControls = function()
  applyControls()
  noteEvent("controls shot key " .. Settings.key(Settings.ACTIONS[1]))
end
local isHeld, fired = Input.isHeld, false
Input.isHeld = function(button)
  local held = isHeld(button)
  if held and button == ACTION.SHOT and not fired then fired = true noteEvent("shot") end
  return held
end
local stick, steered = Input.stick, false
Input.stick = function()
  local x, y = stick()
  if x > 0 and not steered then steered = true noteEvent("steered right") end
  return x, y
end
)";

class KeyboardPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb on PATH";
    if (showcase::findXdotool().empty()) GTEST_SKIP() << "no xdotool";
    ASSERT_TRUE(showcase::prepareHookedData(dir_, hook()));
  }
  virtual std::string hook() const { return kHook; }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  std::string events() const { return showcase::gameEvents(dir_); }
  std::size_t count(const std::string& line) const { return showcase::eventCount(dir_, line); }
  // Once the game has ended: its status kept, its process id -1; true then.
  bool reapedIfEnded() {
    if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
    return pid_ == -1;
  }
  // Waits until the scripts have reported `line` `times` times; false after 60 s.
  bool waitFor(const std::string& line, std::size_t times = 1) {
    const bool reported = showcase::waitForEvent(dir_, pid_, line, times);
    reapedIfEnded();
    return reported;
  }
  // Waits until the scripts have run `count` more frames (at most 30 s, and
  // not once the game has ended).
  void waitFrames(long count) {
    showcase::waitForFrames(dir_, pid_, count);
    reapedIfEnded();
  }
  // Taps the keys one after another, each in frames of its own: the frame
  // after a tap reads it, the next sees it let go (a key tapped again in the
  // very next frame reads as held, not pressed anew, as it would for a player).
  void tap(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
      waitFrames(1);
      ASSERT_EQ(showcase::xdotool(server_.display(), {"key", key}), 0);
      waitFrames(3);
    }
  }
  // Holds the key down until the scripts report `line`.
  void holdUntil(const std::string& key, const std::string& line) {
    ASSERT_EQ(showcase::xdotool(server_.display(), {"keydown", key}), 0);
    EXPECT_TRUE(waitFor(line)) << events();
    ASSERT_EQ(showcase::xdotool(server_.display(), {"keyup", key}), 0);
    waitFrames(2);
  }
  // Starts the game and gives its window the keyboard once the scripts have
  // reported `ready` (the title's menu).
  void start(const std::string& ready = "menu title") {
    std::error_code ignored;
    fsys::remove(dir_.file("data") + "/events.txt", ignored);
    fsys::remove(dir_.file("data") + "/frames.txt", ignored);
    pid_ = showcase::startGameWindow(dir_, server_.display());
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(waitFor(ready)) << events();
    ASSERT_EQ(showcase::xdotool(server_.display(), {"search", "--sync", "--onlyvisible", "--pid", std::to_string(pid_), "windowfocus"}),
              0);
  }
  // The game's standard error and error log, for a failure's message.
  std::string gameErrors() const {
    return "stderr:\n" + rktest::readBytes(dir_.file("stderr.txt")) + "error log:\n" +
           rktest::readBytes(rktest::gameErrorLog(dir_).string());
  }
  // Waits for the game to end by itself; true when it exited with status 0.
  bool exitsCleanly() {
    const bool ended = rktest::waitUntil(
        std::chrono::seconds(30), [&] { return reapedIfEnded(); }, std::chrono::milliseconds(50));
    return ended && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
  }

  rktest::TempDir dir_;
  showcase::XServer server_{1280, 720};
  pid_t pid_ = -1;
  int status_ = 0;
};

TEST_F(KeyboardPlay, KeysAloneSetAKeyFlyPauseQuitAndTheKeyIsReadBackAtTheNextStart) {
  ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
  // A small window keeps the software renderer quick.
  rktest::writeGameConfig(dir_, "SCREEN_SIZE = (640,360)\r\n");
  start();
  EXPECT_EQ(count("controls shot key 44"), 1u) << events();  // Z, the default

  // Title: down to OPTIONS; OPTIONS: down to CONTROLS; CONTROLS: SHOT takes
  // Q after a capture cancelled with Escape.
  tap({"Down", "Return"});
  ASSERT_TRUE(waitFor("menu options")) << events();
  tap({"Down", "Down", "Down", "Down", "Return"});
  ASSERT_TRUE(waitFor("menu keys")) << events();
  // Escape at the key prompt cancels it: SHOT keeps Z and CONTROLS stays open.
  tap({"Return"});
  tap({"Escape"});
  waitFrames(3);
  EXPECT_EQ(count("key shot 1"), 0u) << events();
  EXPECT_EQ(count("chose keys back"), 0u) << events();
  tap({"Return"});
  tap({"q"});
  ASSERT_TRUE(waitFor("key shot 16")) << events();
  // Escape leaves CONTROLS (the controls are put on the pad again) and OPTIONS.
  tap({"Escape"});
  ASSERT_TRUE(waitFor("chose keys back")) << events();
  EXPECT_TRUE(waitFor("controls shot key 16")) << events();
  tap({"Escape"});
  ASSERT_TRUE(waitFor("menu title", 2)) << events();

  // Up to START, into the stage: fire with the new key, steer with an arrow.
  tap({"Up", "Return"});
  ASSERT_TRUE(waitFor("scene stage")) << events();
  holdUntil("q", "shot");
  holdUntil("Right", "steered right");

  // Escape pauses; Escape in the pause menu resumes; pause again and quit.
  tap({"Escape"});
  ASSERT_TRUE(waitFor("menu pause")) << events();
  waitFrames(3);
  EXPECT_EQ(count("chose pause resume"), 0u) << "the key that paused closed the menu at once\n" << events();
  tap({"Escape"});
  ASSERT_TRUE(waitFor("chose pause resume")) << events();
  tap({"Escape"});
  ASSERT_TRUE(waitFor("menu pause", 2)) << events();
  tap({"Down", "Return"});
  ASSERT_TRUE(waitFor("chose pause quit")) << events();
  ASSERT_TRUE(waitFor("scene results")) << events();

  // Results: the name takes A and B, loses B to Escape, and ends on END
  // (up from A); Return leaves the ranking.
  ASSERT_TRUE(waitFor("reading results")) << events();
  tap({"Return", "Down", "z", "Escape", "Up", "Up", "Return"});
  ASSERT_TRUE(waitFor("name A")) << events();
  ASSERT_TRUE(waitFor("reading ranking")) << events();
  tap({"Return"});
  ASSERT_TRUE(waitFor("menu title", 3)) << events();

  // Escape on the title only moves the cursor to EXIT; Return on EXIT
  // leaves the game, which saves the new key.
  tap({"Escape"});
  waitFrames(3);
  ASSERT_GT(pid_, 0) << "Escape on the title ended the game\n" << events();
  EXPECT_EQ(count("chose title exit"), 0u) << events();
  tap({"Return"});
  ASSERT_TRUE(exitsCleanly()) << status_ << "\n" << events() << gameErrors();
  EXPECT_EQ(showcase::standardErrorBeyondThePresentLine(dir_), "");
  EXPECT_FALSE(fsys::exists(rktest::gameErrorLog(dir_))) << rktest::readBytes(rktest::gameErrorLog(dir_).string());
  const std::string config = rktest::readBytes((rktest::gameSaveFolder(dir_) / "config.dat").string());
  EXPECT_NE(config.find("\tSHOT = \"Q\"\r\n"), std::string::npos) << config;

  // The next start puts Q on the shot again.
  start();
  EXPECT_EQ(count("controls shot key 16"), 1u) << events();
  tap({"Escape", "Return"});
  EXPECT_TRUE(exitsCleanly()) << status_ << "\n" << events() << gameErrors();
}

// The title waits for OK and opens the text input; after it closes, the
// frames that read any key down are counted.
constexpr char kTextInputHook[] = R"(
TitleScene.run = function()
  noteEvent("title ready")
  while Input.menuAction() ~= "ok" do Frame.next() end
  noteEvent("input opening")
  local confirmed = inputText("ab")
  noteEvent("input closed " .. tostring(confirmed))
  local held = 0
  for _ = 1, 60 do
    Frame.next()
    if getPressDIK() >= 0 then held = held + 1 end
  end
  noteEvent("keys held in " .. held .. " frames")
  while true do Frame.next() end
end
)";

class TextInputKeys : public KeyboardPlay {
 protected:
  std::string hook() const override { return std::string(kHook) + kTextInputHook; }
};

// Return opens the text input and is let go inside it; a letter typed there
// and the Escape that closes it are the input's own. After it, no key reads
// as held.
TEST_F(TextInputKeys, AKeyLetGoInsideTheTextInputReadsAsUpAfterIt) {
  ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
  rktest::writeGameConfig(dir_, "SCREEN_SIZE = (640,360)\r\n");
  start("title ready");
  ASSERT_EQ(showcase::xdotool(server_.display(), {"keydown", "Return"}), 0);
  ASSERT_TRUE(waitFor("input opening")) << events();
  // The input is open once its text shows in the window's caption: keys sent
  // before then would reach the game instead.
  ASSERT_TRUE(showcase::waitForCaption(server_.display(), pid_, " [ab]", std::chrono::seconds(60))) << events();
  ASSERT_EQ(showcase::xdotool(server_.display(), {"keyup", "Return"}), 0);
  ASSERT_EQ(showcase::xdotool(server_.display(), {"key", "q"}), 0);
  ASSERT_EQ(showcase::xdotool(server_.display(), {"key", "Escape"}), 0);
  ASSERT_TRUE(waitFor("input closed false")) << events();
  ASSERT_TRUE(waitFor("keys held in 0 frames")) << events();
}

}  // namespace
