// The font globals and the string buffer and adapter objects, run from Lua in
// a real script state over a device context that has its three fonts.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <new>
#include <string>

#include "font/directx_font/rk_directx_outline_font.h"
#include "kernel/failing_allocation.h"
#include "font/directx_font/rk_poly_font.h"
#include "recording_adapter.h"
#include "renderer/renderer_rig.h"
#include "script/rk_lua_guard.h"
#include "script/rk_script.h"
#include "script/rk_script_font.h"

namespace {

// These helpers stay behind as globals, so later chunks in the same state can call them. check
// raises at level 2, which puts the failing script line into the message instead of check's own
// line. values keeps the count from select('#'), so a call returning nothing (n = 0) differs from
// one returning nil (n = 1). bytes spells a string in hex: 'a1' becomes "61 31".
constexpr const char* kPrelude = R"(
  function check(cond, what) if not cond then error(what or 'check failed', 2) end end
  function values(...) return {n = select('#', ...), ...} end
  function bytes(s) local t = {} for i = 1, #s do t[i] = string.format('%02X', s:byte(i)) end return table.concat(t, ' ') end
)";

// Gives each test a fresh script state on top of the rig's device. SetUp installs no recorders, so
// a test that wants to see adapter calls runs installRecorders first.
class FontApi : public rendertest::RendererRig {
 protected:
  void SetUp() override {
    RendererRig::SetUp();
    rk::task::TaskManager::createInstance();
    buildDevice();
    states = rk::script::ScriptStateManager::createInstance();
    L = states->createScriptState()->luaState();
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(run(kPrelude), "");
  }
  void TearDown() override {
    // Script states go first, while the context and its fonts still exist, because Lua objects can
    // hold shares in adapters. The slots and fonts are emptied next, before the rig takes the
    // device down.
    rk::script::ScriptStateManager::destroyInstance();
    for (int i = 0; i < 3; ++i) {
      // The context's slot and the font object hold separate references, so clearing one would
      // leave the other in place.
      context->setFontAdapter(i, nullptr);
      if (context->font(i)) context->font(i)->swapFontAdapter(nullptr);
    }
    RendererRig::TearDown();
  }

  // Runs one chunk and returns "" on success or the error message. The stack is emptied either
  // way, so a chunk must leave its answer in a global. A C++ exception coming out of protectedCall
  // skips that cleanup, and the caller then has to clear the stack itself.
  std::string run(const std::string& code) {
    std::string error;
    if (luaL_loadbuffer(L, code.data(), code.size(), "=case") != LUA_OK ||
        rk::script::protectedCall(L, 0, 0) != LUA_OK)
      error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
    lua_settop(L, 0);
    return error;
  }

  // Installs recording adapters as the game's boot does: system in font 0, user in font 2.
  void installRecorders() {
    // The slot is what the script's adapter getters are compared with, and the font object
    // forwards drawing and size calls. Both get the same recorder, so either route ends up in one
    // call list.
    context->setFontAdapter(0, system);
    context->setFontAdapter(2, user);
    context->font(0)->swapFontAdapter(system);
    context->font(2)->swapFontAdapter(user);
  }

  // The manager is a singleton that TearDown destroys; L is borrowed from the state it created and
  // is not closed here.
  rk::script::ScriptStateManager* states = nullptr;
  lua_State* L = nullptr;
  // Shared with the fixture, so the recorded calls can still be read after a script drops its
  // object.
  boost::shared_ptr<rktest::RecordingAdapter> system = boost::make_shared<rktest::RecordingAdapter>();
  boost::shared_ptr<rktest::RecordingAdapter> user = boost::make_shared<rktest::RecordingAdapter>();
};

