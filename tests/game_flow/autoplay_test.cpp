// The game's own scripts in the built data folder, run as a process: with
// QUORVANDEL_AUTOPLAY they play the title, options, controls, ranking,
// stage and results screens by themselves and end the game with exit code 0;
// the settings and the high score they enter are saved, and a second run
// starts from what the first one saved. The game steps a fixed 1/60 s, so the
// long runs go unpaced (QUORVANDEL_UNPACED): frames back to back play the same
// game as fast as the machine draws it (loads, which run on threads of their
// own by the clock, at the real pace). The short ones keep the real pace
// throughout: their few seconds end soon after the stage has loaded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game_flow/autoplay_held.h"
#include "game_settings/settings_fixture.h"
#include "showcase/game_window.h"
#include "support/figures.h"
#include "support/game_run.h"
#include "support/score_file.h"
#include "support/temp_dir.h"

namespace {

namespace fsys = std::filesystem;

const std::string kDataFolder = RK_BINARY_DIR "/data";

using rktest::ScoreRecord;

// The ten records of the saved score file, lowest first; empty when the file
// is missing or does not hold exactly ten records.
std::vector<ScoreRecord> readScores(const rktest::TempDir& dir) {
  return rktest::readScoreFile((rktest::gameSaveFolder(dir) / "score_data.sca").string());
}

int countNamed(const std::vector<ScoreRecord>& records, const std::string& name) {
  int count = 0;
  for (const ScoreRecord& r : records) count += r.name == name;
  return count;
}

std::string config(const rktest::TempDir& dir) { return rktest::readBytes((rktest::gameSaveFolder(dir) / "config.dat").string()); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class AutoPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fsys::exists(rktest::gameExecutable()));
    ASSERT_TRUE(fsys::exists(kDataFolder + "/script.pkp"));
    fsys::create_directories(dir_.file("run"));
    fsys::create_directories(dir_.file("home"));
  }
  // Runs the game in the built data folder with QUORVANDEL_AUTOPLAY set to
  // `seconds` (unset when empty), at the real pace or unpaced.
  enum Pace { kRealPace, kUnpaced };
  rktest::GameRun play(const std::string& seconds, std::chrono::seconds limit = std::chrono::seconds(90),
                       Pace pace = kRealPace) {
    rktest::GameRunOptions options{kDataFolder, {}};
    if (pace == kUnpaced) options.environment.push_back("QUORVANDEL_UNPACED=1");
    if (!seconds.empty()) options.environment.push_back("QUORVANDEL_AUTOPLAY=" + seconds);
    return rktest::runGame(dir_, options, limit);
  }
  void expectCleanExit(const rktest::GameRun& run) {
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    EXPECT_EQ(run.errors, "");  // a headless message box would show here
    EXPECT_FALSE(fsys::exists(rktest::gameSaveFolder(dir_) / "error_log.txt"))
        << rktest::readBytes((rktest::gameSaveFolder(dir_) / "error_log.txt").string());
  }

  rktest::TempDir dir_;
};

