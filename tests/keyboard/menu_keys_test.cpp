// The game's menus played with key events through the whole keyboard path
// (SDL's events, the input driver, the controllers, the game's input and
// menu scripts), one frame at a time as the frame loop runs them. A menu
// moves on the player's own direction only: a new press, and that
// direction's repeat while it alone stays held. Another key's press or
// release moves nothing, and a direction held as the menu opens moves
// nothing until it is let go. The pause key, whatever it is bound to, leaves
// the pause once the press that opened it was let go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/game_config.h"
#include "common/game_config_script.h"
#include "keyboard/keyboard_fixture.h"

namespace {

using namespace keyboard_test;

// What the menus draw with and play. The texts drawn are kept by their
// start ("LETTER", "NAME") for the name entry's test.
constexpr char kStubs[] = R"(
DRAWN = {}
Screen = { begin = function() end, finish = function() end, panel = function() end,
           fill = function() end, centred = function() end, WIDTH = 1280, HEIGHT = 720,
           text = function(x, y, text) DRAWN[text:match("^%u+")] = text end }
COLOUR = {}
SE = nil
getDT = function() return 1 / 60 end
)";

// One step of a case: keys pressed and let go, then frames run.
struct Step {
  std::vector<SDL_Scancode> down, up;
  int frames;
  int cursor;          // the entry selected afterwards
  const char* chosen;  // the key the menu ended on, "" while it runs
};

