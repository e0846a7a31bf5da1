// The system table's general globals as scripts see them: the table itself,
// answers of the plain globals, global variables, message boxes (through the
// recording sink), font dialogs, the cancel key, the normal pause, sleeping
// and exitGame.
#include <gtest/gtest.h>

#include "host/clock.h"
#include "host/memory.h"
#include "host/ui.h"
#include "kernel/rk_device_context.h"
#include "kernel/rk_global_data.h"
#include "kernel/rk_input_context.h"
#include "platform/driver/xinput/rk_xinput_driver.h"
#include "script/rk_script_system.h"
#include "script_fixture.h"

namespace {

namespace ui = host::ui;
using Lines = std::vector<std::string>;

// An input driver whose cancel key (Escape, scan code 0x01) the test presses.
class CancelKeyDriver : public rk::driver::xinput::XInputDriver {
 public:
  // The high bit, 0x80, marks a key as held. Every key other than the cancel key reads as up,
  // whatever pressed says.
  std::uint8_t getKeyState(std::uint8_t key) override { return key == 0x01 && pressed ? 0x80 : 0; }
  bool pressed = false;
};

// luaPress uses this without a null check, so the driver must be set before a chunk calls press.
CancelKeyDriver* g_driver = nullptr;

// press(bool): the script's hand on the cancel key.
int luaPress(lua_State* L) {
  // Lua truth applies: nil, false and a missing argument release the key, and anything else, even
  // 0, presses it.
  g_driver->pressed = lua_toboolean(L, 1) != 0;
  return 0;
}
const rk::script::LuaFunctionPair kKeyLibrary[] = {{rk::script::guarded<luaPress>, "press"}};

// Answers 0 to every message and acts on none, so a close request leaves the window standing for
// the test to inspect.
ui::LResult quietProc(ui::Window* window, unsigned message, ui::WParam wParam, ui::LParam lParam) { return 0; }

// Adds to the script fixture what the system globals rely on: the store of global variables and a
// game window known to the device context. Tests mostly hand Lua source to runChunk and compare
// the lines it traces.
class SystemApi : public rktest::ScriptFixture {
 protected:
  // The base fixture comes first, and the window must exist before the device context is given its
  // handle.
  void SetUp() override {
    ScriptFixture::SetUp();
    rk::GlobalVariable::createInstance();
    window_ = ui::createWindow("SystemApiTest", "test", 0, 64, 64, quietProc);
    context_->setWindowHandle(window_);
  }
  // Undoes the process-wide settings a test may have left, then lets the base fixture finish. It
  // runs after failed tests too, so tests need not clean up these settings themselves.
  void TearDown() override {
    // A test's sink may hold references to its local variables, which are gone by now.
    ui::setFontDialogSink({});
    host::memory::setMemoryStatusFails(false);
    // The handle is dropped before its window is destroyed, so the context never points at a dead
    // window.
    context_->setWindowHandle(nullptr);
    context_->setFrameTime(0.0);
    ui::destroyWindow(window_);
    ui::Message m;
    // Empties the message queue, so that a close request left by one test is not found by the
    // next.
    while (ui::peekMessage(&m)) {
    }
    // Only the cancel key test creates the input context, hence the check first.
    if (rk::singletonExists(rk::InstanceSlot::InputContext)) rk::InputContext::destroyInstance();
    // One test has already destroyed the store itself, so this call has to accept that there is
    // none.
    rk::GlobalVariable::destroyInstance();
    ScriptFixture::TearDown();
  }
  // Runs the source as the chunk of a script with the test library, for one frame.
  // Each chunk has a name of its own: a name already in memory would run the old chunk.
  Lines runChunk(const std::string& source) {
    const std::string name = "script/chunk" + std::to_string(++chunks_);
    loadScriptPack({{name + ".a", "loadUserLibrary('test') loadUserLibrary('keys')\n" + source}},
                   "chunk" + std::to_string(chunks_) + ".pkp");
    startScript(name.c_str());
    // One frame runs the chunk and, if it sets a CoRoutine entry, also that function up to its
    // first yield.
    return traceOfFrame();
  }

