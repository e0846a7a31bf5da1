#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <lua.hpp>

#include "common/config_parser.h"
#include "common/config_record.h"
#include "common/game_config.h"
#include "common/game_config_script.h"
#include "kernel/rk_close_watch.h"
#include "res/rk_res_save_loader.h"
#include "status/score_unit.h"
#include "support/error_log_capture.h"
#include "support/temp_dir.h"

namespace {

class SettingsObject : public testing::Test {
 protected:
  SettingsObject() : config_(GameConfig::createInstance()), L(luaL_newstate()) {
    luaL_openlibs(L);
    lua_register(L, "createGameConfig", common::lua_createGameConfig);
  }
  ~SettingsObject() override {
    lua_close(L);
    GameConfig::destroyInstance();
  }
  // Runs a chunk; returns its first result as text ("nil" for none).
  std::string run(const std::string& chunk) {
    if (luaL_dostring(L, chunk.c_str()) != 0) return std::string("error: ") + lua_tostring(L, -1);
    std::string result = lua_gettop(L) > 0 ? luaL_tolstring(L, -1, nullptr) : "nil";
    lua_settop(L, 0);
    return result;
  }

  rktest::ErrorLogCapture log_;
  GameConfig* config_;
  lua_State* L;
};

TEST_F(SettingsObject, ByteSettersKeepTheLowEightBitsOfTheTruncatedNumber) {
  struct Case {
    const char* value;
    int stored;
  };
  const Case cases[] = {{"256", 0}, {"-1", 255}, {"3.9", 3}, {"'7'", 7}, {"{}", 0}, {"nil", 0}, {"65", 65}};
  for (const Case& c : cases) {
    EXPECT_EQ(run(std::string("local o = createGameConfig(); o:setDikKeyLockOn(") + c.value +
                  "); return o:getDikKeyLockOn()"),
              std::to_string(c.stored))
        << c.value;
    EXPECT_EQ(config_->data().key_lockon, c.stored) << c.value;
  }
}

TEST_F(SettingsObject, EveryAccessorReachesItsOwnField) {
  run("local o = createGameConfig()\n"
      "o:setDikKeyPause(1) o:setDikKeyShot(2) o:setDikKeyTrans(3) o:setDikKeyCapture(4) o:setDikKeyGuard(5)\n"
      "o:setDikKeyUp(6) o:setDikKeyDown(7) o:setDikKeyLeft(8) o:setDikKeyRight(9)\n"
      "o:setJoypadPause(10) o:setJoypadShot(11) o:setJoypadTrans(12) o:setJoypadCapture(13)\n"
      "o:setJoypadGuard(14) o:setJoypadLockOn(15)\n"
      "o:setTotalVolume(0.25) o:setBGMVolume(1.5) o:setSEVolume(0.75)");
  const GameConfig::ConfigData& d = config_->data();
  const int keys[] = {d.key_pause, d.key_shot, d.key_trans, d.key_capture, d.key_guard,
                      d.key_up, d.key_down, d.key_left, d.key_right};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(keys[i], i + 1);
  const int pads[] = {d.pad_pause, d.pad_shot, d.pad_trans, d.pad_capture, d.pad_guard, d.pad_lockon};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pads[i], i + 10);
  EXPECT_EQ(d.total_volume, 0.25f);
  EXPECT_EQ(d.bgm_volume, 1.5f);
  EXPECT_EQ(d.se_volume, 0.75f);
  EXPECT_EQ(run("local o = createGameConfig() return o:getJoypadGuard() + o:getDikKeyRight() * 100"), "914");
  EXPECT_EQ(run("return createGameConfig():getBGMVolume()"), "1.5");
}

// CONTROLS' DEFAULTS: every action's key and pad button as a file without
// them gives; the direction keys and the rest of the settings stay.
TEST_F(SettingsObject, SetDefaultControlsPutsBackEveryActionsKeyAndButtonOnly) {
  run("local o = createGameConfig()\n"
      "o:setDikKeyPause(0x2C) o:setDikKeyShot(1) o:setDikKeyTrans(2) o:setDikKeyCapture(3) o:setDikKeyGuard(4)\n"
      "o:setDikKeyLockOn(5) o:setDikKeyUp(0x11) o:setDikKeyDown(0x20)\n"
      "o:setJoypadPause(0) o:setJoypadShot(7) o:setJoypadTrans(9) o:setJoypadCapture(9)\n"
      "o:setJoypadGuard(9) o:setJoypadLockOn(9) o:setTotalVolume(0.25)\n"
      "o:setDefaultControls()");
  const GameConfig::ConfigData& d = config_->data();
  const ConfigRecord& r = defaultConfigRecord();
  const int keys[] = {d.key_pause, d.key_shot, d.key_trans, d.key_capture, d.key_guard, d.key_lockon};
  const int defaultKeys[] = {r.key_pause, r.key_shot, r.key_trans, r.key_capture, r.key_guard, r.key_lockon};
  const int pads[] = {d.pad_pause, d.pad_shot, d.pad_trans, d.pad_capture, d.pad_guard, d.pad_lockon};
  const int defaultPads[] = {r.pad_pause, r.pad_shot, r.pad_trans, r.pad_capture, r.pad_guard, r.pad_lockon};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(keys[i], defaultKeys[i]) << i;
    EXPECT_EQ(pads[i], defaultPads[i]) << i;
  }
  EXPECT_EQ(d.key_up, 0x11);
  EXPECT_EQ(d.key_down, 0x20);
  EXPECT_EQ(d.total_volume, 0.25f);
  EXPECT_EQ(run("createGameConfig().setDefaultControls({}) return 1"), "1");
  EXPECT_EQ(log_.entries("common::lua_GameConfig_setDefaultControls"), 1u) << log_.text();
}

