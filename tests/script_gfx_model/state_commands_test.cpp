// The state-command objects: what each creator appends, with which values,
// methods and collector; their setters; the texture references of the
// texture command; what the commands change for the commands after them;
// and the rule that ties a command, its object and its gfx model together.
#include "gfx/gfx_model_command/rk_gfx_billboard.h"
#include "gfx/gfx_model_command/rk_gfx_model_state.h"
#include "gfx/gfx_model_command/rk_gfx_strech_blt.h"
#include "gfx/rk_texture.h"
#include "script_gfx_model/gfx_model_api_fixture.h"

namespace gfxmodelapitest {
namespace {

using namespace gfxlisttest;
namespace cmd = rk::gfx::gfx_model_command;
using rk::gfx::GfxModelList;

// Adds a visible gfx model in the global `g` to the base fixture. It has to be visible because a
// hidden model runs no commands when drawn.
class StateCommandApi : public GfxModelApi {
 protected:
  void SetUp() override {
    GfxModelApi::SetUp();
    ASSERT_EQ(run("g = createGfxModel() g:setVisible(true)"), "");
  }
  // The method names of an object global, sorted.
  std::vector<std::string> methodsOf(const char* name) {
    // Sorting makes the result independent of the order `pairs` happens to use. The joined string
    // goes through the global `names`, which each call overwrites.
    EXPECT_EQ(run(std::string("local t = {} for k in pairs(getmetatable(") + name +
                  ").__index) do t[#t + 1] = k end table.sort(t) names = table.concat(t, ',')"),
              "");
    lua_getglobal(L, "names");
    // The text is copied before the stack is cleared, since Lua only guarantees the pointer while
    // the string is still on the stack.
    std::string names = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_settop(L, 0);
    std::vector<std::string> out;
    // Splits at the commas: "a,b" yields "a" with `at` moving to 2, then "b" with `at` moving to
    // 4, past the end. An empty string never enters the loop, so an object without methods gives
    // an empty vector.
    for (std::size_t at = 0; at < names.size();) {
      std::size_t comma = names.find(',', at);
      if (comma == std::string::npos) comma = names.size();
      out.push_back(names.substr(at, comma - at));
      at = comma + 1;
    }
    return out;
  }
  // Returns the `__gc` entry as a C function pointer, so a test can compare it with the collector
  // it expects; the result is null if the entry is not a C function.
  lua_CFunction collectorOf(const char* name) {
    lua_getglobal(L, name);
    lua_getmetatable(L, -1);
    lua_getfield(L, -1, "__gc");
    lua_CFunction f = lua_tocfunction(L, -1);
    lua_settop(L, 0);
    return f;
  }
};

// Its instantiations serve as plain function pointers in the case table below. A null command
// gives false.
template <class T>
bool is(GfxModelList* c) {
  return dynamic_cast<T*>(c) != nullptr;
}

// Runs the creators one after another on the same model, so the model's list grows by one command
// per case and the newest must be at its end.
TEST_F(StateCommandApi, CreatorsAppendTheirCommandWithItsMethodsAndCollector) {
  struct Case {
    const char* create;
    bool (*kind)(GfxModelList*);
    std::vector<std::string> methods;  // sorted
    bool deleteList;                   // else releaseGfxCommand
    // Null when the command has no starting value to check; the loop then skips this step.
    bool (*initial)(GfxModelList*);
  };
  // Numbers are converted as for the model's own setters: 7.9 gives 7, 4294967295 gives -1 and '3'
  // gives 3. Alpha blend takes a Lua truth value instead, so no argument means 0, while the number
  // 0 is true and means 1.
  const Case cases[] = {
      {"createSetTexture()", is<cmd::GfxModelTexture>, {"setTexture"}, false,
       [](GfxModelList* c) {
         auto* t = static_cast<cmd::GfxModelTexture*>(c);
         return t->stage() == 0 && !t->texture();
       }},
      {"createTextureStageDefault(7.9)", is<cmd::TextureBlendDefault>, {"setBlend"}, false,
       [](GfxModelList* c) { return static_cast<cmd::TextureBlendDefault*>(c)->flag() == 7; }},
      {"createAlphaBlend()", is<cmd::TextureBlendAlpha>, {"setBlend"}, false,
       [](GfxModelList* c) { return static_cast<cmd::TextureBlendAlpha*>(c)->flag() == 0; }},
      {"createAlphaBlend(0)", is<cmd::TextureBlendAlpha>, {"setBlend"}, false,
       [](GfxModelList* c) { return static_cast<cmd::TextureBlendAlpha*>(c)->flag() == 1; }},
      {"createAddBlend(4294967295)", is<cmd::TextureBlendAdd>, {"setBlend"}, false,
       [](GfxModelList* c) { return static_cast<cmd::TextureBlendAdd*>(c)->flag() == -1; }},
      {"createSubBlend('3')", is<cmd::TextureBlendSub>, {"setBlend"}, false,
       [](GfxModelList* c) { return static_cast<cmd::TextureBlendSub*>(c)->flag() == 3; }},
      {"createMulBlend()", is<cmd::TextureBlendMul>, {"setBlend"}, false,
       [](GfxModelList* c) { return static_cast<cmd::TextureBlendMul*>(c)->flag() == 0; }},
      {"createSamplerAddressU()", is<cmd::SamplerStateAddressU>, {"setAddress"}, false,
       [](GfxModelList* c) {
         // The creator starts the pair at 0 and 1. That differs from calling `setAddress` with one
         // argument, which stores 0 as the second value.
         auto* s = static_cast<cmd::SamplerStateAddress*>(c);
         return s->first() == 0 && s->second() == 1;
       }},
      {"createSamplerAddressV()", is<cmd::SamplerStateAddressV>, {"setAddress"}, false,
       [](GfxModelList* c) {
         auto* s = static_cast<cmd::SamplerStateAddress*>(c);
         return s->first() == 0 && s->second() == 1;
       }},
      {"createMultiTextureDefault()", is<cmd::MultiTextureDefault>, {}, false, nullptr},
      {"disableMultiTexture()", is<cmd::MultiTextureDisable>, {}, false, nullptr},
      {"clearZBuffer()", is<cmd::ClearZBuffer>, {}, true, nullptr},
      {"createTestZBuffer()", is<cmd::TestZBuffer>, {"setTestZBuffer"}, true,
       [](GfxModelList* c) { return static_cast<cmd::TestZBuffer*>(c)->flag(); }},
      {"createStrechBlt()", is<cmd::GfxModelStrechBlt>,
       {"calcTransform", "identity", "setDrawCommand", "setDstSize", "setDstXY", "setRotation", "setRotationCenter",
        "setScale", "setScaleCenter", "setScaleRotation", "setSrcSize", "setSrcXY", "setTexture"},
       true,
       [](GfxModelList* c) {
         // A new blit has a 256 by 256 destination but a source size of 0, no texture, and a
         // transform whose scale is 1.
         auto* b = static_cast<cmd::GfxModelStrechBlt*>(c);
         return !b->texture() && b->dstSize().x == 256 && b->dstSize().y == 256 && b->srcSize().x == 0 &&
                b->dstXY().x == 0 && b->drawCommand() == 0 && b->transform().getScale().x == 1;
       }},
  };
  rk::gfx::GfxModel* model = gfxModel("g");
  // `c` is overwritten by every case, so this table keeps the earlier objects reachable. Without
  // it a collection could take their commands off the model and the final count would fall short.
  ASSERT_EQ(run("keep = {}"), "");
  for (const Case& c : cases) {
    ASSERT_EQ(run(std::string("c = g:") + c.create + " keep[#keep + 1] = c"), "") << c.create;
    // The shared command class is enough to fetch a command of whichever kind; `kind` then tells
    // the kinds apart.
    GfxModelList* made = command("c");
    ASSERT_NE(made, nullptr) << c.create;
    EXPECT_TRUE(c.kind(made)) << c.create;
    EXPECT_EQ(made->owner_, model) << c.create;
    ASSERT_FALSE(model->commands().empty());
    // The position matters because commands run in list order, and a state command affects only
    // those after it.
    EXPECT_EQ(model->commands().back(), made) << c.create << ": appended at the end";
    EXPECT_EQ(methodsOf("c"), c.methods) << c.create;
    // The depth-buffer commands and the stretch blit are collected through the model's
    // `deleteList`, the others through `releaseGfxCommand`. Comparing addresses works because a
    // template instantiation has a single address in the program.
    const lua_CFunction expected = c.deleteList ? rk::script::guardedCollector<rk::gfx::GfxModel::deleteList>
                                                : rk::script::guardedCollector<rk::script::gph::releaseGfxCommand>;
    EXPECT_EQ(collectorOf("c"), expected) << c.create;
    if (c.initial) {
      EXPECT_TRUE(c.initial(made)) << c.create;
    }
  }
  EXPECT_EQ(model->commands().size(), std::size(cases));
  EXPECT_TRUE(log.empty()) << log.text();
}

// The creator test compares sorted names and cannot see the order, so the order is checked here on
// the binding list itself.
TEST_F(StateCommandApi, StretchBlitMethodsInOrder) {
  const std::vector<std::string> expected = {
      "setDstXY", "setDstSize", "setSrcXY", "setSrcSize", "setDrawCommand", "setTexture", "identity",
      "setScaleCenter", "setScale", "setScaleRotation", "setRotationCenter", "setRotation", "calcTransform"};
  EXPECT_EQ(namesOf(rk::script::gph::kStrechBltMethods), expected);
}

TEST_F(StateCommandApi, SettersStoreTheirValues) {
  struct Case {
    const char* code;
    bool (*holds)(GfxModelList*);
  };
  // Blend values lose their fraction toward zero and keep the low 32 bits, so -2.7 gives -2 and
  // 4294967296 + 5 gives 5; a missing argument gives 0. Cases start from a value other than the
  // expected one where they can: the depth test is first set to false, so that the later
  // `setTestZBuffer(0)` proves that 0 counts as true and that the default is not what is read.
  const Case cases[] = {
      {"c = g:createTextureStageDefault(1) c:setBlend(-2.7)",
       [](GfxModelList* c) { return static_cast<cmd::TextureBlendFlag*>(c)->flag() == -2; }},
      {"c = g:createAddBlend(1) c:setBlend(4294967296 + 5)",
       [](GfxModelList* c) { return static_cast<cmd::TextureBlendFlag*>(c)->flag() == 5; }},
      {"c = g:createSubBlend(1) c:setBlend()",
       [](GfxModelList* c) { return static_cast<cmd::TextureBlendFlag*>(c)->flag() == 0; }},
      {"c = g:createMulBlend(1) c:setBlend('9')",
       [](GfxModelList* c) { return static_cast<cmd::TextureBlendFlag*>(c)->flag() == 9; }},
      {"c = g:createAlphaBlend() c:setBlend(true)",
       [](GfxModelList* c) { return static_cast<cmd::TextureBlendAlpha*>(c)->flag() == 1; }},
      {"c = g:createAlphaBlend(true) c:setBlend(false)",
       [](GfxModelList* c) { return static_cast<cmd::TextureBlendAlpha*>(c)->flag() == 0; }},
      {"c = g:createSamplerAddressU() c:setAddress(3, 4)",
       [](GfxModelList* c) {
         auto* s = static_cast<cmd::SamplerStateAddress*>(c);
         return s->first() == 3 && s->second() == 4;
       }},
      {"c = g:createSamplerAddressV() c:setAddress(4294967295)",
       [](GfxModelList* c) {
         // 4294967295 wraps to -1, and the missing second argument replaces the creator's 1 with
         // 0.
         auto* s = static_cast<cmd::SamplerStateAddress*>(c);
         return s->first() == -1 && s->second() == 0;
       }},
      {"c = g:createTestZBuffer() c:setTestZBuffer(false)",
       [](GfxModelList* c) { return !static_cast<cmd::TestZBuffer*>(c)->flag(); }},
      {"c = g:createTestZBuffer() c:setTestZBuffer(false) c:setTestZBuffer(0)",
       [](GfxModelList* c) { return static_cast<cmd::TestZBuffer*>(c)->flag(); }},
      {"c = g:createStrechBlt() c:setDstXY(1, 2) c:setDstSize(3, 4) c:setSrcXY(5, 6) c:setSrcSize(7, 8)",
       [](GfxModelList* c) {
         // Reads one coordinate from each of the four pairs; as the eight numbers differ, a setter
         // writing to the wrong pair would show.
         auto* b = static_cast<cmd::GfxModelStrechBlt*>(c);
         return b->dstXY().y == 2 && b->dstSize().x == 3 && b->srcXY().x == 5 && b->srcSize().y == 8;
       }},
      {"c = g:createStrechBlt() c:setDrawCommand(-3.9)",
       [](GfxModelList* c) { return static_cast<cmd::GfxModelStrechBlt*>(c)->drawCommand() == -3; }},
      {"c = g:createStrechBlt() c:setScale(2, 3) c:setScaleCenter(1, 1) c:setRotationCenter(4, 5)",
       [](GfxModelList* c) {
         // The script passes only x and y, and z must stay 1 so that the scale remains flat.
         auto& t = static_cast<cmd::GfxModelStrechBlt*>(c)->transform();
         return t.getScale().x == 2 && t.getScale().y == 3 && t.getScale().z == 1 && t.getScaleCenter().x == 1 &&
                t.getRotCenter().y == 5;
       }},
      {"c = g:createStrechBlt() c:setRotation(0.5) c:setScaleRotation(0.25)",
       [](GfxModelList* c) {
         // The single angle goes into the z component, and the x component stays 0. 0.5 and 0.25
         // are exact in binary, so comparing floats with == is sound.
         auto& t = static_cast<cmd::GfxModelStrechBlt*>(c)->transform();
         return t.getYawPitchRoll().z == 0.5f && t.getYawPitchRoll().x == 0 && t.getScaleYawPitchRoll().z == 0.25f;
       }},
      {"c = g:createStrechBlt() c:setScale(2, 3) c:identity()",
       [](GfxModelList* c) { return static_cast<cmd::GfxModelStrechBlt*>(c)->transform().getScale().x == 1; }},
      {"c = g:createStrechBlt() c:setRotation(1) c:calcTransform()",
       [](GfxModelList* c) { return static_cast<cmd::GfxModelStrechBlt*>(c)->transform().isMatrixValid(); }},
  };
  for (const Case& c : cases) {
    // `c` is a global, so the object survives the chunk and its command can still be read below.
    ASSERT_EQ(run(c.code), "") << c.code;
    GfxModelList* made = command("c");
    ASSERT_NE(made, nullptr) << c.code;
    EXPECT_TRUE(c.holds(made)) << c.code;
  }
  EXPECT_TRUE(log.empty()) << log.text();
}

// Follows the reference counts as the command changes textures: the script object accounts for one
// reference and the command for at most one more.
TEST_F(StateCommandApi, TextureCommandHoldsOneReferenceOnTheTextureItNames) {
  // The same texture is set twice on purpose: the second call must leave the count at 2 and not
  // raise it to 3.
  ASSERT_EQ(run("t = createTexture('t', true) u = createTexture('u', true) c = g:createSetTexture()\n"
                "c:setTexture(0, t) c:setTexture(0, t)"),
            "");
  auto* set = static_cast<cmd::GfxModelTexture*>(command("c"));
  rk::gfx::RkTexture* t = global<rk::gfx::RkTexture>("t", rk::script::gph::kTextureClass);
  rk::gfx::RkTexture* u = global<rk::gfx::RkTexture>("u", rk::script::gph::kTextureClass);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->texture(), t);
  EXPECT_EQ(t->count(), 2) << "the object's and the command's";
  // A command holds one stage and one texture, so naming stage 1 and `u` replaces both values. `t`
  // drops to the reference of its script object, and `u` rises to 2.
  ASSERT_EQ(run("c:setTexture(1, u)"), "");
  EXPECT_EQ(t->count(), 1);
  EXPECT_EQ(u->count(), 2);
  EXPECT_EQ(set->stage(), 1u);
  EXPECT_EQ(set->texture(), u);

