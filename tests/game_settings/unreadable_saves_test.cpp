// A settings or score file that is there but cannot be read for a reason
// other than what it holds (no permission, an I/O error) is the player's, and
// the game never writes over, moves or removes it in that run: it plays with
// the defaults, says so once at start-up, and the other file saves as before.
// The tests run as root too: a file of mode 000 is made unreadable to the
// loading thread by putting its power to read past permissions aside, and a
// link to /proc/self/mem gives a read that fails with EIO for anyone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "common/game_config.h"
#include "game_settings/saved_game.h"
#include "game_settings/settings_fixture.h"
#include "kernel/rk_close_watch.h"
#include "res/rk_res_save_loader.h"
#include "status/score_unit.h"
#include "support/error_log_capture.h"
#include "support/permission_checks.h"
#include "support/score_file.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;

// The player's settings (a volume of their own) and table (their scores).
const std::string kSettings = rktest::crlf("ADAPTER = 0\nWINDOW_MODE = TRUE\nTOTAL_VOL = 40%\n");

std::string playersTable(const std::string& folder) {
  status::ScoreUnit unit;
  unit.load(nullptr);
  for (std::uint32_t i = 0; i < 10; ++i) unit.insertRankIn(90000 + i, "PLY");
  EXPECT_TRUE(unit.save(folder.c_str()));
  return rktest::readBytes(folder + "/score_data.sca");
}

enum class Way { kNoPermission, kFailingRead };

struct Case {
  const char* file;
  const char* function;
  Way way;
  const char* reason;
};

const Case kCases[] = {
    {"config.dat", "GameConfig::load", Way::kNoPermission, "cannot be read (Permission denied)"},
    {"config.dat", "GameConfig::load", Way::kFailingRead, "cannot be read (Input/output error)"},
    {"score_data.sca", "status::ScoreUnit::load", Way::kNoPermission, "cannot be read (Permission denied)"},
    {"score_data.sca", "status::ScoreUnit::load", Way::kFailingRead, "cannot be read (Input/output error)"},
};

class UnreadableSaves : public testing::Test {
 protected:
  void TearDown() override { rk::setSaveProgress(rk::SaveProgress::NotStarted); }
  std::string saves() const { return host::fs::appDataFolder() + "/saves"; }

  rktest::ErrorLogCapture log_;  // also the application-data folder
  rktest::BoxRecorder boxes_;
};

TEST_F(UnreadableSaves, AreKeptAsTheyAreToldOnceAndTheOtherFileSavesAsBefore) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.reason);
    stdfs::remove_all(saves());
    stdfs::create_directories(saves());
    rktest::writeBytes(saves() + "/config.dat", kSettings);
    const std::string table = playersTable(saves());
    const bool settingsHeld = std::string(c.file) == "config.dat";
    const std::string held = saves() + "/" + c.file;
    const std::string other = saves() + "/" + (settingsHeld ? "score_data.sca" : "config.dat");
    const std::string heldBytes = rktest::readBytes(held);
    std::unique_ptr<rktest::UnreadableFile> unreadable;
    if (c.way == Way::kNoPermission) {
      unreadable = std::make_unique<rktest::UnreadableFile>(held);
      ASSERT_TRUE(unreadable->held()) << "this thread still reads a file of mode 000";
    } else {
      stdfs::remove(held);
      stdfs::create_symlink("/proc/self/mem", held);
    }
    log_.clear();
    rk::setSaveProgress(rk::SaveProgress::NotStarted);

    testing::internal::CaptureStderr();
    auto game = std::make_unique<SavedGame>();
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(told, "The saved file \"" + held + "\" " + c.reason +
                        ": the game plays with the defaults and does not save over it in this run.\n");
    ASSERT_EQ(log_.texts().size(), 1u) << log_.text();
    EXPECT_EQ(log_.texts()[0], std::string(c.function) + "\n" + held + "\n" + c.reason +
                                   ": played with the defaults; the file is kept as it is and not saved in this run");

    // The held file's defaults in play; the other file's values as read.
    EXPECT_EQ(game->config.data().total_volume, settingsHeld ? 1.0f : 0.4f);
    EXPECT_EQ(game->scores.getScoreData(1).score, settingsHeld ? 90009u : 40000u);

    // What the player changes in play: saved in play and at the close for
    // the other file, never for the held one.
    game->config.data().total_volume = 0.7f;
    game->scores.insertRankIn(123456, "NEW");
    rk::res::IResSaver* heldSaver = settingsHeld ? static_cast<rk::res::IResSaver*>(&game->config) : &game->scores;
    rk::res::IResSaver* otherSaver = settingsHeld ? static_cast<rk::res::IResSaver*>(&game->scores) : &game->config;
    EXPECT_FALSE(game->loader.saveNow(heldSaver));
    EXPECT_TRUE(game->loader.saveNow(otherSaver));
    EXPECT_EQ(game->config.saveWindowMode(saves().c_str()), !settingsHeld);
    EXPECT_FALSE(game->loader.saveAll());
    EXPECT_EQ(rk::saveProgress(), rk::SaveProgress::Failed) << "this run's changes of the held file are lost";
    game.reset();
    EXPECT_EQ(log_.texts().size(), 1u) << "told once, at start-up: " << log_.text();
    EXPECT_TRUE(boxes_.boxes.empty());

    // Nothing written over, moved or removed; no temporary left.
    std::set<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(saves())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"config.dat", "score_data.sca"}));
    if (c.way == Way::kNoPermission) {
      struct stat st;
      ASSERT_EQ(lstat(held.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0u);
      unreadable.reset();
      EXPECT_EQ(rktest::readBytes(held), heldBytes);
    } else {
      EXPECT_EQ(stdfs::read_symlink(held), "/proc/self/mem");
      stdfs::remove(held);
      rktest::writeBytes(held, heldBytes);
    }
    if (settingsHeld) {
      const std::vector<rktest::ScoreRecord> records = rktest::readScoreFile(other);
      ASSERT_EQ(records.size(), 10u);
      EXPECT_EQ(records.back().score, 123456u);
    } else {
      EXPECT_NE(rktest::readBytes(other).find("TOTAL_VOL = 70%"), std::string::npos) << rktest::readBytes(other);
    }

    // Mended, the next run reads the player's file as it was.
    log_.clear();
    SavedGame next;
    EXPECT_TRUE(log_.empty()) << log_.text();
    if (settingsHeld)
      EXPECT_EQ(next.config.data().total_volume, 0.4f);
    else
      EXPECT_EQ(next.scores.getScoreData(1).score, 90009u);
  }
}

}  // namespace
