// The window globals run from Lua (size and mode, text and number input, the
// yes/no question, cursors), and the editing behind the text input.
#include <gtest/gtest.h>

#include "host/ui/text_input.h"
#include "kernel/rk_device_context.h"
#include "script_misc/script_misc_fixture.h"

namespace {

// Lua calls are checked against the device context, and sinks play the user for boxes and text
// input. The window mode and size sit in a singleton that outlives a test, so the fixture starts
// in window mode and puts back both the mode and 1280 x 720 at the end. Text input runs through
// the same LineEditor that the last test drives directly, without Lua, so the byte limit and the
// code page rules found there hold for the typed answers too.
class WindowApi : public rktest::ScriptMiscFixture {
 protected:
  void SetUp() override {
    ScriptMiscFixture::SetUp();
    context->setWindowed(true);
  }
  void TearDown() override {
    // The sink from answerInputs() captures this fixture, so it must be gone before the fixture
    // is.
    host::ui::setTextInputSink({});
    context->setWindowed(true);
    context->setScreenSize(1280, 720);
    ScriptMiscFixture::TearDown();
  }
  // Every input is answered by pressing Return (or Escape) after typing
  // `typed`; the initial texts are recorded.
  void answerInputs(bool confirm, const std::string& typed = "") {
    // The flag and the typed text are captured by value, since the sink runs after this helper has
    // returned. A second call swaps the answer but keeps adding to initials, so a test sees the
    // initial texts of all its inputs in order.
    host::ui::setTextInputSink([this, confirm, typed](const std::string& initial) {
      initials.push_back(initial);
      host::ui::LineEditor editor(initial);
      editor.insertUtf8(typed);
      return confirm ? host::ui::TextInputResult{true, editor.confirmedText()}
                     : host::ui::TextInputResult{false, editor.initial()};
    });
  }

  rk::DeviceContext* context = rk::DeviceContext::getInstance();
  std::vector<std::string> initials;
};

TEST_F(WindowApi, SizeAndModeAreStoredInTheDeviceContext) {
  EXPECT_EQ(run("resizeWindow(1280, 720) local w, h = getWindowSize() check(w == 1280 and h == 720)"), "");
  struct Case {
    const char* call;
    bool windowed;
  };
  // Arguments follow Lua's truth: 0 and 'no' are true, nil and a missing argument are false. The
  // expected mode flips from one case to the next, starting from window mode, so a call that did
  // nothing would fail.
  const Case cases[] = {
      {"setFullScreen(true)", false}, {"setFullScreen(false)", true}, {"setFullScreen(0)", false},
      {"setFullScreen()", true},      {"setFullScreen('no')", false}, {"setFullScreen(nil)", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.call), "") << c.call;
    EXPECT_EQ(context->isWindowed(), c.windowed) << c.call;
  }
  // The size is stored in full screen mode too, and 640.9 is cut to 640.
  EXPECT_EQ(run("setFullScreen(1) resizeWindow(640.9, 480) local w, h = getWindowSize() check(w == 640 and h == 480)"),
            "");
  // The mode is set by hand first, so that the check after the call can see resetDevice() clear
  // it.
  context->setResetMode(true);
  EXPECT_EQ(run("check(values(resetDevice()).n == 0)"), "");
  EXPECT_FALSE(context->resetMode());
}

// A side below 1 or above 16384, or more pixels than the back buffers may take.
TEST_F(WindowApi, SizesAWindowCannotTakeAreRefused) {
  ASSERT_EQ(run("resizeWindow(320, 200)"), "");
  // 16384 x 16384 passes the limit for both sides and fails only on the total, 268435456 pixels.
  for (const char* call : {"resizeWindow(-1, -1)", "resizeWindow(0, 200)", "resizeWindow(320, -5)",
                           "resizeWindow(100000, 200)", "resizeWindow(16384, 16384)", "resizeWindow()"}) {
    SCOPED_TRACE(call);
    // The log is emptied for each call, so the count of 1 below belongs to this call alone.
    log.clear();
    EXPECT_EQ(run(std::string(call) + " local w, h = getWindowSize() check(w == 320 and h == 200, w .. 'x' .. h)"), "");
    EXPECT_EQ(log.entries("rk::script::`anonymous-namespace'::resizeWindow"), 1u);
  }
}

TEST_F(WindowApi, YesNoBoxAnswersThroughTheSink) {
  // Two answers serve three questions. The third finds the queue empty and gets the default for
  // its box type, which MB_DEFBUTTON2 makes No.
  answers = {host::ui::IDYES, host::ui::IDNO};
  EXPECT_EQ(run(R"(
    check(dispYesNoMessageBox('Quit?', 'Title') == true)
    check(dispYesNoMessageBox('Quit?', 'Title') == false)
    check(dispYesNoMessageBox('Again?') == false, 'the default answer is No')
  )"), "");
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "Quit?");
  EXPECT_EQ(boxes[0].caption, "Title");
  EXPECT_EQ(boxes[0].type, host::ui::MB_YESNO | host::ui::MB_ICONQUESTION | host::ui::MB_DEFBUTTON2);
}

