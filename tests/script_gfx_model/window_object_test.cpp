// The window object: its method table, the settings its methods write, the
// font arithmetic of setFontSize, and the item list its creators fill.
#include "script_gfx_model/window_api_fixture.h"

namespace gfxmodelapitest {
namespace {

namespace gph = rk::script::gph;
using rk::gfx::gfx_model_command::WindowItemAdapter;

// The table is compared row by row in order, so moving, renaming or dropping a method fails here
// even when scripts would still run.
TEST_F(WindowApi, MethodTableInOrderWithTheGaugeCreatorTwice) {
  const std::vector<std::string> expected = {
      "setOrg",         "setSize",        "getSize",          "setFrameSize", "setFontColor",  "setFrameColor",
      "setFrameDrawMode", "setBGColor",   "setTitle",         "setWindowColor", "setBaseColor", "getBaseColor",
      "isVisible",      "setVisible",     "createGauge",      "createMenu",   "createLocate",  "createFontAdapter",
      "createString",   "cls",            "setFontSize",      "setTitleFontSize", "createGauge", "setFontAdapter",
      "popFontAdapter"};
  EXPECT_EQ(namesOf(gph::kWindowMethods), expected);
  // Both createGauge rows, 14 and 22 counted from 0, hold one function, so it makes no difference
  // which of them the Lua table ends up keeping.
  EXPECT_EQ(gph::kWindowMethods[14].func, gph::kWindowMethods[22].func);
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(gfxModel("g")->commands().back(), window());
  // The 25 rows give 24 keys because the repeated createGauge name lands on the same key.
  // Comparing __gc with a laser's shows that both are released by one common function.
  ASSERT_EQ(run("local n = 0 for k in pairs(getmetatable(w).__index) do n = n + 1 end\n"
                "check(n == 24, 'twenty-four names')\n"
                "check(getmetatable(w).__gc == getmetatable(g:createLaser()).__gc, 'releaseGfxCommand')"),
            "");
}

TEST_F(WindowApi, MethodsWriteTheSettings) {
  // Channels keep their low byte: 261 is 256 + 5 and reads back as 5, -1 as 255, 256 as 0.
  // setVisible(0) shows the window because 0 is true in Lua, although isVisible itself answers
  // with 0 or 1. On nil, getSize answers 0,0, which differs from the 1,1 of a fresh window. A
  // third field names the function expected in the log.
  const std::vector<LuaCase> cases = {
      {"fresh", "check(join(w:getSize()) == '1,1') check(w:isVisible() == 1)"},
      {"hidden answers the number 0", "w:setVisible(false) check(w:isVisible() == 0) w:setVisible(0)\n"
                                      "check(w:isVisible() == 1)"},
      {"size", "w:setSize(120, '24') check(join(w:getSize()) == '120,24')"},
      {"base colour round trip", "w:setBaseColor(128, 255, 0, 64) check(join(w:getBaseColor()) == '128,255,0,64')"},
      {"low byte of each channel", "w:setBaseColor(261, -1, 256, 0) check(join(w:getBaseColor()) == '5,255,0,0')"},
      {"every byte round trips", "for v = 0, 255 do w:setBaseColor(v, v, 255 - v, v)\n"
                                 "  check(join(w:getBaseColor()) == join(v, v, 255 - v, v), v) end"},
      {"method on another command", "w.setOrg(g:createLaser(), 1, 2)", GPH("lua_GfxModel_Window_setOrg")},
      {"getter on nil", "check(join(w.getSize()) == '0,0')", GPH("lua_GfxModel_Window_getSize")},
      {"creator on a released window", "local x = g:createWindow() getmetatable(x).__gc(x)\n"
                                       "local s = x:createString() s:setString('still works')",
       GPH("lua_GfxModel_Window_createString")},
  };
  runCases(cases, "w = g:createWindow() ");

  // Colours are passed alpha first, so 0x80, 1, 2, 3 packs to 0x80010203. The draw mode 4294967295
  // has all 32 bits set and is read back from the signed field as -1.
  ASSERT_EQ(run("w:setOrg(3, 4) w:setFrameSize(0.5) w:setFontColor(0x80, 1, 2, 3) w:setFrameColor(255, 255, 0, 0)\n"
                "w:setFrameDrawMode(4294967295) w:setBGColor(0, 0, 255, 0) w:setTitle(12)\n"
                "w:setWindowColor(1, 2, 3, 4) w:setBaseColor(255, 16, 32, 48) w:setTitleFontSize(7)"),
            "");
  // The reference stays bound to the window's settings, so the title check after the later
  // setTitle({}) reads the live value, not a copy.
  auto& s = settings();
  EXPECT_EQ(s.org_.x, 3.0f);
  EXPECT_EQ(s.org_.y, 4.0f);
  EXPECT_EQ(s.frame_size_, 0.5f);
  EXPECT_EQ(s.font_color_, 0x80010203u);
  // The frame and background colours go through colorToArgb before the comparison, while the font,
  // window and base colours are compared directly as packed ARGB integers.
  EXPECT_EQ(rk::gfx::colorToArgb(s.frame_color_), 0xFFFF0000u);
  EXPECT_EQ(s.frame_draw_mode_, -1);
  EXPECT_EQ(rk::gfx::colorToArgb(s.bg_color_), 0x0000FF00u);
  EXPECT_EQ(s.title_, "12") << "a number is taken in its string form";
  EXPECT_EQ(s.window_color_, 0x01020304u);
  EXPECT_EQ(s.base_color_, 0xFF102030u);
  EXPECT_EQ(s.title_font_size_, 7);
  ASSERT_EQ(run("w:setTitle({})"), "");
  EXPECT_EQ(s.title_, "12") << "no text: the title stays";
}

// The rows fit height = size / quality - pen / 2 in integer arithmetic: 40, 4, 2 gives 20 - 2 =
// 18, and 33, 3 gives 33 - 1 = 32. The title takes half of the undivided size, so 40 gives 20 at
// quality 2 as well. For -7 the unsigned shift turns 0xFFFFFFF9 into 0x7FFFFFFC.
TEST_F(WindowApi, SetFontSizeDividesByQualityAndHalvesTheTitle) {
  struct Case {
    const char* call;
    std::int32_t height, pen, quality, title;
  };
  const Case cases[] = {
      {"w:setFontSize(20)", 20, 1, 1, 10},
      {"w:setFontSize(33, 3)", 32, 3, 1, 16},
      {"w:setFontSize(40, 4, 2)", 18, 4, 2, 20},
      {"w:setFontSize(40, nil, nil)", 40, 0, 0, 20},  // present arguments count, whatever their values
      {"w:setFontSize(21, 1, 0)", 21, 1, 0, 10},       // a quality of 0 divides as 1
      {"w:setFontSize(-7)", -7, 1, 1, 0x7FFFFFFC},     // the title's shift is unsigned
      {"w:setFontSize(-2147483648, 0, -1)", -2147483648, 0, -1, 0x40000000},
  };
  for (const Case& c : cases) {
    // Clearing first makes the recorded calls belong to this row alone; otherwise a changeFont
    // left by an earlier row could satisfy the check.
    text->calls.clear();
    ASSERT_EQ(run(c.call), "") << c.call;
    auto& s = settings();
    EXPECT_EQ(s.item_font_size_, c.height) << c.call;
    EXPECT_EQ(s.item_pen_size_, c.pen) << c.call;
    EXPECT_EQ(s.item_quality_, c.quality) << c.call;
    EXPECT_EQ(s.title_font_size_, c.title) << c.call;
    // This has to stop the test on an empty list, because back() needs at least one element.
    ASSERT_FALSE(text->calls.empty()) << c.call;
    EXPECT_EQ(text->calls.back(), "changeFont") << "the text font is rebuilt: " << c.call;
  }
  EXPECT_TRUE(log.empty()) << log.text();
}

TEST_F(WindowApi, CreatorsAppendItemsInOrderAndClsLeavesThemAlive) {
  // The global table items keeps all seven objects reachable between the separate run calls, so
  // none can be collected before its pointer is read.
  ASSERT_EQ(run("font = getUserFontAdapter()\n"
                "items = {w:createGauge(), w:createMenu(), w:createLocate(), w:createFontAdapter('DejaVu Sans', 2, 0),\n"
                "         w:createString(), w:setFontAdapter(font), w:popFontAdapter()}\n"
                "check(#items == 7, 'seven items')\n"
                "local gc = getmetatable(items[1]).__gc\n"
                "for i = 2, 7 do check(getmetatable(items[i]).__gc == gc, 'one release for all') end\n"
                "local pushed = getmetatable(items[6]).__index\n"
                "check(next(pushed) == nil and next(getmetatable(items[7]).__index) == nil, 'no methods')"),
            "");
  std::vector<WindowItemAdapter*> made;
  // The table stays on the stack during the loop; each turn pushes one element, reads its pointer
  // and pops it again, so index -1 is the table at the next lua_rawgeti. The pointers in made own
  // nothing.
  lua_getglobal(L, "items");
  for (int i = 1; i <= 7; ++i) {
    lua_rawgeti(L, -1, i);
    made.push_back(rk::script::toLuaObject<WindowItemAdapter>(L, -1, gph::kWindowItemClass));
    lua_pop(L, 1);
  }
  lua_settop(L, 0);
  // The list is copied anew on each call, so later checks see removals and additions.
  const auto listed = [&] { return std::vector<WindowItemAdapter*>(settings().items_.begin(), settings().items_.end()); };
  EXPECT_EQ(listed(), made);

  // The second gauge creator and an item given up: it leaves the list.
  ASSERT_EQ(run("extra = w:createGauge() table.remove(items, 3)"), "");
  // table.remove shifts the later entries down, so the string item moves from items[5] to
  // items[4]. With one item added and one collected the list holds seven again, and made[2] now
  // points to a destroyed item and must not be dereferenced.
  collect();
  ASSERT_EQ(settings().items_.size(), 7u);
  EXPECT_EQ(listed()[2], made[3]) << "the locate item left the list";
  EXPECT_EQ(settings().items_.back(), item("extra"));

  // cls empties the window's list only. The Lua objects still hold their items, which is why
  // setString works on one afterwards.
  ASSERT_EQ(run("w:cls()"), "");
  EXPECT_TRUE(settings().items_.empty());
  ASSERT_EQ(run("items[4]:setString('kept') items = nil extra = nil"), "");
  collect();  // items released after cls are still destroyed (the sanitizers see any leak)
  EXPECT_TRUE(log.empty()) << log.text();

  // A number is no font adapter: the call returns nil, logs once and appends nothing. It runs
  // after the empty-log check because it makes an entry on purpose.
  ASSERT_EQ(run("check(w:setFontAdapter(12) == nil)"), "");
  EXPECT_EQ(log.entries(GPH("lua_GfxModel_Window_setFontAdapter")), 1u);
  EXPECT_TRUE(settings().items_.empty());
}

TEST_F(WindowApi, ItemsOutliveTheirWindow) {
  ASSERT_EQ(run("s, m, loc = w:createString(), w:createMenu(), w:createLocate() c = m:addColumn('row')\n"
                "w = nil"),
            "");
  collect();
  // The surviving item must no longer point to its destroyed window; a stale owner would be
  // followed by later calls.
  EXPECT_EQ(item("s")->owner(), nullptr);
  // The cursor is read back unsigned, so -2 becomes 2^32 - 2 = 4294967294.
  ASSERT_EQ(run("s:setString('x') s:calcSize() loc:setLocate(1, 2) check(join(loc:getLocate()) == '1,2')\n"
                "m:setCursor(2) check(m:getCursor() == 2) check(m:movingCursor(1))\n"
                "m:setCursor(2147483647) m:setCursor(-2) check(m:getCursor() == 4294967294)\n"
                "s, m, loc = nil, nil, nil"),
            "");
  collect();
  EXPECT_TRUE(log.empty()) << log.text();
  // The column object c is still held by Lua, but its menu has been collected. The call must find
  // the object empty and report, not touch freed memory.
  ASSERT_EQ(run("c:setSelectMode(1)"), "");
  EXPECT_EQ(log.entries(GPH("lua_GfxModel_Window_Menu_Column_setSelectMode")), 1u) << "the menu deleted its column";
}

}  // namespace
}  // namespace gfxmodelapitest
