// A game pad plugged in as an SDL virtual controller drives the game's own
// input scripts through the whole controller layer: the host's pad reading,
// the XInput driver, the controller manager and the script controller
// objects. The D-pad, the left stick and the OK and cancel buttons move and
// choose in the game's menu; the left stick and the D-pad steer the player's
// flight.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

#include "ctrl/rk_controller.h"
#include "host/input.h"
#include "platform/driver/xinput/rk_xinput_driver.h"
#include "script/rk_script.h"
#include "script/rk_script_controller.h"
#include "support/lua_run.h"
#include "support/temp_dir.h"

namespace {

using host::input::VirtualAxis;
using host::input::VirtualButton;

std::string source(const std::string& name) {
  return rktest::readBytes(std::string(RK_SOURCE_DIR) + "/data/script/" + name + ".lua");
}

// What the menu module draws with and the frame clock reads; nothing of it
// is looked at here.
constexpr char kStubs[] = R"(
Screen = { begin = function() end, finish = function() end, panel = function() end,
           text = function() end, fill = function() end }
COLOUR = {}
getDT = function() return 1 / 60 end
)";

class GamePad : public ::testing::Test {
 protected:
  void SetUp() override {
    for (unsigned pad = 0; pad < host::input::kPadCount; ++pad) host::input::injectDisconnected(pad);
    host::input::clearInjectedStates();
    handle_ = host::input::attachVirtualController();
    if (handle_ < 0) GTEST_SKIP() << "SDL cannot attach a virtual controller here";
    rk::controller::ControllerManager::createInstance()->setPlayerNum(1);
    L = luaL_newstate();
    luaL_openlibs(L);
    const rk::script::LuaFunctionTable table = rk::script::controllerFunctionTable();
    rk::script::registerLuaFunctions(L, table.pairs, table.count);
    for (const char* module : {"global_lib", "modules/instance", "game/guard", "game/autoplay"})
      ASSERT_EQ(rktest::runLua(L, source(module)), "") << module;
    ASSERT_EQ(rktest::runLua(L, kStubs), "");
    for (const char* module : {"game/frame", "game/input", "game/menu"})
      ASSERT_EQ(rktest::runLua(L, source(module)), "") << module;
    ASSERT_EQ(run(R"(
      Input.init()
      MENU = Menu.new("pad", "PAD", {
        { key = "start", label = "START" }, { key = "options", label = "OPTIONS" },
        { key = "ranking", label = "RANKING" }, { key = "exit", label = "EXIT" },
      }, "exit")
    )"), "");
  }
  void TearDown() override {
    if (L) lua_close(L);  // the controller objects go before their manager
    rk::controller::ControllerManager::destroyInstance();
    if (handle_ >= 0) host::input::detachVirtualController(handle_);
    host::input::clearInjectedStates();
  }
  std::string run(const std::string& code) { return rktest::runLua(L, code); }

  // One frame as the frame loop runs it: the driver reads the pads, the
  // manager updates every controller, the scripts run, the frame ends.
  std::string frame(const std::string& script) {
    driver_.update(0);
    auto* manager = rk::controller::ControllerManager::getInstance();
    manager->update(driver_, 1.0f / 60.0f);
    std::string result;
    if (run(script + " RESULT = tostring(RESULT)") == "") {
      lua_getglobal(L, "RESULT");
      result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(none)";
      lua_pop(L, 1);
    } else {
      result = "(error)";
    }
    manager->endFrame();
    return result;
  }
  // Presses the button for one frame and lets it go in the next; returns
  // what the menu did with the frame's action ("" for none, else the action,
  // and "=key" when the menu ended on key).
  std::string press(VirtualButton button) {
    host::input::setVirtualButton(handle_, button, true);
    const std::string result = menuStep();
    host::input::setVirtualButton(handle_, button, false);
    EXPECT_EQ(menuStep(), "") << "a released button does nothing";
    return result;
  }
  std::string menuStep() {
    return frame("local a = Input.menuAction() RESULT = a or '' local chosen = a and MENU:apply(a) "
                 "if chosen then RESULT = RESULT .. '=' .. chosen end");
  }
  // The flight stick the game reads this frame, as "x y" rounded to tenths.
  std::string stick() { return frame("local x, y = Input.stick() RESULT = string.format('%.1f %.1f', x, y)"); }

  int handle_ = -1;
  lua_State* L = nullptr;
  rk::driver::xinput::XInputDriver driver_;
};

TEST_F(GamePad, DpadAndButtonsMoveAndChooseInTheGamesMenu) {
  struct Case {
    VirtualButton button;
    const char* result;  // what the menu does with the press
    int cursor;          // the entry selected afterwards
  } cases[] = {
      {VirtualButton::DpadDown, "down", 2},  {VirtualButton::DpadDown, "down", 3},
      {VirtualButton::DpadUp, "up", 2},      {VirtualButton::A, "ok=options", 2},
      {VirtualButton::DpadUp, "up", 1},      {VirtualButton::DpadUp, "up", 4},  // wraps to the last
      {VirtualButton::DpadDown, "down", 1},  {VirtualButton::B, "cancel=exit", 1},
      {VirtualButton::X, "", 1},             // no menu meaning
  };
  ASSERT_EQ(menuStep(), "") << "nothing is pressed yet";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(press(c.button), c.result);
    EXPECT_EQ(run("assert(MENU.cursor == " + std::to_string(c.cursor) + ", MENU.cursor)"), "");
  }
}

