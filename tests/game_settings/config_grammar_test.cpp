#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/config_parser.h"
#include "common/config_record.h"
#include "ctrl/rk_key_name_table.h"
#include "game_settings/settings_fixture.h"
#include "support/error_log_capture.h"

namespace {

std::uint8_t code(const char* name) { return rk::controller::findKeyByName(name)->code; }

struct GrammarCase {
  const char* name;
  std::string text;
  int errorLine;  // 0: the text parses
  std::function<void(const ConfigRecord&)> check;
};

const GrammarCase kCases[] = {
    {"Empty", "", 0, [](const ConfigRecord& r) { EXPECT_EQ(r.width, 1280); EXPECT_EQ(r.pad_pause, 7); }},
    {"OnlyComments", "# one\n\n#two", 0, [](const ConfigRecord& r) { EXPECT_EQ(r.window_mode, 1); }},
    {"EveryScalarStatement",
     "ADAPTER = 2\nWINDOW_MODE = FALSE\nSCREEN_SIZE = (800,600)\nSCREEN_HZ = 75\nASPECT = 4:3\n"
     "TOTAL_VOL = 50%\nBGM_VOL = 150%\nSE_VOL = 0%\nD3DSE_VOL = 20%\n",
     0,
     [](const ConfigRecord& r) {
       EXPECT_EQ(r.adapter, 2);
       EXPECT_EQ(r.window_mode, 0);
       EXPECT_EQ(r.width, 800);
       EXPECT_EQ(r.height, 600);
       EXPECT_EQ(r.refresh, 75);
       EXPECT_EQ(r.aspect, 0.75f);
       EXPECT_EQ(r.total_volume, 0.5f);
       EXPECT_EQ(r.bgm_volume, 1.5f);
       EXPECT_EQ(r.se_volume, 0.0f);
       EXPECT_EQ(r.d3dse_volume, 0.2f);
     }},
    {"LastStatementWins", "ADAPTER = 1\nADAPTER = 3", 0, [](const ConfigRecord& r) { EXPECT_EQ(r.adapter, 3); }},
    {"MinusSignIsSkipped", "SCREEN_HZ = -1\n", 0, [](const ConfigRecord& r) { EXPECT_EQ(r.refresh, 1); }},
    {"HugeNumberIsHeld", "SCREEN_HZ = 99999999999\n", 0,
     [](const ConfigRecord& r) { EXPECT_EQ(r.refresh, std::numeric_limits<std::int32_t>::max()); }},
    {"LowerCaseKeyword", "window_mode = FALSE\n", 1, [](const ConfigRecord& r) { EXPECT_EQ(r.window_mode, 1); }},
    {"UnknownKeyword", "ADAPTER = 4\nVOLUME = 5\n", 2, [](const ConfigRecord& r) { EXPECT_EQ(r.adapter, 4); }},
    {"LeadingZeroSplitsTheNumber", "ADAPTER = 1\nSCREEN_HZ = 060\nSCREEN_SIZE = (1,1)\n", 2,
     [](const ConfigRecord& r) {
       EXPECT_EQ(r.adapter, 1);
       EXPECT_EQ(r.refresh, 0);
       EXPECT_EQ(r.width, 1280);  // after the error nothing more is read
     }},
    {"NotANumber", "TOTAL_VOL = abc%\n", 1, [](const ConfigRecord& r) { EXPECT_EQ(r.total_volume, 1.0f); }},
    {"TruncatedStatementAtEnd", "SCREEN_SIZE = (800,", 1, [](const ConfigRecord& r) { EXPECT_EQ(r.width, 1280); }},
    {"TruncatedLineThenNext", "SCREEN_SIZE = (800,\nSCREEN_HZ = 30\n", 2,
     [](const ConfigRecord& r) { EXPECT_EQ(r.refresh, 60); }},
    {"KeyBlock",
     "KEYBOARD = { # keys\n\tSHOT = \"Q\"\n\tPAUSE = \"escape\"\n\tUP = \"W\"\n\tLEFT = \"Nope\"\n}\n", 0,
     [](const ConfigRecord& r) {
       EXPECT_EQ(r.key_shot, code("Q"));
       EXPECT_EQ(r.key_pause, code("Escape"));
       EXPECT_EQ(r.key_up, code("W"));
       EXPECT_EQ(r.key_left, code("Left"));  // no key has the name: the entry is ignored
       EXPECT_EQ(r.key_trans, code("X"));
     }},
    {"EmptyKeyBlock", "KEYBOARD = {\n}\n", 2, nullptr},
    {"EmptyKeyName", "KEYBOARD = {\n\tSHOT = \"\"\n}\n", 2, nullptr},
    {"KeyNameWithSpace", "KEYBOARD = {\n\tSHOT = \"Z X\"\n}\n", 2, nullptr},
    {"MissingBraceAtEnd", "KEYBOARD = {\n\tSHOT = \"Q\"", 2,
     [](const ConfigRecord& r) { EXPECT_EQ(r.key_shot, code("Q")); }},
    {"MissingBraceAfterLastLineEnd", "KEYBOARD = {\n\tSHOT = \"Q\"\n", 3, nullptr},
    {"PadBlock", "JOYPAD = {\n\tBUTTON_01 = LOCKON\n\tBUTTON_10 = SHOT\n\tBUTTON_09 = PAUSE\n}\n", 0,
     [](const ConfigRecord& r) {
       EXPECT_EQ(r.pad_lockon, 0);
       EXPECT_EQ(r.pad_shot, 9);
       EXPECT_EQ(r.pad_pause, 8);
       EXPECT_EQ(r.pad_trans, 1);
     }},
    {"PadDigitsWithoutPrefix", "JOYPAD = {\n\t3 = SHOT\n}\n", 2, nullptr},
    {"PadPrefixWithoutDigits", "JOYPAD = {\n\tBUTTON_ = SHOT\n}\n", 2, nullptr},
    {"PadItemWithKeyboardName", "JOYPAD = {\n\tBUTTON_01 = UP\n}\n", 3, nullptr},  // UP is no pad token
    {"EmptyFont", "FONT = \"\"\n", 0, [](const ConfigRecord& r) { EXPECT_STREQ(r.font_name, ""); }},
    {"FontWithSpacesAndShiftJis", "FONT = \"ＭＳ Gothic \"\n", 0,
     [](const ConfigRecord& r) { EXPECT_STREQ(r.font_name, "ＭＳ Gothic "); }},
    {"CommentAfterFontOnSameLine", "FONT = \"A\" # c\n", 1,
     [](const ConfigRecord& r) { EXPECT_STREQ(r.font_name, "A"); }},
    {"FontLineEndIsCounted", "FONT = \"A\"\n=\n", 2, nullptr},
    {"LongFontIsCut", "FONT = \"" + std::string(40, 'a') + "\"", 0,
     [](const ConfigRecord& r) { EXPECT_EQ(std::string(r.font_name), std::string(31, 'a')); }},
    {"LongFontIsCutBeforeADoubleByteCharacter", "FONT = \"" + std::string(30, 'a') + "日\"", 0,
     [](const ConfigRecord& r) { EXPECT_EQ(std::string(r.font_name), std::string(30, 'a')); }},
};

class ConfigGrammar : public testing::TestWithParam<GrammarCase> {};

TEST_P(ConfigGrammar, StoresWhatWasReadAndReportsTheFirstBadToken) {
  const GrammarCase& c = GetParam();
  rktest::BoxRecorder boxes;
  ConfigRecord record;
  resetConfigRecord(record);
  EXPECT_EQ(parseConfigText(c.text, record, nullptr), c.errorLine == 0);
  if (c.errorLine == 0) {
    EXPECT_TRUE(boxes.boxes.empty());
  } else {
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "syntax error : (" + std::to_string(c.errorLine) + ")");
    EXPECT_EQ(boxes.boxes[0].caption, "コンフィグエラー");
    EXPECT_EQ(boxes.boxes[0].type, host::ui::MB_OK | host::ui::MB_ICONERROR);
  }
  if (c.check) c.check(record);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigGrammar, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<GrammarCase>& info) { return info.param.name; });