TEST_F(WindowApi, TextInputGivesTheTextOrTheInitialTextBack) {
  answerInputs(true, "def");
  EXPECT_EQ(run("local ok, text = inputText('abc') check(ok == true and text == 'abcdef')"), "");
  // The typed "def" is thrown away on Escape, and the script gets the initial text with false.
  answerInputs(false, "def");
  EXPECT_EQ(run("local ok, text = inputText('abc') check(ok == false and text == 'abc', text)"), "");
  EXPECT_EQ(run("local ok, text = inputText(12) check(text == '12')"), "");
  EXPECT_EQ(initials, (std::vector<std::string>{"abc", "abc", "12"}));

  // Nobody can type here (no display and no window): ends at once, unconfirmed.
  host::ui::setTextInputSink({});
  EXPECT_EQ(run("local ok, text = inputText('keep') check(ok == false and text == 'keep')"), "");
}

TEST_F(WindowApi, NumberInputTravelsAsSinglePrecisionText) {
  answerInputs(true);
  EXPECT_EQ(run("local ok, n = inputNumber(1.5) check(ok == true and n == 1.5)"), "");
  // 0.1 goes out as "0.100000" and comes back as the nearest float, about 1.5e-9 off the double.
  // So it must differ from 0.1 and still lie within 1e-8; 1.5 is exact in both and returns
  // unchanged.
  EXPECT_EQ(run("local ok, n = inputNumber(0.1) check(n ~= 0.1 and math.abs(n - 0.1) < 1e-8)"), "");
  // Typing adds to the initial text, which would make "1.50000099"; unconfirmed, the number stays
  // 1.5.
  answerInputs(false, "99");
  EXPECT_EQ(run("local ok, n = inputNumber(1.5) check(ok == false and n == 1.5)"), "");
  EXPECT_EQ(initials[0], "1.500000");
  EXPECT_EQ(initials[1], "0.100000");

  // Confirmed text that is no number gives the initial number back.
  host::ui::setTextInputSink([](const std::string&) { return host::ui::TextInputResult{true, "abc"}; });
  // The answer still counts as confirmed, so ok alone does not tell a script that a number was
  // typed.
  EXPECT_EQ(run("local ok, n = inputNumber(2.25) check(ok == true and n == 2.25)"), "");
  host::ui::setTextInputSink([](const std::string&) { return host::ui::TextInputResult{true, "-7.5e1"}; });
  // The exponent is read as well: -7.5e1 is -75.
  EXPECT_EQ(run("local ok, n = inputNumber() check(n == -75)"), "");
}

TEST_F(WindowApi, CursorShapes) {
  // The wait cursor comes first, so the arrow check after it proves a change.
  EXPECT_EQ(run("setWaitCursor()"), "");
  EXPECT_EQ(host::ui::getCursor(), host::ui::loadCursor(host::ui::SystemCursor::Wait));
  EXPECT_EQ(run("setNormalCursor()"), "");
  EXPECT_EQ(host::ui::getCursor(), host::ui::loadCursor(host::ui::SystemCursor::Arrow));
}

TEST(LineEditor, TypesInTheCodePageAndErasesWholeCharacters) {
  host::ui::LineEditor editor("a");
  // The UTF-8 input is stored as CP932, where あ takes two bytes.
  editor.insertUtf8(u8"bあ😀c");  // the emoji has no CP932 form: dropped
  EXPECT_EQ(editor.text(), "abあc");
  // Two calls remove c and then both bytes of あ. Taking a single byte would leave half a character
  // behind.
  editor.backspace();
  editor.backspace();
  EXPECT_EQ(editor.text(), "ab");
  // Two of these three calls empty the text; the third finds nothing to erase and does no harm.
  // The initial text is kept apart and stays "a".
  editor.backspace();
  editor.backspace();
  editor.backspace();
  EXPECT_EQ(editor.text(), "");
  EXPECT_EQ(editor.initial(), "a");

  // The limit holds while typing and when a long initial text is confirmed.
  host::ui::LineEditor full(std::string(1022, 'x'));
  // 1022 + 2 bytes would pass 1023. The y behind the character is not taken either, although one
  // byte is free, so text is not joined across a gap. Typed on its own afterwards, it fits.
  full.insertUtf8(u8"あy");  // the double-byte character would cross the limit
  EXPECT_EQ(full.text(), std::string(1022, 'x'));
  full.insertUtf8("y");
  EXPECT_EQ(full.text().size(), 1023u);
  // A long initial text is kept whole and cut only in confirmedText(), so one backspace leaves
  // 1999 characters and not 1022.
  host::ui::LineEditor longer(std::string(2000, 'z'));
  EXPECT_EQ(longer.confirmedText(), std::string(1023, 'z'));
  longer.backspace();
  EXPECT_EQ(longer.text().size(), 1999u);
}

}  // namespace
