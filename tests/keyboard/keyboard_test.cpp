// The keyboard from the window's key events to the scripts: SDL key events
// (pushed as the window system would deliver them) go through the host's
// message pump into the input driver's per-frame snapshot, by DirectInput
// scan code; the controllers read them through their key maps (the default
// one, and the one the game's scripts build from the settings file); the
// scripts ask for keys with getPressDIK and isCancel. The modal text input
// keeps the keyboard state true while it holds the events.
#include <SDL.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/game_config.h"
#include "common/game_config_script.h"
#include "host/ui/text_input.h"
#include "keyboard/keyboard_fixture.h"

namespace {

using namespace keyboard_test;

TEST_F(Keyboard, KeyEventsReachTheSnapshotByTheirDirectInputScanCodes) {
  const struct {
    SDL_Scancode key;
    std::uint8_t code;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02},      {SDL_SCANCODE_RETURN, 0x1C},
      {SDL_SCANCODE_A, 0x1E},      {SDL_SCANCODE_Z, 0x2C},      {SDL_SCANCODE_X, 0x2D},
      {SDL_SCANCODE_SPACE, 0x39},  {SDL_SCANCODE_F6, 0x40},     {SDL_SCANCODE_KP_ENTER, 0x9C},
      {SDL_SCANCODE_RALT, 0xB8},   {SDL_SCANCODE_UP, 0xC8},     {SDL_SCANCODE_LEFT, 0xCB},
      {SDL_SCANCODE_RIGHT, 0xCD},  {SDL_SCANCODE_DOWN, 0xD0},   {SDL_SCANCODE_DELETE, 0xD3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.key));
    sendKey(c.key, true);
    driver_.poll();
    for (int code = 0; code < 256; ++code) {
      EXPECT_EQ(driver_.getKeyState(static_cast<std::uint8_t>(code)), code == c.code ? 0x80 : 0) << code;
    }
    sendKey(c.key, false);
    driver_.poll();
    EXPECT_EQ(driver_.getKeyState(c.code), 0);
  }
  // A key DirectInput has no code for changes nothing.
  sendKey(SDL_SCANCODE_F24, true);
  driver_.poll();
  for (int code = 0; code < 256; ++code) EXPECT_EQ(driver_.getKeyState(static_cast<std::uint8_t>(code)), 0) << code;
}

TEST_F(Keyboard, TheSnapshotHoldsForAFrameAndSeesATapBetweenTwoPolls) {
  sendKey(SDL_SCANCODE_Z, true);
  driver_.poll();
  EXPECT_EQ(driver_.getKeyState(0x2C), 0x80);
  sendKey(SDL_SCANCODE_Z, false);  // released after the poll: the frame still sees it down
  EXPECT_EQ(driver_.getKeyState(0x2C), 0x80);
  driver_.poll();
  EXPECT_EQ(driver_.getKeyState(0x2C), 0);

  // Down and up again before the next poll: seen in one frame, not in the next.
  sendKey(SDL_SCANCODE_X, true);
  sendKey(SDL_SCANCODE_X, false);
  driver_.poll();
  EXPECT_EQ(driver_.getKeyState(0x2D), 0x80);
  driver_.poll();
  EXPECT_EQ(driver_.getKeyState(0x2D), 0);

  // A held key: every frame, until the frame forgets it (getPressDIK took it).
  sendKey(SDL_SCANCODE_RETURN, true);
  driver_.poll();
  driver_.poll();
  EXPECT_EQ(driver_.getKeyState(0x1C), 0x80);
  driver_.clearKeyState();
  EXPECT_EQ(driver_.getKeyState(0x1C), 0);
  driver_.poll();
  EXPECT_EQ(driver_.getKeyState(0x1C), 0x80);

  // A disabled driver reports no key; enabled again, the next poll does.
  driver_.disable();
  driver_.poll();
  EXPECT_EQ(driver_.getKeyState(0x1C), 0);
  driver_.enable();
  driver_.poll();
  EXPECT_EQ(driver_.getKeyState(0x1C), 0x80);
}

