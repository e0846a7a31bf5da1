// Controller globals and the controller object's methods. Every function
// empties the stack before it pushes its results. Indices outside the key
// map's ranges (buttons and pad buttons 0..31, directions 0..3) are ignored.
#include "script/rk_script_controller.h"

#include <cstdint>
#include <string>
#include <vector>

#include "ctrl/rk_controller.h"
#include "ctrl/rk_key_name_table.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_input_context.h"
#include "platform/driver/rk_input_driver.h"
#include "rk_script_controller_internal.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_guard.h"

namespace rk::script::ctrl {

// Gives Lua scripts an object for one controller and a set of global functions for controllers,
// key names and player settings. getController wraps a controller in a Lua block, and each method
// fetches the controller back through self, reads or changes its state or key maps, then answers
// through one of the push helpers. A method reads its arguments before the helper runs, because
// the helper empties the stack. The two functions at the end hand the tables of globals to the
// caller. The address of this class record also identifies the blocks that release may clear.
const LuaClass kControllerClass{"rk::controller::Controller"};

namespace {

using controller::Controller;
using controller::ControllerState;

// The argument is stringified and joined to the prefix at compile time, so the compiler does not
// check that it names an existing method.
#define RK_CONTROLLER_METHOD(name) "rk::script::ctrl::`anonymous-namespace'::lua_Controller_" #name

// Null when there is no input context or the context has no driver, so callers test the result
// before using it.
driver::InputDriver* inputDriver() {
  InputContext* input = InputContext::getInstance();
  return input ? input->getDriver() : nullptr;
}

// The controller of argument 1; reports the method when there is none.
Controller* self(lua_State* L, const char* method) {
  // May be null; reporting happens here, so callers only have to pick a neutral answer.
  Controller* c = toLuaObject<Controller>(L, 1, kControllerClass);
  if (!c) reportNullObject(method);
  return c;
}

// The upper bound is excluded: with a count of 32, 31 passes while 32 and -1 fail.
bool inRange(int value, int count) { return value >= 0 && value < count; }

// The value is worked out by the caller before this body runs, so clearing the stack here cannot
// disturb an argument still being read.
int pushBool(lua_State* L, bool value) {
  lua_settop(L, 0);
  lua_pushboolean(L, value);
  return 1;
}

// Taking lua_Number lets signed and unsigned 32-bit values through unchanged: an int of -1 arrives
// as -1, an unsigned 0xFFFFFFFF as 4294967295.
int pushInt(lua_State* L, lua_Number value) {
  lua_settop(L, 0);
  lua_pushnumber(L, value);
  return 1;
}

int pushNothing(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}

// ------------------------------------------------------------------ methods

// Also the collector: the object lets go of its controller.
int lua_Controller_release(lua_State* L) {
  // Comparing the class address keeps a block of another class untouched. The class stays set
  // here, so the collector can pass this test again after a script has already called release.
  if (LuaObjectBlock* block = luaObjectBlock(L, 1); block && block->cls == &kControllerClass) {
    // The link is dropped while the block still holds its object pointer; the pointer is cleared
    // afterwards.
    LuaObjectLinks::release(block);
    block->object = nullptr;
  }
  return pushNothing(L);
}

// The POV queries answer while the POV is on, the analog ones while it is off.
template <bool Pov>
int directionCount(lua_State* L, const char* method) {
  // Pov selects which of the two modes this instantiation serves. In the other mode, or without a
  // controller, the answer is -1, the number scripts know as POV_NONE.
  Controller* c = self(L, method);
  if (!c || c->isPovOn() != Pov) return pushInt(L, -1);
  return pushInt(L, Pov ? c->state().pov : c->state().analog);
}

// Reports a direction only on the update where it differs from the previous one: 1 after 0 gives
// 1, while 1 after 1 gives -1. Moving from one direction straight to another counts as new.
template <bool Pov>
int directionTrig(lua_State* L, const char* method) {
  Controller* c = self(L, method);
  if (!c || c->isPovOn() != Pov) return pushInt(L, -1);
  const ControllerState& s = c->state();
  const int now = Pov ? s.pov : s.analog, before = Pov ? s.prev_pov : s.prev_analog;
  return pushInt(L, now != before ? now : -1);
}

// Same answer as directionCount, but only while the controller's repeat flag is set; otherwise -1.
template <bool Pov>
int directionRepeat(lua_State* L, const char* method) {
  Controller* c = self(L, method);
  if (!c || c->isPovOn() != Pov || !c->state().repeat) return pushInt(L, -1);
  return pushInt(L, Pov ? c->state().pov : c->state().analog);
}

// Each wrapper fixes the mode and the method name for the reports, leaving the plain Lua function
// signature that guarded needs as its template argument.
int lua_Controller_getPovCount(lua_State* L) { return directionCount<true>(L, RK_CONTROLLER_METHOD(getPovCount)); }
int lua_Controller_getPovTrig(lua_State* L) { return directionTrig<true>(L, RK_CONTROLLER_METHOD(getPovTrig)); }
int lua_Controller_getPovRepeat(lua_State* L) { return directionRepeat<true>(L, RK_CONTROLLER_METHOD(getPovRepeat)); }
int lua_Controller_getAnalogCount(lua_State* L) {
  return directionCount<false>(L, RK_CONTROLLER_METHOD(getAnalogCount));
}
int lua_Controller_getAnalogTrig(lua_State* L) { return directionTrig<false>(L, RK_CONTROLLER_METHOD(getAnalogTrig)); }
int lua_Controller_getAnalogRepeat(lua_State* L) {
  return directionRepeat<false>(L, RK_CONTROLLER_METHOD(getAnalogRepeat));
}

// Gives two results, x then y, even without a controller, when both are 0, so a script can assign
// the pair without checking first.
int pushStick(lua_State* L, Controller* c, bool left) {
  lua_settop(L, 0);
  const math::Vector4 stick = !c ? math::Vector4{0, 0, 0, 0} : left ? c->state().left_stick : c->state().right_stick;
  lua_pushnumber(L, stick.x);
  lua_pushnumber(L, stick.y);
  return 2;
}

int lua_Controller_getLeftStick(lua_State* L) { return pushStick(L, self(L, RK_CONTROLLER_METHOD(getLeftStick)), true); }
int lua_Controller_getRightStick(lua_State* L) {
  return pushStick(L, self(L, RK_CONTROLLER_METHOD(getRightStick)), false);
}

// Asks isPovOn, the same test that decides whether the POV or the analog queries answer.
int lua_Controller_getPov(lua_State* L) {
  Controller* c = self(L, RK_CONTROLLER_METHOD(getPov));
  return pushBool(L, c && c->isPovOn());
}

int lua_Controller_setPov(lua_State* L) {
  // Argument 2 is read only when there is a controller; otherwise the call changes nothing.
  if (Controller* c = self(L, RK_CONTROLLER_METHOD(setPov))) c->state().pov_usable = toBoolArg(L, 2);
  return pushNothing(L);
}

// Answers from the connected flag; the pov_usable value that setPov stores is not read here.
int lua_Controller_isPovUsable(lua_State* L) {
  Controller* c = self(L, RK_CONTROLLER_METHOD(isPovUsable));
  return pushBool(L, c && c->state().connected);
}

// The index wraps instead of being rejected: 0 gives bit 0, 33 gives bit 1 and -1 gives bit 31.
// The mask also keeps the shift below the width of the type, which C++ requires.
std::uint32_t buttonBit(lua_State* L) { return 1u << (static_cast<unsigned>(toIntArg(L, 2)) & 31u); }

int lua_Controller_isButtonCount(lua_State* L) {
  Controller* c = self(L, RK_CONTROLLER_METHOD(isButtonCount));
  // The bit is taken from argument 2 before pushBool clears the stack.
  return pushBool(L, c && (c->state().buttons & buttonBit(L)));
}

int lua_Controller_isButtonTrig(lua_State* L) {
  Controller* c = self(L, RK_CONTROLLER_METHOD(isButtonTrig));
  const std::uint32_t bit = buttonBit(L);
  // True only when the button is down now and was up in the previous state, so holding it answers
  // true once.
  return pushBool(L, c && (c->state().buttons & bit) && !(c->state().prev_buttons & bit));
}

// The repeat flag belongs to the whole controller, so all held buttons answer true together while
// it is set.
int lua_Controller_isButtonRepeat(lua_State* L) {
  Controller* c = self(L, RK_CONTROLLER_METHOD(isButtonRepeat));
  return pushBool(L, c && c->state().repeat && (c->state().buttons & buttonBit(L)));
}

// Key maps take DirectInput scan codes; 0 and 0xFF leave a key unassigned. A
// value that no key has (a DIK_ constant, which is a place in a list, most
// likely) is stored as given and reported once per controller, binding and value.
void checkScanCode(Controller& c, const char* method, int key) {
  if (key == 0 || key == 0xFF) return;
  // The range is tested before the narrowing cast; otherwise 0x11E would be looked up as 0x1E and
  // could pass as a real key.
  if (key > 0 && key < 0x100 && controller::findKeyByCode(static_cast<std::uint8_t>(key))) return;
  const std::string text = std::string(method) + ": " + std::to_string(key) +
                           " is no key's scan code (DIK_ constants are places in a list; "
                           "findKeyNameFromDIK(name) and getPressDIK() give scan codes)";
  c.keyMapReports().write("src/script/rk_script_controller", __LINE__, text.c_str());
}

// Binds up to two keys to one button. An index outside the range leaves the map as it was and
// writes no scan code report.
int lua_Controller_setKeyboardMacro(lua_State* L) {
  Controller* c = self(L, RK_CONTROLLER_METHOD(setKeyboardMacro));
  const int button = toIntArg(L, 2);
  const int first = toIntArg(L, 3), second = toIntArg(L, 4);
  if (c && inRange(button, controller::kButtonCount)) {
    for (int key : {first, second}) checkScanCode(*c, RK_CONTROLLER_METHOD(setKeyboardMacro), key);
    // Two scan codes share one 16-bit entry, the first in the low byte and the second in the high
    // byte: 0x1E and 0x30 become 0x301E. Each must fit in a byte to keep to its half. The unsigned
    // casts come before the shift so that it never works on a negative int.
    c->macro().button_keys[button] =
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(second) << 8 | static_cast<std::uint32_t>(first));
  }
  return pushNothing(L);
}

int lua_Controller_setJoyPadMacro(lua_State* L) {
  Controller* c = self(L, RK_CONTROLLER_METHOD(setJoyPadMacro));
  const int padButton = toIntArg(L, 2);
  // Only the pad button is checked against the range. The target button is stored as given, and
  // getButtonBit later reduces it to 0..31.
  if (c && inRange(padButton, controller::kPadButtonCount)) c->macro().pad_map[padButton] = toIntArg(L, 3);
  return pushNothing(L);
}

int lua_Controller_getButtonCount(lua_State* L) {
  Controller* c = self(L, RK_CONTROLLER_METHOD(getButtonCount));
  // The cast to signed makes bit 31 read as -2147483648, the same number the constant
  // BUTTON_BIT_32 returns.
  return pushInt(L, c ? static_cast<std::int32_t>(c->state().buttons) : 0);
}

int lua_Controller_getButtonTrig(lua_State* L) {
  Controller* c = self(L, RK_CONTROLLER_METHOD(getButtonTrig));
  // Keeps the bits that are set now and were clear before: buttons 6 with previous buttons 2 gives
  // 4. The value stays unsigned, so bit 31 arrives as 2147483648.
  return pushInt(L, c ? c->state().buttons & ~c->state().prev_buttons : 0u);
}

int lua_Controller_getButtonRepeat(lua_State* L) {
  Controller* c = self(L, RK_CONTROLLER_METHOD(getButtonRepeat));
  // The whole held mask while the repeat flag is set, 0 otherwise.
  return pushInt(L, c && c->state().repeat ? static_cast<std::int32_t>(c->state().buttons) : 0);
}

// An unassigned entry (-1) gives bit 31.
int lua_Controller_getButtonBit(lua_State* L) {
  Controller* c = self(L, RK_CONTROLLER_METHOD(getButtonBit));
  const int padButton = toIntArg(L, 2);
  if (!c || !inRange(padButton, controller::kPadButtonCount)) return pushInt(L, 0);
  // Turns the button mapped to this pad button into a mask: an entry of 4 gives 16.
  const auto bit = 1u << (static_cast<std::uint32_t>(c->macro().pad_map[padButton]) & 31u);
  return pushInt(L, static_cast<std::int32_t>(bit));
}

int lua_Controller_initJoypadKeyCustomTable(lua_State* L) {
  if (Controller* c = self(L, RK_CONTROLLER_METHOD(initJoypadKeyCustomTable))) c->macro().clearPadMap();
  return pushNothing(L);
}

int lua_Controller_initKeyboardCustomTable(lua_State* L) {
  if (Controller* c = self(L, RK_CONTROLLER_METHOD(initKeyboardCustomTable))) c->macro().clearKeyboard();
  return pushNothing(L);
}

// Builds a mask of the pad's physical buttons straight from the driver, so the mapping set by
// setJoyPadMacro has no effect on it. Bit i stands for pad button i.
int lua_Controller_getButtonFiled(lua_State* L) {
  Controller* c = self(L, RK_CONTROLLER_METHOD(getButtonFiled));
  driver::InputDriver* driver = c ? inputDriver() : nullptr;
  std::uint32_t mask = 0;
  // The driver test sits in the loop condition, so without a controller or driver the loop never
  // starts and the mask stays 0.
  for (int i = 0; driver && i < controller::kPadButtonCount; ++i)
    if (driver->isButton(c->state().raw_button_pad, i) == 0x80) mask |= 1u << i;
  return pushInt(L, mask);
}

// Directions are numbered as the DIR_BUTTON_ constants give them: up 0, right 1, down 2, left 3.
int lua_Controller_setKeyboradDirButton(lua_State* L) {
  Controller* c = self(L, RK_CONTROLLER_METHOD(setKeyboradDirButton));
  const int direction = toIntArg(L, 2);
  const int key = toIntArg(L, 3);
  if (c && inRange(direction, controller::kDirectionKeyCount)) {
    // The check sees the whole number, before the cast below keeps only its low byte.
    checkScanCode(*c, RK_CONTROLLER_METHOD(setKeyboradDirButton), key);
    c->macro().direction_keys[direction] = static_cast<std::uint8_t>(key);
  }
  return pushNothing(L);
}

int lua_Controller_isValidJoypad(lua_State* L) {
  Controller* c = self(L, RK_CONTROLLER_METHOD(isValidJoypad));
  return pushBool(L, c && c->state().valid);
}

// Maps the names scripts call to their guarded functions. Scripts find methods by these exact
// spellings, so changing one breaks its callers. The null pair marks the end and must stay last.
const NamedBinding kControllerMethods[] = {
    {"release", guarded<lua_Controller_release>},
    {"getPovCount", guarded<lua_Controller_getPovCount>},
    {"getPovTrig", guarded<lua_Controller_getPovTrig>},
    {"getPovRepeat", guarded<lua_Controller_getPovRepeat>},
    {"getAnalogCount", guarded<lua_Controller_getAnalogCount>},
    {"getAnalogTrig", guarded<lua_Controller_getAnalogTrig>},
    {"getAnalogRepeat", guarded<lua_Controller_getAnalogRepeat>},
    {"getLeftStick", guarded<lua_Controller_getLeftStick>},
    {"getRightStick", guarded<lua_Controller_getRightStick>},
    {"getPov", guarded<lua_Controller_getPov>},
    {"setPov", guarded<lua_Controller_setPov>},
    {"isPovUsable", guarded<lua_Controller_isPovUsable>},
    {"isButtonCount", guarded<lua_Controller_isButtonCount>},
    {"isButtonTrig", guarded<lua_Controller_isButtonTrig>},
    {"isButtonRepeat", guarded<lua_Controller_isButtonRepeat>},
    {"setKeyboardMacro", guarded<lua_Controller_setKeyboardMacro>},
    {"setJoyPadMacro", guarded<lua_Controller_setJoyPadMacro>},
    {"getButtonCount", guarded<lua_Controller_getButtonCount>},
    {"getButtonTrig", guarded<lua_Controller_getButtonTrig>},
    {"getButtonRepeat", guarded<lua_Controller_getButtonRepeat>},
    {"getButtonBit", guarded<lua_Controller_getButtonBit>},
    {"initJoypadKeyCustomTable", guarded<lua_Controller_initJoypadKeyCustomTable>},
    {"initKeyboardCustomTable", guarded<lua_Controller_initKeyboardCustomTable>},
    {"getButtonFiled", guarded<lua_Controller_getButtonFiled>},
    {"setKeyboradDirButton", guarded<lua_Controller_setKeyboradDirButton>},
    {"isValidJoypad", guarded<lua_Controller_isValidJoypad>},
    {nullptr, nullptr},
};
// 26 methods and the closing null pair; adding or removing a method means changing this number.
static_assert(sizeof kControllerMethods / sizeof kControllerMethods[0] == 27);

// ------------------------------------------------------------------ globals

// index < 0: the system controller; else player `index`. An index without a
// controller gives a null object, whose methods report and answer neutrally.
int getController(lua_State* L) {
  // Read as 64 bits so that an oversized index can still be recognised before it is narrowed.
  const std::int64_t index = toInt64Arg(L, 1);
  Controller* found = nullptr;
  if (controller::ControllerManager* manager = controller::ControllerManager::getInstance()) {
    if (index < 0) {
      found = manager->getSystemController();
    } else {
      // Without the cap, an index of 4294967296 would narrow to 0 and select player 0.
      found = manager->getController(index > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<unsigned>(index));
      // Only a failed player lookup is logged here; a missing manager gives the null object
      // without this entry.
      if (!found)
        debug::writeErrorLog("src/script/rk_script_controller", 737,
                             "rk::script::ctrl::`anonymous-namespace'::getController");
    }
  }
  LuaObjectBlock* block = nullptr;
  const int results =
      pushLuaObject(L, found, kControllerClass, kControllerMethods, guardedCollector<lua_Controller_release>, &block);
  // The link needs the block that pushLuaObject has just filled in, so it comes second. The
  // release method undoes it; a null object has nothing to link.
  if (found) found->luaLinks().link(block);
  return results;
}

// Scan code (its low byte) -> the first row's name; "Escape" when no row has it.
int findDIKFromString(lua_State* L) {
  // Only the low byte counts, so 0x11E is looked up as 0x1E.
  const auto code = static_cast<std::uint8_t>(toIntArg(L, 1) & 0xFF);
  const controller::KeyName* row = controller::findKeyByCode(code);
  lua_settop(L, 0);
  lua_pushstring(L, row ? row->name : "Escape");
  return 1;
}

// Name -> the first row's scan code, ignoring case; 0 when none. Only strings
// and numbers are compared.
int findKeyNameFromDIK(lua_State* L) {
  // The lookup finishes before pushInt clears the stack, so the text argument is still in place
  // while names are compared.
  const controller::KeyName* row = controller::findKeyByName(toTextArg(L, 1));
  return pushInt(L, row ? row->code : 0);
}

// The first key reported down (some codes are never offered), after which the
// driver forgets its key presses; -1 when none is down.
int getPressDIK(lua_State* L) {
  lua_settop(L, 0);
  driver::InputDriver* driver = inputDriver();
  const controller::KeyName* rows = controller::keyNameTable();
  // Rows are tried in table order, which decides the answer when several keys are down at once.
  // Without a driver the loop is skipped and the result is -1.
  for (int i = 0; driver && i < controller::kKeyNameCount; ++i) {
    const std::uint8_t code = rows[i].code;
    if (code == 0x3D || code == 0x49 || code == 0x51 || code == 0x90 || code == 0x91 || code == 0x92) continue;
    // DirectInput marks a pressed key with the high bit of its state byte.
    if (driver->getKeyState(code) & 0x80) {
      // Clearing before returning keeps the next call from reporting the same stored press again.
      driver->clearKeyState();
      return pushInt(L, code);
    }
  }
  return pushInt(L, -1);
}

int getValidJoypadNum(lua_State* L) {
  driver::InputDriver* driver = inputDriver();
  return pushInt(L, driver ? driver->getConnectedPadCount() : 0u);
}

// A negative count is ignored; larger counts are held by the manager's limit.
int setPlayerMember(lua_State* L) {
  // The count stays 64 bits wide until it has been capped, so a huge number becomes the maximum
  // instead of wrapping to a small one.
  const std::int64_t count = toInt64Arg(L, 1);
  if (count >= 0) {
    if (controller::ControllerManager* manager = controller::ControllerManager::getInstance())
      manager->setPlayerNum(count > controller::kMaxPlayerCount ? controller::kMaxPlayerCount
                                                                : static_cast<unsigned>(count));
  }
  return pushNothing(L);
}

// A boolean of either value turns the POV on; anything else turns it off.
int setSystemPOV(lua_State* L) {
  const bool on = lua_type(L, 1) == LUA_TBOOLEAN;
  if (controller::ControllerManager* manager = controller::ControllerManager::getInstance())
    manager->getSystemController()->state().pov_usable = on;
  return pushNothing(L);
}

// Pairs here put the function first and the name second, the reverse of the method table.
// findDIKFromString is registered under two names, so a change to it affects both.
std::vector<LuaFunctionPair> buildControllerTable() {
  std::vector<LuaFunctionPair> pairs = {
      {guarded<getController>, "getController"},         {guarded<findDIKFromString>, "findDIKFromString"},
      {guarded<findKeyNameFromDIK>, "findKeyNameFromDIK"}, {guarded<getPressDIK>, "getPressDIK"},
      {guarded<findDIKFromString>, "changeDIKToString"}, {guarded<getValidJoypadNum>, "getValidJoypadNum"},
  };
  // The constants are appended after the functions. The copied pairs hold plain pointers to names,
  // which the constants' side keeps alive.
  const std::vector<LuaFunctionPair>& constants = controllerConstantPairs();
  pairs.insert(pairs.end(), constants.begin(), constants.end());
  return pairs;
}

// This table has no closing null pair; its length travels with it in playerFunctionTable.
const LuaFunctionPair kPlayerFunctions[] = {
    {guarded<setPlayerMember>, "setPlayerMember"},
    {guarded<setSystemPOV>, "setSystemPOV"},
};

}  // namespace

}  // namespace rk::script::ctrl

namespace rk::script {

// The list is built on the first call and kept in a static, because the returned table only points
// into it. The list must not be changed afterwards, or that pointer could dangle.
LuaFunctionTable controllerFunctionTable() {
  static const std::vector<LuaFunctionPair> pairs = ctrl::buildControllerTable();
  return {pairs.data(), static_cast<int>(pairs.size())};
}

LuaFunctionTable playerFunctionTable() {
  return {ctrl::kPlayerFunctions, static_cast<int>(sizeof ctrl::kPlayerFunctions / sizeof ctrl::kPlayerFunctions[0])};
}

}  // namespace rk::script