  // The command keeps its texture alive after the texture's object is gone.
  ASSERT_EQ(run("u = nil"), "");
  // Only the script object's reference goes here. The command's own reference keeps `u` valid for
  // the count read next.
  collect();
  EXPECT_EQ(u->count(), 1);
  // This gives up the last reference to `u`, so the pointer must not be used after this call.
  ASSERT_EQ(run("c:setTexture(0, nil)"), "");
  EXPECT_EQ(set->texture(), nullptr);
  EXPECT_TRUE(log.empty()) << log.text();
}

TEST_F(StateCommandApi, TextureCommandReportsBadStagesAndTexturesOfAnotherKind) {
  // Stages 0 and 1 are the ones the tests use successfully; 2 and -1 are reported by the command
  // itself. A value that is not a texture is caught earlier, in the script binding, and is
  // therefore logged under the binding's name. A null entry means the log must stay empty, as when
  // `setTexture` is called on nil.
  const std::vector<LuaCase> cases = {
      {"stage 2", "local c = g:createSetTexture() c:setTexture(2, createTexture('t', true))",
       "rk::gfx::gfx_model_command::GfxModelTexture::setTexture"},
      {"stage -1", "local c = g:createSetTexture() c:setTexture(-1, createTexture('t', true))",
       "rk::gfx::gfx_model_command::GfxModelTexture::setTexture"},
      {"not a texture", "local c = g:createSetTexture() c:setTexture(0, createLight(0))",
       GPH("lua_GfxModel_Texture_setTexture")},
      {"number", "local c = g:createSetTexture() c:setTexture(0, 5)", GPH("lua_GfxModel_Texture_setTexture")},
      {"stretch blit", "local c = g:createStrechBlt() c:setTexture({})", GPH("lua_GfxModel_StrechBlt_setTexture")},
      {"no command", "local c = g:createSetTexture() c.setTexture(nil, 0, createTexture('t', true))", nullptr},
  };
  runCases(cases);
}

TEST_F(StateCommandApi, StretchBlitTakesAndLetsGoOfItsTexture) {
  ASSERT_EQ(run("t = createTexture('t', true) c = g:createStrechBlt() c:setTexture(t)"), "");
  auto* blt = static_cast<cmd::GfxModelStrechBlt*>(command("c"));
  rk::gfx::RkTexture* t = global<rk::gfx::RkTexture>("t", rk::script::gph::kTextureClass);
  EXPECT_EQ(blt->texture(), t);
  EXPECT_EQ(t->count(), 2);
  ASSERT_EQ(run("c:setTexture(nil)"), "");
  EXPECT_EQ(blt->texture(), nullptr);
  EXPECT_EQ(t->count(), 1);
  // The blit takes its reference again before it is dropped, so the collection has one to give
  // back: the count goes from 2 to 1. `t` can still be read because its global remains.
  ASSERT_EQ(run("c:setTexture(t) c = nil"), "");
  collect();
  EXPECT_EQ(t->count(), 1) << "the collected command released its reference";
}

TEST_F(StateCommandApi, CommandMethodsGivenAnotherKindReportUnderTheirNames) {
  // Commands of sibling kinds are not interchangeable, even where they share a base class: an add
  // blend passed to the alpha blend's `setBlend` is reported. In the "mul" case the first call is
  // valid and the collector is then run by hand, so the one entry comes from the last call, on an
  // emptied object. The creators differ as well: `createAddBlend` reports a wrong model, while
  // `createTestZBuffer` and `createStrechBlt` do not, and the objects they return still accept
  // setters.
  const std::vector<LuaCase> cases = {
      {"default", "local c = g:createTextureStageDefault(0) c.setBlend(g, 1)",
       GPH("lua_GfxModel_TextureStageDefault_setBlend")},
      {"alpha", "local c = g:createAlphaBlend(0) c.setBlend(g:createAddBlend(0), 1)",
       GPH("lua_GfxModel_AlphaBlend_setBlend")},
      {"add", "local c = g:createAddBlend(0) c.setBlend(nil, 1)", GPH("lua_GfxModel_AddBlend_setBlend")},
      {"sub", "local c = g:createSubBlend(0) c.setBlend(g:createMulBlend(0), 1)", GPH("lua_GfxModel_SubBlend_setBlend")},
      {"mul", "local c = g:createMulBlend(0) c.setBlend(c, 1) getmetatable(c).__gc(c) c:setBlend(1)",
       GPH("lua_GfxModel_MulBlend_setBlend")},
      {"sampler U", "local c = g:createSamplerAddressU() c.setAddress(g:createSamplerAddressV(), 1, 2)",
       GPH("lua_GfxModel_SamplerAddressU_setAddress")},
      {"sampler V", "local c = g:createSamplerAddressV() c.setAddress(1, 1, 2)",
       GPH("lua_GfxModel_SamplerAddressV_setAddress")},
      {"depth test", "local c = g:createTestZBuffer() c.setTestZBuffer(g:clearZBuffer(), false)",
       GPH("lua_GfxModel_TestZBuffer_setTestZBuffer")},
      {"blit", "local c = g:createStrechBlt() c.setDstXY(g:createTestZBuffer(), 1, 2)",
       GPH("lua_GfxModel_StrechBlt_setDstXY")},
      {"creator", "local c = g.createAddBlend(createLight(0), 1) c:setBlend(2)", GPH("lua_GfxModel_createAddBlend")},
      {"unreported creators", "g.createTestZBuffer(nil):setTestZBuffer(false) g.createStrechBlt(1):setDstXY(1, 1)",
       nullptr},
  };
  runCases(cases);
}

// Released twice, a command object deletes its command once; the second
// collection reports the null command under the collector's name.
TEST_F(StateCommandApi, CollectorsReleaseOnceAndReportAnEmptyObject) {
  // In the first two cases the first call empties the object, so only the second has something to
  // report. In the other two the collector receives an object of another kind, which it reports
  // under its own name.
  const std::vector<LuaCase> cases = {
      {"owned", "local c = g:createAddBlend(1) local gc = getmetatable(c).__gc gc(c) gc(c)",
       GPH("releaseGfxCommand")},
      {"listed", "local c = g:clearZBuffer() local gc = getmetatable(c).__gc gc(c) gc(c)",
       "rk::gfx::GfxModel::deleteList"},
      {"other kind", "local c = g:createAddBlend(1) getmetatable(c).__gc(g)", GPH("releaseGfxCommand")},
      {"other kind, listed", "local c = g:createTestZBuffer() getmetatable(c).__gc(createLight(0))",
       "rk::gfx::GfxModel::deleteList"},
  };
  runCases(cases);
  // `g` was itself passed to a command's collector above, so this also shows that the model
  // survived it. The commands made by the cases were collected after each one.
  EXPECT_TRUE(gfxModel("g")->commands().empty());
}

// Drops one command from the middle of the list and one from its end; the remaining two must close
// up without changing places.
TEST_F(StateCommandApi, CollectedCommandLeavesItsModelAndTheOthersKeepTheirOrder) {
  ASSERT_EQ(run("a = g:createAddBlend(1) b = g:clearZBuffer() c = g:createSetTexture() d = g:createTestZBuffer()"),
            "");
  // Fetched before the collection and compared after it. The globals `a` and `c` still hold these
  // two objects, so the pointers stay valid.
  GfxModelList *a = command("a"), *c = command("c");
  ASSERT_EQ(run("b = nil d = nil"), "");
  collect();
  const std::list<GfxModelList*> expected = {a, c};
  EXPECT_EQ(gfxModel("g")->commands(), expected);
  EXPECT_TRUE(log.empty()) << log.text();
}

// Thousands of stretch blits made on one model, two of every three dropped
// and collected together: the rest stay listed in the order they were made.
// Then the model and its remaining commands are collected in either order.
TEST_F(StateCommandApi, ThousandsOfCollectedCommandsLeaveTheRestInOrderWhateverGoesLast) {
  constexpr int kMade = 3000;
  // One round drops the model before its commands, the other the commands before the model. Both
  // must end with nothing listed and nothing logged.
  for (const bool modelFirst : {true, false}) {
    ASSERT_EQ(run("g = createGfxModel() t = {} for i = 1, " + std::to_string(kMade) +
                  " do t[i] = g:createStrechBlt() end"),
              "");
    // The commands expected to survive, in creation order: every third one, 1000 of the 3000.
    std::list<GfxModelList*> kept;
    lua_getglobal(L, "t");
    for (int i = 1; i <= kMade; ++i) {
      lua_rawgeti(L, -1, i);
      if (i % 3 == 0) kept.push_back(rk::script::toLuaObject<GfxModelList>(L, -1, rk::script::gph::kGfxCommandClass));
      lua_pop(L, 1);
    }
    lua_settop(L, 0);
    // Writing false instead of nil releases the object but leaves no hole in the array.
    ASSERT_EQ(run("for i = 1, #t do if i % 3 ~= 0 then t[i] = false end end"), "");
    collect();
    rk::gfx::GfxModel* model = gfxModel("g");
    EXPECT_EQ(model->commands(), kept) << modelFirst;
    for (GfxModelList* command : kept) EXPECT_EQ(command->owner_, model);
    // Drops only one side, so the state of the other can be examined before it goes too.
    ASSERT_EQ(run(modelFirst ? "g = nil" : "t = nil"), "");
    collect();
    // Only the side still held by the script may be read. With the model gone, `t` keeps the
    // commands alive and their owner must be null; with the commands gone, the pointers in `kept`
    // dangle, so the model's list is checked instead.
    if (modelFirst) {
      for (GfxModelList* command : kept) EXPECT_EQ(command->owner_, nullptr);
    } else {
      EXPECT_TRUE(model->commands().empty());
    }
    // Releases whichever side is left. The manager's list must then be empty, which includes the
    // model from `SetUp`, since `g` was overwritten at the start of the first round.
    ASSERT_EQ(run("g = nil t = nil"), "");
    collect();
    EXPECT_TRUE(manager->models().empty());
    EXPECT_TRUE(log.empty()) << log.text();
  }
}

// `cls` detaches the commands without destroying them: their script objects still own them, so the
// setters keep working although the owner is null.
TEST_F(StateCommandApi, ClearedCommandsStayUsableAndTheirCollectionLeavesTheNewListAlone) {
  ASSERT_EQ(run("a = g:createAddBlend(1) b = g:clearZBuffer() s = g:createSamplerAddressU()\n"
                "g:cls()\n"
                "n = g:createMulBlend(2)\n"
                "a:setBlend(5) s:setAddress(6, 7)"),
            "");
  EXPECT_EQ(static_cast<cmd::TextureBlendFlag*>(command("a"))->flag(), 5);
  EXPECT_EQ(static_cast<cmd::SamplerStateAddress*>(command("s"))->second(), 7);
  EXPECT_EQ(command("a")->owner_, nullptr);
  // Added after `cls`, this is the only command on the model's new list.
  GfxModelList* n = command("n");
  // The three detached commands are collected while the model holds a new list, which they must
  // not touch.
  ASSERT_EQ(run("a = nil b = nil s = nil"), "");
  collect();
  const std::list<GfxModelList*> expected = {n};
  EXPECT_EQ(gfxModel("g")->commands(), expected);
  EXPECT_TRUE(log.empty()) << log.text();
}

TEST_F(StateCommandApi, CommandsOutliveTheirCollectedGfxModel) {
  // The texture has no global of its own, so once its script object is collected only the
  // command's reference keeps it.
  ASSERT_EQ(run("a = g:createAddBlend(1) b = g:createTestZBuffer() c = g:createSetTexture()\n"
                "c:setTexture(0, createTexture('t', true))\n"
                "g = nil"),
            "");
  collect();
  EXPECT_TRUE(manager->models().empty());
  // The model cleared the back pointer on its way out; otherwise the later collection of the
  // command would reach into a deleted model.
  EXPECT_EQ(command("b")->owner_, nullptr);
  // The setters run first, to show that commands without a model still accept values; the objects
  // are then dropped and their commands collected with no list to leave.
  ASSERT_EQ(run("a:setBlend(3) b:setTestZBuffer(false) a = nil b = nil c = nil"), "");
  collect();
  EXPECT_TRUE(log.empty()) << log.text();
}

// A gfx model that only a temporary held may be collected while its creator
// makes the command's object; the command is then simply without a model.
TEST_F(StateCommandApi, CreatorOnATemporaryGfxModel) {
  // After the creator returns, nothing in the script refers to the model, so `collectgarbage()`
  // can take it while `c` is still in use. The many rounds let automatic collections fall at
  // different points of the creation.
  ASSERT_EQ(run("for i = 1, 200 do local c = createGfxModel():createAddBlend(i) collectgarbage() c:setBlend(1) end"),
            "");
  collect();
  // The one left is the model `SetUp` made, still held by `g`.
  EXPECT_EQ(manager->models().size(), 1u);
}

// The list ends up as probe 0, depth test, alpha blend, texture, probe 1, alpha blend, depth test,
// texture, probe 2. A probe records the state left by the commands before it, so the three records
// show what each group changed.
TEST_F(StateCommandApi, StateCommandsChangeWhatTheCommandsAfterThemMeet) {
  ASSERT_EQ(run("t = createTexture('t', true) u = createTexture('u', true)"), "");
  rk::gfx::RkTexture* t = global<rk::gfx::RkTexture>("t", rk::script::gph::kTextureClass);
  rk::gfx::RkTexture* u = global<rk::gfx::RkTexture>("u", rk::script::gph::kTextureClass);
  // With the model's own depth test off, a depth test seen as on at probe 1 can only come from the
  // command.
  ASSERT_EQ(run("g:setZBuffer(false)"), "");
  addProbe("g");  // 0: the model's own flags
  ASSERT_EQ(run("z = g:createTestZBuffer() a = g:createAlphaBlend() s = g:createSetTexture() s:setTexture(1, t)"), "");
  addProbe("g");  // 1
  ASSERT_EQ(run("a2 = g:createAlphaBlend() a2:setBlend(true) z2 = g:createTestZBuffer() z2:setTestZBuffer(false)\n"
                "s2 = g:createSetTexture() s2:setTexture(0, u)"),
            "");
  addProbe("g");  // 2
  drawModel(gfxModel("g"));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[0].depthTest);
  EXPECT_TRUE(seen[0].alphaBlend);
  EXPECT_TRUE(seen[1].depthTest) << "a depth-test command turns the test on whatever the model says";
  EXPECT_FALSE(seen[1].alphaBlend) << "createAlphaBlend() without an argument: off";
  EXPECT_EQ(seen[1].textures[1], t);
  // Setting stage 1 leaves stage 0 as it was.
  EXPECT_EQ(seen[1].textures[0], nullptr);
  EXPECT_FALSE(seen[2].depthTest);
  EXPECT_TRUE(seen[2].alphaBlend);
  EXPECT_EQ(seen[2].textures[0], u);
  // Stage 1 was set before probe 1 and nothing has replaced it since, so the texture carries over
  // to probe 2.
  EXPECT_EQ(seen[2].textures[1], t);

