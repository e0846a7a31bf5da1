#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "audio/rk_audio_context.h"
#include "common/config_parser.h"
#include "common/config_record.h"
#include "common/game_config.h"
#include "ctrl/rk_controller.h"
#include "ctrl/rk_key_name_table.h"
#include "game_settings/settings_fixture.h"
#include "kernel/rk_device_context.h"
#include "kernel/rk_instance_table.h"
#include "support/error_log_capture.h"
#include "support/permission_checks.h"
#include "support/pipe_watch.h"
#include "support/temp_dir.h"

namespace {

using rktest::crlf;

std::uint8_t code(const char* name) { return rk::controller::findKeyByName(name)->code; }

// The file written for the default settings in a windowed run.
const std::string kDefaultFile = crlf(
    "#環境設定\n\n#スクリーン\n"
    "ADAPTER = 0\nWINDOW_MODE = TRUE\nSCREEN_SIZE = (1280,720)\nSCREEN_HZ = 60\nASPECT = 16:9\n\n"
    "#ボリューム\nTOTAL_VOL = 100%\nBGM_VOL = 100%\nSE_VOL = 100%\nD3DSE_VOL = 100%\n\n"
    "#キーコンフィグ\n#キーボード\nKEYBOARD = {\n"
    "\tSHOT = \"Z\"\n\tTRANS = \"X\"\n\tCAPTURE = \"A\"\n\tGUARD = \"S\"\n\tPAUSE = \"Escape\"\n"
    "\tUP = \"Up\"\n\tLEFT = \"Left\"\n\tRIGHT = \"Right\"\n\tDOWN = \"Down\"\n}\n\n"
    "#ジョイパッド\nJOYPAD = {\n"
    "\tBUTTON_01 = SHOT\n\tBUTTON_02 = TRANS\n\tBUTTON_03 = CAPTURE\n\tBUTTON_04 = GUARD\n"
    "\tBUTTON_06 = LOCKON\n\tBUTTON_08 = PAUSE\n}\n"
    "#フォント\nFONT = \"\"");

// Keeps the device context's window mode and screen size across a test.
class DeviceGuard {
 public:
  DeviceGuard()
      : context_(rk::DeviceContext::getInstance()),
        windowed_(context_->isWindowed()),
        width_(context_->screenWidth()),
        height_(context_->screenHeight()) {
    context_->setWindowed(true);
  }
  ~DeviceGuard() {
    context_->setWindowed(windowed_);
    context_->setScreenSize(int(width_), int(height_));
  }

 private:
  rk::DeviceContext* context_;
  bool windowed_;
  unsigned width_, height_;
};

class GameConfigFile : public rktest::GameConfigTest {
 protected:
  std::string written(const std::string& folder) { return rktest::readBytes(folder + "/config.dat"); }

