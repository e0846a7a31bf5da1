// What the player makes is on disk as soon as it is made: the settings when
// OPTIONS or CONTROLS is left with a change, the score table when a name is
// entered. A game killed with SIGKILL right after, which never runs its
// shut-down, keeps them. The game plays itself (auto-play) with a hook that
// notes each scene it leaves and ends every stage round at once with a score
// that enters the table.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "showcase/game_window.h"
#include "support/game_run.h"
#include "support/score_file.h"
#include "support/temp_dir.h"

namespace {

namespace fsys = std::filesystem;

const std::string kHook = showcase::kNoteEvent + std::string(R"(
for name, scene in pairs({ options = OptionsScene, results = ResultsScene }) do
  local run = scene.run
  scene.run = function(...)
    local next, handed = run(...)
    noteEvent("left " .. name)
    return next, handed
  end
end
StageScene.run = function() return "results", { score = 123456, kills = 3 } end
)");

// The auto-play's changes in OPTIONS and CONTROLS (the effect volume a step
// down, the shot on the next pad button) stay, as a player's would.
constexpr char kAutoPlayChangesKept[] = "AutoPlay.keepSettings = function() end\n";

// Once CONTROLS is left the game stays there: OPTIONS is never left, so only
// the save on leaving CONTROLS can have written the settings.
constexpr char kHeldOnLeavingControls[] = R"(
local runControls = KeyConfigScene.run
KeyConfigScene.run = function(...)
  runControls(...)
  noteEvent("left controls")
  while true do Frame.next() end
end
)";

TEST(SavesInPlay, AGameKilledRightAfterSomethingWasMadeKeepsIt) {
  struct Case {
    const char* name;
    std::string hook;
    const char* killAfter;  // the event after which the game is killed
    const char* settings;   // a line config.dat holds; null: no config.dat
    bool nameEntered;       // the score file holds the round's entry
  } cases[] = {
      {"OPTIONS left with a change", kHook + kAutoPlayChangesKept, "left options", "SE_VOL = 90%\r\n", false},
      {"CONTROLS left with a change", kHook + kAutoPlayChangesKept + kHeldOnLeavingControls, "left controls",
       "SE_VOL = 90%\r\n", false},
      {"OPTIONS left with the auto-play's changes put back", kHook, "left options", nullptr, false},
      {"a name entered", kHook, "left results", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::TempDir dir;
    ASSERT_TRUE(showcase::prepareHookedData(dir, c.hook));
    rktest::GameRunOptions options{dir.file("data"), {"QUORVANDEL_AUTOPLAY=600"}};
    const pid_t pid = rktest::startGame(dir, options);
    ASSERT_GT(pid, 0);
    // The settings file as the run found it: none, or under the sanitizers
    // the small window the harness gives it.
    const fsys::path found = rktest::gameSaveFolder(dir) / "config.dat";
    const bool configFound = fsys::exists(found);
    const std::string configAtStart = rktest::readBytes(found.string());
    showcase::GameKiller killer{pid};
    ASSERT_TRUE(showcase::waitForEvent(dir, pid, c.killAfter)) << showcase::gameEvents(dir);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    const rktest::GameRun run = rktest::waitForGame(dir, pid, std::chrono::seconds(30));
    killer.pid = -1;
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.errors;

    const fsys::path folder = rktest::gameSaveFolder(dir);
    const std::string config = rktest::readBytes((folder / "config.dat").string());
    if (c.settings) {
      EXPECT_NE(config.find(c.settings), std::string::npos) << config;
      EXPECT_NE(config.find("BUTTON_02 = SHOT\r\n"), std::string::npos) << config;
    } else {
      EXPECT_EQ(fsys::exists(folder / "config.dat"), configFound) << "settings written without a change:\n" << config;
      EXPECT_EQ(config, configAtStart) << "settings written without a change";
    }
    const std::vector<rktest::ScoreRecord> scores = rktest::readScoreFile((folder / "score_data.sca").string());
    if (c.nameEntered) {
      ASSERT_EQ(scores.size(), 10u);
      EXPECT_EQ(scores.back().name, "AUTO");
      EXPECT_EQ(scores.back().score, 123456u);
    } else {
      EXPECT_FALSE(fsys::exists(folder / "score_data.sca"));
    }
    for (const char* file : {"config.dat.", "score_data.sca."})
      EXPECT_EQ(rktest::namesBeginningWith(folder, file), std::vector<std::string>{}) << "a temporary left";
    EXPECT_FALSE(fsys::exists(folder / "error_log.txt")) << rktest::readBytes((folder / "error_log.txt").string());
  }
}

}  // namespace