TEST_F(FontApi, StringBufferMethodsFollowTheirByteRules) {
  struct Case {
    const char* code;  // leaves its answer in `got`
    const char* expected;
  };
  // Backslashes are doubled for C++, so Lua sees decimal escapes: '\\130\\160' is the bytes 82 A0,
  // one double-byte character. In the score cases a 08 byte goes before each leading zero until a
  // nonzero digit is met, and a zero in last place stays bare: '00120' marks two zeros and keeps
  // the final one, while '0' comes back unchanged.
  const Case cases[] = {
      // get / set / clear / add
      {"b = createStringBuffer() got = tostring(b:get())", "nil"},
      {"b = createStringBuffer() b:set('') got = '[' .. b:get() .. ']'", "[]"},
      {"b = createStringBuffer() b:set('x') b:clear() got = tostring(b:get())", "nil"},
      {"b = createStringBuffer() b:set(12.5) got = b:get()", "12.5"},
      {"b = createStringBuffer() b:set({}) got = '[' .. b:get() .. ']'", "[]"},
      {"b = createStringBuffer() b:add('ab') b:add(3) b:add({}) b:add(nil) got = b:get()", "ab3"},
      {"b = createStringBuffer() b:add({}) got = tostring(b:get())", "nil"},
      {"b = createStringBuffer() b:add('') got = '[' .. b:get() .. ']'", "[]"},
      // a zero byte ends the text: what follows it is never read, nor added to
      {"b = createStringBuffer() b:set('ab\\0cd') got = b:get()", "ab"},
      {"b = createStringBuffer() b:set('ab\\0cd') b:add('x') got = b:get()", "abx"},
      {"b = createStringBuffer() b:add('a\\0b') b:add('c') got = b:get()", "ac"},
      {"b = createStringBuffer() b:set('ab\\0c') b:pop() got = b:get()", "a"},
      // convertZenkaku: letters, digits and the seven signs; double-byte characters kept
      {"b = createStringBuffer() b:set('a1') b:convertZenkaku() got = bytes(b:get())", "82 81 82 50"},
      {"b = createStringBuffer() b:set('Zz9$*+-.=\\\\') b:convertZenkaku() got = bytes(b:get())",
       "82 79 82 9A 82 58 81 90 81 96 81 7B 81 7C 81 44 81 81 81 8F"},
      {"b = createStringBuffer() b:set('\\130\\160!') b:convertZenkaku() got = bytes(b:get())", "82 A0 21"},
      // pop
      {"b = createStringBuffer() b:pop() got = tostring(b:get())", "nil"},
      {"b = createStringBuffer() b:set('\\130\\160') b:pop() got = '[' .. b:get() .. ']'", "[]"},
      {"b = createStringBuffer() b:set('x') b:pop() got = '[' .. b:get() .. ']'", "[]"},
      {"b = createStringBuffer() b:set('ab\\130\\160') b:pop() got = b:get()", "ab"},
      {"b = createStringBuffer() b:set('\\130\\160c') b:pop() got = bytes(b:get())", "82 A0"},
      // a trail byte in the lead range (0x81 0x91) followed by a letter: only the letter goes
      {"b = createStringBuffer() b:set('\\129\\145A') b:pop() got = bytes(b:get())", "81 91"},
      // convertScoreString
      {"b = createStringBuffer() b:set('00120') b:convertScoreString() got = bytes(b:get())",
       "08 30 08 30 31 32 30"},
      {"b = createStringBuffer() b:set('0') b:convertScoreString() got = bytes(b:get())", "30"},
      {"b = createStringBuffer() b:set('A007') b:convertScoreString() got = bytes(b:get())", "41 08 30 08 30 37"},
      {"b = createStringBuffer() b:set('00A') b:convertScoreString() got = bytes(b:get())", "08 30 08 30 41"},
      {"b = createStringBuffer() b:set('\\130\\16000') b:convertScoreString() got = bytes(b:get())",
       "82 A0 08 30 30"},
  };
  // The cases share one state. Each makes its own buffer and overwrites got, so nothing carries
  // over from the case before.
  for (const Case& c : cases) {
    ASSERT_EQ(run(c.code), "") << c.code;
    lua_getglobal(L, "got");
    // The pointer belongs to the string on the Lua stack, so the comparison has to come before
    // lua_settop.
    const char* got = lua_tostring(L, -1);
    EXPECT_STREQ(got ? got : "(none)", c.expected) << c.code;
    lua_settop(L, 0);
  }
  // Methods on something that is no buffer report and do nothing.
  EXPECT_EQ(run("b = createStringBuffer() b.set(createFontAdapter(nil, 8), 'x') check(b.get(nil) == nil)"), "");
  // The dot calls above pass a wrong first argument on purpose. A count of exactly one also shows
  // that the valid calls in the table logged nothing under this name.
  EXPECT_EQ(log.entries("rk::script::`anonymous-namespace'::lua_StringBuffer_set"), 1u);
  EXPECT_EQ(log.entries("rk::script::`anonymous-namespace'::lua_StringBuffer_get"), 1u);
  EXPECT_EQ(run("b = nil collectgarbage()"), "");
}