  // A collected command no longer runs.
  seen.clear();
  // With the second depth-test and alpha commands gone, probe 2 meets what the first pair set:
  // depth test on and blending off.
  ASSERT_EQ(run("z2 = nil a2 = nil"), "");
  collect();
  drawModel(gfxModel("g"));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[2].depthTest);
  EXPECT_FALSE(seen[2].alphaBlend);
}

TEST_F(StateCommandApi, DepthClearHappensAtItsPlaceEveryDrawUntilCollected) {
  // Counts the clears in the recorded command list that touch depth alone. `drawModel` empties the
  // trace before drawing, so the count covers the latest draw only.
  auto depthClears = [this] {
    int n = 0;
    for (const gpu::Command& c : commandsOf("command_list_[0]"))
      if (const auto* d = as<gpu::cmd::ClearDepthStencil>(c)) n += d->flags == gpu::D3D12_CLEAR_FLAG_DEPTH;
    return n;
  };
  ASSERT_EQ(run("c = g:clearZBuffer()"), "");
  drawModel(gfxModel("g"));
  // Taken with one clear command already on the model. The checks below are relative to it, so
  // they don't depend on how many depth clears the pass makes by itself.
  const int base = depthClears();
  ASSERT_EQ(run("c2 = g:clearZBuffer()"), "");
  drawModel(gfxModel("g"));
  EXPECT_EQ(depthClears(), base + 1);
  ASSERT_EQ(run("c2 = nil"), "");
  collect();
  drawModel(gfxModel("g"));
  EXPECT_EQ(depthClears(), base);
  ASSERT_EQ(run("g:setVisible(false)"), "");
  drawModel(gfxModel("g"));
  // `c` is still listed but does not run, so the count falls one below `base`.
  EXPECT_EQ(depthClears(), base - 1) << "a hidden model runs no command";
}

}  // namespace
}  // namespace gfxmodelapitest