// B is the menus' back and, by default, TRANS on the player's pad. The menu
// runs as the pause runs it, in a scene that goes on in the frame the menu
// ends in and reads TRANS's presses there and in each frame after.
TEST_F(GamePad, TheButtonThatEndsAMenuIsNoPressForTheSceneUnderIt) {
  ASSERT_EQ(run(R"(
    local TRANS = 3
    Input.player():initJoypadKeyCustomTable()
    Input.player():setJoyPadMacro(1, TRANS)
    SCENE = coroutine.create(function()
      RESULT_FRAME = "menu"
      local chosen = MENU:run()
      while true do
        RESULT_FRAME = chosen .. " " .. tostring(Input.isPressed(TRANS))
        Frame.next()
      end
    end)
  )"), "");
  const auto sceneFrame = [this] {
    return frame("assert(coroutine.resume(SCENE)) RESULT = RESULT_FRAME");
  };
  struct Step {
    bool held;            // B in this frame
    const char* scene;    // what the scene read
  } steps[] = {
      {false, "menu"},        {true, "exit false"},   // B ends the menu: no TRANS press in its frame
      {true, "exit false"},   {false, "exit false"},  // held on, then let go
      {true, "exit true"},    {true, "exit false"},   // its next press is one
      {false, "exit false"},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    host::input::setVirtualButton(handle_, VirtualButton::B, steps[i].held);
    EXPECT_EQ(sceneFrame(), steps[i].scene);
  }
}

TEST_F(GamePad, StickAndDpadSteerThePlayersFlight) {
  EXPECT_EQ(stick(), "0.0 0.0");
  struct Case {
    const char* name;
    std::int16_t x, y;  // SDL's stick: x to the right, y downwards
    VirtualButton dpad;
    bool useDpad;
    const char* flight;  // x to the right, y upwards
  } cases[] = {
      {"stick right", 32767, 0, VirtualButton::DpadUp, false, "1.0 0.0"},
      {"stick up", 0, -32768, VirtualButton::DpadUp, false, "0.0 1.0"},
      {"stick down left", -23170, 23170, VirtualButton::DpadUp, false, "-0.7 -0.7"},
      {"dpad left with the stick at rest", 0, 0, VirtualButton::DpadLeft, true, "-1.0 0.0"},
      {"dpad down", 0, 0, VirtualButton::DpadDown, true, "0.0 -1.0"},
      {"stick wins over the dpad", 32767, 0, VirtualButton::DpadLeft, true, "1.0 0.0"},
      {"a stick inside the dead zone rests", 1500, -1500, VirtualButton::DpadUp, false, "0.0 0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::input::setVirtualAxis(handle_, VirtualAxis::LeftX, c.x);
    host::input::setVirtualAxis(handle_, VirtualAxis::LeftY, c.y);
    if (c.useDpad) host::input::setVirtualButton(handle_, c.dpad, true);
    EXPECT_EQ(stick(), c.flight);
    if (c.useDpad) host::input::setVirtualButton(handle_, c.dpad, false);
  }
  host::input::setVirtualAxis(handle_, VirtualAxis::LeftX, 0);
  host::input::setVirtualAxis(handle_, VirtualAxis::LeftY, 0);
  EXPECT_EQ(stick(), "0.0 0.0") << "a released pad leaves the ship still";
}

// The left stick in a menu: a direction is pressed past half the stick's
// way and let go only under a quarter; one push moves once, along its larger
// axis, and a stick held out repeats as a held key does (first after 1 s,
// then every 0.16 s). Each case starts from the stick at rest.
TEST_F(GamePad, TheStickMovesAMenuOncePerPushAlongItsLargerAxis) {
  struct Position {
    std::int16_t x, y;  // SDL's stick: x to the right, y downwards
    int frames;
  };
  // The stick held near half with a noise of 200 either way, frame by frame.
  std::vector<Position> noisyHalf;
  for (int f = 0; f < 50; ++f) noisyHalf.push_back({0, static_cast<std::int16_t>(f % 2 ? 16583 : 16183), 1});
  struct Case {
    const char* name;
    std::vector<Position> positions;
    const char* moves;  // the menu's actions over the case, in order
  } cases[] = {
      {"a push at an angle crosses half downwards first, then to the right",
       {{6000, 12000, 1}, {12000, 20000, 1}, {20000, 21000, 1}, {26000, 26000, 1}, {30000, 24000, 3}},
       "down"},
      {"the larger axis decides when both cross half in one frame", {{-20000, 30000, 1}, {-30000, 30000, 5}}, "down"},
      {"right first, then down grows larger", {{20000, 10000, 1}, {20000, 25000, 1}, {9000, 32767, 5}}, "right"},
      {"up", {{0, -32768, 2}}, "up"},
      {"noise around half presses once", noisyHalf, "down"},
      {"noise around a quarter after a push moves nothing more",
       {{0, 32767, 1}, {0, 8392, 1}, {0, 7992, 1}, {0, 8392, 1}, {0, 7992, 1}, {0, 8392, 1}},
       "down"},
      {"eased back over a quarter is still held; under it, let go",
       {{0, 32767, 1}, {0, 12000, 2}, {0, 32767, 2}, {0, 4000, 1}, {0, 32767, 1}},
       "down down"},
      {"turned from down to right: down let go, right pressed", {{0, 32767, 1}, {30000, 4000, 1}}, "down right"},
      {"held out, it repeats as a held key", {{0, 32767, 56}, {0, 32767, 10}, {0, 32767, 10}}, "down down down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::input::setVirtualAxis(handle_, VirtualAxis::LeftX, 0);
    host::input::setVirtualAxis(handle_, VirtualAxis::LeftY, 0);
    ASSERT_EQ(menuStep(), "");
    std::string moves;
    for (const Position& p : c.positions) {
      host::input::setVirtualAxis(handle_, VirtualAxis::LeftX, p.x);
      host::input::setVirtualAxis(handle_, VirtualAxis::LeftY, p.y);
      for (int f = 0; f < p.frames; ++f) {
        const std::string action = menuStep();
        if (!action.empty()) moves += (moves.empty() ? "" : " ") + action;
      }
    }
    EXPECT_EQ(moves, c.moves);
  }
  host::input::setVirtualAxis(handle_, VirtualAxis::LeftX, 0);
  host::input::setVirtualAxis(handle_, VirtualAxis::LeftY, 0);
}

// The menu as the pause runs it, opened by Start (the pause on the player's
// pad) with the D-pad held from the flight. Only the D-pad's own presses
// (or the stick's) and its lone repeat move the menu: buttons pressed and
// let go move nothing; the direction held as the menu opened moves nothing
// until it is let go. Start leaves the menu once the press that opened it
// was let go.
TEST_F(GamePad, MenusMoveOnTheDpadsOwnPressesAndStartLeavesThePause) {
  ASSERT_EQ(run(R"(
    local PAUSE = 8
    Input.player():initJoypadKeyCustomTable()
    Input.player():setJoyPadMacro(7, PAUSE)
    MENU.leaveButton = PAUSE
    CHOSEN = ""
    SCENE = coroutine.create(function() CHOSEN = MENU:run() end)
  )"), "");
  const auto menuFrames = [this](int frames) {
    std::string state;
    for (int f = 0; f < frames; ++f)
      state = frame("if coroutine.status(SCENE) ~= 'dead' then assert(coroutine.resume(SCENE)) end "
                    "RESULT = MENU.cursor .. ' ' .. CHOSEN");
    return state;
  };
  using B = VirtualButton;
  struct Step {
    std::vector<B> down, up;
    std::int16_t stickY;  // SDL's left stick, downwards
    int frames;
    const char* state;  // the cursor, and the key the menu ended on
  } steps[] = {
      {{B::Start}, {}, 0, 1, "1 "},     // the pause opens
      {{}, {B::Start}, 0, 1, "1 "},     // Start let go while the D-pad stays held
      {{}, {}, 0, 80, "1 "},            // no repeat either
      {{B::Back}, {}, 0, 1, "1 "},      // other buttons, and the stick the same way
      {{}, {B::Back}, 32767, 1, "1 "},
      {{}, {B::DpadDown}, 32767, 1, "1 "},  // the stick holds Down on
      {{}, {}, 0, 1, "1 "},
      {{}, {}, 32767, 1, "2 "},         // the stick's next push moves
      {{}, {}, 12000, 1, "2 "},         // eased back under half way: still held
      {{}, {}, 6000, 1, "2 "},          // under a quarter: let go
      {{B::DpadDown}, {}, 0, 1, "3 "},  // so does the D-pad's
      {{B::A}, {}, 0, 1, "3 ranking"},
  };
  host::input::setVirtualButton(handle_, B::DpadDown, true);  // flying down
  frame("");
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    for (B b : steps[i].down) host::input::setVirtualButton(handle_, b, true);
    for (B b : steps[i].up) host::input::setVirtualButton(handle_, b, false);
    host::input::setVirtualAxis(handle_, VirtualAxis::LeftY, steps[i].stickY);
    EXPECT_EQ(menuFrames(steps[i].frames), steps[i].state);
  }
  host::input::setVirtualButton(handle_, B::A, false);
  host::input::setVirtualButton(handle_, B::DpadDown, false);

  // Again, left by Start: held from the opening, let go, pressed.
  ASSERT_EQ(run("CHOSEN = '' MENU.cursor = 1 SCENE = coroutine.create(function() CHOSEN = MENU:run() end)"), "");
  host::input::setVirtualButton(handle_, B::Start, true);
  EXPECT_EQ(menuFrames(5), "1 ");
  host::input::setVirtualButton(handle_, B::Start, false);
  EXPECT_EQ(menuFrames(1), "1 ");
  host::input::setVirtualButton(handle_, B::DpadDown, true);
  EXPECT_EQ(menuFrames(1), "2 ");
  host::input::setVirtualButton(handle_, B::DpadDown, false);
  host::input::setVirtualButton(handle_, B::Start, true);
  EXPECT_EQ(menuFrames(1), "2 exit") << "Start did not leave the pause";
  host::input::setVirtualButton(handle_, B::Start, false);
}

}  // namespace