  rk::DeviceContext* context_ = rk::DeviceContext::getInstance();
  ui::Window* window_ = nullptr;
  int chunks_ = 0;
};

TEST_F(SystemApi, TableHoldsTheSeventySixGlobalsInOrder) {
  const Lines expected = {
      "exitGame", "loadScript", "entryCoRoutine", "entryDestructer", "entryDataLoad", "entryReady",
      "entryInitialize", "loadUserLibrary", "resetCancelFlag", "isCancel", "registerEventMouseLButtonDown",
      "registerEventMouseLButtonUp", "registerEventMouseRButtonDown", "registerEventMouseRButtonUp",
      "registerEventMouseMove", "clearWindowEvent", "getDT", "setFixFrame", "isVisibleCollision",
      "setVisibleCollision", "displayTaskNumTTY", "displayCollisionNumTTY", "ToMeter", "chooseGameFont",
      "includeModule", "loadScriptFromFile", "setGlobalVariable", "getGlobalVariable", "getGlobalString",
      "setGlobalString", "getGlobalBoolean", "setGlobalBoolean", "setNormalPause", "isNormalPause",
      "isDebugMenuValid", "askMessageBox", "checkStringIncludeBack", "warningMessageBox",
      "setDebugCollisonCameraNo", "getNowScriptPriority", "selectFont", "changeUserFont", "runFileQuae",
      "isWindowAcquire", "LUA_OutputDebugString", "sleepThread", "MesssageWindow", "MESWND_OK",
      "MESWND_OKCANCEL", "MESWND_ABORTRETRYIGNORE", "MESWND_YESNOCANCEL", "MESWND_YESNO",
      "MESWND_RETRYCANCEL", "MESWND_CANCELTRYCONTINUE", "MESWND_ICONHAND", "MESWND_ICONSTOP",
      "MESWND_ICONERROR", "MESWND_ICONQUESTION", "MESWND_ICONEXCLAMATION", "MESWND_ICONWARNING",
      "MESWND_ICONASTERISK", "MESWND_ICONINFORMATION", "MESID_OK", "MESID_CANCEL", "MESID_ABORT",
      "MESID_RETRY", "MESID_IGNORE", "MESID_YES", "MESID_NO", "MESID_TRYAGAIN", "MESID_CONTINUE", "isPackRom",
      "CheckMemory", "dumpMemory", "setTaskPause", "getGlobalMemoryByPar"};
  const rk::script::LuaFunctionTable table = rk::script::systemFunctionTable();
  Lines names;
  for (int i = 0; i < table.count; ++i) names.push_back(table.pairs[i].name);
  // Comparing whole lists checks number, order and spelling at once. The names are what scripts
  // call, so odd ones such as "MesssageWindow" and "runFileQuae" must stay exactly as they are.
  EXPECT_EQ(names, expected);
}

// Each case is one statement that traces one line.
TEST_F(SystemApi, GeneralGlobalsAnswerAsSpecified) {
  // This is the value getDT has to return in the cases below.
  context_->setFrameTime(0.025);
  struct Case {
    const char* lua;
    const char* expected;
  };
  // All cases run in one chunk and share the global store, so their order matters: 'speed' is
  // first 0.1 and later 3. Numbers pass through single precision, so 0.1 comes back as
  // 0.10000000149012 in Lua's 14 digits. setVisibleCollision(0) switches on because 0 is true in
  // Lua. Storing nil as a string keeps the old text, while storing nil as a boolean gives false.
  const Case cases[] = {
      {"trace(checkStringIncludeBack('stage.lua', '.lua'))", "true"},
      {"trace(checkStringIncludeBack('lua', '.lua'))", "false"},  // the ending is longer
      {"trace(checkStringIncludeBack('stage.lua', 'Lua'))", "false"},
      {"trace(checkStringIncludeBack('abc', ''))", "true"},
      {"trace(checkStringIncludeBack('a\\0b', '\\0b'))", "true"},  // byte-wise, zeros too
      {"trace(checkStringIncludeBack(nil, '.lua'), checkStringIncludeBack('x.lua'))", "false false"},
      {"trace(ToMeter(0.1), ToMeter(2), ToMeter('x'))", "0.10000000149012 2 0"},
      {"trace(getDT())", "0.025"},
      {"trace(isWindowAcquire(), isDebugMenuValid(), isPackRom(), CheckMemory(), CheckMemory('tag'))",
       "true false true true true"},
      {"trace(select('#', displayTaskNumTTY()), select('#', displayCollisionNumTTY(1)),"
       " select('#', LUA_OutputDebugString('x')), select('#', dumpMemory(1)), select('#', changeUserFont('f', 12)))",
       "0 0 0 0 0"},
      {"trace(MESWND_OK(), MESWND_OKCANCEL(), MESWND_ABORTRETRYIGNORE(), MESWND_YESNOCANCEL(), MESWND_YESNO(),"
       " MESWND_RETRYCANCEL(), MESWND_CANCELTRYCONTINUE(), MESWND_ICONHAND(), MESWND_ICONSTOP(),"
       " MESWND_ICONERROR(), MESWND_ICONQUESTION(), MESWND_ICONEXCLAMATION(), MESWND_ICONWARNING(),"
       " MESWND_ICONASTERISK(), MESWND_ICONINFORMATION())",
       "0 1 2 3 4 5 6 16 16 16 32 48 48 64 64"},
      {"trace(MESID_OK(), MESID_CANCEL(), MESID_ABORT(), MESID_RETRY(), MESID_IGNORE(), MESID_YES(), MESID_NO(),"
       " MESID_TRYAGAIN(), MESID_CONTINUE())",
       "1 2 3 4 5 6 7 10 11"},
      {"trace(isVisibleCollision())", "true"},
      {"setVisibleCollision(nil) trace(isVisibleCollision())", "false"},
      {"setVisibleCollision(0) trace(isVisibleCollision())", "true"},
      {"local load = getGlobalMemoryByPar() trace(type(load), load >= 0 and load <= 100)", "number true"},
      // Global variables: three separate name spaces; absent names give 0, nil, false.
      {"trace(getGlobalVariable('never'), getGlobalString('never'), getGlobalBoolean('never'))", "0 nil false"},
      {"setGlobalVariable('speed', 0.1) trace(getGlobalVariable('speed'))", "0.10000000149012"},
      {"setGlobalVariable('speed', '3') trace(getGlobalVariable('speed'))", "3"},
      {"setGlobalString('name', 'abc') setGlobalString('name', 12) trace(getGlobalString('name'))", "12"},
      {"setGlobalString('kept', 'a') setGlobalString('kept', nil) trace(getGlobalString('kept'))", "a"},
      {"setGlobalBoolean('zero', 0) setGlobalBoolean('nil', nil) trace(getGlobalBoolean('zero'),"
       " getGlobalBoolean('nil'))",
       "true false"},
      {"setGlobalVariable('A', 1) setGlobalString('A', 's') setGlobalBoolean('A', true)"
       " trace(getGlobalVariable('A'), getGlobalString('A'), getGlobalBoolean('A'))",
       "1 s true"},
      {"setGlobalVariable(nil, 5) setGlobalString(nil, 'x') trace(getGlobalVariable(nil), getGlobalString(nil))",
       "0 nil"},
      // Switches read natively: checked below.
      {"setFixFrame('yes') setDebugCollisonCameraNo(3.9) trace('set')", "set"},
  };
  std::string source;
  Lines expected;
  for (const Case& c : cases) {
    source += std::string(c.lua) + "\n";
    expected.push_back(c.expected);
  }
  const Lines lines = runChunk(source);
  // Lines are matched to cases by position, so one case tracing too much or too little would shift
  // the rest. The test stops here rather than compare the wrong pairs.
  ASSERT_EQ(lines.size(), expected.size()) << source;
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << cases[i].lua;

  rk::GlobalVariable* variables = rk::GlobalVariable::getInstance();
  // Any true value switches the fixed frame on, here the text 'yes', and the camera number 3.9 is
  // cut to 3.
  EXPECT_TRUE(variables->isFixFrame());
  EXPECT_EQ(variables->debugCollisionCameraNo(), 3);
  EXPECT_FLOAT_EQ(variables->getNumber("speed"), 3.0f);  // native code reads what scripts set
  EXPECT_TRUE(boxes_.empty());
  // The nil and missing arguments above are answered quietly, without a log entry or a box.
  EXPECT_TRUE(log_.empty()) << log_.text();
}

TEST_F(SystemApi, GlobalVariablesWithoutTheStoreReportAndAnswerAsAbsent) {
  // The store is removed before the script starts, so every access to it finds nothing.
  rk::GlobalVariable::destroyInstance();
  EXPECT_EQ(runChunk("setGlobalVariable('a', 1) setFixFrame(true)\n"
                     "trace(getGlobalVariable('a'), getGlobalString('a'), getGlobalBoolean('a'), isVisibleCollision())"),
            Lines({"0 nil false false"}));
  // One entry for each call that needs the store: two setters and four getters. isVisibleCollision
  // gives false here, although its value in a fresh store is true.
  EXPECT_EQ(log_.entries("rk::GlobalVariable::getInstance"), 6u);
}

TEST_F(SystemApi, MessageBoxesShowTheirTypeAndReturnTheAnswer) {
  struct Case {
    const char* lua;
    int answer;
    unsigned type;
    const char* text;
    const char* caption;
    const char* expected;
  };
  // The type is a button set plus an icon, in the values of the MESWND globals. Asking uses 1 + 32
  // = 0x21, warning uses 0 + 48 = 0x30, and the yes/no question gives 4 + 32 = 36. A type of 5.9
  // is cut to 5, and nil as text shows an empty string.
  const Case cases[] = {
      {"trace(askMessageBox('Continue?', 'Title'))", ui::IDOK, 0x21, "Continue?", "Title", "true"},
      {"trace(askMessageBox('続けますか', '確認'))", ui::IDCANCEL, 0x21, "続けますか", "確認", "false"},
      {"trace(askMessageBox(nil, 7))", ui::IDOK, 0x21, "", "7", "true"},
      {"trace(select('#', warningMessageBox('Careful', 'Warn')))", ui::IDOK, 0x30, "Careful", "Warn", "0"},
      {"trace(MesssageWindow('q', 'c', MESWND_YESNO() + MESWND_ICONQUESTION()))", ui::IDNO, 36, "q", "c", "7"},
      {"trace(MesssageWindow('q', 'c', MESWND_YESNO() + MESWND_ICONQUESTION()) == MESID_YES())", ui::IDYES, 36,
       "q", "c", "true"},
      {"trace(MesssageWindow('r', 'c', 5.9))", ui::IDRETRY, 5, "r", "c", "4"},
  };
  std::string source;
  Lines expected;
  for (const Case& c : cases) {
    source += std::string(c.lua) + "\n";
    expected.push_back(c.expected);
    // Answers are queued before the script runs and are used up in the order the boxes appear, so
    // the first case gets the first answer.
    answerNextBox(c.answer);
  }
  EXPECT_EQ(runChunk(source), expected);
  // The loop below uses a box's index to find its case, so the counts must agree first.
  ASSERT_EQ(boxes_.size(), std::size(cases));
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    SCOPED_TRACE(cases[i].lua);
    EXPECT_EQ(boxes_[i].type, cases[i].type);
    EXPECT_EQ(boxes_[i].text, cases[i].text);
    EXPECT_EQ(boxes_[i].caption, cases[i].caption);
  }
}