// The text input opened with keys held (the Return that opened it, Z, X):
// what the game reads after it closes.
TEST_F(Keyboard, TheTextInputPassesKeysLetGoAndKeepsItsOwnKeys) {
  const struct {
    const char* name;
    void (*typing)();          // what happens while the input is open
    bool confirmed;            // how the input ended
    std::uint8_t downAfter[3]; // the keys the game reads down after it (0: none)
  } cases[] = {
      // Return and Z let go inside, X still held; typed letters stay the input's.
      {"let go inside",
       [] {
         queueKey(SDL_SCANCODE_RETURN, false);
         queueKey(SDL_SCANCODE_Z, false);
         queueKey(SDL_SCANCODE_Q, true);
         queueText("q");
         queueKey(SDL_SCANCODE_Q, false);
         queueKey(SDL_SCANCODE_ESCAPE, true);
       },
       false, {0x2D, 0, 0}},
      // Return confirms; it and a key still held from typing never read as pressed.
      {"confirmed with keys down",
       [] {
         queueKey(SDL_SCANCODE_RETURN, false);
         queueKey(SDL_SCANCODE_A, true);
         queueText("a");
         queueKey(SDL_SCANCODE_RETURN, true);
       },
       true, {0x2C, 0x2D, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (SDL_Scancode held : {SDL_SCANCODE_RETURN, SDL_SCANCODE_Z, SDL_SCANCODE_X}) sendKey(held, true);
    driver_.poll();
    c.typing();
    const host::ui::TextInputResult result = host::ui::detail::runTextInput(window_, "ab");
    EXPECT_EQ(result.confirmed, c.confirmed);
    // Two frames: the first may still hold a tap, the second the state alone.
    driver_.poll();
    driver_.poll();
    for (int code = 0; code < 256; ++code) {
      const auto key = static_cast<std::uint8_t>(code);
      const bool down = key == c.downAfter[0] || key == c.downAfter[1] || key == c.downAfter[2];
      EXPECT_EQ(driver_.getKeyState(key), down && key != 0 ? 0x80 : 0) << code;
    }
    host::input::releaseAllKeys();
  }
}

// A quit request ends the input, before it opens or while it is open, and the
// game still receives it.
TEST_F(Keyboard, TheTextInputEndsOnAQuitAndKeepsItForTheGame) {
  for (const bool beforeOpening : {true, false}) {
    SCOPED_TRACE(beforeOpening ? "before opening" : "while open");
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    if (beforeOpening) {
      // Taken in from SDL as the script watch does, so it waits in the game's queue.
      ASSERT_EQ(SDL_PushEvent(&quit), 1);
      ASSERT_TRUE(host::ui::closeRequested());
    }
    queueText("x");
    if (!beforeOpening) {
      ASSERT_EQ(SDL_PushEvent(&quit), 1);
    }
    // Return would confirm "abx" had the input gone on reading.
    queueKey(SDL_SCANCODE_RETURN, true);
    const host::ui::TextInputResult result = host::ui::detail::runTextInput(window_, "ab");
    EXPECT_FALSE(result.confirmed);
    EXPECT_EQ(result.text, "ab");
    // SDL hands an event pushed after its last pump to the pump after next.
    bool closing = false;
    for (int pump = 0; pump < 3 && !closing; ++pump) closing = host::ui::closeRequested();
    EXPECT_TRUE(closing);
    // The game takes the close (this window ignores it), and whatever else is
    // left, so that nothing reaches the next case.
    host::ui::Message message;
    do {
      while (host::ui::peekMessage(&message)) {
      }
    } while (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0);
    host::input::releaseAllKeys();
  }
}

// A close under way (a termination signal, a display lost: nothing in SDL's
// queue says so) ends the input as Escape does, when it comes before the
// input opens or while it waits. An input that missed it would take the
// Return sent after a generous while, and confirm.
TEST_F(Keyboard, TheTextInputEndsOnceACloseIsUnderWay) {
  for (const bool beforeOpening : {true, false}) {
    SCOPED_TRACE(beforeOpening ? "before opening" : "while open");
    host::ui::resetCloseUnderWay();
    if (beforeOpening) host::ui::noteCloseUnderWay();
    queueText("x");
    std::atomic<bool> ended{false};
    std::thread closer([&ended, beforeOpening] {
      bool noted = beforeOpening;
      const auto rescue = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!ended) {
        // Once the open input has read its text, the close comes.
        if (!noted && SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 0) {
          host::ui::noteCloseUnderWay();
          noted = true;
        }
        if (std::chrono::steady_clock::now() > rescue) {
          SDL_Event e{};
          e.type = SDL_KEYDOWN;
          e.key.state = SDL_PRESSED;
          e.key.keysym.scancode = SDL_SCANCODE_RETURN;
          e.key.keysym.sym = SDLK_RETURN;
          SDL_PushEvent(&e);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    const host::ui::TextInputResult result = host::ui::detail::runTextInput(window_, "ab");
    ended = true;
    closer.join();
    EXPECT_FALSE(result.confirmed);
    EXPECT_EQ(result.text, "ab");
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    host::ui::resetCloseUnderWay();
  }
}

// The controllers and the scripts over the real driver.

TEST_F(KeyboardScripts, TheDefaultKeyMapReadsTheKeysOfTheMenus) {
  rk::controller::Controller& system = *controllers_->getSystemController();
  const struct {
    SDL_Scancode key;
    int pov;
    std::uint32_t buttons;
  } cases[] = {
      {SDL_SCANCODE_UP, 0, 0},           {SDL_SCANCODE_RIGHT, 2, 0},       {SDL_SCANCODE_DOWN, 4, 0},
      {SDL_SCANCODE_LEFT, 6, 0},         {SDL_SCANCODE_Z, -1, 1u << 0},    {SDL_SCANCODE_RETURN, -1, 1u << 0},
      {SDL_SCANCODE_X, -1, 1u << 1},     {SDL_SCANCODE_ESCAPE, -1, 1u << 1}, {SDL_SCANCODE_TAB, -1, 1u << 6},
      {SDL_SCANCODE_DELETE, -1, 1u << 7}, {SDL_SCANCODE_Q, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.key));
    sendKey(c.key, true);
    frame();
    EXPECT_EQ(system.state().pov, c.pov);
    EXPECT_EQ(system.state().buttons, c.buttons);
    EXPECT_EQ(controllers_->getController(0)->state().buttons, c.buttons);
    sendKey(c.key, false);
    frame();
  }
  EXPECT_TRUE(log_.empty()) << log_.text();
}

// The settings file names the keys of the game actions; the game's scripts
// put them on the player's controller, where they fire the actions. A key
// an action has by default goes to a direction once the action has another.
TEST_F(KeyboardScripts, KeysFromTheSettingsFileFireTheGameActions) {
  rktest::TempDir dir;
  rktest::writeBytes(dir.file("config.dat"),
                     "KEYBOARD = {\r\n\tSHOT = \"Q\"\r\n\tCAPTURE = \"C\"\r\n\tPAUSE = \"P\"\r\n\tUP = \"W\"\r\n"
                     "\tLEFT = \"A\"\r\n}\r\n");
  GameConfig* config = GameConfig::createInstance();
  ASSERT_TRUE(config->load(dir.path().c_str()));
  lua_register(L, "createGameConfig", common::lua_createGameConfig);
  for (const char* module : {"global_lib", "game/guard", "defines/define_game", "game/input", "game/settings"})
    ASSERT_EQ(lua(source(module)), "") << module;
  ASSERT_EQ(lua("Input.init() Settings.applyControls()"), "");

  const struct {
    SDL_Scancode key;
    const char* held;  // what the scripts read while the key is down
  } cases[] = {
      {SDL_SCANCODE_Q, "shot"}, {SDL_SCANCODE_P, "pause"}, {SDL_SCANCODE_W, "up"},
      {SDL_SCANCODE_A, "left"}, {SDL_SCANCODE_Z, "none"},  // Z: the default shot key, replaced by Q
      {SDL_SCANCODE_S, "none"},                             // S: the guard key, not the down key
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    sendKey(c.key, true);
    frame();
    EXPECT_EQ(lua(R"(
      local x, y = Input.stick()
      local held = "none"
      if Input.isHeld(ACTION.SHOT) then held = "shot"
      elseif Input.isHeld(ACTION.PAUSE) then held = "pause"
      elseif y > 0 then held = "up"
      elseif x < 0 then held = "left" end
      assert(held == ")" + std::string(c.held) + R"(", held)
    )"),
              "");
    sendKey(c.key, false);
    frame();
  }
  GameConfig::destroyInstance();
}

TEST_F(KeyboardScripts, GetPressDikAndIsCancelReadTheKeysByScanCode) {
  ASSERT_EQ(lua("resetCancelFlag() assert(getPressDIK() == -1) assert(not isCancel())"), "");

  sendKey(SDL_SCANCODE_ESCAPE, true);
  frame();
  // Escape is cancelled once per press; getPressDIK gives its scan code, and
  // the key then reads as up for the rest of the frame.
  EXPECT_EQ(lua("assert(isCancel()) assert(not isCancel())"), "");
  EXPECT_EQ(lua("local code = getPressDIK() assert(code == 0x01, code) assert(findDIKFromString(code) == 'Escape')"),
            "");
  EXPECT_EQ(lua("assert(getPressDIK() == -1)"), "");
  frame();  // still held: seen again in the next frame, but not cancelled again
  EXPECT_EQ(lua("assert(getPressDIK() == 0x01) assert(not isCancel())"), "");
  sendKey(SDL_SCANCODE_ESCAPE, false);
  frame();
  EXPECT_EQ(lua("assert(not isCancel())"), "");

  // The first key of the key-name table's order wins; F3 (0x3D) is never offered.
  sendKey(SDL_SCANCODE_F3, true);
  frame();
  EXPECT_EQ(lua("assert(getPressDIK() == -1)"), "");
  sendKey(SDL_SCANCODE_LEFT, true);
  sendKey(SDL_SCANCODE_Q, true);
  frame();
  EXPECT_EQ(lua("local code = getPressDIK() assert(code == 0x10, code) assert(findDIKFromString(code) == 'Q')"), "");
  EXPECT_TRUE(log_.empty()) << log_.text();
}

}  // namespace
