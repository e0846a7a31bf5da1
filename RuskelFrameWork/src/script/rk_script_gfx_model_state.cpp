// The gfx model's state-command objects: the texture slot, the blend,
// sampler and multi-texture settings, the depth clear and depth test, and
// the stretch blit. Each creator appends its command to the gfx model and
// returns the object that owns it.
#include "gfx/gfx_model_command/rk_gfx_model_state.h"
#include "gfx/gfx_model_command/rk_gfx_strech_blt.h"
#include "rk_script_gfx_model_internal.h"
#include "script/rk_lua_guard.h"

namespace rk::script::gph {

namespace {

namespace cmd = gfx::gfx_model_command;
using math::Vector4;

// One tag for each command type, even where the methods look alike: the add, subtract and multiply
// blends all offer setBlend, but a setter handed another blend's object reads null instead of
// casting it to the wrong type.
RK_GFX_COMMAND_CLASS(kTextureCommandClass, "rk::gfx::gfx_model_command::GfxModelTexture");
RK_GFX_COMMAND_CLASS(kBlendDefaultClass, "rk::gfx::gfx_model_command::TextureBlendDefault");
RK_GFX_COMMAND_CLASS(kBlendAlphaClass, "rk::gfx::gfx_model_command::TextureBlendAlpha");
RK_GFX_COMMAND_CLASS(kBlendAddClass, "rk::gfx::gfx_model_command::TextureBlendAdd");
RK_GFX_COMMAND_CLASS(kBlendSubClass, "rk::gfx::gfx_model_command::TextureBlendSub");
RK_GFX_COMMAND_CLASS(kBlendMulClass, "rk::gfx::gfx_model_command::TextureBlendMul");
RK_GFX_COMMAND_CLASS(kSamplerUClass, "rk::gfx::gfx_model_command::SamplerStateAddressU");
RK_GFX_COMMAND_CLASS(kSamplerVClass, "rk::gfx::gfx_model_command::SamplerStateAddressV");
RK_GFX_COMMAND_CLASS(kMultiTextureDefaultClass, "rk::gfx::gfx_model_command::MultiTextureDefault");
RK_GFX_COMMAND_CLASS(kMultiTextureDisableClass, "rk::gfx::gfx_model_command::MultiTextureDisable");
RK_GFX_COMMAND_CLASS(kClearZBufferClass, "rk::gfx::gfx_model_command::ClearZBuffer");
RK_GFX_COMMAND_CLASS(kTestZBufferClass, "rk::gfx::gfx_model_command::TestZBuffer");
RK_GFX_COMMAND_CLASS(kStrechBltClass, "rk::gfx::gfx_model_command::GfxModelStrechBlt");

// Holds only the end marker, for commands that a script creates but cannot adjust. Their objects
// still get a method table and the collector.
const rk::script::NamedBinding kNoMethods[] = {{nullptr, nullptr}};

// ---------------------------------------------------------------- texture

// A stage above 1 is reported by the command. A texture argument that is
// neither a texture object nor nil is reported and changes nothing; nil and a
// released texture object leave the slot without a texture.
int lua_GfxModel_Texture_setTexture(lua_State* L) {
  // Uses the plain lookup, so a null command is skipped without a report; the report below
  // concerns the texture argument.
  auto* command = toGfxCommand<cmd::GfxModelTexture>(L, 1, kTextureCommandClass);
  // Made unsigned so that negative stages fall out of range as well: -1 becomes 4294967295, which
  // is above 1 and is left to the command to report.
  const auto stage = static_cast<std::uint32_t>(lowWordArg(L, 2));
  // Checked apart from toTexture because a null pointer alone cannot tell a deliberate nil from a
  // value of the wrong kind. Nil and a missing argument count as usable and empty the slot; a
  // number or a string does not.
  const bool usable = lua_isnoneornil(L, 3) || isTextureObject(L, 3);
  gfx::RkTexture* texture = toTexture(L, 3);
  if (!usable) RK_GPH_REPORT_NULL("lua_GfxModel_Texture_setTexture");
  if (command && usable) command->setTexture(stage, texture);
  return noResults(L);
}

const rk::script::NamedBinding kTextureCommandMethods[] = {
    {"setTexture", rk::script::guarded<lua_GfxModel_Texture_setTexture>},
    {nullptr, nullptr},
};

// ---------------------------------------------------------------- blends

template <class Command, const LuaClass& Cls>
int setBlendValue(lua_State* L, const char* binding, int line) {
  // Shared body of four blend setters. The binding name and line come from the caller, so a null
  // command is logged under the setter that was called and not under this template.
  Command* command = selfGfxCommand<Command>(L, Cls, binding, line);
  if (command) command->setBlend(lowWordArg(L, 2));
  return noResults(L);
}

// Makes a plain function with the Lua signature, which guarded needs as its template argument, and
// captures the line of the macro's use for the log.
#define RK_BLEND_SETTER(function, Command, Cls, name) \
  int function(lua_State* L) { return setBlendValue<Command, Cls>(L, RK_GPH_BINDING(name), __LINE__); }

RK_BLEND_SETTER(lua_GfxModel_TextureStageDefault_setBlend, cmd::TextureBlendDefault, kBlendDefaultClass,
                "lua_GfxModel_TextureStageDefault_setBlend")
RK_BLEND_SETTER(lua_GfxModel_AddBlend_setBlend, cmd::TextureBlendAdd, kBlendAddClass, "lua_GfxModel_AddBlend_setBlend")
RK_BLEND_SETTER(lua_GfxModel_SubBlend_setBlend, cmd::TextureBlendSub, kBlendSubClass, "lua_GfxModel_SubBlend_setBlend")
RK_BLEND_SETTER(lua_GfxModel_MulBlend_setBlend, cmd::TextureBlendMul, kBlendMulClass, "lua_GfxModel_MulBlend_setBlend")

int lua_GfxModel_AlphaBlend_setBlend(lua_State* L) {
  RK_GFX_COMMAND_SELF(cmd::TextureBlendAlpha, kBlendAlphaClass, "lua_GfxModel_AlphaBlend_setBlend");
  // This blend takes a boolean where the other four take a number, and stores it as 1 or 0. The
  // creator below converts its argument the same way.
  if (command) command->setBlend(toBoolArg(L, 2) ? 1 : 0);
  return noResults(L);
}

// The five blend tables use the same method name, so a script can call setBlend without knowing
// which blend it holds; the function behind the name differs.
const rk::script::NamedBinding kBlendDefaultMethods[] = {{"setBlend", rk::script::guarded<lua_GfxModel_TextureStageDefault_setBlend>}, {nullptr, nullptr}};
const rk::script::NamedBinding kBlendAlphaMethods[] = {{"setBlend", rk::script::guarded<lua_GfxModel_AlphaBlend_setBlend>}, {nullptr, nullptr}};
const rk::script::NamedBinding kBlendAddMethods[] = {{"setBlend", rk::script::guarded<lua_GfxModel_AddBlend_setBlend>}, {nullptr, nullptr}};
const rk::script::NamedBinding kBlendSubMethods[] = {{"setBlend", rk::script::guarded<lua_GfxModel_SubBlend_setBlend>}, {nullptr, nullptr}};
const rk::script::NamedBinding kBlendMulMethods[] = {{"setBlend", rk::script::guarded<lua_GfxModel_MulBlend_setBlend>}, {nullptr, nullptr}};

// ---------------------------------------------------------------- samplers

int lua_GfxModel_SamplerAddressU_setAddress(lua_State* L) {
  RK_GFX_COMMAND_SELF(cmd::SamplerStateAddressU, kSamplerUClass, "lua_GfxModel_SamplerAddressU_setAddress");
  // Arguments 2 and 3 are passed on in that order as 32-bit integers without a range check. The V
  // setter below does the same for its own command type, and each accepts only its own tag.
  if (command) command->setAddress(lowWordArg(L, 2), lowWordArg(L, 3));
  return noResults(L);
}

int lua_GfxModel_SamplerAddressV_setAddress(lua_State* L) {
  RK_GFX_COMMAND_SELF(cmd::SamplerStateAddressV, kSamplerVClass, "lua_GfxModel_SamplerAddressV_setAddress");
  if (command) command->setAddress(lowWordArg(L, 2), lowWordArg(L, 3));
  return noResults(L);
}

const rk::script::NamedBinding kSamplerUMethods[] = {{"setAddress", rk::script::guarded<lua_GfxModel_SamplerAddressU_setAddress>}, {nullptr, nullptr}};
const rk::script::NamedBinding kSamplerVMethods[] = {{"setAddress", rk::script::guarded<lua_GfxModel_SamplerAddressV_setAddress>}, {nullptr, nullptr}};

// ---------------------------------------------------------------- depth test

int lua_GfxModel_TestZBuffer_setTestZBuffer(lua_State* L) {
  RK_GFX_COMMAND_SELF(cmd::TestZBuffer, kTestZBufferClass, "lua_GfxModel_TestZBuffer_setTestZBuffer");
  // Changes the setting held by the command, which can be done again later through the same
  // object.
  if (command) command->setTestZBuffer(toBoolArg(L, 2));
  return noResults(L);
}

const rk::script::NamedBinding kTestZBufferMethods[] = {{"setTestZBuffer", rk::script::guarded<lua_GfxModel_TestZBuffer_setTestZBuffer>}, {nullptr, nullptr}};

// ---------------------------------------------------------------- stretch blit

#define RK_BLT_SELF(name) RK_GFX_COMMAND_SELF(cmd::GfxModelStrechBlt, kStrechBltClass, "lua_GfxModel_StrechBlt_" name)

int bltSetDstXY(lua_State* L) {
  RK_BLT_SELF("setDstXY");
  // Destination and source each have separate position and size setters, so a script can move the
  // picture without repeating its size.
  if (command) command->setDstXY(toFloatArg(L, 2), toFloatArg(L, 3));
  return noResults(L);
}

int bltSetDstSize(lua_State* L) {
  RK_BLT_SELF("setDstSize");
  if (command) command->setDstSize(toFloatArg(L, 2), toFloatArg(L, 3));
  return noResults(L);
}

int bltSetSrcXY(lua_State* L) {
  // The source position is read as floats, like the destination, so fractions are kept.
  RK_BLT_SELF("setSrcXY");
  if (command) command->setSrcXY(toFloatArg(L, 2), toFloatArg(L, 3));
  return noResults(L);
}

int bltSetSrcSize(lua_State* L) {
  RK_BLT_SELF("setSrcSize");
  if (command) command->setSrcSize(toFloatArg(L, 2), toFloatArg(L, 3));
  return noResults(L);
}

int bltSetDrawCommand(lua_State* L) {
  RK_BLT_SELF("setDrawCommand");
  // The number goes through unchecked, cut to its low 32 bits.
  if (command) command->setDrawCommand(lowWordArg(L, 2));
  return noResults(L);
}

// nil (or a released texture object) lets the texture go; any other value
// that is not a texture object is reported and changes nothing.
int bltSetTexture(lua_State* L) {
  RK_BLT_SELF("setTexture");
  // The same test as in the texture command's setTexture, moved to argument 2 because there is no
  // stage here. The result is needed twice: to report a wrong value and to keep it from clearing
  // the texture already held.
  const bool usable = lua_isnoneornil(L, 2) || isTextureObject(L, 2);
  if (!usable) RK_GPH_REPORT_NULL("lua_GfxModel_StrechBlt_setTexture");
  // With a null command both problems can be logged in one call, first the command and then the
  // texture argument.
  if (command && usable) command->setTexture(toTexture(L, 2));
  return noResults(L);
}

int bltIdentity(lua_State* L) {
  RK_BLT_SELF("identity");
  // Resets the transform but does not call buildMatrix, and neither do the setters that follow. A
  // script makes its changes first and then calls calcTransform to build the matrix from them.
  if (command) command->transform().resetTransform();
  return noResults(L);
}

int bltSetScaleCenter(lua_State* L) {
  RK_BLT_SELF("setScaleCenter");
  // The centre lies in the plane of the picture, so only x and y come from the script.
  if (command) command->transform().setScaleCenter(Vector4{toFloatArg(L, 2), toFloatArg(L, 3), 0.0f, 0.0f});
  return noResults(L);
}

int bltSetScale(lua_State* L) {
  RK_BLT_SELF("setScale");
  // z is fixed at 1 and not 0, since a zero scale would flatten that axis. setScale(2, 0.5) gives
  // the vector (2, 0.5, 1, 0).
  if (command) command->transform().setScale(Vector4{toFloatArg(L, 2), toFloatArg(L, 3), 1.0f, 0.0f});
  return noResults(L);
}

// A roll of the scaling orientation.
int bltSetScaleRotation(lua_State* L) {
  RK_BLT_SELF("setScaleRotation");
  // The angle goes into the third component, the roll; yaw and pitch stay zero, which keeps the
  // orientation in the picture plane.
  if (command) command->transform().setScaleYawPitchRollVec(Vector4{0.0f, 0.0f, toFloatArg(L, 2), 0.0f});
  return noResults(L);
}

int bltSetRotationCenter(lua_State* L) {
  RK_BLT_SELF("setRotationCenter");
  // Separate from the scale centre, so a picture can grow from one corner while turning about its
  // middle.
  if (command) command->transform().setRotCenter(Vector4{toFloatArg(L, 2), toFloatArg(L, 3), 0.0f, 0.0f});
  return noResults(L);
}

// A rotation about z.
int bltSetRotation(lua_State* L) {
  RK_BLT_SELF("setRotation");
  // Replaces yaw, pitch and roll together, with the angle in the third component as in
  // setScaleRotation.
  if (command) command->transform().setYawPitchRollVec(Vector4{0.0f, 0.0f, toFloatArg(L, 2), 0.0f});
  return noResults(L);
}

int bltCalcTransform(lua_State* L) {
  RK_BLT_SELF("calcTransform");
  // The step that builds the matrix from the scale, rotation and centres set before; it belongs
  // after the last of them.
  if (command) command->transform().buildMatrix();
  return noResults(L);
}

}  // namespace

// The internal header declares this table extern, so the unnamed namespace is closed before it and
// opened again for the creators' helper.
const rk::script::NamedBinding kStrechBltMethods[] = {
    {"setDstXY", rk::script::guarded<bltSetDstXY>},
    {"setDstSize", rk::script::guarded<bltSetDstSize>},
    {"setSrcXY", rk::script::guarded<bltSetSrcXY>},
    {"setSrcSize", rk::script::guarded<bltSetSrcSize>},
    {"setDrawCommand", rk::script::guarded<bltSetDrawCommand>},
    {"setTexture", rk::script::guarded<bltSetTexture>},
    {"identity", rk::script::guarded<bltIdentity>},
    {"setScaleCenter", rk::script::guarded<bltSetScaleCenter>},
    {"setScale", rk::script::guarded<bltSetScale>},
    {"setScaleRotation", rk::script::guarded<bltSetScaleRotation>},
    {"setRotationCenter", rk::script::guarded<bltSetRotationCenter>},
    {"setRotation", rk::script::guarded<bltSetRotation>},
    {"calcTransform", rk::script::guarded<bltCalcTransform>},
    {nullptr, nullptr},
};

namespace {

// ---------------------------------------------------------------- creators

// Appends a command built from the gfx model (null when reported) and the
// values, and returns its object. The command joins the model while the
// model's object is still on the stack: should the model be collected while
// the command's object is made, it has already unlinked the command.
template <class Command, class... Values>
int appendCommand(lua_State* L, gfx::GfxModel* model, const LuaClass& cls, const rk::script::NamedBinding* methods,
                  Collector collector, Values... values) {
  // The values arrive already read, because the creators evaluate them as arguments of this call.
  // That order matters: pushGfxCommand empties the stack, after which argument 2 could no longer
  // be read. For an add blend created with 3 this builds TextureBlendAdd(model, 3).
  return pushGfxCommand(L, new Command(model, values...), cls, methods, collector);
}

}  // namespace

int lua_GfxModel_createSetTexture(lua_State* L) {
  RK_GFX_MODEL_SELF("lua_GfxModel_createSetTexture");
  // Starts without a texture from the script; the stage and the texture come later through
  // setTexture.
  return appendCommand<cmd::GfxModelTexture>(L, model, kTextureCommandClass, kTextureCommandMethods,
                                             guardedCollector<releaseGfxCommand>);
}

int lua_GfxModel_createTextureStageDefault(lua_State* L) {
  RK_GFX_MODEL_SELF("lua_GfxModel_createTextureStageDefault");
  // The first blend value is read with lowWordArg, just as setBlend reads later ones, so both give
  // the same result for the same number. The add, subtract and multiply creators follow this
  // pattern.
  return appendCommand<cmd::TextureBlendDefault>(L, model, kBlendDefaultClass, kBlendDefaultMethods,
                                                 guardedCollector<releaseGfxCommand>, lowWordArg(L, 2));
}

int lua_GfxModel_createAlphaBlend(lua_State* L) {
  RK_GFX_MODEL_SELF("lua_GfxModel_createAlphaBlend");
  // The braces turn the boolean into the integer 0 or 1 without narrowing, and make the deduced
  // value type a 32-bit integer, not bool.
  return appendCommand<cmd::TextureBlendAlpha>(L, model, kBlendAlphaClass, kBlendAlphaMethods,
                                               guardedCollector<releaseGfxCommand>, std::int32_t{toBoolArg(L, 2)});
}

int lua_GfxModel_createAddBlend(lua_State* L) {
  RK_GFX_MODEL_SELF("lua_GfxModel_createAddBlend");
  // The command sits at the end of the model's list from here on, so the order of a script's
  // create calls is the order of the list.
  return appendCommand<cmd::TextureBlendAdd>(L, model, kBlendAddClass, kBlendAddMethods,
                                             guardedCollector<releaseGfxCommand>, lowWordArg(L, 2));
}

int lua_GfxModel_createSubBlend(lua_State* L) {
  RK_GFX_MODEL_SELF("lua_GfxModel_createSubBlend");
  return appendCommand<cmd::TextureBlendSub>(L, model, kBlendSubClass, kBlendSubMethods,
                                             guardedCollector<releaseGfxCommand>, lowWordArg(L, 2));
}

int lua_GfxModel_createMulBlend(lua_State* L) {
  RK_GFX_MODEL_SELF("lua_GfxModel_createMulBlend");
  return appendCommand<cmd::TextureBlendMul>(L, model, kBlendMulClass, kBlendMulMethods,
                                             guardedCollector<releaseGfxCommand>, lowWordArg(L, 2));
}

int lua_GfxModel_createSamplerAddressU(lua_State* L) {
  RK_GFX_MODEL_SELF("lua_GfxModel_createSamplerAddressU");
  // Takes no address from the script; setAddress supplies it afterwards. The V creator works the
  // same way.
  return appendCommand<cmd::SamplerStateAddressU>(L, model, kSamplerUClass, kSamplerUMethods,
                                                  guardedCollector<releaseGfxCommand>);
}

int lua_GfxModel_createSamplerAddressV(lua_State* L) {
  RK_GFX_MODEL_SELF("lua_GfxModel_createSamplerAddressV");
  return appendCommand<cmd::SamplerStateAddressV>(L, model, kSamplerVClass, kSamplerVMethods,
                                                  guardedCollector<releaseGfxCommand>);
}

int lua_GfxModel_createMultiTextureDefault(lua_State* L) {
  RK_GFX_MODEL_SELF("lua_GfxModel_createMultiTextureDefault");
  // Offers no methods, but the script must still keep the returned object: it owns the command,
  // and once it is collected the command is deleted and leaves the model's list.
  return appendCommand<cmd::MultiTextureDefault>(L, model, kMultiTextureDefaultClass, kNoMethods,
                                                 guardedCollector<releaseGfxCommand>);
}

int lua_GfxModel_disableMultiTexture(lua_State* L) {
  RK_GFX_MODEL_SELF("lua_GfxModel_disableMultiTexture");
  // Adds a command to the list and does not switch anything off at the time of the call, whatever
  // the name suggests. As with the other creators, the result is an object that has to be held.
  return appendCommand<cmd::MultiTextureDisable>(L, model, kMultiTextureDisableClass, kNoMethods,
                                                 guardedCollector<releaseGfxCommand>);
}

int lua_GfxModel_clearZBuffer(lua_State* L) {
  RK_GFX_MODEL_SELF("lua_GfxModel_clearZBuffer");
  // The clearing likewise belongs to the listed command and not to this call. The collector is the
  // gfx model's deleteList, which differs from releaseGfxCommand in the name a null command is
  // reported under.
  return appendCommand<cmd::ClearZBuffer>(L, model, kClearZBufferClass, kNoMethods,
                                          guardedCollector<gfx::GfxModel::deleteList>);
}

// These two creators do not report a missing gfx model.
int lua_GfxModel_createTestZBuffer(lua_State* L) {
  // toGfxModel is used directly in place of RK_GFX_MODEL_SELF, which would log a null model. The
  // command is then built without an owner, and its methods still work on the returned object.
  return appendCommand<cmd::TestZBuffer>(L, toGfxModel(L, 1), kTestZBufferClass, kTestZBufferMethods,
                                         guardedCollector<gfx::GfxModel::deleteList>);
}

int lua_GfxModel_createStrechBlt(lua_State* L) {
  // Position, size, texture and transform are set through the object's methods, since the creator
  // reads nothing but the model.
  return appendCommand<cmd::GfxModelStrechBlt>(L, toGfxModel(L, 1), kStrechBltClass, kStrechBltMethods,
                                               guardedCollector<gfx::GfxModel::deleteList>);
}

}  // namespace rk::script::gph