TEST_F(SystemApi, MemoryLoadThatCannotBeReadShowsTheReasonAndGivesZero) {
  // Makes the memory query fail from here on; TearDown switches it back.
  host::memory::setMemoryStatusFails(true);
  EXPECT_EQ(runChunk("trace(getGlobalMemoryByPar())"), Lines({"0"}));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "エラー");
  EXPECT_EQ(boxes_[0].type, ui::MB_ICONINFORMATION);
  // Only the presence of a reason is checked, not its wording.
  EXPECT_FALSE(boxes_[0].text.empty());
}

TEST_F(SystemApi, FontDialogsAskForTheirFontsAndReportTheChoice) {
  std::vector<ui::FontDialogRequest> requests;
  std::vector<ui::LogFont> fonts;  // the record each dialog was given
  bool choose = true;
  ui::setFontDialogSink([&](ui::FontDialogRequest& request) {
    requests.push_back(request);
    // The record is copied before the face name is overwritten, so fonts keeps what the script
    // asked for. chooseGameFont passes no record, and an empty one is stored to keep both lists in
    // step.
    fonts.push_back(request.font ? *request.font : ui::LogFont{});
    // Writing through the pointer is how a choice gets back: selectFont returns this face name to
    // the script.
    if (choose && request.font) request.font->faceName = "IPAGothic";
    return choose;
  });
  const std::string longName(40, 'a');
  const std::string wideName = "ゴシックゴシックゴシックゴシック";  // 16 double-byte characters, 32 bytes
  EXPECT_EQ(runChunk("trace(selectFont(-16, 'MS Gothic'))\n"
                     "trace(select('#', chooseGameFont()))\n"),
            Lines({"true IPAGothic", "0"}));
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].owner, window_);
  EXPECT_EQ(requests[0].flags, 0x1004040u);
  EXPECT_EQ(fonts[0].height, -16);
  EXPECT_EQ(fonts[0].charSet, 128);
  EXPECT_EQ(fonts[0].pitchAndFamily, 49);
  EXPECT_EQ(fonts[0].faceName, "MS Gothic");
  EXPECT_EQ(requests[1].owner, window_);
  EXPECT_EQ(requests[1].flags, 0x101u);
  EXPECT_EQ(requests[1].fontType, 0x2000u);
  EXPECT_EQ(requests[1].font, nullptr);

  // Cancelled: false and the face the record started with, cut to what it holds.
  choose = false;
  requests.clear();
  fonts.clear();
  EXPECT_EQ(runChunk("trace(selectFont(12), '[' .. select(2, selectFont(12)) .. ']')\n"
                     "trace(select(2, selectFont(12, '" + longName + "')))\n"
                     "trace(select(2, selectFont(12, '" + wideName + "')))\n"),
            Lines({"false []", std::string(31, 'a'), wideName.substr(0, 30)}));
  // Three lines make four requests, because the first calls selectFont twice. Index 2 is therefore
  // the dialog with the long name.
  ASSERT_EQ(fonts.size(), 4u);
  EXPECT_EQ(fonts[2].faceName.size(), 31u);

  // Without a sink (no font dialog on this platform) the choice is cancelled.
  ui::setFontDialogSink({});
  EXPECT_EQ(runChunk("trace(selectFont(12, 'x'))"), Lines({"false x"}));
}