// A script that adds to a buffer in a loop: each add appends in place, so
// the bytes allocated stay a small multiple of the text, not its square.
TEST_F(FontApi, AddingToAStringBufferInALoopAllocatesInProportionToTheText) {
  // The text ends at 80,000 bytes, so the limit is 640,000. Copying the whole text on each add
  // would come to 20 * (1 + 2 + ... + 4000), about 160 million bytes, far beyond it.
  constexpr int kAdds = 4000, kPiece = 20;
  const std::size_t before = rktest::allocatedBytes();
  ASSERT_EQ(run("b = createStringBuffer() local piece = string.rep('p', " + std::to_string(kPiece) +
                ") for i = 1, " + std::to_string(kAdds) + " do b:add(piece) end"),
            "");
  const std::size_t allocated = rktest::allocatedBytes() - before;
  constexpr std::size_t kText = std::size_t{kAdds} * kPiece;
  EXPECT_LT(allocated, 8 * kText) << "copies of the whole text on each add";
  EXPECT_EQ(run("check(b:get() == string.rep('p', " + std::to_string(kText) + "))"), "");
}

// Memory running out in a buffer's method: the failure is parked and comes
// back out of the protected call; the Lua state goes on, and the buffer keeps
// the text it had.
TEST_F(FontApi, AStringBufferWhoseMemoryRunsOutKeepsItsTextAndTheStateGoesOn) {
  // With 'abc' already in the buffer, the two failing sizes are 99990 + 1 = 99991 and 3 + 99990 +
  // 1 = 99994. They differ, so each case stops add at a different step.
  constexpr std::size_t kAdded = 99990;
  struct Case {
    const char* name;
    std::size_t failing;
  };
  const Case cases[] = {
      {"the copy of the added text", kAdded + 1},
      {"the buffer's growth to hold 'abc', the text and its zero byte", kAdded + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The long string is built before the failure is armed and kept in a global, so the next chunk
    // only has to call add.
    ASSERT_EQ(run("b = createStringBuffer() b:set('abc') added = string.rep('x', " + std::to_string(kAdded) + ")"), "");
    rktest::failAllocationOf(c.failing);
    EXPECT_THROW(run("b:add(added)"), std::bad_alloc);
    // Disarmed before anything else runs, because the checks below add the same text again and
    // need that allocation to succeed.
    rktest::failAllocationOf(0);
    // The exception left run before its own lua_settop, so whatever the failed call left on the
    // stack is dropped here.
    lua_settop(L, 0);
    EXPECT_FALSE(rk::script::hasParkedException());
    EXPECT_EQ(run("check(b:get() == 'abc', b:get()) b:add('d') check(b:get() == 'abcd', b:get())"), "");
    // The buffer holds 'abcd' by now, hence the 4. The add that failed before goes through on the
    // same buffer.
    EXPECT_EQ(run("b:add(added) check(#b:get() == 4 + #added)"), "");
  }
}

// The number of arguments picks the kind: two give the plain adapter, and a third gives the
// outline one even when it is nil. A missing or nil pen becomes 0 and a missing quality 1, while
// an explicit quality of 0 is kept.
TEST_F(FontApi, CreateFontAdapterChoosesTheKindAndTheSettingsByItsArguments) {
  struct Case {
    const char* call;
    bool outline;
    // Compared for outline adapters only; in the rows for the plain kind these values are not
    // looked at.
    int pen, quality;
    // The plain adapter asked for 20 reports a cell 16 high, while the outline adapter asked for
    // 24 reports the full 24.
    float cellY;  // after the settings and the rebuild
  };
  const Case cases[] = {
      {"createFontAdapter(nil, 20)", false, 0, 1, 16.0f},
      {"createFontAdapter('MS Gothic', 20)", false, 0, 1, 16.0f},
      {"createFontAdapter('MS Gothic', 24, 2)", true, 2, 1, 24.0f},
      {"createFontAdapter('MS Gothic', 24, nil)", true, 0, 1, 24.0f},
      {"createFontAdapter('MS Gothic', 24, 3, 2)", true, 3, 2, 24.0f},
      {"createFontAdapter(12345, 24, 1, 0)", true, 1, 0, 24.0f},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run(std::string("a = ") + c.call), "") << c.call;
    lua_getglobal(L, "a");
    rk::script::FontAdapterHolder adapter = rk::script::toFontAdapter(L, -1);
    lua_settop(L, 0);
    ASSERT_TRUE(adapter) << c.call;
    auto* outline = dynamic_cast<rk::font::DirectXOutlineFont*>(adapter.get());
    EXPECT_EQ(outline != nullptr, c.outline) << c.call;
    if (outline) {
      EXPECT_EQ(outline->penSize(), c.pen) << c.call;
      EXPECT_EQ(outline->quality(), c.quality) << c.call;
      EXPECT_TRUE(outline->hasFont()) << c.call;
    } else {
      // A font being present shows that creation also built it, without the script calling
      // changeFont.
      EXPECT_TRUE(dynamic_cast<rk::font::FFontAdapter*>(adapter.get())->hasFont()) << c.call;
    }
    EXPECT_EQ(adapter->getFontSize()->y, c.cellY) << c.call;
  }
  // A nil name falls back to 'System', and a number is taken as its text.
  EXPECT_EQ(run("check(createFontAdapter(nil, 8):getFontName() == 'System')"), "");
  EXPECT_EQ(run("check(createFontAdapter(12, 8):getFontName() == '12')"), "");
}