struct Case {
  const char* name;
  const char* keyboard;  // the settings' KEYBOARD block
  SDL_Scancode opener;   // the key whose press opens the menu, held as it opens
  std::vector<SDL_Scancode> heldAtOpen;
  std::vector<Step> steps;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

constexpr SDL_Scancode kUp = SDL_SCANCODE_UP, kDown = SDL_SCANCODE_DOWN, kRight = SDL_SCANCODE_RIGHT,
                       kEscape = SDL_SCANCODE_ESCAPE, kTab = SDL_SCANCODE_TAB, kP = SDL_SCANCODE_P,
                       kReturn = SDL_SCANCODE_RETURN, kZ = SDL_SCANCODE_Z;

const Case kCases[] = {
    {"AnArrowHeldThroughThePauseKeyMovesNothing",
     "",
     kEscape,
     {kDown},
     {
         {{}, {kEscape}, 1, 1, ""},  // the pause key let go while Down stays held
         {{}, {}, 90, 1, ""},        // held on past the first repeat: still nothing
         {{}, {kDown}, 1, 1, ""},
         {{kDown}, {}, 1, 2, ""},  // its next press moves
         {{kReturn}, {}, 1, 2, "options"},
     }},
    {"OtherKeysNeverMoveAHeldArrowOrItsRepeat",
     "",
     kTab,
     {},
     {
         {{}, {kTab}, 1, 1, ""},
         {{kDown}, {}, 1, 2, ""},
         {{kTab}, {}, 1, 2, ""},  // another key pressed and let go while Down is held
         {{}, {kTab}, 1, 2, ""},
         {{}, {}, 50, 2, ""},       // under a second since the press
         {{kTab}, {kTab}, 1, 2, ""},  // a tap in the same frame
         {{}, {}, 15, 3, ""},       // the first repeat, about a second after the press
         {{}, {}, 8, 4, ""},        // then every 0.16 s
         {{}, {kDown}, 20, 4, ""},
     }},
    {"TheOppositeArrowMovesAndItsReleaseDoesNot",
     "",
     kTab,
     {kDown},
     {
         {{}, {kTab}, 1, 1, ""},
         {{kUp}, {}, 1, 4, ""},  // Up over the held Down: a press of Up (wraps to the last)
         {{}, {kUp}, 1, 4, ""},  // Down shows again: no press
         {{}, {}, 80, 4, ""},    // nor a repeat: it was held as the menu opened
         {{}, {kDown}, 1, 4, ""},
     }},
    {"AnArrowAddedToAHeldOneIsAPressAndLeavesItsRepeatWaiting",
     "",
     kTab,
     {},
     {
         {{}, {kTab}, 1, 1, ""},
         {{kDown}, {}, 1, 2, ""},
         {{kRight}, {}, 1, 2, ""},  // a press of Right: this menu has no values to change
         {{}, {}, 70, 2, ""},       // two held: no repeat
         {{}, {kRight}, 1, 2, ""},  // Down alone again: no press
         {{}, {}, 50, 2, ""},       // it waits the first delay again
         {{}, {}, 15, 3, ""},
         {{}, {kDown}, 1, 3, ""},
     }},
    {"ARemappedPauseKeyLeavesOnceLetGo",
     "KEYBOARD = {\r\n\tPAUSE = \"P\"\r\n}\r\n",
     kP,
     {},
     {
         {{}, {}, 5, 1, ""},  // the press that opened the menu, held on
         {{}, {kP}, 1, 1, ""},
         {{kDown}, {kDown}, 1, 2, ""},
         {{kP}, {}, 1, 2, "exit"},  // its next press leaves, wherever the cursor is
     }},
    {"TheDefaultPauseKeyLeavesAsTheBackKey",
     "",
     kEscape,
     {},
     {
         {{}, {}, 3, 1, ""},
         {{}, {kEscape}, 1, 1, ""},
         {{kEscape}, {}, 1, 1, "exit"},
     }},
    // Z and Return are one OK button: the second pressed while the first
    // is held is no press.
    {"ZAndReturnAreOneButton",
     "",
     kTab,
     {kZ},
     {
         {{}, {kTab}, 1, 1, ""},
         {{kReturn}, {}, 1, 1, ""},  // Return while Z is held since the opening
         {{}, {kZ}, 1, 1, ""},       // Z let go with Return held on
         {{kZ}, {}, 1, 1, ""},       // Z while Return is held
         {{}, {kZ, kReturn}, 1, 1, ""},
         {{kDown}, {kDown}, 1, 2, ""},
         {{kZ}, {}, 1, 2, "options"},
     }},
    {"AKeyThatIsAlsoThePauseKeyActsAsTheMenusOwnKey",
     "KEYBOARD = {\r\n\tPAUSE = \"Enter(MainKeyboard)\"\r\n}\r\n",
     kReturn,
     {},
     {
         {{}, {kReturn}, 1, 1, ""},
         {{kDown}, {kDown}, 1, 2, ""},
         {{kReturn}, {}, 1, 2, "options"},  // OK on the entry, not the leave
     }},
};

// The game's input, menu and settings scripts over the keyboard fixture,
// the settings file holding `keyboard`.
class MenuScripts : public KeyboardScripts {
 protected:
  void load(const char* keyboard) {
    if (*keyboard) rktest::writeBytes(dir_.file("config.dat"), keyboard);
    config_ = GameConfig::createInstance();
    ASSERT_TRUE(config_->load(dir_.path().c_str()));
    lua_register(L, "createGameConfig", common::lua_createGameConfig);
    for (const char* module : {"global_lib", "modules/instance", "game/guard", "game/autoplay",
                               "defines/define_game"})
      ASSERT_EQ(lua(source(module)), "") << module;
    ASSERT_EQ(lua(kStubs), "");
    for (const char* module : {"game/frame", "game/input", "game/menu", "game/settings"})
      ASSERT_EQ(lua(source(module)), "") << module;
    ASSERT_EQ(lua("Input.init() Settings.applyControls()"), "");
  }
  void TearDown() override {
    if (config_) GameConfig::destroyInstance();
    KeyboardScripts::TearDown();
  }
  // One frame as the frame loop runs it: the input step, the scene's frame
  // (the coroutine SCENE), the end of the frame update.
  void sceneFrame() {
    contextDriver_->poll();
    controllers_->update(*contextDriver_, 1.0f / 60.0f);
    EXPECT_EQ(lua("if coroutine.status(SCENE) ~= 'dead' then assert(coroutine.resume(SCENE)) end"), "");
    controllers_->endFrame();
  }
  // The text the Lua expression `expression` makes.
  std::string text(const std::string& expression) {
    lua("RESULT = " + expression);
    lua_getglobal(L, "RESULT");
    std::string result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(none)";
    lua_pop(L, 1);
    return result;
  }

