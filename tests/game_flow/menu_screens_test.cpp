// What a player meets in the menus, run in a bare Lua state with the real
// screen, menu and scene modules over recording drawing functions: the name
// entry keeps to what the score file saves, Escape cancels a key capture,
// and every text stays inside its panel and on the screen.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdlib>
#include <set>
#include <string>

#include "common/config_parser.h"
#include "common/config_record.h"
#include "common/game_config.h"
#include "common/game_config_script.h"
#include "ctrl/rk_key_name_table.h"
#include "support/error_log_capture.h"
#include "support/lua_run.h"
#include "support/temp_dir.h"

namespace {

std::string source(const std::string& name) {
  return rktest::readBytes(std::string(RK_SOURCE_DIR) + "/data/script/" + name + ".lua");
}

// The drawing functions record the last frame: texts by character cell and
// frames in pixels. The game's functions the scenes call answer from tables
// the cases fill: menu actions, keys for getPressDIK, the settings' values.
constexpr char kStubs[] = R"lua(
TEXTS, FRAMES_DRAWN = {}, {}
local col, row = 0, 0
function gfxCls() TEXTS, FRAMES_DRAWN = {}, {} end
function gfxDefault() end
function gfxSetColor() end
function gfxRectFill2D() end
function gfxSetLocate2D(x, y) col, row = x, y end
function gfxPrintf2D(text) TEXTS[#TEXTS + 1] = { col = col, row = row, text = text } end
function gfxRect2D(l, t, r, b) FRAMES_DRAWN[#FRAMES_DRAWN + 1] = { l, t, r, b } end

TitleScene = { backdrop = function() end, stars = function() end }
Transition = { uncover = function(paint) paint() end, cover = function(paint) paint() end }
FRAMES = 0
Frame = { dt = 1 / 60, next = function() FRAMES = FRAMES + 1 end }
function Frame.wait(seconds, draw) draw() end

-- A function among the actions is what happens outside the game between
-- two of them (the desktop's full screen, say).
ACTIONS = {}
Input = { player = function() return nil end, menuOpened = function() end, menuEnded = function() end }
function Input.menuAction()
  local action = table.remove(ACTIONS, 1) or error("the menu wants more actions")
  if type(action) ~= "function" then return action end
  action()
  return Input.menuAction()
end
KEYS = {}
function getPressDIK() return table.remove(KEYS, 1) or -1 end
-- The key-name table's first names, which CONTROLS must not show: the rows
-- show the settings file's names (configKeyLabel, the game's own binding).
function findDIKFromString(code) return "Escape" end

CONFIG = {}
local config = setmetatable({}, { __index = function(_, name)
  local field = name:match("^get(.+)$")
  if field then return function() return CONFIG[field] or 0 end end
  field = name:match("^set(.+)$")
  if field then return function(_, value) CONFIG[field] = value end end
end })
function createGameConfig() return config end
WINDOWED = true
function isWindowMode() return WINDOWED end
function setAudioVolume() end
function setMusicTotalVolume() end
function setSoundEffectTotalVolume() end

-- The menu sounds started, as "move@1" (the sound's last word, the volume).
SOUNDS = {}
function playOneShotSoundEffect(name, pan, volume)
  SOUNDS[#SOUNDS + 1] = name:match("menu_(%a+)%.ogg$") .. "@" .. string.format("%g", volume)
end

RANKED = {}
function getNowRank() return 1 end
function insertRankIn(score, name) RANKED[#RANKED + 1] = name end
-- Each save names what it saved and how many names the ranking had then.
SAVED = {}
function saveGameData(which) SAVED[#SAVED + 1] = which .. " " .. #RANKED return true end
)lua";

class MenuScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QUORVANDEL_AUTOPLAY");
    L = luaL_newstate();
    luaL_openlibs(L);
    for (const char* module : {"global_lib", "modules/instance", "game/guard", "game/autoplay", "defines/define_game"})
      ASSERT_EQ(rktest::runLua(L, source(module)), "") << module;
    ASSERT_EQ(rktest::runLua(L, kStubs), "");
    lua_register(L, "configKeyLabel", common::lua_configKeyLabel);
    for (const char* module : {"game/screen", "game/menu", "game/settings", "game/scene_keys", "game/scene_options",
                               "game/scene_results"})
      ASSERT_EQ(rktest::runLua(L, source(module)), "") << module;
  }
  void TearDown() override { lua_close(L); }
  std::string run(const std::string& code) { return rktest::runLua(L, code); }

  lua_State* L = nullptr;
};

// The picker jumps to END after six letters; going back to a letter and
// taking it must not make the name longer than the score file keeps.
TEST_F(MenuScreens, TheNameEntryKeepsToTheLengthTheScoreFileSaves) {
  struct Case {
    const char* actions;
    const char* name;  // what goes into the ranking
  } cases[] = {
      // Twelve takes of A, each from the letter (up from END lands on "-",
      // the last letter): six letters, then the picker waits on END.
      {"'ok','ok','ok','ok','ok','ok', 'up','ok', 'up','ok', 'up','ok', 'up','ok', 'up','ok', 'up','ok', 'ok'",
       "AAAAAA"},
      // A letter removed from a full name can be taken again.
      {"'ok','ok','ok','ok','ok','ok', 'cancel', 'up','ok', 'ok'", "AAAAA-"},
      {"'down','ok', 'up','up', 'ok'", "B"},
      {"'ok', 'cancel', 'up','ok'", "NONAME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actions);
    ASSERT_EQ(run(std::string("RANKED, SAVED = {}, {} ACTIONS = {") + c.actions +
                  "} ResultsScene.run({ score = 5, kills = 0 })"),
              "");
    EXPECT_EQ(run(std::string("assert(#RANKED == 1 and RANKED[1] == '") + c.name + "', RANKED[1])"), "");
    // The score table is saved once the name is in it.
    EXPECT_EQ(run("assert(table.concat(SAVED, ',') == 'scores 1', table.concat(SAVED, ','))"), "");
    EXPECT_EQ(run("assert(#ACTIONS == 0, #ACTIONS .. ' actions left')"), "");
  }
}

// CONTROLS, SHOT chosen: the key the capture sees once the choosing key is
// let go. Escape, an arrow or a key a direction holds (W, with UP on it)
// keeps the old key (Z), and so does no key within the time. The prompt
// names the action, counts the seconds down and names the keys that keep
// the old one, the directions' own among them when they are off the arrows.
TEST_F(MenuScreens, EscapeCancelsAKeyCaptureAndThePromptSaysSo) {
  struct Case {
    const char* keys;   // what getPressDIK answers, frame by frame
    int up;             // UP's key (0: none, as a file may leave it)
    int shotKey;        // the SHOT key afterwards
    const char* wayOut; // what the prompt names as the way out
  } cases[] = {
      {"0x1C, -1, 0x10", 0, 0x10, "ESCAPE OR AN ARROW KEEPS THE OLD KEY"},  // Return held, let go, then Q
      {"0x1C, -1, 0x01", 0, 0x2C, "ESCAPE OR AN ARROW KEEPS THE OLD KEY"},  // Escape cancels
      {"0x1C, -1, 0xD0", 0, 0x2C, "ESCAPE OR AN ARROW KEEPS THE OLD KEY"},  // so does an arrow: Down,
      {"0x1C, -1, 0xCB", 0, 0x2C, "ESCAPE OR AN ARROW KEEPS THE OLD KEY"},  // Left,
      {"0x1C, -1, 0xC8", 0xC8, 0x2C, "ESCAPE OR AN ARROW KEEPS THE OLD KEY"},  // Up
      {"0x1C, -1, 0xCD", 0xC8, 0x2C, "ESCAPE OR AN ARROW KEEPS THE OLD KEY"},  // and Right
      {"-1", 0, 0x2C, "ESCAPE OR AN ARROW KEEPS THE OLD KEY"},              // nothing within the time
      // A direction's key, as the file can give one.
      {"0x1C, -1, 0x11", 0x11, 0x2C, "ESCAPE, AN ARROW OR A DIRECTION KEY (W) KEEPS THE OLD KEY"},
      {"0x1C, -1, 0x10", 0x11, 0x10, "ESCAPE, AN ARROW OR A DIRECTION KEY (W) KEEPS THE OLD KEY"},
      {"0x1C, -1, 0x2B", 0x2B, 0x2C, "ESCAPE, AN ARROW OR A DIRECTION KEY (Backslash) KEEPS THE OLD KEY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ASSERT_EQ(run(std::string(R"(
      CONFIG.DikKeyShot = 0x2C
      CONFIG.DikKeyUp = )") + std::to_string(c.up) + R"(
      KEYS = { )" + c.keys + R"( }
      PROMPTS = {}
      ACTIONS = { 'ok', 'cancel' }
      KeyConfigScene.run(function(prompt) if prompt then PROMPTS[#PROMPTS + 1] = prompt end end)
    )"),
              "");
    EXPECT_EQ(run("assert(CONFIG.DikKeyShot == " + std::to_string(c.shotKey) + ", CONFIG.DikKeyShot)"), "");
    EXPECT_EQ(run(std::string(R"(
      assert(#PROMPTS > 0)
      local first, last = PROMPTS[1], PROMPTS[#PROMPTS]
      assert(first:find("SHOT", 1, true) and first:find(")") + c.wayOut + R"(", 1, true), first)
      assert(first:find("3 S", 1, true), first)
      if #PROMPTS > 100 then assert(last:find("1 S", 1, true), last) end
      -- Every line fits the screen, in characters the font draws.
      for line in (first .. "\n"):gmatch("(.-)\n") do
        assert(#line <= 80 and not line:find("[^%w%s%-%+=%*/!%?;:%[%]%(%){}%.,%%_\"]"), line)
      end
    )"),
              "");
  }
  // PAUSE on Escape: another action's key (Z, SHOT's) keeps Escape too, as
  // SHOT cannot take it, and the prompt says so.
  ASSERT_EQ(run(R"(
    CONFIG.DikKeyShot, CONFIG.DikKeyPause, CONFIG.DikKeyUp = 0x2C, 0x01, 0xC8
    KEYS = { 0x1C, -1, 0x2C }
    PROMPTS = {}
    ACTIONS = { 'down', 'down', 'down', 'down', 'down', 'ok', 'cancel' }
    KeyConfigScene.run(function(prompt) if prompt then PROMPTS[#PROMPTS + 1] = prompt end end)
  )"),
            "");
  EXPECT_EQ(run(R"(
    assert(CONFIG.DikKeyPause == 0x01 and CONFIG.DikKeyShot == 0x2C)
    local lines = {}
    for line in (PROMPTS[1] .. "\n"):gmatch("(.-)\n") do lines[#lines + 1] = line end
    assert(#lines == 3 and lines[1]:find("PAUSE", 1, true), PROMPTS[1])
    assert(lines[3] == "ONLY PAUSE CAN HAVE ESCAPE: A KEY ANOTHER ACTION HAS KEEPS IT", lines[3])
  )"),
            "");
}

// CONTROLS with every action on its default: a key or pad button another
// action holds is swapped with the chosen action's own, so no two actions
// share one; DEFAULTS puts every action back, and leaving CONTROLS saves it.
TEST_F(MenuScreens, ControlsSwapAHeldKeyOrButtonAndDefaultsPutsEveryActionBack) {
  ASSERT_EQ(run(R"(
    function defaults()
      CONFIG = { DikKeyShot = 0x2C, DikKeyTrans = 0x2D, DikKeyCapture = 0x1E, DikKeyGuard = 0x1F,
                 DikKeyLockOn = 0x40, DikKeyPause = 0x01,
                 JoypadShot = 0, JoypadTrans = 1, JoypadCapture = 2, JoypadGuard = 3, JoypadLockOn = 5, JoypadPause = 7,
                 DikKeyUp = 0x11, DikKeyLeft = 0xCB, DikKeyDown = 0xD0, DikKeyRight = 0xCD }
    end
    rawset(Settings.config(), "setDefaultControls", function() DEFAULTS_SET = (DEFAULTS_SET or 0) + 1 defaults() end)
    function distinct(kind)
      local seen = {}
      for _, action in ipairs(Settings.ACTIONS) do
        local value = CONFIG[kind .. action.pad]
        if seen[value] then return false end
        seen[value] = true
      end
      return true
    end
  )"), "");
  struct Case {
    const char* actions;
    const char* keys;   // what getPressDIK answers, frame by frame
    const char* after;  // a Lua condition on CONFIG afterwards
    bool saved = true;  // whether leaving CONTROLS saved the settings
  } cases[] = {
      // PAUSE on Z: SHOT cannot take Escape, so PAUSE keeps it; a key no
      // action holds PAUSE takes.
      {"'down','down','down','down','down','ok', 'cancel'", "0x1C, -1, 0x2C",
       "CONFIG.DikKeyPause == 0x01 and CONFIG.DikKeyShot == 0x2C", false},
      {"'down','down','down','down','down','ok', 'cancel'", "0x1C, -1, 0x19",
       "CONFIG.DikKeyPause == 0x19 and CONFIG.DikKeyShot == 0x2C"},
      // Once off Escape, PAUSE swaps as every action does.
      {"'down','down','down','down','down','ok', 'ok', 'cancel'", "0x1C, -1, 0x19, 0x1C, -1, 0x2C",
       "CONFIG.DikKeyPause == 0x2C and CONFIG.DikKeyShot == 0x19"},
      // A key a direction holds (W, UP's) is no action's.
      {"'down','down','down','ok', 'cancel'", "0x1C, -1, 0x11",
       "CONFIG.DikKeyGuard == 0x1F and CONFIG.DikKeyUp == 0x11", false},
      {"'down','ok', 'cancel'", "0x1C, -1, 0x40", "CONFIG.DikKeyTrans == 0x40 and CONFIG.DikKeyLockOn == 0x2D"},
      {"'ok', 'cancel'", "0x1C, -1, 0x10", "CONFIG.DikKeyShot == 0x10 and CONFIG.DikKeyTrans == 0x2D"},
      {"'right', 'cancel'", "", "CONFIG.JoypadShot == 1 and CONFIG.JoypadTrans == 0"},
      {"'down','down','down','left', 'cancel'", "", "CONFIG.JoypadGuard == 2 and CONFIG.JoypadCapture == 3"},
      {"'up','up','up','right', 'cancel'", "", "CONFIG.JoypadPause == 8 and CONFIG.JoypadShot == 0"},
      // The pads have ten buttons: left of the first is the tenth, right of
      // the tenth the first (which SHOT then gives up).
      {"'left', 'cancel'", "", "CONFIG.JoypadShot == 9 and CONFIG.JoypadTrans == 1"},
      {"'up','up','up','right','right','right', 'cancel'", "", "CONFIG.JoypadPause == 0 and CONFIG.JoypadShot == 9"},
      {"'right','right','right', 'cancel'", "", "CONFIG.JoypadShot == 3 and CONFIG.JoypadTrans == 0 "
                                                "and CONFIG.JoypadCapture == 1 and CONFIG.JoypadGuard == 2"},
      // DEFAULTS after a change, which it undoes: OK on it leaves CONTROLS
      // open, and there is nothing new to save.
      {"'down','down','down','down','down','ok', 'down','ok', 'cancel'", "0x1C, -1, 0x19",
       "DEFAULTS_SET == 1 and CONFIG.DikKeyPause == 0x01 and CONFIG.DikKeyShot == 0x2C", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actions);
    ASSERT_EQ(run(std::string("defaults() DEFAULTS_SET = nil SAVED = {} Settings.keepState() KEYS = {") + c.keys +
                  "} ACTIONS = {" + c.actions + "} KeyConfigScene.run(function() end)"),
              "");
    EXPECT_EQ(run(std::string("assert(") + c.after + ")"), "");
    EXPECT_EQ(run("assert(distinct('DikKey') and distinct('Joypad'))"), "");
    EXPECT_EQ(run("assert(#ACTIONS == 0, #ACTIONS .. ' actions left')"), "");
    EXPECT_EQ(run(std::string("assert(table.concat(SAVED, ',') == '") + (c.saved ? "settings 0" : "") +
                  "', table.concat(SAVED, ','))"),
              "");
  }
  // Entered with PAUSE on P and SHOT's button on 9: DEFAULTS (reached
  // upwards) is saved as CONTROLS is left.
  ASSERT_EQ(run("defaults() CONFIG.DikKeyPause = 0x19 CONFIG.JoypadShot = 9 DEFAULTS_SET = nil SAVED = {} "
                "Settings.keepState() KEYS = {} ACTIONS = { 'up','up','ok', 'cancel' } "
                "KeyConfigScene.run(function() end)"),
            "");
  EXPECT_EQ(run("assert(DEFAULTS_SET == 1 and CONFIG.DikKeyPause == 0x01 and CONFIG.JoypadShot == 0)"), "");
  EXPECT_EQ(run("assert(table.concat(SAVED, ',') == 'settings 0', table.concat(SAVED, ','))"), "");
}

// The back key is every menu's back key, so a press too many after a
// sub-screen lands on the title: there it only moves the cursor to EXIT, and
// the game ends when EXIT is chosen. Each case starts a fresh title menu
// (cursor on START) and must use up every action.
TEST_F(MenuScreens, BackOnTheTitlePointsAtExitAndNeverEndsTheGameByItself) {
  ASSERT_EQ(run("Frame.time = 0 function dassert(ok, message) assert(ok, message) end"), "");
  ASSERT_EQ(run(source("game/flow")), "");
  struct Case {
    const char* actions;
    const char* call;    // what runs the title
    const char* result;  // what it returns
  } cases[] = {
      {"'cancel', 'ok'", "TitleScene.run()", "exit"},
      {"'down', 'cancel', 'cancel', 'ok'", "TitleScene.run()", "exit"},  // back on EXIT stays there
      {"'cancel', 'up', 'up', 'ok'", "TitleScene.run()", "options"},     // the cursor left START for EXIT
      {"'ok'", "TitleScene.run()", "stage"},
      // OPTIONS left with back, then back once more on the title: the game
      // goes on until EXIT is chosen.
      {"'down', 'ok', 'cancel', 'cancel', 'ok'", "SceneFlow.run('title') or 'game ended'", "game ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actions);
    ASSERT_EQ(run(source("game/scene_title")), "");
    ASSERT_EQ(run(std::string("ACTIONS = {") + c.actions + "} RESULT = " + c.call), "");
    EXPECT_EQ(run(std::string("assert(RESULT == '") + c.result + "', tostring(RESULT))"), "");
    EXPECT_EQ(run("assert(#ACTIONS == 0, #ACTIONS .. ' actions left: the title ended before them')"), "");
  }
}

// In OPTIONS, choose on a value row changes it as right does (volumes step
// up and stop at 100 %, SCREEN switches) and OPTIONS stays open; only back
// and the BACK row leave it. Choose on a CONTROLS row still captures a key.
// Each case must use up every action: a menu that left early leaves some.
// The settings are saved as OPTIONS or CONTROLS is left, once, and only when
// they differ from the file: from what OPTIONS was entered with, and from
// the desktop's full screen (or its end), which the game writes itself.
TEST_F(MenuScreens, ChooseOnAValueRowChangesItAndOptionsStaysOpen) {
  ASSERT_EQ(run("function setFullScreen(full) WINDOWED = not full end"), "");
  ASSERT_EQ(run("function DESKTOP_FULL_SCREEN() WINDOWED = false end function DESKTOP_WINDOW() WINDOWED = true end"),
            "");
  struct Case {
    const char* name;
    const char* actions;
    const char* check;  // a Lua condition on the settings afterwards
    int saves;
  } cases[] = {
      {"screen", "'ok', 'cancel'", "WINDOWED == false", 1},
      {"screen twice", "'ok', 'ok', 'cancel'", "WINDOWED == true", 0},
      {"master volume", "'down', 'ok', 'ok', 'cancel'", "Settings.volumePercent('total') == 70", 1},
      {"as right does", "'down', 'right', 'right', 'cancel'", "Settings.volumePercent('total') == 70", 1},
      {"effect volume at its top", "'up', 'up', 'up', 'ok', 'ok', 'cancel'", "Settings.volumePercent('se') == 100",
       1},
      {"a volume there and back", "'down', 'right', 'left', 'cancel'", "Settings.volumePercent('total') == 50", 0},
      {"the BACK row", "'up', 'ok'", "WINDOWED == true and Settings.volumePercent('total') == 50", 0},
      // Saved on leaving CONTROLS; OPTIONS then has nothing new to save.
      {"CONTROLS captures a key", "'down', 'down', 'down', 'down', 'ok', 'ok', 'cancel', 'cancel'",
       "CONFIG.DikKeyShot == 0x10 and CONFIG.JoypadShot == 0", 1},
      {"CONTROLS left as it was", "'down', 'down', 'down', 'down', 'ok', 'cancel', 'cancel'",
       "CONFIG.DikKeyShot == 0x2C", 0},
      {"a volume, then CONTROLS as it was", "'down', 'right', 'down', 'down', 'down', 'ok', 'cancel', 'cancel'",
       "Settings.volumePercent('total') == 60", 1},
      {"the desktop's full screen", "DESKTOP_FULL_SCREEN, 'cancel'", "WINDOWED == false", 0},
      {"the desktop's full screen, then SCREEN back", "DESKTOP_FULL_SCREEN, 'ok', 'cancel'", "WINDOWED == true", 1},
      {"SCREEN, then the desktop's end of it", "'ok', DESKTOP_WINDOW, 'cancel'", "WINDOWED == true", 0},
      {"the desktop's full screen, SCREEN twice", "DESKTOP_FULL_SCREEN, 'ok', 'ok', 'cancel'", "WINDOWED == false",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run(source("game/scene_options")), "");
    ASSERT_EQ(run(std::string(R"(
      WINDOWED = true
      CONFIG = { TotalVolume = 0.5, SEVolume = 0.9, DikKeyShot = 0x2C, JoypadShot = 0 }
      KEYS = { 0x1C, -1, 0x10 }
      ACTIONS = { )") + c.actions + R"( }
      SAVED = {}
      assert(OptionsScene.run() == "title")
    )"),
              "");
    EXPECT_EQ(run(std::string("assert(") + c.check + ")"), "");
    EXPECT_EQ(run("assert(#SAVED == " + std::to_string(c.saves) + " and (SAVED[1] or 'settings 0') == 'settings 0', " +
                  "table.concat(SAVED, ','))"),
              "");
    EXPECT_EQ(run("assert(#ACTIONS == 0, #ACTIONS .. ' actions left: OPTIONS ended before them')"), "");
  }
}

// Every move, choice and back in a menu is heard, and so is a volume's
// change, at its new level, even when it stays at an end: the music's row
// at the music's level (master and effect volumes scale every effect).
TEST_F(MenuScreens, EveryMenuActionIsHeardAndAVolumeAtItsNewLevel) {
  ASSERT_EQ(run("function setFullScreen(full) WINDOWED = not full end"), "");
  struct Case {
    const char* actions;
    const char* sounds;
  } cases[] = {
      {"'down', 'up', 'cancel'", "move@1 move@1 back@1"},
      {"'down', 'ok', 'right', 'cancel'", "move@1 move@1 move@1 back@1"},  // the master volume at 100 %
      {"'down', 'down', 'left', 'ok', 'cancel'", "move@1 move@1 move@0.4 move@0.5 back@1"},
      {"'ok', 'left', 'cancel'", "ok@1 ok@1 back@1"},                      // SCREEN switched twice
      {"'up', 'ok'", "move@1 ok@1"},                                       // BACK chosen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actions);
    ASSERT_EQ(run(source("game/scene_options")), "");
    ASSERT_EQ(run(std::string(R"(
      WINDOWED = true
      CONFIG = { TotalVolume = 1, BGMVolume = 0.5, SEVolume = 1 }
      SOUNDS = {}
      ACTIONS = { )") + c.actions + R"( }
      assert(OptionsScene.run() == "title")
    )"),
              "");
    EXPECT_EQ(run(std::string("assert(table.concat(SOUNDS, ' ') == '") + c.sounds + "', table.concat(SOUNDS, ' '))"),
              "");
  }
}

// Every text of OPTIONS (in both window modes), of CONTROLS (with the
// longest key name the defaults can reach, Return) and of the name entry
// lies inside its panel, clear of the selection bar's 16-pixel inset, and
// every line fits on the 1280-pixel screen.
TEST_F(MenuScreens, EveryTextFitsItsPanelAndTheScreen) {
  const char* screens[] = {
      "WINDOWED = true ACTIONS = { 'cancel' } OptionsScene.run()",
      "WINDOWED = false ACTIONS = { 'cancel' } OptionsScene.run()",
      "CONFIG.DikKeyShot = 0x1C CONFIG.DikKeyPause = 0x1C ACTIONS = { 'cancel' } KeyConfigScene.run(function() end)",
      "Frame.next = function() error('shown', 0) end ACTIONS = { 'ok' } ResultsScene.run({ score = 5, kills = 0 })",
  };
  for (const char* screen : screens) {
    SCOPED_TRACE(screen);
    const std::string ran = run(screen);
    ASSERT_TRUE(ran.empty() || ran == "shown") << ran;
    EXPECT_EQ(run(R"(
      Frame.next = function() FRAMES = FRAMES + 1 end
      assert(#TEXTS > 0 and #FRAMES_DRAWN == 1, #TEXTS .. " texts, " .. #FRAMES_DRAWN .. " panels")
      local l, t, r, b = table.unpack(FRAMES_DRAWN[1])
      for _, text in ipairs(TEXTS) do
        local left, right = text.col * 16, (text.col + #text.text) * 16
        local top = text.row * 32
        assert(left >= 0 and right <= 1280 and top >= 0 and top + 32 <= 720, "off the screen: " .. text.text)
        if top >= t and top < b then
          assert(left >= l + 16 and right <= r - 16, string.format("%s: %d..%d in %d..%d", text.text, left, right, l, r))
        end
      end
    )"),
              "");
  }
}

// CONTROLS over the game's own settings object: every key it accepts for an
// action, with the directions on the arrows or on W A S D (CAPTURE and GUARD
// moved off A and S for them), is the same key after the settings file is
// written and read again, and its row shows the same name. The keys it
// refuses are Escape, the arrows and the directions' keys, and for PAUSE on
// Escape a key another action holds (that one cannot take Escape).
TEST_F(MenuScreens, EveryKeyControlsAcceptsIsTheSameKeyWithTheSameNameAfterARestart) {
  rktest::ErrorLogCapture log;
  GameConfig* config = GameConfig::createInstance();
  lua_register(L, "createGameConfig", common::lua_createGameConfig);
  ASSERT_EQ(run(source("game/settings")), "");  // over the real object from here on
  // The value rows CONTROLS draws, one text.
  ASSERT_EQ(run(R"(
    function rowsShown()
      ACTIONS = { 'cancel' }
      KeyConfigScene.run(function() end)
      local rows = {}
      for _, text in ipairs(TEXTS) do
        if text.text:find("^PAD") then rows[#rows + 1] = text.text end
      end
      ROWS = table.concat(rows, " | ")
    end
  )"), "");
  const auto rows = [&] {
    EXPECT_EQ(run("rowsShown()"), "");
    lua_getglobal(L, "ROWS");
    std::string shown = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return shown;
  };
  // The keys getPressDIK can give: every row's but six it never offers.
  std::set<std::uint8_t> keys;
  for (int i = 0; i < rk::controller::kKeyNameCount; ++i) keys.insert(rk::controller::keyNameTable()[i].code);
  for (std::uint8_t never : {0x3D, 0x49, 0x51, 0x90, 0x91, 0x92}) keys.erase(never);
  const std::set<std::uint8_t> arrows = {0xC8, 0xCB, 0xCD, 0xD0};

  for (const bool wasd : {false, true}) {
    int accepted = 0;
    for (int action = 0; action < 6; ++action) {
      for (const std::uint8_t key : keys) {
        SCOPED_TRACE(testing::Message() << (wasd ? "W A S D, " : "arrows, ") << "action " << action << ", key 0x"
                                        << std::hex << int{key});
        GameConfig::ConfigData& d = config->data();
        config->setDefaultControls();
        d.key_up = wasd ? 0x11 : 0xC8;
        d.key_left = wasd ? 0x1E : 0xCB;
        d.key_down = wasd ? 0x1F : 0xD0;
        d.key_right = wasd ? 0x20 : 0xCD;
        if (wasd) {
          d.key_capture = 0x24;
          d.key_guard = 0x25;
        }
        std::uint8_t* const fields[] = {&d.key_shot, &d.key_trans, &d.key_capture, &d.key_guard, &d.key_lockon,
                                        &d.key_pause};
        const std::set<std::uint8_t> directions = {d.key_up, d.key_left, d.key_down, d.key_right};
        bool heldByAnother = false;
        for (int other = 0; other < 6; ++other)
          heldByAnother = heldByAnother || (other != action && *fields[other] == key);
        const bool refused = key == 0x01 || arrows.count(key) || directions.count(key) ||
                             (action == 5 && heldByAnother);

        const std::uint8_t old = *fields[action];
        std::string down;
        for (int i = 0; i < action; ++i) down += "'down', ";
        ASSERT_EQ(run("KEYS = { 0x1C, -1, " + std::to_string(key) + " } ACTIONS = { " + down +
                      "'ok', 'cancel' } KeyConfigScene.run(function() end)"),
                  "");
        ASSERT_EQ(int{*fields[action]}, int{refused ? old : key});
        if (refused) continue;
        ++accepted;
        const std::string shown = rows();

        // Written and read at the next start.
        ConfigRecord& record = configRecord();
        resetConfigRecord(record);
        ASSERT_TRUE(parseConfigText(config->formatFile(), record, nullptr));
        const GameConfig::ConfigData before = d;
        config->apply(false);
        const std::pair<std::uint8_t, std::uint8_t> both[] = {
            {before.key_shot, d.key_shot},   {before.key_trans, d.key_trans}, {before.key_capture, d.key_capture},
            {before.key_guard, d.key_guard}, {before.key_lockon, d.key_lockon}, {before.key_pause, d.key_pause},
            {before.key_up, d.key_up},       {before.key_left, d.key_left},   {before.key_down, d.key_down},
            {before.key_right, d.key_right}};
        for (const auto& [set, read] : both) EXPECT_EQ(int{read}, int{set});
        EXPECT_EQ(rows(), shown);
      }
    }
    EXPECT_GT(accepted, 6 * 120);
  }
  EXPECT_EQ(log.text(), "");
  GameConfig::destroyInstance();
}

}  // namespace
