// The debug globals run from Lua: debugPrintf's formatting (also with hostile
// formats), the print list, sleeps, the OK box and the fatal assertion.
#include <gtest/gtest.h>

#include "font/rk_font.h"
#include "host/clock.h"
#include "kernel/rk_device_context.h"
#include "kernel/rk_hr_exception.h"
#include "script/rk_script_debug.h"
#include "script_misc/script_misc_fixture.h"

namespace {

// Lua chunks go through the fixture's run(), and the tests then look at what the debug globals
// left behind: entries in font 0's print list, recorded boxes, the manual clock, the captured log
// or an exception carried out of Lua. The fonts are made after the base set-up and dropped before
// the base tear-down, since debugPrintf queues into font 0. The formatting cases share printed(),
// which turns one call into the text it queued.
class DebugApi : public rktest::ScriptMiscFixture {
 protected:
  void SetUp() override {
    ScriptMiscFixture::SetUp();
    rk::DeviceContext::getInstance()->createFonts();
  }
  void TearDown() override {
    rk::DeviceContext::getInstance()->releaseDevice(false);  // drops the fonts
    ScriptMiscFixture::TearDown();
  }
  // The debug font's print list.
  const std::list<std::unique_ptr<rk::font::RKFont::PrintEntry>>& entries() const {
    return rk::DeviceContext::getInstance()->font(0)->prints();
  }
  // The text of the one entry a debugPrintf call (its Lua arguments after the
  // colour) queues.
  std::string printed(const std::string& arguments) {
    // Without this, entries from an earlier case in the same test would still be in the list and
    // the size check below would count them.
    rk::DeviceContext::getInstance()->font(0)->clearPrint();
    // The six zeros are x, y and the four colour parts, so the arguments start at the format.
    const std::string error = run("debugPrintf(0, 0, 0, 0, 0, 0, " + arguments + ")");
    EXPECT_EQ(error, "") << arguments;
    EXPECT_EQ(entries().size(), 1u) << arguments;
    // A failed EXPECT does not stop the helper, so an empty list has to be caught before back() is
    // called on it.
    return entries().empty() ? "" : entries().back()->text;
  }
};

TEST_F(DebugApi, PrintQueuesOneEntryWithPositionAndColour) {
  EXPECT_EQ(run("check(values(debugPrintf(10, 20, 255, 255, 255, 255, 'HP %d', 42)).n == 0)"), "");
  // -3.7 is cut toward zero to -3. Of the colour parts, 256 keeps the low byte 00, 257 gives 01, 1
  // gives 01 and -1 gives FF, which packs to 0x000101FF.
  EXPECT_EQ(run("debugPrintf(-3.7, 5, 256, 257, 1, -1, 'x')"), "");
  ASSERT_EQ(entries().size(), 2u);
  const rk::font::RKFont::PrintEntry& first = *entries().front();
  const rk::font::RKFont::PrintEntry& second = *entries().back();
  EXPECT_EQ(first.x, 10);
  EXPECT_EQ(first.y, 20);
  EXPECT_EQ(first.color, 0xFFFFFFFFu);
  EXPECT_EQ(first.text, "HP 42");
  EXPECT_EQ(second.x, -3);
  EXPECT_EQ(second.color, 0x000101FFu);  // alpha, red, green, blue by their low bytes

  // This empties the list that first and second refer into, so both must be read before it.
  EXPECT_EQ(run("debugCLS()"), "");
  EXPECT_TRUE(entries().empty());
}

TEST_F(DebugApi, PrintFormatsOneValuePerConversion) {
  struct Case {
    const char* arguments;
    const char* text;
  };
  // Numbers pass through a float: 16777217 is 2^24 + 1, which a float cannot hold, and comes out
  // as 16777216. A conversion that is not supported, such as %#x, is copied as it stands and uses
  // up no value, so the 5 goes to the %d after it. A table gives empty text, both as the format
  // and as a %s value.
  const Case cases[] = {
      {"'%s/%s', 'abc', 7", "abc/7"},
      {"'%d', 16777217", "16777216"},  // single precision
      {"'%d', 2.9", "2"},
      {"'%d', -2.9", "-2"},
      {"'%d', '12'", "12"},
      {"'%d|%f'", "0|0.000000"},  // missing values
      {"'%f', 0.1", "0.100000"},
      {"'%5.1f|%-4d|%04d|%+d|% d', 3.14159, 7, 42, 5, 3", "  3.1|7   |0042|+5| 3"},
      {"'[%6s][%-6s][%.2s]', 'ab', 'ab', 'abcdef'", "[    ab][ab    ][ab]"},
      {"'%#x%d', 5", "%#x5"},
      {"'%ld|%lld|%lf|%5.1lf|%Lf', 42, -7, 0.5, 3.14159, 2", "42|-7|0.500000|  3.1|2.000000"},  // length modifiers
      {"'100%%'", "100%"},
      {"'%%d', 5", "%d"},
      {"'%d %d %d', 1", "1 0 0"},
      {"12", "12"},
      {"{}", ""},
      {"'%s', {}", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(printed(c.arguments), c.text) << c.arguments;
}

TEST_F(DebugApi, PrintNeverTreatsScriptTextAsAFormat) {
  struct Case {
    const char* arguments;
    const char* text;
  };
  // In the second case four unsupported conversions are copied and take nothing, so %ld receives
  // the first value, 1, and the 2 is left over. %*d is copied too, so a width is not read from the
  // values. A missing %s value prints nothing, where a missing number prints 0.
  const Case cases[] = {
      {"'%n'", "%n"},
      {"'%n%p%x%c%ld', 1, 2", "%n%p%x%c1"},
      {"'%ls|%Ld|%llf|%hd', 'a', 1, 2, 3", "%ls|%Ld|%llf|%hd"},  // modifiers C rejects or reads otherwise
      {"'%s'", ""},
      {"'%s%s%s%s%s%s'", ""},
      {"'%*d', 5", "%*d"},
      {"'%'", "%"},
      {"'50%'", "50%"},
      {"'%s', '%n%s%d'", "%n%s%d"},  // a value is never formatted again
      {"'%s%%', '%'", "%%"},
      {"'ab\\0cd %d', 5", "ab"},  // the format ends at a zero byte
  };
  for (const Case& c : cases) EXPECT_EQ(printed(c.arguments), c.text) << c.arguments;

  // Far more conversions than values, and than the stack holds.
  EXPECT_EQ(printed("string.rep('%d', 600)"), std::string(600, '0'));
}

TEST_F(DebugApi, PrintCutsOverlongTextAtTheBufferWithoutSplittingACharacter) {
  EXPECT_EQ(printed("string.rep('a', 5000)"), std::string(1023, 'a'));
  EXPECT_EQ(printed("'%s', string.rep('b', 5000)"), std::string(1023, 'b'));
  // The padding goes on the left, so the digit lies far beyond the cut and only spaces are left.
  EXPECT_EQ(printed("'%99999999d', 1"), std::string(1023, ' '));
  // The full text would be 10001 characters, "1." and 9999 decimals. The start and the length are
  // checked apart because the later digits do not matter here.
  EXPECT_EQ(printed("'%.9999f', 1").substr(0, 6), "1.0000");
  EXPECT_EQ(printed("'%.9999f', 1").size(), 1023u);
  // 1022 single bytes and one double-byte character: the character does not fit.
  const std::string japanese = "あ";
  // The byte counts below hold only if the literal is compiled to two bytes, as in CP932; in UTF-8
  // it would have three.
  ASSERT_EQ(japanese.size(), 2u);
  lua_pushlstring(L, japanese.data(), japanese.size());
  lua_setglobal(L, "wide");
  // 1022 + 2 bytes is one more than the 1023 that are kept, so the whole character goes and not
  // just its second byte. With 1021 before it, the character ends exactly at 1023.
  EXPECT_EQ(printed("string.rep('a', 1022) .. wide"), std::string(1022, 'a'));
  EXPECT_EQ(printed("string.rep('a', 1021) .. wide"), std::string(1021, 'a') + japanese);
}

TEST_F(DebugApi, SleepRoundsHalvesToEven) {
  // On the manual clock the time moves by just what the sleep asks for, so the differences can be
  // compared exactly.
  host::clock::useManualClock(true);
  struct Case {
    const char* argument;
    std::uint32_t ms;
  };
  // 2.5 and 3.5 lie halfway and go to the even neighbours 2 and 4; rounding halves up would give 3
  // for the first. A negative or missing time sleeps for 0.
  const Case cases[] = {{"2.5", 2}, {"3.5", 4}, {"1.4", 1}, {"'3'", 3}, {"-5", 0}, {"", 0}};
  for (const Case& c : cases) {
    const std::uint32_t before = host::clock::timeGetTime();
    EXPECT_EQ(run(std::string("debugSleep(") + c.argument + ")"), "");
    EXPECT_EQ(host::clock::timeGetTime() - before, c.ms) << c.argument;
  }
  // The clock mode is not part of the fixture, so it would stay on for later tests. The checks
  // above are EXPECTs, so a failed one still gets here.
  host::clock::useManualClock(false);
}

TEST_F(DebugApi, QuietFunctionsDoNothing) {
  EXPECT_EQ(run(R"(
    check(values(debugPrintTTY('x')).n == 0 and values(debugPrintTTYNumber(3)).n == 0)
    check(values(debugTrap({})).n == 0 and values(debugPrintTTY({})).n == 0)
  )"), "");
  EXPECT_TRUE(entries().empty());
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(log.empty());
}

TEST_F(DebugApi, MessageBoxShowsAnOkBox) {
  // The number 12 becomes text, while a table counts as no caption.
  EXPECT_EQ(run("MessageBoxDB('text', 'caption') MessageBoxDB(12, {})"), "");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "text");
  EXPECT_EQ(boxes[0].caption, "caption");
  EXPECT_EQ(boxes[0].type, host::ui::MB_OK);
  EXPECT_EQ(boxes[1].text, "12");
  EXPECT_EQ(boxes[1].caption, "エラー");  // the system's caption when none is given
}

TEST_F(DebugApi, AssertEndsTheScriptWithAnHrException) {
  // run() gives "(exception)" only when a C++ exception leaves the protected call. Had the script
  // gone on, the error text of the second statement would come back instead.
  EXPECT_EQ(run("debugAssert('broken') error('not reached')"), "(exception)");
  ASSERT_TRUE(thrown);
  try {
    std::rethrow_exception(thrown);
  } catch (const HrException& e) {
    EXPECT_EQ(e.code(), host::E_FAIL);
    EXPECT_NE(std::string(e.what()).find("name = broken"), std::string::npos) << e.what();
  }
  EXPECT_NE(log.text().find("src/script/rk_script_debug(235)\n"), std::string::npos) << log.text();
  // run() has already received the exception, so none may stay parked where a later call could
  // pick it up.
  EXPECT_FALSE(rk::script::hasParkedException());
}

}  // namespace
