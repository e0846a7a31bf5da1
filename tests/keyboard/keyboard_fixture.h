// The keyboard tests' fixtures: SDL key events pushed as the window system
// would deliver them, taken by the host's message pump into the input
// driver's snapshot; KeyboardScripts adds the controllers and a Lua state
// with the controller and system functions, one frame's input step at a time.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "ctrl/rk_controller.h"
#include "host/input.h"
#include "host/ui.h"
#include "host/ui/close_request.h"
#include "kernel/rk_input_context.h"
#include "platform/driver/xinput/rk_xinput_driver.h"
#include "script/rk_script.h"
#include "script/rk_script_controller.h"
#include "script/rk_script_system.h"
#include "support/env_guard.h"
#include "support/error_log_capture.h"
#include "support/lua_run.h"
#include "support/temp_dir.h"

namespace keyboard_test {


using rk::driver::xinput::XInputDriver;

// Key and text events queued for the modal text input, which reads them itself.
inline void queueKey(SDL_Scancode key, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = key;
  e.key.keysym.sym = SDL_GetKeyFromScancode(key);
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// One key event as SDL reports it, then the host's message pump takes it.
inline void sendKey(SDL_Scancode key, bool down) {
  queueKey(key, down);
  host::ui::Message message;
  while (host::ui::peekMessage(&message)) {
  }
}

inline void queueText(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, text, sizeof e.text.text);
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pads stay out of the way: the keyboard step runs when no pad gives input.
    for (unsigned pad = 0; pad < host::input::kPadCount; ++pad) host::input::injectDisconnected(pad);
    host::input::releaseAllKeys();
    // Creating a window starts the host's video, whose events carry the keys.
    window_ = host::ui::createWindow("keyboard test", "keyboard test", host::ui::WS_OVERLAPPED, 64, 64, quietProc);
  }
  void TearDown() override {
    host::ui::destroyWindow(window_);
    host::ui::Message message;
    while (host::ui::peekMessage(&message)) {
    }
    host::input::releaseAllKeys();
    host::input::clearInjectedStates();
    // A quit taken in notes a close under way, which would end every later input at once.
    host::ui::resetCloseUnderWay();
  }
  static host::ui::LResult quietProc(host::ui::Window*, unsigned, host::ui::WParam, host::ui::LParam) { return 0; }

  // The keys are pushed as a window system would give them: SDL's offscreen
  // video, also where the binary runs without the test scripts' environment.
  rktest::EnvGuard video_{"SDL_VIDEODRIVER", "offscreen"};
  host::ui::Window* window_ = nullptr;
  XInputDriver driver_;
};

class KeyboardScripts : public Keyboard {
 protected:
  void SetUp() override {
    Keyboard::SetUp();
    contextDriver_ = new XInputDriver;
    rk::InputContext::createInstance()->setDriver(contextDriver_);
    controllers_ = rk::controller::ControllerManager::createInstance();
    controllers_->setPlayerNum(1);
    L = luaL_newstate();
    luaL_openlibs(L);
    for (const rk::script::LuaFunctionTable& table :
         {rk::script::controllerFunctionTable(), rk::script::systemFunctionTable()})
      rk::script::registerLuaFunctions(L, table.pairs, table.count);
  }
  void TearDown() override {
    lua_close(L);
    rk::controller::ControllerManager::destroyInstance();
    rk::InputContext::destroyInstance();
    Keyboard::TearDown();
  }
  // One frame's input step: the driver polls, the controllers read it.
  void frame() {
    contextDriver_->poll();
    controllers_->update(*contextDriver_, 1.0f / 60.0f);
    controllers_->endFrame();
  }
  std::string lua(const std::string& code) { return rktest::runLua(L, code); }
  std::string source(const std::string& name) {
    return rktest::readBytes(std::string(RK_SOURCE_DIR) + "/data/script/" + name + ".lua");
  }

  rktest::ErrorLogCapture log_;
  XInputDriver* contextDriver_ = nullptr;  // owned by the input context
  rk::controller::ControllerManager* controllers_ = nullptr;
  lua_State* L = nullptr;
};

}  // namespace keyboard_test
