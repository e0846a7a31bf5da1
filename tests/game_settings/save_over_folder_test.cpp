// A folder where the settings or the score file belongs, saved over through
// the save loader as the close saves: an empty one is replaced by the file;
// one holding files and folders is moved aside whole, under a name nothing
// held, and the error log says where. The save reports success either way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/game_config.h"
#include "game_settings/saved_game.h"
#include "game_settings/settings_fixture.h"
#include "kernel/rk_close_watch.h"
#include "kernel/rk_device_context.h"
#include "res/rk_res_save_loader.h"
#include "status/score_unit.h"
#include "support/error_log_capture.h"
#include "support/score_file.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;

// What the player kept in the folder: bytes of every value, a file in a
// folder two levels down, an empty folder.
const std::string kNotes = std::string("notes\0\r\n\x81\x40\xff", 12);
const std::string kDeep = std::string(3000, '\x5c') + "end";

void fillFolder(const stdfs::path& folder) {
  stdfs::create_directories(folder / "sub" / "deeper");
  stdfs::create_directories(folder / "empty");
  rktest::writeBytes((folder / "notes.txt").string(), kNotes);
  rktest::writeBytes((folder / "sub" / "deeper" / "save.bin").string(), kDeep);
}

void expectFilled(const stdfs::path& folder) {
  EXPECT_EQ(rktest::readBytes((folder / "notes.txt").string()), kNotes);
  EXPECT_EQ(rktest::readBytes((folder / "sub" / "deeper" / "save.bin").string()), kDeep);
  EXPECT_TRUE(stdfs::is_directory(folder / "empty") && stdfs::is_empty(folder / "empty"));
  std::size_t entries = 0;
  for (auto it = stdfs::recursive_directory_iterator(folder); it != stdfs::recursive_directory_iterator(); ++it)
    ++entries;
  EXPECT_EQ(entries, 5u) << "notes.txt sub sub/deeper sub/deeper/save.bin empty, nothing more";
}

class SaveOverAFolder : public testing::Test {
 protected:
  void TearDown() override { rk::setSaveProgress(rk::SaveProgress::NotStarted); }
  stdfs::path saves() const { return stdfs::path(host::fs::appDataFolder()) / "saves"; }

  rktest::ErrorLogCapture log_;  // also the application-data folder
  rktest::BoxRecorder boxes_;
};

TEST_F(SaveOverAFolder, AnEmptyOneIsReplacedAndAFullOneMovedAsideWholeAndLogged) {
  const struct Case {
    const char* file;
    bool full;
  } cases[] = {{"config.dat", false}, {"config.dat", true}, {"score_data.sca", false}, {"score_data.sca", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.full ? ", a folder holding files and folders" : ", an empty folder"));
    const stdfs::path saves = this->saves();
    stdfs::remove_all(saves);
    stdfs::create_directories(saves / c.file);
    if (c.full) fillFolder(saves / c.file);
    SavedGame game;
    log_.clear();  // the load's entry for a file it could not read

    ASSERT_TRUE(game.loader.saveAll());
    EXPECT_EQ(rk::saveProgress(), rk::SaveProgress::Written);
    const std::string config = rktest::readBytes((saves / "config.dat").string());
    EXPECT_NE(config.find("WINDOW_MODE = "), std::string::npos) << config;
    EXPECT_EQ(rktest::readScoreFile((saves / "score_data.sca").string()).size(), 10u);
    EXPECT_TRUE(boxes_.boxes.empty());

    const std::vector<std::string> aside = rktest::namesBeginningWith(saves, std::string(c.file) + ".folder-");
    const std::vector<std::string> entries = log_.texts();
    if (!c.full) {
      EXPECT_EQ(aside, std::vector<std::string>{});
      EXPECT_EQ(entries, std::vector<std::string>{}) << log_.text();
      continue;
    }
    ASSERT_EQ(aside, std::vector<std::string>{std::string(c.file) + ".folder-1"});
    expectFilled(saves / aside[0]);
    const std::string savePath = game.loader.savePath();
    ASSERT_EQ(entries.size(), 1u) << log_.text();
    EXPECT_EQ(entries[0], "rk::fs::saveFileReplacing\n" + savePath + "/" + c.file +
                              "\na folder holding files stood at the file's name: it was moved to " + savePath +
                              "/" + aside[0] + " with all it holds, and the file was saved in its place");
  }
}

// The moved folder takes the first name nothing holds: whatever stands at
// the ones before (a folder the player kept from an earlier save, a file) is
// left as it was.
TEST_F(SaveOverAFolder, ItIsMovedToANameNothingHolds) {
  const stdfs::path saves = this->saves();
  fillFolder(saves / "config.dat.folder-1");
  rktest::writeBytes((saves / "config.dat.folder-2").string(), "a file of the player's");
  fillFolder(saves / "config.dat");
  SavedGame game;
  ASSERT_TRUE(game.loader.saveAll());
  expectFilled(saves / "config.dat.folder-1");
  EXPECT_EQ(rktest::readBytes((saves / "config.dat.folder-2").string()), "a file of the player's");
  expectFilled(saves / "config.dat.folder-3");
  EXPECT_TRUE(stdfs::is_regular_file(saves / "config.dat"));
  EXPECT_NE(log_.text().find("it was moved to " + game.loader.savePath() + "/config.dat.folder-3 with all it holds"),
            std::string::npos)
      << log_.text();
}

}  // namespace