  rktest::TempDir dir_;
  GameConfig* config_ = nullptr;
};

class MenuKeys : public MenuScripts, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    MenuScripts::SetUp();
    ASSERT_NO_FATAL_FAILURE(load(GetParam().keyboard));
    ASSERT_EQ(lua(R"(
      MENU = Menu.new("keys", "KEYS", {
        { key = "start", label = "START" }, { key = "options", label = "OPTIONS" },
        { key = "ranking", label = "RANKING" }, { key = "exit", label = "EXIT" },
      }, "exit")
      MENU.leaveButton = ACTION.PAUSE
      SCENE = coroutine.create(function() CHOSEN = MENU:run() end)
      CHOSEN = ""
    )"), "");
  }
  void menuFrame() { sceneFrame(); }
  std::string state() { return text("MENU.cursor .. ' ' .. CHOSEN"); }
};

TEST_P(MenuKeys, MenusMoveOnThePlayersOwnDirectionOnly) {
  const Case& c = GetParam();
  for (SDL_Scancode key : c.heldAtOpen) sendKey(key, true);
  frame();
  // The frame of the press that opens the menu: the menu opens in it.
  sendKey(c.opener, true);
  menuFrame();
  ASSERT_EQ(state(), "1 ");
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1));
    for (SDL_Scancode key : step.down) sendKey(key, true);
    for (SDL_Scancode key : step.up) sendKey(key, false);
    for (int f = 0; f < step.frames; ++f) menuFrame();
    EXPECT_EQ(state(), std::to_string(step.cursor) + " " + step.chosen);
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, MenuKeys, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The name entry after a stage, reached with Z (the default shot key, also
// OK) and Down held from the flight: letting go of Z steps the picker
// nowhere, nor does Down held on; Down's next press steps it, Z takes the
// letter.
class NameEntryKeys : public MenuScripts {};

TEST_F(NameEntryKeys, ThePickerMovesOnTheDownKeysOwnPressOnly) {
  ASSERT_NO_FATAL_FAILURE(load(""));
  ASSERT_EQ(lua(source("game/scene_results")), "");
  ASSERT_EQ(lua(R"(
    TitleScene = { backdrop = function() end }
    Transition = { uncover = function(paint) paint() end, cover = function(paint) paint() end }
    function getNowRank() return 1 end
    function insertRankIn(score, name) ENTERED = name end
    SCENE = coroutine.create(function() ResultsScene.run({ score = 5000, kills = 3 }) end)
  )"), "");
  sendKey(SDL_SCANCODE_Z, true);
  sendKey(SDL_SCANCODE_DOWN, true);
  frame();
  sceneFrame();  // the entry opens with both held
  const auto state = [this] { return text("DRAWN.NAME .. ' ' .. DRAWN.LETTER"); };
  ASSERT_EQ(state(), "NAME   _ LETTER A");
  sendKey(SDL_SCANCODE_Z, false);
  sceneFrame();
  EXPECT_EQ(state(), "NAME   _ LETTER A") << "letting go of Z stepped the picker";
  for (int f = 0; f < 80; ++f) sceneFrame();
  EXPECT_EQ(state(), "NAME   _ LETTER A") << "Down, held since before the entry, stepped the picker";
  sendKey(SDL_SCANCODE_DOWN, false);
  sceneFrame();
  sendKey(SDL_SCANCODE_DOWN, true);
  sceneFrame();
  EXPECT_EQ(state(), "NAME   _ LETTER B");
  sendKey(SDL_SCANCODE_Z, true);
  sceneFrame();
  EXPECT_EQ(state(), "NAME   B_ LETTER B");
  sendKey(SDL_SCANCODE_Z, false);
  sceneFrame();
  EXPECT_EQ(state(), "NAME   B_ LETTER B") << "letting go of Z stepped the picker";
}

}  // namespace
