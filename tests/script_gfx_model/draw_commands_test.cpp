// The colour, lighting, line, ribbon, draw-flash and wipe command objects:
// method tables and collectors, the values their creators give, their
// setters, and what they draw or change for the commands after them.
#include "gfx/gfx_model_command/rk_gfx_billboard.h"
#include "gfx/gfx_model_command/rk_gfx_model_state.h"
#include "gfx/gfx_model_command/rk_gfx_wipe.h"
#include "gfx/rk_studio_info.h"
#include "gfx/rk_texture.h"
#include "math/rk_counter.h"
#include "math/rk_counter_manager.h"
#include "script_gfx_model/gfx_model_api_fixture.h"
#include "support/math_near.h"

namespace gfxmodelapitest {
namespace {

namespace cmd = rk::gfx::gfx_model_command;
namespace gph = rk::script::gph;
using rk::gfx::GfxModelList;
using rk::math::Vector4;

// The tests share a visible model in the script global g and add their commands to it. made<T>()
// reads a command back as its C++ type, which lets a test compare what the script wrote with what
// the object holds.
class DrawCommandApi : public GfxModelApi {
 protected:
  void SetUp() override {
    GfxModelApi::SetUp();
    // Wipes take their counters from this manager, so it has to exist before a script calls
    // createWipe.
    rk::math::CounterManager::createInstance();
    ASSERT_EQ(run("g = createGfxModel() g:setVisible(true)"), "");
  }
  void TearDown() override {
    // The order matters: script objects still alive at the end of a test may be wipes that hold
    // counters, so the script state goes while the counter manager exists. The base class cleans
    // up last.
    rk::script::ScriptStateManager::destroyInstance();
    rk::math::CounterManager::destroyInstance();
    GfxModelApi::TearDown();
  }
  template <class T>
  T* made(const char* name) {
    // Null when the global holds a command of another kind. The pointer is good for as long as the
    // script keeps the object, so it must be fetched again after the global is assigned anew.
    return dynamic_cast<T*>(command(name));
  }
  // Returns the C function stored as __gc, so that it can be compared by address with a known
  // collector. The global must have a metatable: without one lua_getmetatable pushes nothing and
  // the field would be read from the object itself. The stack is emptied at the end, so callers
  // must keep nothing on it.
  lua_CFunction collectorOf(const char* name) {
    lua_getglobal(L, name);
    lua_getmetatable(L, -1);
    lua_getfield(L, -1, "__gc");
    lua_CFunction f = lua_tocfunction(L, -1);
    lua_settop(L, 0);
    return f;
  }
  // Counting is done in Lua because __index is a plain table that pairs() can walk. The script
  // global n is overwritten on the way, and the Lua stack is emptied before returning.
  int methodCount(const char* name) {
    EXPECT_EQ(run(std::string("n = 0 for k in pairs(getmetatable(") + name + ").__index) do n = n + 1 end"), "");
    lua_getglobal(L, "n");
    const int n = static_cast<int>(lua_tointeger(L, -1));
    lua_settop(L, 0);
    return n;
  }
};

::testing::AssertionResult colourIs(const rk::gfx::Color& c, float r, float g, float b, float a) {
  return rktest::nearVector(Vector4{c.getR(), c.getG(), c.getB(), c.getA()}, Vector4{r, g, b, a}, 1e-6f);
}

TEST_F(DrawCommandApi, MethodTablesInOrder) {
  const std::pair<const rk::script::NamedBinding*, std::vector<std::string>> tables[] = {
      {gph::kLightingMethods, {"setValid", "setAmbientColor", "setLightValid", "setLight"}},
      {gph::kLineDrawMethods, {"lineTo", "moveTo", "setVisible", "isVisible", "clear"}},
      {gph::kCapsuleLaserMethods,
       {"setRadius", "setLength", "setAxis", "setLeadUV", "setCenterUV", "setTermUV", "setPos", "setVisible",
        "isVisible"}},
      {gph::kPolyLineDrawMethods,
       {"setWidth", "setTopUV", "setCenterUV", "setEndUV", "setTexture", "addPos", "clear", "setVisible"}},
      {gph::kDrawFlashMethods,
       {"setDrawType", "setVertexColorStruct", "create", "setVertexNum", "setIndex", "lock", "unlock", "writeIndex",
        "writeVertex", "writeDiffuse"}},
      {gph::kGfxWipeMethods, {"fadeOut", "fadeIn", "isEndOfWipe", "start", "stop"}},
  };
  // The first method name is printed on failure to tell which of the tables differs.
  for (const auto& [table, names] : tables) EXPECT_EQ(namesOf(table), names) << names.front();
}

TEST_F(DrawCommandApi, CreatorsAppendTheirCommandWithItsMethodsAndCollector) {
  // kOwn means neither of the two shared collectors; the test does not say which function it is
  // instead.
  enum Collector { kRelease, kDeleteList, kOwn };
  struct Case {
    const char* create;
    bool (*kind)(GfxModelList*);
    int methods;
    Collector collector;
  };
  const Case cases[] = {
      {"createAmbientColor()", [](GfxModelList* c) { return !!dynamic_cast<cmd::SettingAmbient*>(c); }, 1, kRelease},
      {"createSetColor()", [](GfxModelList* c) { return !!dynamic_cast<cmd::SetColor*>(c); }, 1, kRelease},
      {"createLighting()", [](GfxModelList* c) { return !!dynamic_cast<cmd::Lighting*>(c); }, 4, kRelease},
      {"createLineDraw()", [](GfxModelList* c) { return !!dynamic_cast<cmd::LineDraw*>(c); }, 5, kRelease},
      {"createCapsuleLaser()", [](GfxModelList* c) { return !!dynamic_cast<cmd::CapsuleLaser*>(c); }, 9, kOwn},
      {"createPolyLineDraw()", [](GfxModelList* c) { return !!dynamic_cast<cmd::PolyLineDraw*>(c); }, 8, kDeleteList},
      {"createDrawFlash()", [](GfxModelList* c) { return !!dynamic_cast<cmd::DrawFlash*>(c); }, 10, kOwn},
      {"createWipe(1, 'w')", [](GfxModelList* c) { return !!dynamic_cast<cmd::GfxWipe*>(c); }, 5, kOwn},
  };
  rk::gfx::GfxModel* model = gfxModel("g");
  // The table keeps a reference to each object. Without it, assigning c again would leave the
  // former command to the garbage collector, and the final count of the model's commands could
  // fall short.
  ASSERT_EQ(run("keep = {}"), "");
  for (const Case& c : cases) {
    ASSERT_EQ(run(std::string("c = g:") + c.create + " keep[#keep + 1] = c"), "") << c.create;
    GfxModelList* command = this->command("c");
    ASSERT_NE(command, nullptr) << c.create;
    EXPECT_TRUE(c.kind(command)) << c.create;
    EXPECT_EQ(command->owner_, model) << c.create;
    EXPECT_EQ(model->commands().back(), command) << c.create;
    EXPECT_EQ(methodCount("c"), c.methods) << c.create;
    const lua_CFunction gc = collectorOf("c");
    // Both comparisons run for each case and must match in both directions. A command marked
    // kRelease therefore fails if it has the deleteList collector, and one marked kOwn fails if it
    // has either.
    EXPECT_EQ(gc == rk::script::guardedCollector<gph::releaseGfxCommand>, c.collector == kRelease) << c.create;
    EXPECT_EQ(gc == rk::script::guardedCollector<rk::gfx::GfxModel::deleteList>, c.collector == kDeleteList)
        << c.create;
  }
  EXPECT_EQ(model->commands().size(), std::size(cases));
  EXPECT_TRUE(log.empty()) << log.text();
}

TEST_F(DrawCommandApi, NewCommandsHoldTheirDefaults) {
  // The visible flags differ from the start: a line is shown at once, while a capsule laser stays
  // hidden until the script calls setVisible.
  ASSERT_EQ(run("a = g:createAmbientColor() s = g:createSetColor() l = g:createLighting() d = g:createLineDraw()\n"
                "c = g:createCapsuleLaser() p = g:createPolyLineDraw() f = g:createDrawFlash()\n"
                "check(d:isVisible() == true and c:isVisible() == false, 'visible flags')"),
            "");
  EXPECT_TRUE(colourIs(made<cmd::SettingAmbient>("a")->color(), 1, 1, 1, 1));
  EXPECT_TRUE(colourIs(made<cmd::SetColor>("s")->color(), 1, 1, 1, 1));
  EXPECT_EQ(made<cmd::Lighting>("l")->studio().lightMode(), 2);
  EXPECT_TRUE(made<cmd::Lighting>("l")->studio().lights().empty());
  EXPECT_TRUE(made<cmd::LineDraw>("d")->params().points.empty());
  const cmd::CapsuleLaser::Params& capsule = made<cmd::CapsuleLaser>("c")->params();
  EXPECT_EQ(capsule.radius, 1.0f);
  EXPECT_EQ(capsule.length, 1.0f);
  EXPECT_TRUE(rktest::nearVector(capsule.axis, Vector4{0, 1, 0, 0}, 0));
  EXPECT_TRUE(rktest::nearVector(capsule.lead_uv[1], Vector4{1, 1, 0, 0}, 0));
  EXPECT_TRUE(rktest::nearVector(capsule.term_uv[0], Vector4{0, 0, 0, 0}, 0));
  const cmd::PolyLineDraw::Params& poly = made<cmd::PolyLineDraw>("p")->params();
  EXPECT_EQ(poly.width, 1.0f);
  // A poly line has no isVisible among its script methods, so its flag is read from the
  // parameters; it starts out shown.
  EXPECT_TRUE(poly.visible);
  EXPECT_FALSE(poly.texture);
  EXPECT_TRUE(rktest::nearVector(poly.center_uv[1], Vector4{0, 0, 0, 0}, 0));
  EXPECT_EQ(made<cmd::DrawFlash>("f")->drawType(), 0);
}

TEST_F(DrawCommandApi, ColourNumbersBecomeFloatColours) {
  // The low 32 bits are read as alpha, red, green, blue from the top byte down, each divided by
  // 255. 0x80FF0000 gives alpha 128/255 and full red; -1 has the same bits as 4294967295, opaque
  // white; 4294967296 + 0x0000FF00 loses its upper part and leaves green with alpha 0. No argument
  // counts as 0.
  const struct {
    const char* code;
    float r, g, b, a;
  } cases[] = {
      {"c:setColor(0x80FF0000)", 1, 0, 0, 128 / 255.0f},
      {"c:setColor(4294967295)", 1, 1, 1, 1},
      {"c:setColor(-1)", 1, 1, 1, 1},
      {"c:setColor(4294967296 + 0x0000FF00)", 0, 1, 0, 0},
      {"c:setColor('0x400000FF')", 0, 0, 1, 64 / 255.0f},
      {"c:setColor()", 0, 0, 0, 0},
  };
  // Each code text must begin with the ten characters "c:setColor": the second half of the loop
  // cuts off exactly those and puts the ambient command's creator and setter in front of the same
  // argument list.
  for (const auto& c : cases) {
    ASSERT_EQ(run(std::string("c = g:createSetColor() ") + c.code), "") << c.code;
    EXPECT_TRUE(colourIs(made<cmd::SetColor>("c")->color(), c.r, c.g, c.b, c.a)) << c.code;
    // The same number through the ambient command's setter.
    ASSERT_EQ(run(std::string(c.code).replace(0, 10, "c = g:createAmbientColor() c:setAmbient")), "") << c.code;
    EXPECT_TRUE(colourIs(made<cmd::SettingAmbient>("c")->color(), c.r, c.g, c.b, c.a)) << c.code;
  }
}

TEST_F(DrawCommandApi, LightingEditsItsOwnStudioRecord) {
  struct Case {
    const char* code;
    bool (*holds)(rk::gfx::StudioInfo&);
  };
  // setValid stores its number as a signed 32-bit value, so 4294967295 becomes -1. In
  // setLightValid the second argument follows Lua's truth rules: false for an unknown light adds
  // no record, while 0 counts as true and creates light 3.
  const Case cases[] = {
      {"l:setValid(5)", [](rk::gfx::StudioInfo& s) { return s.lightMode() == 5; }},
      {"l:setValid(4294967295)", [](rk::gfx::StudioInfo& s) { return s.lightMode() == -1; }},
      {"l:setAmbientColor(0xFF008000)",
       [](rk::gfx::StudioInfo& s) { return s.ambientColor().getG() == 128 / 255.0f && s.ambientColor().getR() == 0; }},
      {"l:setLightValid(3, false)", [](rk::gfx::StudioInfo& s) { return s.lights().empty(); }},
      {"l:setLightValid(3, 0)", [](rk::gfx::StudioInfo& s) { return s.lights().count(3) == 1; }},
      {"l:setLight(2, 1, 0xFFFF0000, 0, 0, 1, 2, 3, 0, -1, 0, 10, 1, 0.5, 0.25, 0.125, 0.3, 0.6)",
       [](rk::gfx::StudioInfo& s) {
         // The arguments after index and type are three colour numbers, then position, direction,
         // range, falloff, three attenuations, theta and phi. Here 0xFFFF0000 is the diffuse
         // colour, so its red and alpha read 1, while the specular number 0 leaves alpha 0.
         const rk::gfx::LightParameter& p = s.lights().at(2);
         return s.lights().size() == 1 && p.type == 1 && p.diffuse[0] == 1 && p.diffuse[3] == 1 &&
                p.specular[3] == 0 && p.position[2] == 3 && p.direction[1] == -1 && p.range == 10 &&
                p.falloff == 1 && p.attenuation0 == 0.5f && p.attenuation2 == 0.125f && p.theta == 0.3f &&
                p.phi == 0.6f;
       }},
      {"l:setLight(2, 1, 0, 0, 0, 1) l:setLight(2, 3, 0, 0, 0, 7)",
       [](rk::gfx::StudioInfo& s) {
         // A second setLight on the same index replaces the record instead of adding one: type 1
         // at x 1 becomes type 3 at x 7.
         return s.lights().size() == 1 && s.lights().at(2).type == 3 && s.lights().at(2).position[0] == 7;
       }},
      {"l:setLight(4, 1, 0, 0, 0, 1) l:setLightValid(4, false) l:setLightValid(4, true)",
       [](rk::gfx::StudioInfo& s) {
         // Switching a light off deletes its record, so switching it on again starts from a blank
         // one with type 0 and position 0. The next case is the counterpart: enabling a light that
         // is still there keeps its type.
         return s.lights().size() == 1 && s.lights().at(4).type == 0 && s.lights().at(4).position[0] == 0;
       }},
      {"l:setLight(4, 1) l:setLightValid(4, true)",
       [](rk::gfx::StudioInfo& s) { return s.lights().at(4).type == 1; }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run(std::string("l = g:createLighting() ") + c.code), "") << c.code;
    EXPECT_TRUE(c.holds(made<cmd::Lighting>("l")->studio())) << c.code;
  }
  EXPECT_TRUE(log.empty()) << log.text();
}

TEST_F(DrawCommandApi, LineDrawPointsAndVisibility) {
  // lineTo appends one point, even as the first call, while moveTo drops the points so far and
  // starts over with its own: two points and a moveTo leave one. Missing coordinates and numbers
  // given as text are accepted.
  const std::pair<const char*, std::size_t> cases[] = {
      {"d:lineTo(1, 2, 3) d:lineTo(4, 5, 6)", 2},
      {"d:lineTo(1, 2, 3) d:lineTo(4, 5, 6) d:moveTo(7, 8, 9)", 1},
      {"d:lineTo(1, 2, 3) d:clear()", 0},
      {"d:moveTo() d:lineTo('1', 2)", 2},
  };
  for (const auto& [code, points] : cases) {
    ASSERT_EQ(run(std::string("d = g:createLineDraw() ") + code), "") << code;
    EXPECT_EQ(made<cmd::LineDraw>("d")->params().points.size(), points) << code;
  }
  ASSERT_EQ(run("d = g:createLineDraw() d:lineTo(1, 2, 3) d:moveTo(7, 8, 9)"), "");
  EXPECT_TRUE(rktest::nearVector(made<cmd::LineDraw>("d")->params().points.at(0), Vector4{7, 8, 9, 0}, 0));
  // Flags follow Lua's truth rules: nil hides the line, 0 shows it.
  ASSERT_EQ(run("d:setVisible(nil) check(d:isVisible() == false) d:setVisible(0) check(d:isVisible() == true)"), "");
}

// One point draws nothing; a second one makes a segment; hidden, nothing.
TEST_F(DrawCommandApi, LineDrawDrawsAStripFromTwoPoints) {
  ASSERT_EQ(run("d = g:createLineDraw() d:moveTo(0, 0, 0)"), "");
  drawModel(gfxModel("g"));
  EXPECT_TRUE(draws().empty());
  ASSERT_EQ(run("d:lineTo(1, 1, 0)"), "");
  drawModel(gfxModel("g"));
  ASSERT_EQ(draws().size(), 1u);
  // The count is in vertices: one segment has two.
  EXPECT_EQ(draws()[0].count, 2u);
  ASSERT_EQ(run("d:setVisible(false)"), "");
  drawModel(gfxModel("g"));
  EXPECT_TRUE(draws().empty());
  // The line is made visible again before it is dropped; otherwise the empty draw below could be
  // due to the flag and would prove nothing about the collection.
  ASSERT_EQ(run("d:setVisible(true) d = nil"), "");
  collect();
  drawModel(gfxModel("g"));
  EXPECT_TRUE(draws().empty()) << "a collected line is gone from the model";
}

TEST_F(DrawCommandApi, SetColorColoursTheCommandsAfterIt) {
  // Probes record the state that reaches their place in the command list. The order is probe, s,
  // probe, s2, probe, so seen[1] shows the effect of s and seen[2] that of s2. seen[0] comes
  // before both colour commands and just adds to the count.
  addProbe("g");
  ASSERT_EQ(run("s = g:createSetColor()"), "");
  addProbe("g");
  ASSERT_EQ(run("s2 = g:createSetColor() s2:setColor(0xFF0000FF)"), "");
  addProbe("g");
  drawModel(gfxModel("g"));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(colourIs(seen[1].color, 1, 1, 1, 1)) << "a new colour command: white";
  EXPECT_TRUE(colourIs(seen[2].color, 0, 0, 1, 1));
}

TEST_F(DrawCommandApi, CapsuleLaserSetters) {
  // The axis is stored at unit length: (0, 0, 5) becomes (0, 0, 1). Each UV setter takes two
  // pairs, the first for entry 0 and the second for entry 1, so setLeadUV's 0.3 and 0.4 land in
  // lead_uv[1].
  ASSERT_EQ(run("c = g:createCapsuleLaser()\n"
                "c:setRadius(2) c:setLength('3') c:setAxis(0, 0, 5) c:setLeadUV(0.1, 0.2, 0.3, 0.4)\n"
                "c:setCenterUV(1, 2, 3, 4) c:setTermUV(5, 6, 7, 8) c:setPos(1, 2, 3) c:setVisible(1)\n"
                "check(c:isVisible() == true)"),
            "");
  const cmd::CapsuleLaser::Params& p = made<cmd::CapsuleLaser>("c")->params();
  EXPECT_EQ(p.radius, 2.0f);
  EXPECT_EQ(p.length, 3.0f);
  EXPECT_TRUE(rktest::nearVector(p.axis, Vector4{0, 0, 1, 0}, 1e-6f));
  EXPECT_TRUE(rktest::nearVector(p.lead_uv[0], Vector4{0.1f, 0.2f, 0, 0}, 1e-6f));
  EXPECT_TRUE(rktest::nearVector(p.lead_uv[1], Vector4{0.3f, 0.4f, 0, 0}, 1e-6f));
  EXPECT_TRUE(rktest::nearVector(p.center_uv[1], Vector4{3, 4, 0, 0}, 0));
  EXPECT_TRUE(rktest::nearVector(p.term_uv[0], Vector4{5, 6, 0, 0}, 0));
  EXPECT_TRUE(rktest::nearVector(p.position, Vector4{1, 2, 3, 0}, 0));
  // p refers to the live parameters, so it shows this change without another look-up. A zero axis
  // has no length to divide by and must come out as zeros, not as NaN.
  ASSERT_EQ(run("c:setAxis(0, 0, 0) c:setVisible(false) check(c:isVisible() == false)"), "");
  EXPECT_TRUE(rktest::nearVector(p.axis, Vector4{0, 0, 0, 0}, 0)) << "a zero axis stays zero";
}

TEST_F(DrawCommandApi, PolyLineSettersAndTexture) {
  ASSERT_EQ(run("t = createTexture('t', true) p = g:createPolyLineDraw()\n"
                "p:setWidth(4) p:setTopUV(1, 2, 3, 4) p:setCenterUV(5, 6, 7, 8) p:setEndUV(9, 10, 11, 12)\n"
                "p:addPos(1, 2, 3) p:addPos(4, 5, 6) p:setVisible(false) p:setTexture(t)"),
            "");
  // p and t are read once and stay current, as the script holds both objects to the end of the
  // test. The changes made by the later run() are therefore visible through p.
  const cmd::PolyLineDraw::Params& p = made<cmd::PolyLineDraw>("p")->params();
  rk::gfx::RkTexture* t = global<rk::gfx::RkTexture>("t", gph::kTextureClass);
  EXPECT_EQ(p.width, 4.0f);
  EXPECT_TRUE(rktest::nearVector(p.top_uv[1], Vector4{3, 4, 0, 0}, 0));
  EXPECT_TRUE(rktest::nearVector(p.center_uv[0], Vector4{5, 6, 0, 0}, 0));
  EXPECT_TRUE(rktest::nearVector(p.end_uv[1], Vector4{11, 12, 0, 0}, 0));
  ASSERT_EQ(p.points.size(), 2u);
  EXPECT_TRUE(rktest::nearVector(p.points[1], Vector4{4, 5, 6, 0}, 0));
  EXPECT_FALSE(p.visible);
  EXPECT_EQ(p.texture.get(), t);
  // One reference belongs to the script's texture object and one to the poly line. When the poly
  // line lets the texture go further down, the count falls back to 1.
  EXPECT_EQ(t->count(), 2);
  ASSERT_EQ(run("p:setTexture(createLight(0)) p:clear()"), "");
  EXPECT_FALSE(p.texture) << "anything but a texture object lets the texture go";
  EXPECT_EQ(t->count(), 1);
  EXPECT_TRUE(p.points.empty());
}

TEST_F(DrawCommandApi, DrawFlashKeepsItsDrawKindAndNothingElse) {
  // The draw type is cut to a whole number, 3.7 to 3. select('#', ...) counts results, which tells
  // a method that returns nothing from one that returns nil; lock is the one that returns true.
  ASSERT_EQ(run("f = g:createDrawFlash() f:setDrawType(3.7)\n"
                "check(f:lock() == true, 'lock')\n"
                "check(select('#', f:create()) == 0 and select('#', f:writeVertex(1)) == 0, 'no results')\n"
                "f:setVertexColorStruct(1) f:setVertexNum(4) f:setIndex(6) f:writeIndex(1, 2) f:writeDiffuse(1)\n"
                "f:unlock()"),
            "");
  EXPECT_EQ(made<cmd::DrawFlash>("f")->drawType(), 3);
  // The model is visible and the command has been through its whole set of calls, yet drawing it
  // issues nothing.
  drawModel(gfxModel("g"));
  EXPECT_TRUE(draws().empty());
  EXPECT_TRUE(log.empty()) << log.text();
}

TEST_F(DrawCommandApi, WipeRunsOnItsNamedCounter) {
  // The first argument is cut to a whole number, so 3.9 asks for a counter of kind 3.
  ASSERT_EQ(run("w = g:createWipe(3.9, 'fade')"), "");
  auto* wipe = made<cmd::GfxWipe>("w");
  ASSERT_NE(wipe, nullptr);
  ASSERT_NE(wipe->counter(), nullptr);
  EXPECT_EQ(wipe->counter(), rk::math::CounterManager::getInstance()->getCounter(3, "fade"));
  // The wipe keeps a reference of its own, so the counter stays usable in the lines below after
  // this release.
  wipe->counter()->release(__FILE__, __LINE__);  // the look-up's reference
  EXPECT_FALSE(wipe->counter()->isRunning());
  // Setting up a fade does not start it: the counter stands still until start(), and the wipe is
  // not at its end yet.
  ASSERT_EQ(run("w:fadeOut(255, 0, 0, 0.5) check(w:isEndOfWipe() == false) w:start()"), "");
  EXPECT_TRUE(wipe->counter()->isRunning());
  // These frames have to carry the counter past the duration of 0.5 given to fadeOut.
  frames(40);
  ASSERT_EQ(run("check(w:isEndOfWipe() == true) w:stop()"), "");
  EXPECT_FALSE(wipe->counter()->isRunning());
  ASSERT_EQ(run("w:fadeIn(0, 0, 0, 0) check(w:isEndOfWipe() == true, 'a zero duration ends at once')"), "");
  // The fade takes effect on the model when the wipe is drawn, so the draw has to come before the
  // check. SetUp made the model visible, which leaves the wipe as the cause of the change.
  drawModel(gfxModel("g"));
  EXPECT_FALSE(gfxModel("g")->isVisible()) << "a finished fade-in hides its model";
  EXPECT_TRUE(log.empty()) << log.text();
}

// A number names the counter in its text form; any other value gives the
// wipe an unnamed counter of its own.
TEST_F(DrawCommandApi, WipeCounterNames) {
  // w gets a table and w2 no name at all, so both end up with unnamed counters; n gets its kind
  // from the text '2' and its name from the number 7.
  ASSERT_EQ(run("w = g:createWipe(1, {}) w2 = g:createWipe(1) n = g:createWipe('2', 7)"), "");
  // Kind 0 is asked for here, yet the counter that comes back has kind 2: the name finds the
  // existing counter, and the kind given in a later look-up does not change it.
  rk::math::Counter* seven = rk::math::CounterManager::getInstance()->getCounter(0, "7");
  EXPECT_EQ(made<cmd::GfxWipe>("n")->counter(), seven);
  EXPECT_EQ(seven->kind(), 2);
  seven->release(__FILE__, __LINE__);
  rk::math::Counter* own = made<cmd::GfxWipe>("w")->counter();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->name(), "");
  // Two unnamed counters must not be shared, or starting one wipe would run the other.
  EXPECT_NE(made<cmd::GfxWipe>("w2")->counter(), own);
}

TEST_F(DrawCommandApi, NullObjectsAreReportedUnderTheMethodsNames) {
  // Methods are called with a dot so that a wrong object can be passed as self. The names must
  // match in full, and the namespaces differ: some methods report under the script namespace,
  // others under the commands' own. A second call of __gc finds the command already released and
  // reports that. A creator called without a model reports once, but still returns an object whose
  // methods work.
  const std::vector<LuaCase> cases = {
      {"ambient", "local c = g:createAmbientColor() c.setAmbient(g, 1)",
       GPH("lua_GfxModel_SettingAmbient_setAmbient")},
      {"colour", "local c = g:createSetColor() c.setColor(nil, 1)", GPH("lua_GfxModel_SetColor_setColor")},
      {"lighting", "local c = g:createLighting() c.setLight(g:createSetColor(), 1, 1)",
       GPH("lua_GfxModel_Lighting_setLight")},
      {"line", "local c = g:createLineDraw() check(c.isVisible(g:createLighting()) == false)",
       GPH("lua_GfxModel_LineDraw_isVisible")},
      {"capsule", "local c = g:createCapsuleLaser() c.setRadius(g:createLineDraw(), 1)",
       "rk::gfx::gfx_model_command::`anonymous-namespace'::lua_CapsuleLaser_setRadius"},
      {"poly", "local c = g:createPolyLineDraw() c.addPos(1, 1, 2, 3)",
       "rk::gfx::gfx_model_command::`anonymous-namespace'::lua_PolyLineDraw_addPos"},
      {"flash", "local c = g:createDrawFlash() c.setDrawType(nil, 1)",
       "rk::gfx::gfx_model_command::`anonymous-namespace'::lua_DrawFlash_setDrawType"},
      {"wipe", "local c = g:createWipe(0, 'x') check(c.isEndOfWipe(g) == false)",
       "rk::gfx::gfx_model_command::`anonymous-namespace'::lua_GfxWipe_isEndOfWipe"},
      {"wipe released twice", "local c = g:createWipe(0, 'x') local gc = getmetatable(c).__gc gc(c) gc(c)",
       "rk::gfx::gfx_model_command::`anonymous-namespace'::lua_GfxWipe_releaseGfxWipe"},
      {"capsule released twice", "local c = g:createCapsuleLaser() local gc = getmetatable(c).__gc gc(c) gc(c)",
       "rk::gfx::gfx_model_command::`anonymous-namespace'::releaseCapsuleLaserCommand"},
      {"poly released twice", "local c = g:createPolyLineDraw() local gc = getmetatable(c).__gc gc(c) gc(c)",
       "rk::gfx::GfxModel::deleteList"},
      {"creator", "local c = g.createLineDraw(nil) c:lineTo(1, 2, 3) c:lineTo(1, 2, 4)",
       GPH("lua_GfxModel_createLineDraw")},
      {"wipe creator", "local c = g.createWipe(createLight(0), 0, 'x') c:start() c:stop()",
       GPH("lua_GfxModel_createWipe")},
  };
  runCases(cases);
}

// Commands of every kind outlive a collected gfx model and go quietly later.
TEST_F(DrawCommandApi, CommandsOutliveTheirCollectedGfxModel) {
  ASSERT_EQ(run("a = g:createAmbientColor() l = g:createLighting() d = g:createLineDraw() c = g:createCapsuleLaser()\n"
                "p = g:createPolyLineDraw() f = g:createDrawFlash() w = g:createWipe(0, 'x')\n"
                "g = nil"),
            "");
  collect();
  // The model is gone although the script still holds seven of its commands; a command's object
  // does not keep its model alive.
  EXPECT_TRUE(manager->models().empty());
  // The setters write to the commands' own data and need no model. Dropping the seven objects
  // afterwards must not reach for the deleted model's list, and the empty log shows that nothing
  // was reported.
  ASSERT_EQ(run("l:setLight(1, 1) d:lineTo(1, 1, 1) c:setVisible(true) p:addPos(1, 1, 1) w:fadeOut(0, 0, 0, 1)\n"
                "a = nil l = nil d = nil c = nil p = nil f = nil w = nil"),
            "");
  collect();
  EXPECT_TRUE(log.empty()) << log.text();
}

}  // namespace
}  // namespace gfxmodelapitest