// DEFAULTS with the directions on keys the actions have by default (W A S D
// here, CAPTURE and GUARD moved off A and S for them): an action whose default
// key a direction holds keeps a key of its own (its own, else one another
// action left), so no key is both an action's and a direction's, and the file
// reads the controls back as they are.
TEST_F(SettingsObject, SetDefaultControlsLeavesADirectionsKeyToTheDirection) {
  struct Case {
    const char* moves;  // the keys before DEFAULTS
    int capture, guard, pause = 0x01, right = 0x20;
  } cases[] = {
      {"o:setDikKeyCapture(0x24) o:setDikKeyGuard(0x25)", 0x24, 0x25},  // J and K are kept
      // CAPTURE on Z, SHOT on J: SHOT goes back to Z, CAPTURE takes the J it left.
      {"o:setDikKeyCapture(0x2C) o:setDikKeyShot(0x24) o:setDikKeyGuard(0x25)", 0x24, 0x25},
      // GUARD on TRANS's X, TRANS on K: GUARD takes the K TRANS left.
      {"o:setDikKeyGuard(0x2D) o:setDikKeyTrans(0x25) o:setDikKeyCapture(0x24)", 0x24, 0x25},
      // PAUSE on P, RIGHT on Escape: PAUSE keeps P.
      {"o:setDikKeyPause(0x19) o:setDikKeyRight(0x01) o:setDikKeyCapture(0x24) o:setDikKeyGuard(0x25)", 0x24, 0x25,
       0x19, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moves);
    ASSERT_EQ(run(std::string("local o = createGameConfig() o:setDefaultControls()\n"
                              "o:setDikKeyUp(0x11) o:setDikKeyLeft(0x1E)\n"
                              "o:setDikKeyDown(0x1F) o:setDikKeyRight(0x20)\n") +
                  c.moves + "\no:setDefaultControls()"),
              "nil");
    const GameConfig::ConfigData& d = config_->data();
    EXPECT_EQ(d.key_shot, 0x2C);
    EXPECT_EQ(d.key_trans, 0x2D);
    EXPECT_EQ(d.key_capture, c.capture);
    EXPECT_EQ(d.key_guard, c.guard);
    EXPECT_EQ(d.key_lockon, 0x40);
    EXPECT_EQ(d.key_pause, c.pause);
    EXPECT_EQ(d.key_up, 0x11);
    EXPECT_EQ(d.key_left, 0x1E);
    EXPECT_EQ(d.key_down, 0x1F);
    EXPECT_EQ(d.key_right, c.right);
    ConfigRecord r;
    resetConfigRecord(r);
    ASSERT_TRUE(parseConfigText(config_->formatFile(), r, nullptr));
    EXPECT_EQ(r.key_capture, c.capture);
    EXPECT_EQ(r.key_guard, c.guard);
    EXPECT_EQ(r.key_pause, c.pause);
    EXPECT_EQ(r.key_left, 0x1E);
    EXPECT_EQ(r.key_right, c.right);
  }
  EXPECT_EQ(log_.text(), "");
}

// The name CONTROLS shows for a key: the settings file's, spelled out where
// the font cannot draw it; nil for what is no key the file can name.
TEST_F(SettingsObject, ConfigKeyLabelGivesTheNameTheRowShows) {
  lua_register(L, "configKeyLabel", common::lua_configKeyLabel);
  EXPECT_EQ(run("return configKeyLabel(0x2C)"), "Z");
  EXPECT_EQ(run("return configKeyLabel(0xB8)"), "Alt(right)");
  EXPECT_EQ(run("return configKeyLabel(0x28)"), "Apostrophe");
  EXPECT_EQ(run("return configKeyLabel('43')"), "Backslash");
  for (const char* none : {"0", "0x54", "0x12C", "-1", "'x'", "{}", "nil"})
    EXPECT_EQ(run(std::string("return configKeyLabel(") + none + ")"), "nil") << none;
}

