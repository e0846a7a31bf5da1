// Damaged settings and score files: each load writes one error-log entry that
// names the file and what was wrong with it, and the game goes on with the
// defaults where the file could not give its values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/game_config.h"
#include "fs/rk_compressed_container.h"
#include "game_settings/settings_fixture.h"
#include "kernel/rk_device_context.h"
#include "status/score_unit.h"
#include "support/error_log_capture.h"
#include "support/temp_dir.h"

namespace {

struct DamagedFile {
  const char* name;
  std::string bytes;
  std::string reason;  // how the entry's reason begins
  int boxLine;         // the syntax-error box's line; 0 when no box
};

// Shown by its name in the test's output, not as the struct's bytes.
void PrintTo(const DamagedFile& file, std::ostream* out) { *out << file.name; }

// Checks the log holds exactly one entry: the function, the file, a reason
// that begins as `reason`, and that the file was read as a damaged one.
void expectOneEntry(const rktest::ErrorLogCapture& log, const std::string& function, const std::string& path,
                    const std::string& reason) {
  const std::vector<std::string> entries = log.texts();
  ASSERT_EQ(entries.size(), 1u) << log.text();
  const std::string head = function + "\n" + path + "\n";
  EXPECT_EQ(entries[0].substr(0, head.size() + reason.size()), head + reason) << entries[0];
  const std::string end = ": read as a damaged one";
  EXPECT_EQ(entries[0].substr(entries[0].size() - std::min(entries[0].size(), end.size())), end) << entries[0];
}

// A player's settings as the game writes them, with a volume, a key and a
// font of their own (line numbers on the right).
const std::string kPlayersFile = rktest::crlf(
    "#環境設定\n\n#スクリーン\n"                                    // 1-3
    "ADAPTER = 0\nWINDOW_MODE = TRUE\nSCREEN_SIZE = (1280,720)\n"  // 4-6
    "SCREEN_HZ = 60\nASPECT = 16:9\n\n"                            // 7-9
    "#ボリューム\nTOTAL_VOL = 40%\nBGM_VOL = 100%\nSE_VOL = 100%\nD3DSE_VOL = 100%\n\n"  // 10-15
    "#キーコンフィグ\n#キーボード\nKEYBOARD = {\n"                    // 16-18
    "\tSHOT = \"Q\"\n\tTRANS = \"X\"\n}\n\n"                          // 19-22
    "#ジョイパッド\nJOYPAD = {\n\tBUTTON_01 = SHOT\n}\n"              // 23-26
    "#フォント\nFONT = \"Gothic\"");                                 // 27-28

std::string cutAfter(const std::string& text, const std::string& mark) {
  return text.substr(0, text.find(mark) + mark.size());
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

const DamagedFile kSettings[] = {
    {"Empty", "", "empty: 0 bytes", 0},
    {"CutBeforeTheFirstSetting", cutAfter(kPlayersFile, "#スクリーン\r\n"), "holds no setting", 0},
    {"CutInsideTheScreenSize", cutAfter(kPlayersFile, "(1280,"), "cut short: it ends inside a statement, at line 6",
     6},
    {"CutInsideTheKeyboardBlock", cutAfter(kPlayersFile, "SHOT = \"Q\"\r\n"),
     "cut short: it ends inside a statement, at line 20", 20},
    {"CutInsideTheFontName", cutAfter(kPlayersFile, "\"Goth"), "cut short: it ends inside a statement, at line 28",
     28},
    {"KeywordChanged", replaced(kPlayersFile, "ADAPTER", "ADAPTXR"), "syntax error at line 4", 4},
    {"ByteZeroed", replaced(kPlayersFile, "BGM_VOL =", std::string("BGM_VOL \0", 9)), "syntax error at line 12", 12},
    {"AllZeros", std::string(300, '\0'), "holds no setting", 0},
};

class DamagedSettings : public testing::TestWithParam<DamagedFile> {
 protected:
  void TearDown() override { GameConfig::destroyInstance(); }
  rktest::ErrorLogCapture log_;
  rktest::BoxRecorder boxes_;
  rktest::TempDir dir_;
};

TEST_P(DamagedSettings, AreLoggedOnceWithTheFileAndTheReasonAndTheDefaultsStand) {
  const DamagedFile& c = GetParam();
  rktest::writeBytes(dir_.file("config.dat"), c.bytes);
  GameConfig* config = GameConfig::createInstance();
  ASSERT_TRUE(config->load(dir_.path().c_str()));
  expectOneEntry(log_, "GameConfig::load", dir_.file("config.dat"), c.reason);
  if (c.boxLine == 0) {
    EXPECT_TRUE(boxes_.boxes.empty());
  } else {
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, "syntax error : (" + std::to_string(c.boxLine) + ")");
  }
  // What the damage kept from being read keeps its default; what came
  // before a syntax error stays, as the grammar has it.
  EXPECT_EQ(config->data().font_name, "");
  if (c.boxLine < 11) {
    EXPECT_EQ(config->data().total_volume, 1.0f);
    EXPECT_EQ(config->data().key_shot, defaultConfigRecord().key_shot);
  } else {
    EXPECT_EQ(config->data().total_volume, 0.4f);
  }
  // The save replaces the file with one that reads back without a word.
  ASSERT_TRUE(config->save(dir_.path().c_str()));
  log_.clear();
  boxes_.boxes.clear();
  config->load(dir_.path().c_str());
  EXPECT_TRUE(log_.empty()) << log_.text();
  EXPECT_TRUE(boxes_.boxes.empty());
}

// The file the damaged ones above were made from reads without a word.
TEST(DamagedSettingsBase, ThePlayersWholeFileReadsWithoutAnEntryOrABox) {
  rktest::ErrorLogCapture log;
  rktest::BoxRecorder boxes;
  rktest::TempDir dir;
  rktest::writeBytes(dir.file("config.dat"), kPlayersFile);
  GameConfig config;
  config.load(dir.path().c_str());
  EXPECT_EQ(config.data().total_volume, 0.4f);
  EXPECT_EQ(config.data().font_name, "Gothic");
  EXPECT_TRUE(log.empty()) << log.text();
  EXPECT_TRUE(boxes.boxes.empty());
}

// Text no setting takes (a comment that lost its "#", a stray line): one
// entry for the file with the first such line; every setting around it is
// read, and the save writes a file that reads without a word.
TEST(DamagedSettingsText, TextNoSettingTakesIsLoggedOnceWithItsFirstLine) {
  const struct {
    std::string bytes;
    const char* reason;
  } cases[] = {
      {replaced(kPlayersFile, "#ボリューム", "ボリューム"), "holds text no setting takes, at line 10"},
      {replaced(replaced(kPlayersFile, "SCREEN_HZ", "stray\r\nSCREEN_HZ"), "}\r\n\r\n#ジョイパッド", "}\r\nx\r\n#ジョイパッド"),
       "holds text no setting takes, at line 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    rktest::ErrorLogCapture log;
    rktest::BoxRecorder boxes;
    rktest::TempDir dir;
    rktest::writeBytes(dir.file("config.dat"), c.bytes);
    GameConfig config;
    config.load(dir.path().c_str());
    expectOneEntry(log, "GameConfig::load", dir.file("config.dat"), c.reason);
    EXPECT_EQ(config.data().total_volume, 0.4f);
    EXPECT_EQ(config.data().key_shot, 0x10);  // Q
    EXPECT_EQ(config.data().font_name, "Gothic");
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_TRUE(config.save(dir.path().c_str()));
    log.clear();
    config.load(dir.path().c_str());
    EXPECT_TRUE(log.empty()) << log.text();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedSettings, testing::ValuesIn(kSettings),
                         [](const testing::TestParamInfo<DamagedFile>& info) { return info.param.name; });

// A player's score table as the game stores it.
std::string playersTable() {
  std::vector<std::uint8_t> payload;
  for (std::uint32_t i = 0; i < 10; ++i) {
    std::uint8_t record[12] = {'P', 'L', 'Y', static_cast<std::uint8_t>('0' + i)};
    for (int b = 0; b < 4; ++b) record[8 + b] = static_cast<std::uint8_t>((90000 + i) >> (8 * b));
    payload.insert(payload.end(), record, record + 12);
  }
  std::vector<std::uint8_t> file;
  EXPECT_EQ(rk::fs::compressContainer(payload.data(), payload.size(), file), 0);
  return std::string(file.begin(), file.end());
}

std::string shortTable() {
  const std::vector<std::uint8_t> payload(60, 'x');
  std::vector<std::uint8_t> file;
  EXPECT_EQ(rk::fs::compressContainer(payload.data(), payload.size(), file), 0);
  return std::string(file.begin(), file.end());
}

std::string withByte(std::string bytes, std::size_t at, char value) {
  bytes[at] = value;
  return bytes;
}

const std::string kTable = playersTable();

const DamagedFile kScores[] = {
    {"Empty", "", "empty: 0 bytes", 0},
    {"CutInsideTheHeader", kTable.substr(0, 10), "truncated: 10 bytes, less than the 16-byte container header", 0},
    {"CutAfterTheHeader", kTable.substr(0, 16), "truncated: header says ", 0},
    {"CutInsideTheData", kTable.substr(0, kTable.size() - 5), "truncated: header says ", 0},
    {"DataByteChanged", withByte(kTable, kTable.size() - 2, static_cast<char>(kTable[kTable.size() - 2] ^ 0x55)),
     "bad compressed data: ", 0},
    {"SizeMadeSmaller", withByte(kTable, 0, 100), "inflates to more than the 100 bytes the header says", 0},
    {"SizeMadeLarger", withByte(kTable, 0, static_cast<char>(130)), "inflates to 120 bytes, header says 130", 0},
    {"TooFewRecords", shortTable(), "holds 60 bytes of scores, fewer than the 120 of ten records", 0},
    {"NoScoreFile", "#環境設定\r\nADAPTER = 0\r\n", "unknown format: not a compressed container", 0},
};

class DamagedScores : public testing::TestWithParam<DamagedFile> {
 protected:
  rktest::ErrorLogCapture log_;
  rktest::BoxRecorder boxes_;
  rktest::TempDir dir_;
};

TEST_P(DamagedScores, AreLoggedOnceWithTheFileAndTheReasonAndTheDefaultTableStands) {
  const DamagedFile& c = GetParam();
  rktest::writeBytes(dir_.file("score_data.sca"), c.bytes);
  status::ScoreUnit unit;
  ASSERT_TRUE(unit.load(dir_.path().c_str()));
  expectOneEntry(log_, "status::ScoreUnit::load", dir_.file("score_data.sca"), c.reason);
  EXPECT_TRUE(boxes_.boxes.empty());
  ASSERT_EQ(unit.count(), 10u);
  EXPECT_EQ(unit.getScoreData(1).name, "＊＊＊");
  EXPECT_EQ(unit.getScoreData(1).score, 40000u);
  EXPECT_EQ(unit.getScoreData(10).score, 78u);
  ASSERT_TRUE(unit.save(dir_.path().c_str()));
  log_.clear();
  status::ScoreUnit again;
  again.load(dir_.path().c_str());
  EXPECT_TRUE(log_.empty()) << log_.text();
  EXPECT_EQ(again.getScoreData(1).score, 40000u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedScores, testing::ValuesIn(kScores),
                         [](const testing::TestParamInfo<DamagedFile>& info) { return info.param.name; });

// The table the damaged files above were made from reads without a word.
TEST(DamagedScoresBase, TheWholeTableReadsWithoutAnEntry) {
  rktest::ErrorLogCapture log;
  rktest::TempDir dir;
  rktest::writeBytes(dir.file("score_data.sca"), kTable);
  status::ScoreUnit unit;
  unit.load(dir.path().c_str());
  EXPECT_EQ(unit.getScoreData(1).score, 90009u);
  EXPECT_TRUE(log.empty()) << log.text();
}

}  // namespace
