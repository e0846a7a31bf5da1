// The pad buttons the settings file takes and CONTROLS offers are the ones the
// pad driver reads: a button past them could be chosen but would never fire.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "common/config_record.h"
#include "host/input.h"
#include "platform/driver/xinput/rk_xinput_driver.h"
#include "support/lua_run.h"
#include "support/temp_dir.h"

namespace {

TEST(PadButtons, TheFileAndControlsTakeExactlyTheButtonsTheDriverReads) {
  host::input::PadState every;
  every.gamepad.buttons = 0xFFFF;
  host::input::injectState(0, every);
  rk::driver::xinput::XInputDriver driver;
  driver.poll();
  int read = 0;
  for (int button = 0; button < 256; ++button)
    if (driver.isButton(0, button)) ++read;
  host::input::clearInjectedStates();
  EXPECT_EQ(read, kConfigPadButtonCount);

  lua_State* L = luaL_newstate();
  ASSERT_EQ(rktest::runLua(L, rktest::readBytes(RK_SOURCE_DIR "/data/script/defines/define_game.lua")), "");
  lua_getglobal(L, "PAD_BUTTON_COUNT");
  EXPECT_EQ(lua_tointeger(L, -1), kConfigPadButtonCount) << "the buttons CONTROLS offers";
  lua_close(L);
}

}  // namespace
