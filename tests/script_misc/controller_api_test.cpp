// The controller globals and controller objects, run from Lua.
#include <gtest/gtest.h>

#include "ctrl/rk_key_name_table.h"
#include "script/rk_script_controller.h"
#include "script/rk_script_tables.h"
#include "script_misc/script_misc_fixture.h"

namespace {

using ControllerApi = rktest::ScriptMiscFixture;

// Positions matter as well as names. BUTTON_01 at 6 puts BUTTON_32 at 6 + 31 = 37, and DIK_0 at 55
// puts DIK_Z at 55 + 143 = 198. The direction names do not follow their values: DIR_BUTTON_RIGHT
// sits three places after DIR_BUTTON_UP but returns 1.
TEST_F(ControllerApi, TableOneHoldsItsGlobalsInOrder) {
  const rk::script::LuaFunctionTable table = rk::script::controllerFunctionTable();
  ASSERT_EQ(table.count, 231);
  const char* firstNames[] = {"getController", "findDIKFromString", "findKeyNameFromDIK", "getPressDIK",
                              "changeDIKToString", "getValidJoypadNum", "BUTTON_01"};
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(table.pairs[i].name, firstNames[i]);
  EXPECT_STREQ(table.pairs[37].name, "BUTTON_32");
  EXPECT_STREQ(table.pairs[51].name, "DIR_BUTTON_UP");
  EXPECT_STREQ(table.pairs[54].name, "DIR_BUTTON_RIGHT");
  EXPECT_STREQ(table.pairs[55].name, "DIK_0");
  EXPECT_STREQ(table.pairs[198].name, "DIK_Z");
  EXPECT_STREQ(table.pairs[230].name, "BUTTON_BIT_32");
  EXPECT_EQ(rk::script::playerFunctionTable().count, 2);
  // Compares addresses, so the first global table must be this very array and not an equal copy.
  EXPECT_EQ(rk::script::globalFunctionTables()[0].pairs, table.pairs);
}

// Constants are functions in Lua and have to be called; arguments are ignored. Directions count
// clockwise from up. BUTTON_BIT_32 comes back negative because bit 31 is the sign bit of a 32-bit
// integer.
TEST_F(ControllerApi, ConstantsReturnTheirNumbers) {
  EXPECT_EQ(run(R"(
    local cases = {
      {BUTTON_01, 0}, {BUTTON_03, 2}, {BUTTON_32, 31}, {BUTTON_OK, 0}, {BUTTON_CANCEL, 1},
      {BUTTON_TAB, 6}, {BUTTON_DEL, 7}, {POV_NONE, -1}, {POV_U, 0}, {POV_DL, 5}, {POV_UL, 7},
      {DIR_BUTTON_UP, 0}, {DIR_BUTTON_RIGHT, 1}, {DIR_BUTTON_DOWN, 2}, {DIR_BUTTON_LEFT, 3},
      {DIK_0, 0}, {DIK_A, 10}, {DIK_DELETE, 29}, {DIK_DOWN, 31}, {DIK_ESCAPE, 35}, {DIK_LEFT, 65},
      {DIK_RETURN, 108}, {DIK_RIGHT, 109}, {DIK_TAB, 123}, {DIK_UP, 127}, {DIK_X, 140}, {DIK_Z, 143},
      {BUTTON_BIT_01, 1}, {BUTTON_BIT_03, 4}, {BUTTON_BIT_31, 1073741824}, {BUTTON_BIT_32, -2147483648},
    }
    for i, c in ipairs(cases) do
      local got = c[1]('ignored', 99)
      check(got == c[2], 'case ' .. i .. ': ' .. tostring(got))
    end
  )"), "");
}

// findKeyNameFromDIK takes a name, in any letter case, and gives a scan code, with 0 for no match.
// findDIKFromString goes the other way, uses only the low byte (0x11E is read as 0x1E, the A key),
// and answers 'Escape' for 0 or no argument.
TEST_F(ControllerApi, KeyNameLookupsBothWays) {
  driver->keysDown = {0x3D, 0x49, 0x1E, 0x2C};  // F3 and 9(Numpad) are never offered
  EXPECT_EQ(run(R"(
    check(findKeyNameFromDIK('escape') == 1)
    check(findKeyNameFromDIK('Alt(left)') == 0x38)
    check(findKeyNameFromDIK('nothing') == 0)
    check(findKeyNameFromDIK({}) == 0 and findKeyNameFromDIK() == 0)
    check(findKeyNameFromDIK(1) == 0x02, 'a number is compared as its text')
    check(findDIKFromString(0xB8) == 'Alt(left)')
    check(findDIKFromString(0x11E) == 'A', 'low byte')
    check(findDIKFromString(0) == 'Escape' and findDIKFromString() == 'Escape')
    check(changeDIKToString(0x2B) == '\\')
    check(getPressDIK() == 0x1E, 'first row down in table order')
    check(getValidJoypadNum() == 0)
  )"), "");
  EXPECT_EQ(driver->keyClears, 1);
  driver->keysDown.clear();
  // The gap at pad 1 shows that connected pads are counted, not just the unbroken run from the
  // first.
  driver->pads[0].connected = driver->pads[2].connected = true;
  EXPECT_EQ(run("check(getPressDIK() == -1) check(getValidJoypadNum() == 2)"), "");
}

// The switch chooses which source answers. While it is off, the stick answers and the POV queries
// give -1; while it is on, the roles are swapped. The pad holds right on the D-pad and up on the
// stick, so the two sources cannot be confused. setPov() without an argument turns the switch off.
TEST_F(ControllerApi, PovAndAnalogQueriesFollowThePovSwitch) {
  driver->pads[0] = {true, 2, 0, 0, 30000, 0, 0};  // D-pad right, stick up
  controllerFrame();
  EXPECT_EQ(run(R"(
    local c = getController(0)
    check(not c:getPov() and c:isPovUsable())
    check(c:getPovCount() == -1 and c:getAnalogCount() == POV_U())
    check(c:getAnalogTrig() == 0 and c:getAnalogRepeat() == 0 and c:getPovTrig() == -1)
    c:setPov(true)
    check(c:getPov())
    check(c:getPovCount() == POV_R() and c:getAnalogCount() == -1 and c:getPovRepeat() == 2)
    c:setPov()
    check(not c:getPov())
    local x, y = c:getLeftStick()
    check(x == 0 and y == 30000)
    check(values(c:getRightStick()).n == 2)
    check(c:isValidJoypad())
    pov = c
  )"), "");
  controllerFrame();  // unchanged: no trigger, no repeat
  EXPECT_EQ(run("pov:setPov(true) check(pov:getPovTrig() == -1 and pov:getPovRepeat() == -1)"), "");

  // Without a pad the analog queries answer whatever the switch holds.
  driver->pads[0].connected = false;
  // With the pad gone, the direction key shows up through the analog query as 0, up, even though
  // the switch was left on by the chunk before.
  driver->keysDown = {0xC8};  // Up in the default map
  controllerFrame();
  EXPECT_EQ(run(R"(
    check(pov:getAnalogCount() == 0 and pov:getPovCount() == -1 and not pov:isPovUsable())
    check(not pov:isValidJoypad())
  )"), "");
}

TEST_F(ControllerApi, ButtonQueriesAndMasks) {
  driver->pads[0].connected = true;
  rk::controller::Controller& player = *controllers->getController(0);
  // Sends raw pad button 9 to logical button 31, the sign bit, to expose how each mask is
  // returned. With raw button 0 also held, the mask is 2^31 + 1: 2147483649 unsigned, but negative
  // when read as signed. getButtonFiled() skips the mapping and gives 2^9 + 1 = 513.
  player.macro().pad_map[9] = 31;
  driver->pads[0].buttons = 1u << 9 | 1u << 0;
  controllerFrame();
  EXPECT_EQ(run(R"(
    local c = getController(0)
    check(c:getButtonCount() < 0, 'bit 31 reads signed')
    check(c:getButtonTrig() == 2147483649, 'the trigger mask reads unsigned')
    check(c:getButtonRepeat() == c:getButtonCount())
    check(c:isButtonCount(BUTTON_32()) and c:isButtonTrig(BUTTON_OK()) and c:isButtonRepeat(0))
    check(c:isButtonCount(32), 'the low five bits: 32 is button 0')
    check(not c:isButtonCount(BUTTON_CANCEL()))
    check(c:getButtonFiled() == 2^9 + 1, 'raw pad buttons')
    check(c:getButtonBit(9) == -2147483648 and c:getButtonBit(0) == 1 and c:getButtonBit(2) == -2147483648)
    held = c
  )"), "");
  // The buttons are still held in this second frame, so the trigger has passed and the repeat mask
  // is empty as well.
  controllerFrame();
  EXPECT_EQ(run("check(not held:isButtonTrig(0) and held:getButtonTrig() == 0 and held:getButtonRepeat() == 0)"), "");
}

// The bad indices include values that would reach a real entry if cut to five bits: 32 would
// become 0 and -1 would become 31. They must be dropped instead, unlike in isButtonCount(), where
// 32 means button 0.
TEST_F(ControllerApi, KeyMapEditsAndOutOfRangeIndicesAreIgnored) {
  rk::controller::ControllerMacro& macro = controllers->getController(0)->macro();
  EXPECT_EQ(run(R"(
    local c = getController(0)
    c:setKeyboardMacro(3, DIK_A(), DIK_B())
    c:setKeyboardMacro(4, 0x1FF, 1)
    c:setJoyPadMacro(2, 40)
    c:setKeyboradDirButton(DIR_BUTTON_LEFT(), 0x1A1)
    for _, bad in ipairs({-1, 32, 1e10, -2147483649}) do
      c:setKeyboardMacro(bad, 1, 1)
      c:setJoyPadMacro(bad, 1)
      check(c:getButtonBit(bad) == 0)
    end
    c:setKeyboradDirButton(4, 1)
    c:setKeyboradDirButton(-1, 1)
  )"), "");
  // Two keys share one entry, the first in the low byte and the second in the high byte: 10 + 18 *
  // 256 = 4618. Values are cut to a byte, so 0x1FF is stored as 0xFF. The list places 10 and 18
  // are also scan codes of other keys, so they are not reported.
  EXPECT_EQ(macro.button_keys[3], 10 | 18 << 8);
  EXPECT_EQ(macro.button_keys[4], 0x01FF);
  // The pad map takes its target as given, even above 31.
  EXPECT_EQ(macro.pad_map[2], 40);
  EXPECT_EQ(macro.direction_keys[3], 0xA1);
  // Entries 0 and 31 would show a bad index that had wrapped, so the defaults are checked there.
  EXPECT_EQ(macro.button_keys[0], 0x2C | 0x1C << 8);  // Z, Return
  for (int i : {0, 1, 5, 31}) EXPECT_EQ(macro.pad_map[i], i < 2 ? i : -1) << i;
  EXPECT_EQ(macro.direction_keys[0], 0xC8);  // Up

  // Both calls empty the maps and do not bring back the defaults checked above. An empty button
  // entry is 0xFFFF because both of its key bytes are 0xFF.
  EXPECT_EQ(run("getController(0):initJoypadKeyCustomTable() getController(0):initKeyboardCustomTable(5)"), "");
  for (auto entry : macro.pad_map) EXPECT_EQ(entry, -1);
  for (auto keys : macro.button_keys) EXPECT_EQ(keys, 0xFFFF);
  for (auto key : macro.direction_keys) EXPECT_EQ(key, 0xFF);
  // 0x1FF and 0x1A1 are no key's scan codes: stored as given, and reported.
  EXPECT_EQ(rktest::countOf(log.text(), "is no key's scan code"), 2u) << log.text();
}

// Key maps take scan codes: a value that no key has (a DIK_ constant, which
// is a place in a list) is reported once per controller, binding and value;
// scan codes and the unassigned values 0 and 0xFF are not.
TEST_F(ControllerApi, KeyMapValuesThatNoKeyHasAreReportedOnce) {
  // The cases below mean something only while 143 and 127 belong to no key, so this is checked
  // first.
  ASSERT_EQ(rk::controller::findKeyByCode(143), nullptr) << "DIK_Z is no scan code";
  ASSERT_EQ(rk::controller::findKeyByCode(127), nullptr) << "DIK_UP is no scan code";
  const std::string macro = "rk::script::ctrl::`anonymous-namespace'::lua_Controller_setKeyboardMacro: ";
  const std::string dir = "rk::script::ctrl::`anonymous-namespace'::lua_Controller_setKeyboradDirButton: ";
  const std::string why =
      " is no key's scan code (DIK_ constants are places in a list; findKeyNameFromDIK(name) and getPressDIK() "
      "give scan codes)";
  struct Case {
    const char* code;
    std::vector<std::string> entries;  // written by this call
  };
  // The rows run in order on the same controller and depend on what earlier rows have reported.
  // Row two is silent because 143 is already known for button keys, even though the button
  // differs. The direction binding reports 127 again, and so does controller -1 with 143. The last
  // row shows that the whole value is tested before it is cut: 256 has the low byte 0, which alone
  // would pass.
  const Case cases[] = {
      {"c:setKeyboardMacro(0, DIK_Z(), 0)", {macro + "143" + why}},
      {"c:setKeyboardMacro(1, DIK_Z(), DIK_Z())", {}},
      {"c:setKeyboardMacro(2, 0x2C, DIK_UP())", {macro + "127" + why}},
      {"c:setKeyboardMacro(3, findKeyNameFromDIK('Z'), 0x1C) c:setKeyboardMacro(4, 0xFF, 0)", {}},
      {"c:setKeyboradDirButton(DIR_BUTTON_UP(), DIK_UP())", {dir + "127" + why}},
      {"c:setKeyboradDirButton(DIR_BUTTON_UP(), DIK_UP()) c:setKeyboradDirButton(1, 0xC8)", {}},
      {"c:setKeyboradDirButton(2, 0) c:setKeyboradDirButton(3, 0xFF)", {}},
      {"getController(-1):setKeyboardMacro(0, DIK_Z())", {macro + "143" + why}},
      {"c:setKeyboradDirButton(0, -1) c:setKeyboardMacro(5, 256)", {dir + "-1" + why, macro + "256" + why}},
  };
  ASSERT_EQ(run("c = getController(0)"), "");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    // Clears the text only; the values already reported stay remembered, and the silent rows rely
    // on that.
    log.clear();
    ASSERT_EQ(run(k.code), "");
    // The total catches reports beyond the expected ones, which the search for each entry would
    // miss.
    const std::size_t written = rktest::countOf(log.text(), "is no key's scan code");
    EXPECT_EQ(written, k.entries.size()) << log.text();
    for (const std::string& entry : k.entries) EXPECT_EQ(log.entries(entry), 1u) << log.text();
  }
  const rk::controller::ControllerMacro& map = controllers->getController(0)->macro();
  EXPECT_EQ(map.button_keys[0], 143) << "the value is stored as given";
  // The last row stored -1 here, cut to 0xFF, over the earlier 127.
  EXPECT_EQ(map.direction_keys[0], 0xFF);
}

// A missing controller gives an object, not nil, and its queries return neutral values, so scripts
// need no nil check. The global stale is taken while two players exist and outlives its controller
// when the count drops to 0; the second chunk then uses it.
TEST_F(ControllerApi, MissingAndRemovedControllersAnswerAsTheNullObject) {
  EXPECT_EQ(run(R"(
    local none = getController(5)
    check(none ~= nil)
    check(none:getPovCount() == -1 and none:getButtonCount() == 0 and not none:isButtonCount(0))
    check(values(none:getLeftStick())[1] == 0)
    setPlayerMember(2)
    stale = getController(1)
    check(stale:getButtonCount() == 0)
    setPlayerMember(0)
  )"), "");
  EXPECT_EQ(log.entries("rk::controller::ControllerManager::getController"), 1u);
  // A failed lookup is reported by both the manager and the script function, once each.
  EXPECT_EQ(log.entries("rk::script::ctrl::`anonymous-namespace'::getController"), 1u);
  EXPECT_EQ(log.entries("rk::script::ctrl::`anonymous-namespace'::lua_Controller_getPovCount"), 1u);
  log.clear();

  // The removed controller's object reads as null; released objects too.
  EXPECT_EQ(run(R"(
    check(stale:getPovCount() == -1 and not stale:isValidJoypad())
    stale:setKeyboardMacro(0, 1, 2)
    local sys = getController(-1)
    sys:release()
    check(sys:getButtonCount() == 0)
    sys:release()
    stale = nil
    collectgarbage()
  )"), "");
  EXPECT_EQ(log.entries("rk::script::ctrl::`anonymous-namespace'::lua_Controller_getPovCount"), 1u);
  EXPECT_EQ(log.entries("rk::script::ctrl::`anonymous-namespace'::lua_Controller_setKeyboardMacro"), 1u);
  EXPECT_EQ(log.entries("rk::script::ctrl::`anonymous-namespace'::lua_Controller_getButtonCount"), 1u);
  // Releasing an object twice is allowed and leaves no report, unlike calling its other methods
  // after the release.
  EXPECT_EQ(log.entries("rk::script::ctrl::`anonymous-namespace'::lua_Controller_release"), 0u);
}

// Negative counts leave the number at 3, while a huge one is cut to the maximum. The values of
// 1e12 in size are far outside a 32-bit integer, so a plain conversion could not be relied on to
// keep their sign or size.
TEST_F(ControllerApi, PlayerCountAndSystemPov) {
  EXPECT_EQ(run("setPlayerMember(3)"), "");
  EXPECT_EQ(controllers->getPlayerNum(), 3u);
  EXPECT_EQ(run("setPlayerMember(-1) setPlayerMember(-1e12)"), "");
  EXPECT_EQ(controllers->getPlayerNum(), 3u);  // negative counts are ignored
  EXPECT_EQ(run("setPlayerMember(1e12)"), "");
  EXPECT_EQ(controllers->getPlayerNum(), rk::controller::kMaxPlayerCount);

  struct Case {
    const char* call;
    bool usable;
  };
  const Case cases[] = {
      {"setSystemPOV(false)", true}, {"setSystemPOV(true)", true}, {"setSystemPOV()", false},
      {"setSystemPOV(0)", false},    {"setSystemPOV(nil)", false}, {"setSystemPOV('true')", false},
  };
  for (const Case& c : cases) {
    // Starts from the opposite state, so a call that changes nothing cannot pass.
    controllers->getSystemController()->state().pov_usable = !c.usable;
    EXPECT_EQ(run(c.call), "") << c.call;
    EXPECT_EQ(controllers->getSystemController()->state().pov_usable, c.usable) << c.call;
  }
}

}  // namespace