// Writes a score file of ten records, lowest first, as the game stores it.
void writeScores(const rktest::TempDir& dir, const std::vector<ScoreRecord>& records) {
  std::vector<unsigned char> payload(120, 0);
  for (std::size_t i = 0; i < records.size() && i < 10; ++i) {
    std::memcpy(payload.data() + i * 12, records[i].name.data(), std::min<std::size_t>(records[i].name.size(), 7));
    std::memcpy(payload.data() + i * 12 + 8, &records[i].score, 4);
  }
  std::vector<unsigned char> packed(compressBound(120));
  uLongf packedSize = packed.size();
  ASSERT_EQ(compress2(packed.data(), &packedSize, payload.data(), 120, Z_DEFAULT_COMPRESSION), Z_OK);
  const std::uint32_t header[4] = {120, static_cast<std::uint32_t>(packedSize), 0, 0};
  fsys::create_directories(rktest::gameSaveFolder(dir));
  std::FILE* file = std::fopen((rktest::gameSaveFolder(dir) / "score_data.sca").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(header, 1, sizeof header, file);
  std::fwrite(packed.data(), 1, packedSize, file);
  std::fclose(file);
}

// What the auto-play prints on standard output when it ends the game:
// "autoplay summary: seconds=.. rounds=.. cleared=.. best_score=.. kills=.. combos=..".
struct Summary {
  bool found = false;
  double seconds = 0;
  long rounds = 0, cleared = 0, bestScore = 0, kills = 0, combos = 0;
};

Summary readSummary(const std::string& output) {
  Summary s;
  const std::size_t at = output.rfind("autoplay summary:");
  if (at == std::string::npos) return s;
  const std::size_t end = output.find('\n', at);
  const auto figures = rktest::parseFigures(output.substr(at, end == std::string::npos ? end : end - at));
  for (const char* key : {"seconds", "rounds", "cleared", "best_score", "kills", "combos"})
    if (!figures.count(key)) return s;
  s.found = true;
  s.seconds = figures.at("seconds");
  s.rounds = static_cast<long>(figures.at("rounds"));
  s.cleared = static_cast<long>(figures.at("cleared"));
  s.bestScore = static_cast<long>(figures.at("best_score"));
  s.kills = static_cast<long>(figures.at("kills"));
  s.combos = static_cast<long>(figures.at("combos"));
  return s;
}

// The first run plays for over a minute of game time: a whole stage round
// with kills and at least one combo chain paid, then the results, where the
// score enters the table. (Its window is small: the long run is drawn by a
// software renderer on the CI machine, whose time grows with the pixels; the
// game saves the default size back, so the second run draws full size.) Each run lowers the effect volume
// by one step in the options and moves the shot to the next pad button in the
// controls, and puts both back before the game saves its settings; it enters
// a high score named AUTO, which takes the place of the lowest one, so the
// second run's score enters the table the first run saved.
TEST_F(AutoPlay, PlaysEveryScreenForAMinuteExitsCleanlyAndTheNextRunStartsFromWhatItSaved) {
  std::vector<ScoreRecord> seeded;
  for (std::uint32_t i = 1; i <= 10; ++i) seeded.push_back({"P" + std::to_string(i), i});
  writeScores(dir_, seeded);
  rktest::writeGameConfig(dir_, "SCREEN_SIZE = (320,180)\r\n");

  const rktest::GameRun run = play("65", std::chrono::seconds(270), kUnpaced);
  expectCleanExit(run);
  const Summary summary = readSummary(run.output);
  ASSERT_TRUE(summary.found) << run.output;
  EXPECT_GE(summary.seconds, 60.0) << run.output;
  EXPECT_GE(summary.rounds, 1) << run.output;
  EXPECT_GT(summary.bestScore, 0) << run.output;
  EXPECT_GT(summary.kills, 0) << run.output;
  EXPECT_GE(summary.combos, 1) << run.output;
  std::string saved = config(dir_);
  EXPECT_TRUE(contains(saved, "SE_VOL = 100%\r\n")) << saved;
  EXPECT_TRUE(contains(saved, "TOTAL_VOL = 100%\r\n")) << saved;
  EXPECT_TRUE(contains(saved, "BUTTON_01 = SHOT\r\n")) << saved;
  std::vector<ScoreRecord> scores = readScores(dir_);
  ASSERT_EQ(scores.size(), 10u);
  EXPECT_EQ(countNamed(scores, "AUTO"), 1);
  EXPECT_EQ(countNamed(scores, "P1"), 0);
  EXPECT_EQ(countNamed(scores, "P2"), 1);
  EXPECT_EQ(scores.back().name, "AUTO");
  EXPECT_EQ(static_cast<long>(scores.back().score), summary.bestScore);

  expectCleanExit(play("5", std::chrono::seconds(50)));
  saved = config(dir_);
  EXPECT_TRUE(contains(saved, "SE_VOL = 100%\r\n")) << saved;
  EXPECT_TRUE(contains(saved, "BUTTON_01 = SHOT\r\n")) << saved;
  scores = readScores(dir_);
  ASSERT_EQ(scores.size(), 10u);
  EXPECT_EQ(countNamed(scores, "AUTO"), 2);
  EXPECT_EQ(countNamed(scores, "P2"), 0);
  for (int i = 3; i <= 10; ++i) EXPECT_EQ(countNamed(scores, "P" + std::to_string(i)), 1) << i;
  for (std::size_t i = 1; i < scores.size(); ++i) EXPECT_LE(scores[i - 1].score, scores[i].score) << i;
  // The first run's score is still in the table.
  EXPECT_TRUE(std::any_of(scores.begin(), scores.end(), [&](const ScoreRecord& r) {
    return r.name == "AUTO" && static_cast<long>(r.score) == summary.bestScore;
  }));
}

// The kills of every "stage summary:" line in the output, added up.
long stageLineKills(const std::string& output) {
  long kills = 0;
  for (std::size_t at = output.find("stage summary:"); at != std::string::npos;
       at = output.find("stage summary:", at + 1)) {
    const std::size_t end = output.find('\n', at);
    kills += static_cast<long>(rktest::parseFigures(output.substr(at, end == std::string::npos ? end : end - at))["kills"]);
  }
  return kills;
}

// A whole round flown by the pilot clears the stage: it lives through the
// waves, the mid-boss and the boss's beams and fire, and destroys the boss,
// whose explosion and a cleared round's results follow (the round ends about
// 190 s into the run; the game time given leaves room for a slower fight, and
// little for a second round). The stage lines count the kills as the results
// do, the bosses included. The window is tiny, so that a software renderer
// draws the unpaced frames quickly.
TEST_F(AutoPlay, AFullRoundClearsTheStage) {
  rktest::writeGameConfig(dir_, "SCREEN_SIZE = (160,90)\r\n");
  const rktest::GameRun run = play("210", std::chrono::seconds(270), kUnpaced);
  expectCleanExit(run);
  const Summary summary = readSummary(run.output);
  ASSERT_TRUE(summary.found) << run.output;
  EXPECT_GE(summary.rounds, 1) << run.output;
  EXPECT_EQ(summary.cleared, 1) << run.output;
  EXPECT_EQ(stageLineKills(run.output), summary.kills) << run.output;
}

// Volumes stay within 0..100 %: a step down from 0 % keeps 0 %. Without a
// score file the default table is used, and AUTO enters it.
TEST_F(AutoPlay, AVolumeAlreadyAtZeroStaysAtZero) {
  rktest::writeGameConfig(dir_, "SE_VOL = 0%\r\nBGM_VOL = 40%\r\n");
  expectCleanExit(play("5"));
  const std::string saved = config(dir_);
  EXPECT_TRUE(contains(saved, "SE_VOL = 0%\r\n")) << saved;
  EXPECT_TRUE(contains(saved, "BGM_VOL = 40%\r\n")) << saved;
  const std::vector<ScoreRecord> scores = readScores(dir_);
  ASSERT_EQ(scores.size(), 10u);
  EXPECT_EQ(countNamed(scores, "AUTO"), 1);
  EXPECT_EQ(countNamed(scores, "\x81\x96\x81\x96\x81\x96"), 9);  // the default name
}

// The auto-play goes through OPTIONS and CONTROLS and changes values there;
// the player's settings file is as it was after two runs, byte for byte
// (settings the game writes itself, none of them the defaults).
TEST_F(AutoPlay, TwoRunsLeaveThePlayersSettingsFileAsItWas) {
  const std::string before = autoplayheld::playersFileAsWritten();
  rktest::writeGameConfig(dir_, before);
  for (int run = 0; run < 2; ++run) {
    expectCleanExit(play("5"));
    EXPECT_EQ(config(dir_), before) << "after run " << run + 1;
  }
}

// A game ended by a signal while the auto-play has changed the player's
// settings in OPTIONS or CONTROLS (held there, its changes in play) closes
// as the player asked, status 0, and its settings file is the player's, byte
// for byte: the close's save writes the settings the auto-play found, never
// its own.
TEST_F(AutoPlay, ASignalWhileItChangesSettingsLeavesThePlayersFile) {
  for (const autoplayheld::Moment& moment : autoplayheld::kMoments) {
    SCOPED_TRACE(moment.name);
    rktest::TempDir dir;
    ASSERT_TRUE(autoplayheld::prepareHeldRun(dir, moment));
    showcase::GameKiller game{rktest::startGame(dir, {dir.file("data"), {"QUORVANDEL_AUTOPLAY=600"}})};
    ASSERT_GT(game.pid, 0);
    ASSERT_TRUE(showcase::waitForEvent(dir, game.pid, moment.inPlay))
        << showcase::gameEvents(dir) << rktest::readBytes(dir.file("stderr.txt"));
    ASSERT_EQ(kill(game.pid, SIGTERM), 0);
    const rktest::GameRun run = rktest::waitForGame(dir, game.pid, std::chrono::seconds(30));
    game.pid = -1;
    ASSERT_FALSE(run.timedOut);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status << "\n" << run.errors;
    EXPECT_EQ(autoplayheld::savedSettings(dir), autoplayheld::playersFileAsWritten());
    EXPECT_FALSE(fsys::exists(rktest::gameErrorLog(dir))) << rktest::readBytes(rktest::gameErrorLog(dir).string());
  }
}

// Without a number of seconds the game waits on its title screen for a
// player: it does not end by itself, and its screens report no error.
// A hook on the title's menu: "title waited" once it has read the keys for
// three seconds of game time, and each choice a menu returns.
const std::string kTitleHook = showcase::kNoteEvent + std::string(R"(
local menuId, titleFrames = nil, 0
local menuAction = Input.menuAction
Input.menuAction = function()
  if menuId == "title" then
    titleFrames = titleFrames + 1
    if titleFrames == 180 then noteEvent("title waited") end
  end
  return menuAction()
end
local menuRun = Menu.run
Menu.run = function(self, ...)
  menuId = self.id
  local chosen = menuRun(self, ...)
  noteEvent("chose " .. self.id .. " " .. tostring(chosen))
  return chosen
end
)");

// A value that is no number of seconds leaves the auto-play off: the title's
// menu reads the keys for three seconds of game time and chooses nothing.
TEST_F(AutoPlay, WithoutANumberOfSecondsTheTitleWaitsForAPlayer) {
  for (const char* value : {"", "abc", "0", "-3"}) {
    SCOPED_TRACE(value);
    rktest::TempDir dir;
    ASSERT_TRUE(showcase::prepareHookedData(dir, kTitleHook));
    rktest::GameRunOptions options{dir.file("data"), {}};
    if (*value) options.environment.push_back(std::string("QUORVANDEL_AUTOPLAY=") + value);
    showcase::GameKiller game{rktest::startGame(dir, options)};
    ASSERT_GT(game.pid, 0);
    EXPECT_TRUE(showcase::waitForEvent(dir, game.pid, "title waited"))
        << rktest::readBytes(dir.file("stderr.txt"));
    EXPECT_EQ(showcase::gameEvents(dir), "title waited\n");
    const rktest::GameRun run = rktest::waitForGame(dir, game.pid, std::chrono::seconds(0));
    game.pid = -1;
    EXPECT_TRUE(run.timedOut);  // still running, so killed
    EXPECT_FALSE(fsys::exists(rktest::gameSaveFolder(dir) / "error_log.txt"));
    EXPECT_FALSE(contains(config(dir), "SE_VOL"));  // killed, so never saved
  }
}

}  // namespace