TEST_F(SettingsObject, FontNameIsNilWhenEmptyAndTakesTextOrNumbers) {
  EXPECT_EQ(run("return createGameConfig():getFontName()"), "nil");
  EXPECT_EQ(run("local o = createGameConfig() o:setFontName('Gothic') return o:getFontName()"), "Gothic");
  EXPECT_EQ(run("local o = createGameConfig() o:setFontName({}) return o:getFontName()"), "Gothic");
  EXPECT_EQ(run("local o = createGameConfig() o:setFontName(12) return o:getFontName()"), "12");
  EXPECT_EQ(run("local o = createGameConfig() o:setFontName(nil) return o:getFontName()"), "nil");
  // Kept as the settings file can hold it, so the next start shows the same.
  EXPECT_EQ(run("local o = createGameConfig() o:setFontName(' A\"B\\n') return o:getFontName()"), "AB");
  EXPECT_EQ(run("local o = createGameConfig() o:setFontName(string.rep('x', 40)) return #o:getFontName()"), "31");
}

TEST_F(SettingsObject, TwoObjectsShareTheRecordAndCollectingChangesNothing) {
  EXPECT_EQ(run("local a, b = createGameConfig(), createGameConfig()\n"
                "a:setDikKeyShot(44) local seen = b:getDikKeyShot()\n"
                "a = nil collectgarbage() collectgarbage() return seen"),
            "44");
  EXPECT_EQ(config_->data().key_shot, 44);
  EXPECT_EQ(GameConfig::getInstancePtr(), config_);
}

// keepPlayerSettings: the settings as they are at the call are what the file
// gets from then on; the object goes on reading and setting the ones in play.
TEST_F(SettingsObject, KeepPlayerSettingsKeepsTheFilesValuesAndLeavesThoseInPlay) {
  rktest::TempDir dir;
  EXPECT_EQ(run("local o = createGameConfig() o:setSEVolume(0.4) o:setJoypadShot(4) o:keepPlayerSettings()\n"
                "o:setSEVolume(0.3) o:setJoypadShot(5) return o:getJoypadShot() * 1000 + math.floor(o:getSEVolume() * 100 + 0.5)"),
            "5030");
  ASSERT_TRUE(config_->save(dir.path().c_str()));
  const std::string saved = rktest::readBytes(dir.file("config.dat"));
  EXPECT_NE(saved.find("SE_VOL = 40%\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("BUTTON_05 = SHOT\r\n"), std::string::npos) << saved;
  EXPECT_EQ(run("createGameConfig().keepPlayerSettings({}) return 1"), "1");
  EXPECT_EQ(log_.entries("common::lua_GameConfig_keepPlayerSettings"), 1u) << log_.text();
}

TEST_F(SettingsObject, AMethodCalledOnSomethingElseIsReportedAndDoesNothing) {
  EXPECT_EQ(run("local o = createGameConfig() o.setDikKeyShot({}, 9) return o.getDikKeyShot(5)"), "nil");
  EXPECT_EQ(config_->data().key_shot, 0);
  EXPECT_EQ(log_.entries("common::lua_GameConfig_setByte"), 1u);
  EXPECT_EQ(log_.entries("common::lua_GameConfig_getByte"), 1u);
}

// saveGameData writes the named file now through the saver the save loader
// has for it, as the shut-down would: true when written; false without a save
// folder, for a saver the loader was not given, or for any other name (which
// is reported).
TEST_F(SettingsObject, SaveGameDataWritesTheNamedFileThroughItsSaver) {
  lua_register(L, "saveGameData", common::lua_saveGameData);
  status::ScoreUnit* scores = status::ScoreUnit::createInstance();
  scores->load(nullptr);  // the default table
  rk::res::RkResSaveLoader* loader = rk::res::RkResSaveLoader::createInstance();
  loader->setFolderName("save");
  loader->addSaveTarget(config_);
  EXPECT_EQ(run("return saveGameData('settings')"), "false") << "no save folder yet";
  loader->prepareSaveFolder(nullptr);
  const std::string folder = loader->savePath();
  ASSERT_FALSE(folder.empty());
  rk::setSaveProgress(rk::SaveProgress::NotStarted);

  config_->data().se_volume = 0.4f;
  EXPECT_EQ(run("return saveGameData('settings')"), "true");
  EXPECT_NE(rktest::readBytes(folder + "/config.dat").find("SE_VOL = 40%\r\n"), std::string::npos);
  EXPECT_EQ(run("return saveGameData('scores')"), "false") << "the score unit is no saver of this loader";
  EXPECT_FALSE(std::filesystem::exists(folder + "/score_data.sca"));
  loader->addSaveTarget(scores);
  EXPECT_EQ(run("return saveGameData('scores')"), "true");
  EXPECT_GE(rktest::readBytes(folder + "/score_data.sca").size(), 16u);
  // The shut-down's save has the last word on the run's status.
  EXPECT_EQ(rk::saveProgress(), rk::SaveProgress::NotStarted);

  for (const char* other : {"'config'", "nil", "{}"}) EXPECT_EQ(run(std::string("return saveGameData(") + other + ")"), "false");
  EXPECT_EQ(rktest::countOf(log_.text(), "common::lua_saveGameData: no saved data named"), 3u);
  rk::res::RkResSaveLoader::destroyInstance();
  status::ScoreUnit::destroyInstance();
}

}  // namespace