TEST_F(FontApi, AdapterObjectMethodsReachTheAdapter) {
  installRecorders();
  // The recorder answers calcSize with left 1, top 2, right 3, bottom 4, so the script receives 3
  // - 1 = 2 and 4 - 2 = 2. setFontName leaves no line in the call list and is therefore checked by
  // reading the name back.
  EXPECT_EQ(run(R"(
    a = getSystemFontAdapter()
    check(a:initUpdate('face') == true)
    a:setFontSize(30)
    a:setFontName(7)
    check(a:getFontName() == '7')
    check(a:changeFont() == true)
    a:setPenSize(3)
    a:setQuarity(0)
    a:setQuarity(4)
    local w, h = a:calcSize('abc')
    check(w == 2 and h == 2, 'absolute width and height of (1, 2, 3, 4)')
  )"), "");
  // setFontSize arrives as a pixel size, and a quality of 0 arrives as 1 while 4 passes unchanged.
  EXPECT_EQ(system->calls, (std::vector<std::string>{"initUpdate face", "setFontSizePx 30", "changeFont",
                                                     "setPenSize 3", "setQuarity 1", "setQuarity 4",
                                                     "calcSize 0 0 [abc]"}));
  // A method handed no adapter object reports and returns nothing.
  EXPECT_EQ(run("a = getSystemFontAdapter() check(values(a.changeFont(createStringBuffer())).n == 0)"), "");
  EXPECT_EQ(log.entries("rk::script::`anonymous-namespace'::lua_FontAdapter_changeFont"), 1u);

  // The object shares the adapter: dropping it keeps the device's slot alive.
  EXPECT_EQ(run("a = nil collectgarbage()"), "");
  EXPECT_EQ(context->fontAdapter(0), system);
  EXPECT_EQ(run("check(getUserFontAdapter():getFontName() == '')"), "");
}

// The pixel setter reaches both fonts, the point setter font 0 alone. That is why the user
// recorder starts with "setFontSizePx 22" although only its own size of 40 was asked for by
// changeUserFont.
TEST_F(FontApi, SystemAndUserFontGlobalsReachFontsZeroAndTwo) {
  installRecorders();
  EXPECT_EQ(run(R"(
    setSystenFontSizePt(18)
    setSystenFontSizePx(22)
    setSystemFontNamme('sys')
    check(changeSystemFont() == true)
    changeUserFont('ignored', 40)
  )"), "");
  EXPECT_EQ(system->calls,
            (std::vector<std::string>{"setFontSizePt 18", "setFontSizePx 22", "changeFont"}));
  EXPECT_EQ(system->face, "sys");
  EXPECT_EQ(user->calls, (std::vector<std::string>{"setFontSizePx 22", "setFontSizePx 40", "changeFont"}));
  // The name given to changeUserFont never reaches the adapter, so the face stays empty.
  EXPECT_EQ(user->face, "");
}

TEST_F(FontApi, WithoutAdaptersTheGlobalsLogOrDoNothing) {
  // changeSystemFont is checked through values because it must return no value at all, which a
  // plain comparison with nil could not tell apart.
  EXPECT_EQ(run(R"(
    setSystenFontSizePt(18)
    setSystenFontSizePx(22)
    setSystemFontNamme('sys')
    check(values(changeSystemFont()).n == 0)
    changeUserFont('x', 40)
    check(getUserFontAdapter() == nil)
    check(getSystemFontAdapter() == nil)
  )"), "");
  EXPECT_EQ(log.entries("rk::font::RKFont::setFontSizePt"), 1u);
  // changeUserFont adds no third entry: with no adapter it stops without going through this
  // forwarder.
  EXPECT_EQ(log.entries("rk::font::RKFont::setFontSizePx"), 2u);  // fonts 0 and 2
}

}  // namespace