  DeviceGuard device_;
  rktest::TempDir dir_;
};

TEST_F(GameConfigFile, NoFileGivesTheDefaultsAndWritesThemBack) {
  GameConfig* config = loadFrom(dir_.path());
  EXPECT_TRUE(config->data().window_mode);
  EXPECT_EQ(config->data().key_lockon, 0x40);
  EXPECT_TRUE(config->writeFile(dir_.path()));
  EXPECT_EQ(written(dir_.path()), kDefaultFile);
  EXPECT_EQ(rktest::namesBeginningWith(dir_.path(), "config.dat."), std::vector<std::string>{}) << "a temporary left";
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(GameConfigFile, OwnOutputReadsBackToTheSameSettingsByteForByte) {
  GameConfig* config = loadFrom(dir_.path());
  GameConfig::ConfigData& d = config->data();
  d.key_shot = code("Space");
  d.key_down = code("2(Numpad)");
  d.key_pause = 0xB8;  // Right Alt: written under the file's own name
  d.pad_trans = 8;
  d.pad_lockon = 9;  // the last button the pads have
  d.total_volume = 0.535f;
  d.bgm_volume = 1.5f;
  d.font_name = "ＭＳ ゴシック";
  rk::DeviceContext::getInstance()->setWindowed(false);
  ASSERT_TRUE(config->writeFile(dir_.path()));
  const std::string first = written(dir_.path());
  EXPECT_NE(first.find("TOTAL_VOL = 53%\r\nBGM_VOL = 150%\r\n"), std::string::npos);
  EXPECT_NE(first.find("WINDOW_MODE = FALSE\r\n"), std::string::npos);
  EXPECT_NE(first.find("\tPAUSE = \"Alt(right)\"\r\n"), std::string::npos);
  EXPECT_NE(first.find("\tBUTTON_10 = LOCKON\r\n"), std::string::npos);
  EXPECT_EQ(first.substr(first.size() - 22), "FONT = \"ＭＳ ゴシック\"");

  GameConfig::destroyInstance();
  GameConfig* again = loadFrom(dir_.path());
  EXPECT_EQ(again->data().key_shot, code("Space"));
  EXPECT_EQ(again->data().key_down, code("2(Numpad)"));
  EXPECT_EQ(again->data().key_pause, 0xB8);
  EXPECT_EQ(again->data().pad_trans, 8);
  EXPECT_EQ(again->data().pad_lockon, 9);
  EXPECT_EQ(again->data().total_volume, 0.53f);
  EXPECT_FALSE(again->data().window_mode);
  EXPECT_EQ(again->data().font_name, "ＭＳ ゴシック");
  EXPECT_EQ(again->data().key_lockon, 0x40);  // at its default: not in the file
  ASSERT_TRUE(again->writeFile(dir_.path()));
  EXPECT_EQ(written(dir_.path()), first);
  EXPECT_TRUE(boxes_.boxes.empty());
}

// A lock-on key the player changed is written in the keyboard block and read
// back at the next start; the file then writes back as it was.
TEST_F(GameConfigFile, AChangedLockOnKeyIsSavedAndReadBack) {
  GameConfig* config = loadFrom(dir_.path());
  config->data().key_lockon = code("L");
  ASSERT_TRUE(config->writeFile(dir_.path()));
  const std::string first = written(dir_.path());
  // Before PAUSE and the directions, which then find no key on it.
  EXPECT_NE(first.find("\tGUARD = \"S\"\r\n\tLOCKON = \"L\"\r\n\tPAUSE = \"Escape\"\r\n"), std::string::npos) << first;

  GameConfig::destroyInstance();
  GameConfig* again = loadFrom(dir_.path());
  EXPECT_EQ(again->data().key_lockon, code("L"));
  EXPECT_EQ(again->data().key_shot, code("Z"));
  ASSERT_TRUE(again->writeFile(dir_.path()));
  EXPECT_EQ(written(dir_.path()), first);

  // Set back to its default, the item leaves the file again.
  again->data().key_lockon = code("F6");
  ASSERT_TRUE(again->writeFile(dir_.path()));
  EXPECT_EQ(written(dir_.path()), kDefaultFile);
  EXPECT_TRUE(log_.text().empty()) << log_.text();
  EXPECT_TRUE(boxes_.boxes.empty());
}

// Every pad field keeps its button index across a save and the next start,
// for the ten buttons the pads have. An index past them (a script may set
// any) is written as it is and read back as damage: the action's default,
// one error-log entry for each. The actions hold neighbouring buttons from
// `index` on (no two share one).
TEST_F(GameConfigFile, PadButtonsThePadsHaveReadBackAfterASaveAndOthersGiveTheDefaults) {
  for (const std::uint8_t index : {0, 4, 10, 31, 250}) {
    SCOPED_TRACE(int{index});
    const bool readable = index + 5 < kConfigPadButtonCount;
    GameConfig::ConfigData& d = loadFrom(dir_.path())->data();
    std::uint8_t* const pads[] = {&d.pad_shot, &d.pad_trans, &d.pad_capture, &d.pad_guard, &d.pad_lockon,
                                  &d.pad_pause};
    for (int i = 0; i < 6; ++i) *pads[i] = static_cast<std::uint8_t>(index + i);
    ASSERT_TRUE(GameConfig::getInstancePtr()->writeFile(dir_.path()));
    EXPECT_NE(written(dir_.path()).find("\tBUTTON_" + std::string(index < 9 ? "0" : "") + std::to_string(index + 1) +
                                        " = SHOT\r\n"),
              std::string::npos);
    GameConfig::destroyInstance();
    log_.clear();
    const GameConfig::ConfigData& again = loadFrom(dir_.path())->data();
    const std::uint8_t readBack[] = {again.pad_shot, again.pad_trans, again.pad_capture, again.pad_guard,
                                     again.pad_lockon, again.pad_pause};
    const ConfigRecord& r = defaultConfigRecord();
    const std::uint8_t defaults[] = {r.pad_shot, r.pad_trans, r.pad_capture, r.pad_guard, r.pad_lockon, r.pad_pause};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(readBack[i], readable ? index + i : defaults[i]) << i;
    EXPECT_EQ(rktest::countOf(log_.text(), "is out of range; the default is used"), readable ? 0u : 6u) << log_.text();
    if (!readable) {
      EXPECT_NE(log_.text().find("JOYPAD BUTTON_" + std::to_string(index + 1) + " = SHOT is out of range"),
                std::string::npos)
          << log_.text();
    }
    GameConfig::destroyInstance();
  }
  EXPECT_TRUE(boxes_.boxes.empty());
}

// A misspelt key name in the file: the action keeps its default key, the
// line is logged once at the start that reads it, and the save writes the
// default back, so the next start moves no other action and logs nothing.
TEST_F(GameConfigFile, AMisspeltKeyNameKeepsTheDefaultAndNoOtherActionMoves) {
  for (const char* item : {"GUARD = \"NoSuchKey\"", "SHOT = \"Fire\"", "PAUSE = \"Pasue\"", "LOCKON = \"F66\""}) {
    SCOPED_TRACE(item);
    log_.clear();
    rktest::writeBytes(dir_.file("config.dat"), crlf(std::string("KEYBOARD = {\n\t") + item + "\n}\nJOYPAD = {\n"
                                                     "\tBUTTON_01 = SHOT\n}\n"));
    GameConfig* config = loadFrom(dir_.path());
    EXPECT_EQ(rktest::countOf(log_.text(), std::string("config.dat(2): KEYBOARD ") + item + " names no key"), 1u)
        << log_.text();
    ASSERT_TRUE(config->writeFile(dir_.path()));
    EXPECT_EQ(written(dir_.path()), kDefaultFile);
    GameConfig::destroyInstance();
    log_.clear();
    const GameConfig::ConfigData& again = loadFrom(dir_.path())->data();
    const ConfigRecord& r = defaultConfigRecord();
    EXPECT_EQ(again.key_shot, r.key_shot);
    EXPECT_EQ(again.key_guard, r.key_guard);
    EXPECT_EQ(again.key_lockon, r.key_lockon);
    EXPECT_EQ(again.key_pause, r.key_pause);
    EXPECT_EQ(log_.text(), "");
    GameConfig::destroyInstance();
  }
  EXPECT_TRUE(boxes_.boxes.empty());
}

// Every key CONTROLS can give an action (each row of the key-name table but
// the arrows and Escape, PAUSE's alone), and every key a direction can have
// in the file (any but the actions' keys), is the same key after a save and
// the next start: Right Alt and the Yen key, which the table names as Left
// Alt and the backslash key, among them. Keys CONTROLS gives are swapped as
// it swaps them.
TEST_F(GameConfigFile, EveryKeyAnActionOrADirectionCanHaveReadsBackAsTheSameKey) {
  GameConfig* config = loadFrom(dir_.path());
  const rk::controller::KeyName* rows = rk::controller::keyNameTable();
  const std::set<std::uint8_t> arrows = {code("Up"), code("Down"), code("Left"), code("Right")};
  // The settings as they are now, through the writer and the reader.
  const auto expectReadBack = [&] {
    const GameConfig::ConfigData& d = config->data();
    ConfigRecord r;
    resetConfigRecord(r);
    ASSERT_TRUE(parseConfigText(config->formatFile(), r, nullptr));
    const std::pair<std::uint8_t, std::uint8_t> keys[] = {
        {r.key_shot, d.key_shot}, {r.key_trans, d.key_trans}, {r.key_capture, d.key_capture},
        {r.key_guard, d.key_guard}, {r.key_lockon, d.key_lockon}, {r.key_pause, d.key_pause},
        {r.key_up, d.key_up},     {r.key_left, d.key_left},   {r.key_down, d.key_down}, {r.key_right, d.key_right}};
    for (const auto& [read, set] : keys) EXPECT_EQ(int{read}, int{set});
  };
  std::set<std::uint8_t> tried;
  for (int i = 0; i < rk::controller::kKeyNameCount; ++i) {
    const std::uint8_t key = rows[i].code;
    SCOPED_TRACE(testing::Message() << "0x" << std::hex << int{key});
    tried.insert(key);
    GameConfig::ConfigData& d = config->data();
    std::uint8_t* const actions[] = {&d.key_shot, &d.key_trans, &d.key_capture, &d.key_guard, &d.key_lockon,
                                     &d.key_pause};
    config->setDefaultControls();
    bool actionsKey = false;
    for (std::uint8_t* field : actions) actionsKey = actionsKey || *field == key;
    if (!arrows.count(key) && key != code("Escape")) {
      SCOPED_TRACE("on GUARD");
      for (std::uint8_t* field : actions)
        if (*field == key) *field = d.key_guard;
      d.key_guard = key;
      expectReadBack();
    }
    config->setDefaultControls();
    if (!actionsKey) {
      SCOPED_TRACE("on UP");
      d.key_up = key;
      expectReadBack();
      d.key_up = code("Up");
    }
  }
  EXPECT_TRUE(tried.count(0xB8) && tried.count(0x7D));
  EXPECT_EQ(log_.text(), "");

  // Through the file and a new start: Right Alt on GUARD, the Yen key on UP.
  config->setDefaultControls();
  config->data().key_guard = 0xB8;
  config->data().key_up = 0x7D;
  ASSERT_TRUE(config->writeFile(dir_.path()));
  EXPECT_NE(written(dir_.path()).find("\tGUARD = \"Alt(right)\"\r\n"), std::string::npos) << written(dir_.path());
  EXPECT_NE(written(dir_.path()).find("\tUP = \"Yen\"\r\n"), std::string::npos) << written(dir_.path());
  GameConfig::destroyInstance();
  GameConfig* again = loadFrom(dir_.path());
  EXPECT_EQ(again->data().key_guard, 0xB8);
  EXPECT_EQ(again->data().key_up, 0x7D);
  EXPECT_TRUE(boxes_.boxes.empty());
}

// A key no key-name row has (0, no key, or a code without a row, as a script
// may set) is left out of the file, never written as another key's name; the
// next start gives that item its default. With no key left to write, the
// keyboard block is left out whole (an empty one would not read back).
TEST_F(GameConfigFile, AKeyTheFileHasNoNameForIsLeftOutAndReadsBackAsTheDefault) {
  GameConfig* config = loadFrom(dir_.path());
  GameConfig::ConfigData& d = config->data();
  d.key_pause = 0;
  d.key_lockon = 0x54;  // no row
  d.key_left = 0;
  ASSERT_TRUE(config->writeFile(dir_.path()));
  std::string file = written(dir_.path());
  EXPECT_EQ(file.find("PAUSE = "), std::string::npos) << file;
  EXPECT_EQ(file.find("LOCKON = \""), std::string::npos) << file;
  EXPECT_EQ(file.find("LEFT = "), std::string::npos) << file;
  EXPECT_EQ(file.find("Escape"), std::string::npos) << file;
  GameConfig::destroyInstance();
  config = loadFrom(dir_.path());
  EXPECT_EQ(config->data().key_pause, code("Escape"));
  EXPECT_EQ(config->data().key_lockon, code("F6"));
  EXPECT_EQ(config->data().key_left, code("Left"));
  EXPECT_EQ(config->data().key_shot, code("Z"));

  GameConfig::ConfigData& none = config->data();
  for (std::uint8_t* field : {&none.key_shot, &none.key_trans, &none.key_capture, &none.key_guard, &none.key_lockon,
                              &none.key_pause, &none.key_up, &none.key_left, &none.key_down, &none.key_right})
    *field = 0;
  ASSERT_TRUE(config->writeFile(dir_.path()));
  file = written(dir_.path());
  EXPECT_EQ(file.find("KEYBOARD"), std::string::npos) << file;
  GameConfig::destroyInstance();
  config = loadFrom(dir_.path());
  EXPECT_EQ(config->data().key_pause, code("Escape"));
  EXPECT_EQ(config->data().key_down, code("Down"));
  EXPECT_EQ(log_.text(), "");
  EXPECT_TRUE(boxes_.boxes.empty());
}

// A font name a script set is written so that the next start reads it back
// without a syntax error: what the font statement cannot hold is dropped and
// the rest is cut to the record's 31 bytes.
TEST_F(GameConfigFile, HostileFontNamesAreWrittenSoThatTheyReadBack) {
  const struct {
    std::string set, read;
  } cases[] = {
      {"A\"B", "AB"},
      {"\"\"", ""},
      {"A\r\nFONT = \"X\"", "AFONT  X"},
      {"  Lead and trail  ", "Lead and trail  "},
      {"='\\~x#1", "x#1"},
      {"Tab\there", "Tabhere"},
      {std::string(40, 'W'), std::string(31, 'W')},
      {std::string(30, 'W') + "あ", std::string(30, 'W')},  // not cut inside the character
      {"\x82\"\x82", ""},                                   // lead bytes without their second byte
      {"ＭＳ ゴシック", "ＭＳ ゴシック"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    loadFrom(dir_.path())->data().font_name = c.set;
    ASSERT_TRUE(GameConfig::getInstancePtr()->writeFile(dir_.path()));
    const std::string first = written(dir_.path());
    GameConfig::destroyInstance();
    EXPECT_EQ(loadFrom(dir_.path())->data().font_name, c.read);
    ASSERT_TRUE(GameConfig::getInstancePtr()->writeFile(dir_.path()));
    EXPECT_EQ(written(dir_.path()), first);
    GameConfig::destroyInstance();
  }
  EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
}

// Every whole percent the file can hold comes back unchanged after a
// load-and-save cycle, while a fraction set by a script is still truncated.
TEST_F(GameConfigFile, WholePercentVolumesDoNotDriftAcrossSaves) {
  GameConfig* config = loadFrom(dir_.path());
  for (int percent = 0; percent <= 200; ++percent) {
    rktest::writeBytes(dir_.file("config.dat"), crlf("TOTAL_VOL = " + std::to_string(percent) + "%\n"));
    config->load(dir_.path().c_str());
    ASSERT_TRUE(config->writeFile(dir_.path()));
    EXPECT_NE(written(dir_.path()).find("TOTAL_VOL = " + std::to_string(percent) + "%\r\n"), std::string::npos)
        << percent;
  }
  const std::pair<float, const char*> fractions[] = {{0.535f, "53%"}, {0.999f, "99%"}, {0.0049f, "0%"}};
  for (auto [volume, text] : fractions) {
    config->data().bgm_volume = volume;
    ASSERT_TRUE(config->writeFile(dir_.path()));
    EXPECT_NE(written(dir_.path()).find(std::string("BGM_VOL = ") + text + "\r\n"), std::string::npos) << text;
  }
}

TEST_F(GameConfigFile, ScreenStatementsAreReadButTheWriterUsesItsConstants) {
  rktest::writeBytes(dir_.file("config.dat"),
                     crlf("ADAPTER = 1\nSCREEN_SIZE = (800,600)\nSCREEN_HZ = 75\nASPECT = 4:3\n"));
  GameConfig* config = loadFrom(dir_.path());
  EXPECT_EQ(config->data().adapter, 1);
  EXPECT_EQ(config->data().width, 800);
  EXPECT_EQ(config->data().refresh, 75);
  EXPECT_EQ(config->data().aspect, 0.75f);
  ASSERT_TRUE(config->writeFile(dir_.path()));
  EXPECT_EQ(written(dir_.path()), kDefaultFile);
}

TEST_F(GameConfigFile, OutOfRangeValuesLoadAsDefaultsAndTheFileIsWrittenBackValid) {
  rktest::writeBytes(dir_.file("config.dat"),
                     crlf("SCREEN_SIZE = (0,0)\nASPECT = 0:1\nJOYPAD = {\n\tBUTTON_00 = SHOT\n"
                          "\tBUTTON_999 = PAUSE\n}\n"));
  GameConfig* config = loadFrom(dir_.path());
  EXPECT_EQ(config->data().width, 1280);
  EXPECT_EQ(config->data().height, 720);
  EXPECT_EQ(config->data().aspect, 0.5625f);
  EXPECT_EQ(config->data().pad_shot, 0);
  EXPECT_EQ(config->data().pad_pause, 7);
  EXPECT_EQ(rktest::countOf(log_.text(), "is out of range; the default is used"), 4u) << log_.text();
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_EQ(configRecord().width, 1280);  // what reflect gives the window
  EXPECT_EQ(configRecord().height, 720);
  ASSERT_TRUE(config->writeFile(dir_.path()));
  EXPECT_EQ(written(dir_.path()), kDefaultFile);
}

TEST_F(GameConfigFile, AnErrorKeepsWhatWasReadAndShowsOneBox) {
  rktest::writeBytes(dir_.file("config.dat"), crlf("TOTAL_VOL = 40%\nKEYBOARD = {\n\tSHOT = \"C\"\n\tGUARD \"S\"\n}\n"));
  GameConfig* config = loadFrom(dir_.path());
  EXPECT_EQ(config->data().total_volume, 0.4f);
  EXPECT_EQ(config->data().key_shot, code("C"));
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "syntax error : (4)");
}

TEST_F(GameConfigFile, AFileThatCannotBeWrittenShowsTheBoxAndKeepsTheOldOne) {
  rktest::writeBytes(dir_.file("config.dat"), "old");
  rktest::UnwritableFolder unwritable(dir_.path());  // the temporary cannot be made
  ASSERT_TRUE(unwritable.held());
  GameConfig* config = loadFrom(dir_.path());
  boxes_.boxes.clear();
  EXPECT_FALSE(config->writeFile(dir_.path()));
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  const std::string prefix = "環境設定ファイルの保存に失敗しました。\n";
  EXPECT_EQ(boxes_.boxes[0].text.substr(0, prefix.size()), prefix);
  EXPECT_GT(boxes_.boxes[0].text.size(), prefix.size());
  EXPECT_EQ(boxes_.boxes[0].caption, "エラー");
  EXPECT_EQ(boxes_.boxes[0].type, host::ui::MB_OK | host::ui::MB_ICONERROR);
  EXPECT_EQ(written(dir_.path()), "old");
  // The log entry names the file, one separator throughout.
  EXPECT_EQ(rktest::countOf(log_.text(), ")\n" + dir_.file("config.dat") + "\n" + prefix), 1u) << log_.text();
  // The saver reports the failure to the save loader as well.
  boxes_.boxes.clear();
  EXPECT_FALSE(config->save(dir_.path().c_str()));
  EXPECT_EQ(boxes_.boxes.size(), 1u);
}

// A settings file that is no regular file (a named pipe, a folder) is read at
// once as a damaged one: the defaults and one error-log entry. The save then
// puts a regular file in place of the pipe or the empty folder.
TEST_F(GameConfigFile, ASettingsFileThatIsNoRegularFileIsReadAtOnceAsDamaged) {
  for (const bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "a named pipe" : "a folder");
    rktest::TempDir dir;
    const std::string file = dir.file("config.dat");
    if (pipe)
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    else
      std::filesystem::create_directory(file);
    log_.clear();
    rktest::PipeWatch watch({file});
    GameConfig* config = loadFrom(dir.path());
    EXPECT_EQ(watch.stop(), 0) << "the pipe was opened to be read";
    EXPECT_EQ(log_.entries("GameConfig::load"), 1u) << log_.text();
    const std::string why = pipe ? "no regular file (a named pipe or a device)" : "a folder stands at its name";
    EXPECT_NE(log_.text().find("GameConfig::load\n" + file + "\n" + why), std::string::npos) << log_.text();
    EXPECT_TRUE(boxes_.boxes.empty());
    ASSERT_TRUE(config->save(dir.path().c_str()));
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_EQ(written(dir.path()), kDefaultFile);
  }
}

// A settings file far larger than any the game writes (1 GiB, sparse, that
// begins as a settings file) is taken as a damaged one without being read:
// the defaults, one error-log entry naming the file and its size, no box; the
// next save replaces it.
TEST_F(GameConfigFile, AFileFarLargerThanAnyTheGameWritesIsNotReadAndTheSaveReplacesIt) {
  const std::string file = dir_.file("config.dat");
  ASSERT_TRUE(rktest::makeSparseFile(file, 1ull << 30, "TOTAL_VOL = 25%\r\n"));
  const long long readBefore = rktest::bytesReadByProcess();
  GameConfig* config = loadFrom(dir_.path());
  if (readBefore >= 0) {
    EXPECT_LT(rktest::bytesReadByProcess() - readBefore, 1 << 20) << "the file was read";
  }
  EXPECT_EQ(config->data().total_volume, 1.0f);
  EXPECT_EQ(log_.entries("GameConfig::load"), 1u) << log_.text();
  EXPECT_NE(log_.text().find("GameConfig::load\n" + file + "\n1073741824 bytes"), std::string::npos) << log_.text();
  EXPECT_TRUE(boxes_.boxes.empty());
  ASSERT_TRUE(config->save(dir_.path().c_str()));
  EXPECT_EQ(written(dir_.path()), kDefaultFile);
}

// A settings file of the largest size read (a long comment after a setting)
// is read; one a byte longer is taken as a damaged one.
TEST_F(GameConfigFile, AFileAtTheBoundIsReadAndOneByteLongerIsDamaged) {
  const std::string head = "TOTAL_VOL = 25%\r\n#";
  for (const std::size_t size : {GameConfig::kLargestFile, GameConfig::kLargestFile + 1}) {
    const bool read = size == GameConfig::kLargestFile;
    SCOPED_TRACE(std::to_string(size) + " bytes");
    rktest::TempDir dir;
    rktest::writeBytes(dir.file("config.dat"), head + std::string(size - head.size(), 'c'));
    log_.clear();
    GameConfig* config = loadFrom(dir.path());
    EXPECT_EQ(config->data().total_volume, read ? 0.25f : 1.0f);
    EXPECT_EQ(log_.entries("GameConfig::load"), read ? 0u : 1u) << log_.text();
    EXPECT_TRUE(boxes_.boxes.empty());
  }
}

// No save folder: the built-in settings, and a save that fails quietly (the
// save loader has logged the missing folder once).
TEST_F(GameConfigFile, WithoutASaveFolderTheDefaultsApplyAndNothingIsShown) {
  GameConfig* config = loadFrom(dir_.path());
  config->data().total_volume = 0.25f;
  EXPECT_TRUE(config->load(nullptr));
  EXPECT_EQ(config->data().total_volume, 1.0f);
  EXPECT_FALSE(config->save(nullptr));
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_TRUE(log_.empty()) << log_.text();
}

// The desktop's switch of the window mode joins the file as it stands (as
// read, or as last written): a change not yet saved (OPTIONS not yet left,
// the auto-play's passing ones) stays out of it, and nothing is written
// before the file was read.
TEST_F(GameConfigFile, TheDesktopsWindowModeJoinsTheFileAsItStands) {
  rk::DeviceContext* context = rk::DeviceContext::getInstance();
  const auto withMode = [](std::string file, const char* seVolume, bool windowed) {
    file.replace(file.find("WINDOW_MODE = TRUE"), 18, windowed ? "WINDOW_MODE = TRUE" : "WINDOW_MODE = FALSE");
    file.replace(file.find("SE_VOL = 100%"), 13, std::string("SE_VOL = ") + seVolume);
    return file;
  };
  GameConfig* config = GameConfig::createInstance();
  context->setWindowed(false);
  EXPECT_FALSE(config->saveWindowMode(dir_.path().c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("config.dat"))) << "written before the file was read";

  // As read: the defaults, no file yet.
  config->load(dir_.path().c_str());
  config->data().se_volume = 0.9f;
  config->data().pad_shot = 1;
  ASSERT_TRUE(config->saveWindowMode(dir_.path().c_str()));
  EXPECT_EQ(written(dir_.path()), withMode(kDefaultFile, "100%", false));

  // As last written.
  config->data().se_volume = 0.5f;
  config->data().pad_shot = 0;
  ASSERT_TRUE(config->save(dir_.path().c_str()));
  config->data().se_volume = 0.9f;
  context->setWindowed(true);
  ASSERT_TRUE(config->saveWindowMode(dir_.path().c_str()));
  EXPECT_EQ(written(dir_.path()), withMode(kDefaultFile, "50%", true));

  // The file read back at the next start.
  GameConfig::destroyInstance();
  config = loadFrom(dir_.path());
  EXPECT_EQ(config->data().se_volume, 0.5f);
  config->data().se_volume = 0.9f;
  context->setWindowed(false);
  ASSERT_TRUE(config->saveWindowMode(dir_.path().c_str()));
  EXPECT_EQ(written(dir_.path()), withMode(kDefaultFile, "50%", false));
  EXPECT_EQ(config->data().se_volume, 0.9f) << "the settings in play are left as they are";

  EXPECT_FALSE(config->saveWindowMode(nullptr));
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_TRUE(log_.empty()) << log_.text();
}

// Settings kept for the file (the auto-play keeps the player's as it starts)
// are what every later write holds, the close's, the scripts' and the
// desktop's window mode alike, whatever the settings in play are then; the
// settings in play stay as they are, and the window mode is written as the
// game is in it.
TEST_F(GameConfigFile, KeptSettingsAreWhatEveryWriteHolds) {
  rk::DeviceContext* context = rk::DeviceContext::getInstance();
  GameConfig* config = loadFrom(dir_.path());
  GameConfig::ConfigData& d = config->data();
  d.total_volume = 0.7f;
  d.se_volume = 0.4f;
  d.key_shot = code("Q");
  d.key_up = code("I");
  d.pad_shot = 4;
  d.pad_trans = 5;
  d.font_name = "Kept";
  const std::string kept = crlf(config->formatFile());
  config->keepPlayerSettings();

  d.se_volume = 0.3f;
  d.total_volume = 1.0f;
  d.key_shot = code("W");
  d.key_up = code("Up");
  d.pad_shot = 5;
  d.pad_trans = 4;
  d.font_name.clear();
  const GameConfig::ConfigData inPlay = d;
  ASSERT_TRUE(config->save(dir_.path().c_str()));
  EXPECT_EQ(written(dir_.path()), kept);
  EXPECT_EQ(d.se_volume, inPlay.se_volume) << "the settings in play are left as they are";
  EXPECT_EQ(d.pad_shot, inPlay.pad_shot);
  EXPECT_EQ(d.font_name, inPlay.font_name);

  context->setWindowed(false);
  ASSERT_TRUE(config->saveWindowMode(dir_.path().c_str()));
  std::string fullScreen = kept;
  fullScreen.replace(fullScreen.find("WINDOW_MODE = TRUE"), 18, "WINDOW_MODE = FALSE");
  EXPECT_EQ(written(dir_.path()), fullScreen);
  ASSERT_TRUE(config->save(dir_.path().c_str()));
  EXPECT_EQ(written(dir_.path()), fullScreen);

  // Kept again: the settings as they are then.
  context->setWindowed(true);
  config->keepPlayerSettings();
  ASSERT_TRUE(config->save(dir_.path().c_str()));
  EXPECT_EQ(written(dir_.path()), crlf(config->formatFile()));
  EXPECT_NE(written(dir_.path()), kept);
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_TRUE(log_.empty()) << log_.text();
}

// The first window and the settings file decide the window mode through the
// same call.
TEST_F(GameConfigFile, WindowModeIsAppliedByOneCall) {
  rk::DeviceContext* context = rk::DeviceContext::getInstance();
  GameConfig::applyWindowMode(false);
  EXPECT_FALSE(context->isWindowed());
  GameConfig::applyWindowMode(true);
  EXPECT_TRUE(context->isWindowed());
}

TEST_F(GameConfigFile, ReflectAppliesWindowModeSizeControllersAndVolumes) {
  const bool ownControllers = !rk::singletonExists(rk::InstanceSlot::ControllerManager);
  rk::controller::ControllerManager* controllers =
      ownControllers ? rk::controller::ControllerManager::createInstance() : rk::controller::ControllerManager::getInstance();
  const unsigned players = controllers->getPlayerNum();
  controllers->setPlayerNum(1);
  rk::audio::AudioContext* audio = rk::audio::AudioContext::getInstance();
  const float master = audio->masterVolume(), music = audio->musicTotalVolume(), se = audio->soundEffectTotalVolume();

  rktest::writeBytes(dir_.file("config.dat"),
                     crlf("WINDOW_MODE = FALSE\nSCREEN_SIZE = (800,600)\nTOTAL_VOL = 50%\nBGM_VOL = 30%\n"
                          "SE_VOL = 70%\nKEYBOARD = {\n\tSHOT = \"Q\"\n}\n"));
  GameConfig* config = loadFrom(dir_.path());
  controllers->getSystemController()->macro().clear();
  controllers->getController(0)->macro().clear();
  config->reflect(nullptr);

  rk::DeviceContext* context = rk::DeviceContext::getInstance();
  EXPECT_FALSE(context->isWindowed());
  EXPECT_EQ(context->screenWidth(), 800u);
  EXPECT_EQ(context->screenHeight(), 600u);
  EXPECT_EQ(audio->masterVolume(), 0.5f);
  EXPECT_EQ(audio->musicTotalVolume(), 0.3f);
  EXPECT_EQ(audio->soundEffectTotalVolume(), 0.7f);
  rk::controller::ControllerMacro expected;
  expected.setDefault();
  for (rk::controller::Controller* c : {controllers->getSystemController(), controllers->getController(0)}) {
    EXPECT_EQ(std::memcmp(c->macro().direction_keys, expected.direction_keys, sizeof expected.direction_keys), 0);
    EXPECT_EQ(std::memcmp(c->macro().button_keys, expected.button_keys, sizeof expected.button_keys), 0);
    EXPECT_EQ(std::memcmp(c->macro().pad_map, expected.pad_map, sizeof expected.pad_map), 0);
  }
  // The file's keys stay in the settings, for the scripts.
  EXPECT_EQ(config->data().key_shot, code("Q"));

  audio->setMasterVolume(master);
  audio->setMusicTotalVolume(music);
  audio->setSoundEffectTotalVolume(se);
  controllers->setPlayerNum(players);
  if (ownControllers) rk::controller::ControllerManager::destroyInstance();
}

// Each side is one a window can have, but the back buffers of that size would
// take gigabytes: the screen keeps its size.
TEST_F(GameConfigFile, ReflectKeepsTheScreenSizeForASizeTheBuffersCannotTake) {
  const bool ownControllers = !rk::singletonExists(rk::InstanceSlot::ControllerManager);
  if (ownControllers) rk::controller::ControllerManager::createInstance();
  rk::DeviceContext* context = rk::DeviceContext::getInstance();
  context->setScreenSize(640, 360);
  rktest::writeBytes(dir_.file("config.dat"), crlf("SCREEN_SIZE = (16384,16384)\n"));
  loadFrom(dir_.path())->reflect(nullptr);
  EXPECT_EQ(context->screenWidth(), 640u);
  EXPECT_EQ(context->screenHeight(), 360u);
  EXPECT_EQ(log_.entries("GameConfig::reflect"), 1u) << log_.text();
  if (ownControllers) rk::controller::ControllerManager::destroyInstance();
}

TEST(GameConfigSingleton, MisuseIsReportedUnderTheQualifiedName) {
  rktest::ErrorLogCapture log;
  EXPECT_EQ(GameConfig::getInstance(), nullptr);
  EXPECT_EQ(log.entries("GameConfig::getInstance"), 1u);
  GameConfig::destroyInstance();  // nothing to destroy: silent
  GameConfig* first = GameConfig::createInstance();
  GameConfig* second = GameConfig::createInstance();
  EXPECT_EQ(log.entries("GameConfig::createInstance"), 1u);
  EXPECT_EQ(GameConfig::getInstance(), second);
  delete first;
  GameConfig::destroyInstance();
  EXPECT_EQ(GameConfig::getInstancePtr(), nullptr);
}

}  // namespace