TEST_F(SystemApi, IsCancelReportsEachPressOfTheCancelKeyOnce) {
  // The driver must be in place before the chunk runs, both for isCancel to read and for press to
  // change.
  rk::InputContext::createInstance()->setDriver(g_driver = new CancelKeyDriver);
  // Registered before runChunk, whose first line loads 'keys' by name.
  states_->registerUserLibrary("keys", kKeyLibrary, 1);
  // A press is reported once: the second isCancel with the key still down gives false, and only a
  // release and a new press give true again. resetCancelFlag forgets the report, so a key that is
  // still held counts as a new press.
  EXPECT_EQ(runChunk("trace(isCancel())\n"
                     "press(true) trace(isCancel(), isCancel())\n"
                     "press(false) trace(isCancel())\n"
                     "press(true) trace(isCancel())\n"
                     "resetCancelFlag() trace(isCancel())\n"),
            Lines({"false", "true false", "false", "true", "true"}));
}

TEST_F(SystemApi, NormalPauseAskedFromAScriptStartsWithTheNextPass) {
  rk::task::TaskManager* tasks = rk::task::TaskManager::getInstance();
  EXPECT_EQ(runChunk("function main()\n"
                     "  setNormalPause(true) trace('asked', isNormalPause())\n"
                     "  coroutine.yield()\n"
                     "  trace('resumed', isNormalPause())\n"
                     "  while true do coroutine.yield() end\n"
                     "end\n"
                     "entryCoRoutine('main')\n"),
            Lines({"asked false"}));
  // Even after the pass has ended the pause is only requested; it takes hold when the next one
  // begins.
  EXPECT_FALSE(tasks->isNormalPause());
  EXPECT_EQ(traceOfFrame(), Lines());  // the pause began with this pass: the script is held
  EXPECT_TRUE(tasks->isNormalPause());
  // Lifted from outside the script, which is held and could not do it itself. The next frame
  // continues it after its yield, where it already sees the pause as off.
  tasks->setNormalPause(false);
  EXPECT_EQ(traceOfFrame(), Lines({"resumed false"}));
}