// A value the game cannot use gives the field's default and one error-log
// entry naming the file's line; the parse goes on with the next statement.
TEST(ConfigRanges, OutOfRangeValuesFallBackToTheirDefaults) {
  struct Case {
    const char* text;
    std::function<void(const ConfigRecord&)> check;
  } cases[] = {
      {"ASPECT = 0:9\n", [](const ConfigRecord& r) { EXPECT_EQ(r.aspect, 0.5625f); }},
      {"ASPECT = 16:0\n", [](const ConfigRecord& r) { EXPECT_EQ(r.aspect, 0.5625f); }},
      {"SCREEN_SIZE = (0,600)\n", [](const ConfigRecord& r) { EXPECT_EQ(r.width, 1280); EXPECT_EQ(r.height, 720); }},
      {"SCREEN_SIZE = (800,0)\n", [](const ConfigRecord& r) { EXPECT_EQ(r.width, 1280); EXPECT_EQ(r.height, 720); }},
      {"SCREEN_SIZE = (99999999999,600)\n", [](const ConfigRecord& r) { EXPECT_EQ(r.width, 1280); }},
      {"JOYPAD = {\n\tBUTTON_00 = LOCKON\n}\n", [](const ConfigRecord& r) { EXPECT_EQ(r.pad_lockon, 5); }},
      {"JOYPAD = {\n\tBUTTON_257 = PAUSE\n}\n", [](const ConfigRecord& r) { EXPECT_EQ(r.pad_pause, 7); }},
      // The pads have ten buttons; CONTROLS offered sixteen, so files hold these.
      {"JOYPAD = {\n\tBUTTON_11 = PAUSE\n}\n", [](const ConfigRecord& r) { EXPECT_EQ(r.pad_pause, 7); }},
      {"JOYPAD = {\n\tBUTTON_16 = LOCKON\n}\n", [](const ConfigRecord& r) { EXPECT_EQ(r.pad_lockon, 5); }},
      {"JOYPAD = {\n\tBUTTON_1000 = SHOT\n}\n", [](const ConfigRecord& r) { EXPECT_EQ(r.pad_shot, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    rktest::ErrorLogCapture log;
    rktest::BoxRecorder boxes;
    ConfigRecord record;
    resetConfigRecord(record);
    record.aspect = 2.0f;  // a value from an earlier statement is replaced, not kept
    record.width = record.height = 1;
    record.pad_lockon = record.pad_pause = record.pad_shot = 20;
    EXPECT_TRUE(parseConfigText("ADAPTER = 1\n" + std::string(c.text) + "SCREEN_HZ = 75\n", record, nullptr));
    c.check(record);
    EXPECT_EQ(record.refresh, 75) << "the statements after it are read";
    EXPECT_TRUE(boxes.boxes.empty());
    const std::string text = log.text();
    EXPECT_EQ(rktest::countOf(text, "is out of range; the default is used"), 1u) << text;
    const bool padItem = std::string(c.text).rfind("JOYPAD", 0) == 0;
    EXPECT_NE(text.find(padItem ? "config.dat(3): JOYPAD" : "config.dat(2): "), std::string::npos) << text;
  }
}

// The log of one parsed file: one ignored entry naming `logged`, or nothing
// when `logged` is empty.
void expectIgnoredOnce(const std::string& text, const char* logged) {
  if (*logged) {
    EXPECT_EQ(rktest::countOf(text, "the entry is ignored"), 1u) << text;
    EXPECT_NE(text.find(logged), std::string::npos) << text;
  } else {
    EXPECT_EQ(text, "");
  }
}

// The game actions' keys and pad buttons as a file gives them: an arrow is
// no action's key, and no two actions share a key or a button. A key or
// button the file gives an action is taken from the action holding it by
// default, which gets the other's old one; one the file already gave
// another action is refused. A refused entry leaves its action as it was
// and writes one error-log entry with its line; the parse goes on.
TEST(ConfigActionKeys, ArrowsAndSharedKeysAreRefusedAndDefaultsMakeWay) {
  struct Case {
    const char* text;
    // SHOT TRANS LOCKON PAUSE keys, then SHOT TRANS PAUSE pad buttons
    const char* keys[4];
    int pads[3];
    const char* logged;  // the one error-log entry, "" for none
  } cases[] = {
      {"KEYBOARD = {\n\tPAUSE = \"Down\"\n}\n", {"Z", "X", "F6", "Escape"}, {0, 1, 7},
       "config.dat(2): KEYBOARD PAUSE is an arrow key; the entry is ignored"},
      {"KEYBOARD = {\n\tSHOT = \"Q\"\n\tSHOT = \"Left\"\n}\n", {"Q", "X", "F6", "Escape"}, {0, 1, 7},
       "config.dat(3): KEYBOARD SHOT is an arrow key; the entry is ignored"},
      {"KEYBOARD = {\n\tLOCKON = \"Up\"\n}\n", {"Z", "X", "F6", "Escape"}, {0, 1, 7},
       "config.dat(2): KEYBOARD LOCKON is an arrow key; the entry is ignored"},
      {"KEYBOARD = {\n\tTRANS = \"Right\"\n}\n", {"Z", "X", "F6", "Escape"}, {0, 1, 7},
       "config.dat(2): KEYBOARD TRANS is an arrow key; the entry is ignored"},
      // The direction keys are no actions: an arrow goes.
      {"KEYBOARD = {\n\tUP = \"Down\"\n\tDOWN = \"W\"\n}\n", {"Z", "X", "F6", "Escape"}, {0, 1, 7}, ""},
      {"KEYBOARD = {\n\tSHOT = \"Z\"\n\tPAUSE = \"Z\"\n}\n", {"Z", "X", "F6", "Escape"}, {0, 1, 7},
       "config.dat(3): KEYBOARD PAUSE is the key SHOT has; the entry is ignored"},
      {"KEYBOARD = {\n\tSHOT = \"Q\"\n\tTRANS = \"Q\"\n}\n", {"Q", "X", "F6", "Escape"}, {0, 1, 7},
       "config.dat(3): KEYBOARD TRANS is the key SHOT has; the entry is ignored"},
      // A file without LOCKON (it is written only when changed) that gives
      // SHOT its default key: LOCKON takes SHOT's.
      {"KEYBOARD = {\n\tSHOT = \"F6\"\n}\n", {"F6", "X", "Z", "Escape"}, {0, 1, 7}, ""},
      // Keys swapped in CONTROLS read back as written.
      {"KEYBOARD = {\n\tSHOT = \"X\"\n\tTRANS = \"Z\"\n\tPAUSE = \"P\"\n}\n", {"X", "Z", "F6", "P"},
       {0, 1, 7}, ""},
      {"JOYPAD = {\n\tBUTTON_08 = SHOT\n}\n", {"Z", "X", "F6", "Escape"}, {7, 1, 0}, ""},
      {"JOYPAD = {\n\tBUTTON_02 = SHOT\n\tBUTTON_01 = TRANS\n}\n", {"Z", "X", "F6", "Escape"}, {1, 0, 7}, ""},
      {"JOYPAD = {\n\tBUTTON_03 = SHOT\n\tBUTTON_03 = PAUSE\n}\n", {"Z", "X", "F6", "Escape"}, {2, 1, 7},
       "config.dat(3): JOYPAD PAUSE is the button SHOT has; the entry is ignored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    rktest::ErrorLogCapture log;
    ConfigRecord record;
    resetConfigRecord(record);
    EXPECT_TRUE(parseConfigText(std::string(c.text) + "SCREEN_HZ = 75\n", record, nullptr));
    EXPECT_EQ(record.refresh, 75) << "the statements after it are read";
    EXPECT_EQ(record.key_shot, code(c.keys[0]));
    EXPECT_EQ(record.key_trans, code(c.keys[1]));
    EXPECT_EQ(record.key_lockon, code(c.keys[2]));
    EXPECT_EQ(record.key_pause, code(c.keys[3]));
    EXPECT_EQ(record.pad_shot, c.pads[0]);
    EXPECT_EQ(record.pad_trans, c.pads[1]);
    EXPECT_EQ(record.pad_pause, c.pads[2]);
    const std::uint8_t keys[] = {record.key_shot, record.key_trans, record.key_capture,
                                 record.key_guard, record.key_lockon, record.key_pause};
    const std::uint8_t pads[] = {record.pad_shot, record.pad_trans, record.pad_capture,
                                 record.pad_guard, record.pad_lockon, record.pad_pause};
    for (std::size_t i = 0; i < 6; ++i)
      for (std::size_t j = i + 1; j < 6; ++j) {
        EXPECT_NE(keys[i], keys[j]) << "two actions share a key";
        EXPECT_NE(pads[i], pads[j]) << "two actions share a pad button";
      }
    expectIgnoredOnce(log.text(), c.logged);
  }
}

// Keys a file names that the game cannot take: a name no key has, a key an
// action holds given to a direction or the other way. The entry is ignored
// (its item keeps what it had, by default or from an earlier line) and one
// error-log entry names its line and what was wrong; the parse goes on. The
// old names of the keys the key-name table names twice read as they always
// did, the file's own names as the keys they stand for.
TEST(ConfigKeyEntries, NamesNoKeyHasAndKeysOfTheOtherKindAreIgnoredAndLogged) {
  struct Case {
    std::string text;
    // items whose key is not the default afterwards, as "ITEM=name"
    std::vector<std::string> changed;
    const char* logged;  // the one error-log entry, "" for none
  } cases[] = {
      {"KEYBOARD = {\n\tGUARD = \"NoSuchKey\"\n}\n", {},
       "config.dat(2): KEYBOARD GUARD = \"NoSuchKey\" names no key; the entry is ignored"},
      {"KEYBOARD = {\n\tSHOT = \"Q\"\n\tSHOT = \"Fire\"\n}\n", {"SHOT=Q"},
       "config.dat(3): KEYBOARD SHOT = \"Fire\" names no key; the entry is ignored"},
      {"KEYBOARD = {\n\tPAUSE = \"Pasue\"\n}\n", {},
       "config.dat(2): KEYBOARD PAUSE = \"Pasue\" names no key; the entry is ignored"},
      {"KEYBOARD = {\n\tDOWN = \"Dwon\"\n}\n", {},
       "config.dat(2): KEYBOARD DOWN = \"Dwon\" names no key; the entry is ignored"},
      {"KEYBOARD = {\n\tTRANS = \"" + std::string(60, 'x') + "\"\n}\n", {},
       "KEYBOARD TRANS = \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" names no key; the entry is ignored"},
      // An action's key, held by default or from an earlier line, is no direction's.
      {"KEYBOARD = {\n\tUP = \"Z\"\n}\n", {}, "config.dat(2): KEYBOARD UP is the key SHOT has; the entry is ignored"},
      {"KEYBOARD = {\n\tLEFT = \"Escape\"\n}\n", {},
       "config.dat(2): KEYBOARD LEFT is the key PAUSE has; the entry is ignored"},
      {"KEYBOARD = {\n\tSHOT = \"W\"\n\tUP = \"W\"\n}\n", {"SHOT=W"},
       "config.dat(3): KEYBOARD UP is the key SHOT has; the entry is ignored"},
      {"KEYBOARD = {\n\tSHOT = \"F6\"\n\tRIGHT = \"Z\"\n}\n", {"SHOT=F6", "LOCKON=Z"},
       "config.dat(3): KEYBOARD RIGHT is the key LOCKON has; the entry is ignored"},
      // A direction's key is no action's.
      {"KEYBOARD = {\n\tUP = \"W\"\n\tGUARD = \"W\"\n}\n", {"UP=W"},
       "config.dat(3): KEYBOARD GUARD is the key UP has; the entry is ignored"},
      // Directions may share a key, or swap theirs.
      {"KEYBOARD = {\n\tUP = \"Down\"\n\tDOWN = \"Up\"\n\tLEFT = \"W\"\n}\n", {"UP=Down", "DOWN=Up", "LEFT=W"}, ""},
      // The table's names of Left Alt and the backslash key, and the file's
      // own names of Right Alt and the Yen key, case aside.
      {"KEYBOARD = {\n\tGUARD = \"Alt(left)\"\n\tCAPTURE = \"\\\"\n\tUP = \"alt(RIGHT)\"\n\tDOWN = \"YEN\"\n}\n",
       {"GUARD=Alt(left)", "CAPTURE=\\", "UP=Alt(right)", "DOWN=Yen"}, ""},
  };
  const std::pair<const char*, std::uint8_t ConfigRecord::*> items[] = {
      {"SHOT", &ConfigRecord::key_shot},   {"TRANS", &ConfigRecord::key_trans}, {"CAPTURE", &ConfigRecord::key_capture},
      {"GUARD", &ConfigRecord::key_guard}, {"LOCKON", &ConfigRecord::key_lockon}, {"PAUSE", &ConfigRecord::key_pause},
      {"UP", &ConfigRecord::key_up},       {"LEFT", &ConfigRecord::key_left},   {"DOWN", &ConfigRecord::key_down},
      {"RIGHT", &ConfigRecord::key_right},
  };
  const std::pair<const char*, std::uint8_t> ownNames[] = {{"Alt(right)", 0xB8}, {"Yen", 0x7D}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    rktest::ErrorLogCapture log;
    rktest::BoxRecorder boxes;
    ConfigRecord record;
    resetConfigRecord(record);
    EXPECT_TRUE(parseConfigText(c.text + "SCREEN_HZ = 75\n", record, nullptr));
    EXPECT_EQ(record.refresh, 75) << "the statements after it are read";
    EXPECT_TRUE(boxes.boxes.empty());
    for (const auto& [item, field] : items) {
      std::uint8_t expected = defaultConfigRecord().*field;
      for (const std::string& change : c.changed) {
        const std::string name = change.substr(change.find('=') + 1);
        if (change.substr(0, change.find('=')) != item) continue;
        const rk::controller::KeyName* key = rk::controller::findKeyByName(name.c_str());
        expected = key ? key->code : 0;
        for (const auto& [own, ownCode] : ownNames)
          if (name == own) expected = ownCode;
      }
      EXPECT_EQ(int{record.*field}, int{expected}) << item;
    }
    expectIgnoredOnce(log.text(), c.logged);
  }
}

// The file takes for an action exactly the keys CONTROLS gives it. A line
// that gives an action a key CONTROLS refuses (Escape, which only PAUSE
// holds, by default; an arrow; a key a direction holds, W here), or a key
// whose holder would have to take Escape in a swap, is ignored with one
// error-log entry naming its line, and moves no other action or direction.
// Swaps CONTROLS makes as well still happen.
TEST(ConfigActionKeys, KeysControlsRefusesAreIgnoredAndMoveNothing) {
  struct Case {
    std::string lines;                 // after UP = "W", from line 3 on
    std::vector<std::string> changed;  // items off their defaults but UP, as "ITEM=name"
    std::vector<std::string> logged;   // the error-log entries, in order
  };
  std::vector<Case> cases;
  const char* const actions[] = {"SHOT", "TRANS", "CAPTURE", "GUARD", "LOCKON", "PAUSE"};
  for (const char* action : actions) {
    const std::string line = std::string("config.dat(3): KEYBOARD ") + action;
    if (std::string(action) != "PAUSE")
      cases.push_back({std::string("\t") + action + " = \"Escape\"\n", {},
                       {line + " is Escape, which only PAUSE takes; the entry is ignored"}});
    cases.push_back(
        {std::string("\t") + action + " = \"Left\"\n", {}, {line + " is an arrow key; the entry is ignored"}});
    cases.push_back(
        {std::string("\t") + action + " = \"w\"\n", {}, {line + " is the key UP has; the entry is ignored"}});
  }
  const std::vector<Case> more = {
      // PAUSE leaves Escape only for a key no other action holds.
      {"\tPAUSE = \"Z\"\n", {},
       {"config.dat(3): KEYBOARD PAUSE is the key SHOT has, and SHOT cannot take Escape; the entry is ignored"}},
      {"\tPAUSE = \"F6\"\n", {},
       {"config.dat(3): KEYBOARD PAUSE is the key LOCKON has, and LOCKON cannot take Escape; the entry is ignored"}},
      // What CONTROLS made of old, SHOT on Escape by a swap, is no longer read.
      {"\tSHOT = \"Escape\"\n\tPAUSE = \"Z\"\n", {},
       {"config.dat(3): KEYBOARD SHOT is Escape, which only PAUSE takes; the entry is ignored",
        "config.dat(4): KEYBOARD PAUSE is the key SHOT has, and SHOT cannot take Escape; the entry is ignored"}},
      // Escape stays PAUSE's alone once PAUSE left it.
      {"\tPAUSE = \"P\"\n\tSHOT = \"Escape\"\n", {"PAUSE=P"},
       {"config.dat(4): KEYBOARD SHOT is Escape, which only PAUSE takes; the entry is ignored"}},
      // Swaps and moves CONTROLS makes too.
      {"\tSHOT = \"Q\"\n\tPAUSE = \"Z\"\n", {"SHOT=Q", "PAUSE=Z"}, {}},
      {"\tLOCKON = \"Q\"\n\tPAUSE = \"F6\"\n", {"LOCKON=Q", "PAUSE=F6"}, {}},
      {"\tPAUSE = \"P\"\n\tPAUSE = \"Escape\"\n", {}, {}},
      // A key an earlier line gave another action stays that one's.
      {"\tPAUSE = \"P\"\n\tSHOT = \"P\"\n", {"PAUSE=P"},
       {"config.dat(4): KEYBOARD SHOT is the key PAUSE has; the entry is ignored"}},
      {"\tTRANS = \"Z\"\n", {"TRANS=Z", "SHOT=X"}, {}},
      // A direction may take an action's default key once the action left it.
      {"\tCAPTURE = \"J\"\n\tLEFT = \"A\"\n", {"CAPTURE=J", "LEFT=A"}, {}},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  const std::pair<const char*, std::uint8_t ConfigRecord::*> items[] = {
      {"SHOT", &ConfigRecord::key_shot},   {"TRANS", &ConfigRecord::key_trans}, {"CAPTURE", &ConfigRecord::key_capture},
      {"GUARD", &ConfigRecord::key_guard}, {"LOCKON", &ConfigRecord::key_lockon}, {"PAUSE", &ConfigRecord::key_pause},
      {"UP", &ConfigRecord::key_up},       {"LEFT", &ConfigRecord::key_left},   {"DOWN", &ConfigRecord::key_down},
      {"RIGHT", &ConfigRecord::key_right},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    rktest::ErrorLogCapture log;
    ConfigRecord record;
    resetConfigRecord(record);
    EXPECT_TRUE(parseConfigText("KEYBOARD = {\n\tUP = \"W\"\n" + c.lines + "}\nSCREEN_HZ = 75\n", record, nullptr));
    EXPECT_EQ(record.refresh, 75) << "the statements after it are read";
    for (const auto& [item, field] : items) {
      std::uint8_t expected = std::string(item) == "UP" ? code("W") : defaultConfigRecord().*field;
      for (const std::string& change : c.changed)
        if (change.substr(0, change.find('=')) == item) expected = code(change.substr(change.find('=') + 1).c_str());
      EXPECT_EQ(int{record.*field}, int{expected}) << item;
    }
    const std::string text = log.text();
    EXPECT_EQ(rktest::countOf(text, "the entry is ignored"), c.logged.size()) << text;
    std::size_t at = 0;
    for (const std::string& entry : c.logged) {
      at = text.find(entry, at);
      EXPECT_NE(at, std::string::npos) << entry << " in\n" << text;
    }
  }
}

// Text the grammar cannot place (bytes the scanner skips that are no white
// space and stand outside a comment) is told as the file's fault, once, with
// its first line; the settings around it are read. White space, bare CRs and
// comments are no fault, and a syntax error or a file without a setting
// tells that instead.
TEST(ConfigUnplacedText, IsTheFilesFaultWithItsFirstLine) {
  const struct {
    const char* text;
    const char* fault;  // "" for none
  } cases[] = {
      {"SCREEN_HZ = 75\nhello\nADAPTER = 1\nworld\n", "holds text no setting takes, at line 2"},
      {"SCREEN_HZ = 75\nKEYBOARD = {\n\tSHOT = \"Q\" junk\n}\nADAPTER = 1\n", "holds text no setting takes, at line 3"},
      {"SCREEN_HZ = 75\n}\nADAPTER = 1\n", "holds text no setting takes, at line 2"},
      {"SCREEN_HZ = 75\n設定\nADAPTER = 1\n", "holds text no setting takes, at line 2"},
      {"SCREEN_HZ = 75\nADAPTER = 1\n\x1a", "holds text no setting takes, at line 3"},
      {"  SCREEN_HZ\t= 75 \r\n\v\f# any {text} 設定\n\nADAPTER = 1\n", ""},
      {"hello\nADAPTER 1\n", "syntax error at line 2"},
      {"hello\n", "holds no setting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    rktest::BoxRecorder boxes;
    ConfigRecord record;
    resetConfigRecord(record);
    std::string fault;
    parseConfigText(c.text, record, nullptr, &fault);
    EXPECT_EQ(fault, c.fault);
    if (fault.rfind("holds text", 0) == 0 || fault.empty()) {
      EXPECT_EQ(record.refresh, 75);
      EXPECT_EQ(record.adapter, 1);
    }
  }
}

TEST(ConfigRecordDefaults, KeysComeFromTheKeyNameTable) {
  ConfigRecord record;
  resetConfigRecord(record);
  EXPECT_EQ(record.key_pause, code("Escape"));
  EXPECT_EQ(record.key_capture, code("A"));
  EXPECT_EQ(record.key_right, code("Right"));
  EXPECT_EQ(record.aspect, 0.5625f);
  EXPECT_EQ(record.pad_lockon, 5);
}

}  // namespace