TEST_F(SystemApi, SleepThreadBlocksForTheWholeMilliseconds) {
  struct Case {
    const char* argument;
    std::int64_t ms;
  };
  // Fractions are dropped (2.7 sleeps 2 ms) and numeric text counts as a number. Negative values
  // and nil sleep 0 ms, including -1e300, which is far outside any integer range.
  const Case cases[] = {{"2.7", 2}, {"'3'", 3}, {"0", 0}, {"-5", 0}, {"nil", 0}, {"-1e300", 0}};
  std::string source = "function main()\n";
  // A yield after each sleep puts exactly one case in each frame, so the loop below can time them
  // separately.
  for (const Case& c : cases) source += std::string("  sleepThread(") + c.argument + ") coroutine.yield()\n";
  source += "  while true do coroutine.yield() end\nend\nentryCoRoutine('main')\n";
  loadScriptPack({{"script/sleep.a", source}});
  // With the manual clock, time moves by what the script sleeps and not by how long the frame
  // takes to run, so the results can be compared exactly.
  host::clock::useManualClock(true);
  startScript("script/sleep");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    std::int64_t before = 0, after = 0, frequency = 0;
    host::clock::queryPerformanceFrequency(&frequency);
    host::clock::queryPerformanceCounter(&before);
    frame();
    host::clock::queryPerformanceCounter(&after);
    // Converts counter ticks to milliseconds, multiplying before dividing so that the integer
    // division loses no whole milliseconds.
    EXPECT_EQ((after - before) * 1000 / frequency, c.ms);
  }
  host::clock::useManualClock(false);
}

TEST_F(SystemApi, ExitGameAsksTheGameWindowToClose) {
  // The call only posts a request, so the script carries on and still traces its line.
  EXPECT_EQ(runChunk("exitGame() trace('asked')"), Lines({"asked"}));
  ui::Message message;
  ASSERT_TRUE(ui::peekMessage(&message));
  // The request goes to the window set in the device context, which is the one SetUp created.
  EXPECT_EQ(message.window, window_);
  EXPECT_EQ(message.message, static_cast<unsigned>(ui::WM_CLOSE));
}

}  // namespace
