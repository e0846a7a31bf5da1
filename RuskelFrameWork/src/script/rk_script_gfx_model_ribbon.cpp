// The gfx model's ribbon, draw-flash and wipe command objects: a capsule
// laser along an axis, a poly line through its points, the draw flash that
// keeps a draw kind and draws nothing, and a wipe covering the screen with a
// fading colour over the time of a named counter.
#include "gfx/gfx_model_command/rk_gfx_billboard.h"
#include "gfx/gfx_model_command/rk_gfx_wipe.h"
#include "rk_script_gfx_model_internal.h"
#include "script/rk_lua_guard.h"

namespace rk::script::gph {

namespace {

namespace cmd = gfx::gfx_model_command;
using math::Vector4;

// Each of these four tags is shared by a creator, its methods and, for all but the poly line, a
// collector of its own in this file. A method given another kind of command therefore gets null
// instead of a wrongly cast pointer.
RK_GFX_COMMAND_CLASS(kCapsuleLaserClass, "rk::gfx::gfx_model_command::CapsuleLaser");
RK_GFX_COMMAND_CLASS(kPolyLineDrawClass, "rk::gfx::gfx_model_command::PolyLineDraw");
RK_GFX_COMMAND_CLASS(kDrawFlashClass, "rk::gfx::gfx_model_command::DrawFlash");
RK_GFX_COMMAND_CLASS(kGfxWipeClass, "rk::gfx::gfx_model_command::GfxWipe");

// These methods belong to the commands themselves: their entries name them
// in the commands' namespace.
#define RK_GMC_BINDING(name) "rk::gfx::gfx_model_command::`anonymous-namespace'::" name
// Does the same lookup as RK_GFX_COMMAND_SELF but logs a null command under the commands' own
// source path and namespace. It expands to a declaration followed by an if, so it must stand as a
// statement in a block, and `command` may still be null afterwards: the caller has to test it.
#define RK_GMC_SELF(Type, cls, name)                                                                       \
  Type* command = toGfxCommand<Type>(L, 1, cls);                                                           \
  if (!command) ::rk::debug::writeErrorLog("src/gfx/gfx_model_command/rk_gfx_model_command", __LINE__, \
                                           RK_GMC_BINDING(name))


// (u0, v0) and (u1, v1) from arguments 2 to 5.
void setUVPair(lua_State* L, Vector4 (&pair)[2]) {
  // u goes into x and v into y, and the other two components stay zero. Arguments (0, 0, 0.5, 1)
  // give pair[0] = (0, 0, 0, 0) and pair[1] = (0.5, 1, 0, 0).
  pair[0] = {toFloatArg(L, 2), toFloatArg(L, 3), 0.0f, 0.0f};
  pair[1] = {toFloatArg(L, 4), toFloatArg(L, 5), 0.0f, 0.0f};
}

// Deletes the command of argument 1 and clears the object; a null one is
// reported under the collector's name.
template <const LuaClass& Cls>
int deleteCommand(lua_State* L, const char* name, int line) {
  // Looked up as the common list base, so one body serves several command types while the tag
  // still limits it to one class. The delete below goes through that base pointer and relies on
  // its virtual destructor to destroy the real command.
  auto* command = toGfxCommand<gfx::GfxModelList>(L, 1, Cls);
  if (command) {
    // Cleared before the delete, so the script object no longer points at the command while it is
    // being destroyed. A second run of the collector on the same object finds null and takes the
    // reporting branch instead of deleting twice.
    luaObjectBlock(L, 1)->object = nullptr;
    delete command;
  } else {
    debug::writeErrorLog("src/gfx/gfx_model_command/rk_gfx_model_command", line, name);
  }
  return noResults(L);
}

// ---------------------------------------------------------------- capsule laser

#define RK_CAPSULE_SELF(name) RK_GMC_SELF(cmd::CapsuleLaser, kCapsuleLaserClass, "lua_CapsuleLaser_" name)

int capsuleSetRadius(lua_State* L) {
  RK_CAPSULE_SELF("setRadius");
  // The float is stored as given, with no range check; the same goes for the length below.
  if (command) command->params().radius = toFloatArg(L, 2);
  return noResults(L);
}

int capsuleSetLength(lua_State* L) {
  RK_CAPSULE_SELF("setLength");
  if (command) command->params().length = toFloatArg(L, 2);
  return noResults(L);
}

// Normalised; a zero vector stays zero.
int capsuleSetAxis(lua_State* L) {
  RK_CAPSULE_SELF("setAxis");
  // The components go through the command's setter instead of straight into params(), because that
  // is where the normalising happens.
  if (command) command->setAxis(toFloatArg(L, 2), toFloatArg(L, 3), toFloatArg(L, 4));
  return noResults(L);
}

// The lead, centre and term setters differ only in the pair they fill, and each replaces both
// coordinates at once: a script cannot change one of the two alone.
int capsuleSetLeadUV(lua_State* L) {
  RK_CAPSULE_SELF("setLeadUV");
  if (command) setUVPair(L, command->params().lead_uv);
  return noResults(L);
}

int capsuleSetCenterUV(lua_State* L) {
  RK_CAPSULE_SELF("setCenterUV");
  if (command) setUVPair(L, command->params().center_uv);
  return noResults(L);
}

int capsuleSetTermUV(lua_State* L) {
  RK_CAPSULE_SELF("setTermUV");
  if (command) setUVPair(L, command->params().term_uv);
  return noResults(L);
}

int capsuleSetPos(lua_State* L) {
  RK_CAPSULE_SELF("setPos");
  // The three coordinates start at argument 2, after the object itself.
  if (command) command->params().position = toXYZArgs(L, 2);
  return noResults(L);
}

int capsuleSetVisible(lua_State* L) {
  RK_CAPSULE_SELF("setVisible");
  if (command) command->params().visible = toBoolArg(L, 2);
  return noResults(L);
}

int capsuleIsVisible(lua_State* L) {
  RK_CAPSULE_SELF("isVisible");
  // The short circuit makes a null command read as hidden, after the lookup has reported it.
  return pushBoolean(L, command && command->params().visible);
}

// Used as the collector of capsule lasers, not as a script method: it is missing from the method
// table and is passed to pushGfxCommand by the creator. Its own name is what a null command is
// logged under.
int releaseCapsuleLaserCommand(lua_State* L) {
  return deleteCommand<kCapsuleLaserClass>(L, RK_GMC_BINDING("releaseCapsuleLaserCommand"), __LINE__);
}

// ---------------------------------------------------------------- poly line

#define RK_POLY_SELF(name) RK_GMC_SELF(cmd::PolyLineDraw, kPolyLineDrawClass, "lua_PolyLineDraw_" name)

// The poly line setters write straight into params(), so a later call simply overwrites the
// earlier value.
int polySetWidth(lua_State* L) {
  RK_POLY_SELF("setWidth");
  if (command) command->params().width = toFloatArg(L, 2);
  return noResults(L);
}

int polySetTopUV(lua_State* L) {
  RK_POLY_SELF("setTopUV");
  // Same argument layout as the capsule laser's pairs, two coordinates in arguments 2 to 5.
  if (command) setUVPair(L, command->params().top_uv);
  return noResults(L);
}

int polySetCenterUV(lua_State* L) {
  RK_POLY_SELF("setCenterUV");
  if (command) setUVPair(L, command->params().center_uv);
  return noResults(L);
}

int polySetEndUV(lua_State* L) {
  RK_POLY_SELF("setEndUV");
  if (command) setUVPair(L, command->params().end_uv);
  return noResults(L);
}

// A texture object's texture is referenced; anything else lets the held one go.
int polySetTexture(lua_State* L) {
  RK_POLY_SELF("setTexture");
  // The temporary SharedPtr takes its reference before the assignment drops the old one. A value
  // of the wrong kind is not reported here, unlike in the stretch blit's setTexture; it just ends
  // up as no texture.
  if (command) command->params().texture = policy::SharedPtr<gfx::RkTexture>(toTexture(L, 2));
  return noResults(L);
}

int polyAddPos(lua_State* L) {
  RK_POLY_SELF("addPos");
  if (command) command->addPos(toFloatArg(L, 2), toFloatArg(L, 3), toFloatArg(L, 4));
  return noResults(L);
}

int polyClear(lua_State* L) {
  RK_POLY_SELF("clear");
  // Empties the point list only; width, coordinates, texture and visibility stay, so the line can
  // be refilled with addPos alone.
  if (command) command->params().points.clear();
  return noResults(L);
}

int polySetVisible(lua_State* L) {
  RK_POLY_SELF("setVisible");
  if (command) command->params().visible = toBoolArg(L, 2);
  return noResults(L);
}

// ---------------------------------------------------------------- draw flash

// The draw flash is never given the buffers that its writing methods would
// fill: they take their arguments and change nothing.
#define RK_FLASH_SELF(name) RK_GMC_SELF(cmd::DrawFlash, kDrawFlashClass, "lua_DrawFlash_" name)

int flashSetDrawType(lua_State* L) {
  RK_FLASH_SELF("setDrawType");
  // Of the draw flash's methods this is the one that changes the command.
  if (command) command->setDrawType(toIntArg(L, 2));
  return noResults(L);
}

int flashLock(lua_State* L) {
  RK_FLASH_SELF("lock");
  // Answers true even for a null command, which is still reported. A script that tests the result
  // goes on to its write calls and its unlock, and those do nothing.
  return pushBoolean(L, true);
}

// Stands behind eight names in the method table, from create to writeDiffuse. It does not look up
// the command, so a null one passes without a log entry here.
int flashWithoutBuffers(lua_State* L) { return noResults(L); }

int releaseDrawFlash(lua_State* L) {
  return deleteCommand<kDrawFlashClass>(L, RK_GMC_BINDING("releaseDrawFlashCommand"), __LINE__);
}

// ---------------------------------------------------------------- wipe

#define RK_WIPE_SELF(name) RK_GMC_SELF(cmd::GfxWipe, kGfxWipeClass, "lua_GfxWipe_" name)

// r, g, b from 0 to 255 (their low bytes count), then the seconds.
int lua_GfxWipe_fadeOut(lua_State* L) {
  // The colour parts are handed over as Lua numbers and the time as a float. A part that cannot be
  // converted to a number counts as 0. As only the low byte of a part counts, 256 acts like 0 and
  // 300 like 44.
  RK_WIPE_SELF("fadeOut");
  if (command)
    command->fadeOut(lua_tonumberx(L, 2, nullptr), lua_tonumberx(L, 3, nullptr), lua_tonumberx(L, 4, nullptr),
                     toFloatArg(L, 5));
  return noResults(L);
}

// Takes the same arguments in the same order as fadeOut.
int lua_GfxWipe_fadeIn(lua_State* L) {
  RK_WIPE_SELF("fadeIn");
  if (command)
    command->fadeIn(lua_tonumberx(L, 2, nullptr), lua_tonumberx(L, 3, nullptr), lua_tonumberx(L, 4, nullptr),
                    toFloatArg(L, 5));
  return noResults(L);
}

int lua_GfxWipe_isEndOfWipe(lua_State* L) {
  RK_WIPE_SELF("isEndOfWipe");
  // False for a null command too, so the answer alone does not tell a wipe still running from one
  // that is gone.
  return pushBoolean(L, command && command->isEndOfWipe());
}

int lua_GfxWipe_start(lua_State* L) {
  RK_WIPE_SELF("start");
  if (command) command->start();
  return noResults(L);
}

int lua_GfxWipe_stop(lua_State* L) {
  RK_WIPE_SELF("stop");
  if (command) command->stop();
  return noResults(L);
}

// Passed as the collector by lua_GfxModel_createWipe and kept out of the wipe's method table, so a
// script ends a wipe's life by dropping its object.
int lua_GfxWipe_releaseGfxWipe(lua_State* L) {
  return deleteCommand<kGfxWipeClass>(L, RK_GMC_BINDING("lua_GfxWipe_releaseGfxWipe"), __LINE__);
}

}  // namespace

// Scripts see these short names; the table is extern in the internal header and therefore sits
// outside the unnamed namespace, as do the three after it.
const rk::script::NamedBinding kCapsuleLaserMethods[] = {
    {"setRadius", rk::script::guarded<capsuleSetRadius>},     {"setLength", rk::script::guarded<capsuleSetLength>},     {"setAxis", rk::script::guarded<capsuleSetAxis>},
    {"setLeadUV", rk::script::guarded<capsuleSetLeadUV>},     {"setCenterUV", rk::script::guarded<capsuleSetCenterUV>}, {"setTermUV", rk::script::guarded<capsuleSetTermUV>},
    {"setPos", rk::script::guarded<capsuleSetPos>},           {"setVisible", rk::script::guarded<capsuleSetVisible>},   {"isVisible", rk::script::guarded<capsuleIsVisible>},
    {nullptr, nullptr},
};

const rk::script::NamedBinding kPolyLineDrawMethods[] = {
    {"setWidth", rk::script::guarded<polySetWidth>},       {"setTopUV", rk::script::guarded<polySetTopUV>}, {"setCenterUV", rk::script::guarded<polySetCenterUV>},
    {"setEndUV", rk::script::guarded<polySetEndUV>},       {"setTexture", rk::script::guarded<polySetTexture>}, {"addPos", rk::script::guarded<polyAddPos>},
    {"clear", rk::script::guarded<polyClear>},             {"setVisible", rk::script::guarded<polySetVisible>}, {nullptr, nullptr},
};

// The full set of names is kept so that scripts calling the buffer methods still find them, though
// only setDrawType and lock have functions of their own.
const rk::script::NamedBinding kDrawFlashMethods[] = {
    {"setDrawType", rk::script::guarded<flashSetDrawType>},
    {"setVertexColorStruct", rk::script::guarded<flashWithoutBuffers>},
    {"create", rk::script::guarded<flashWithoutBuffers>},
    {"setVertexNum", rk::script::guarded<flashWithoutBuffers>},
    {"setIndex", rk::script::guarded<flashWithoutBuffers>},
    {"lock", rk::script::guarded<flashLock>},
    {"unlock", rk::script::guarded<flashWithoutBuffers>},
    {"writeIndex", rk::script::guarded<flashWithoutBuffers>},
    {"writeVertex", rk::script::guarded<flashWithoutBuffers>},
    {"writeDiffuse", rk::script::guarded<flashWithoutBuffers>},
    {nullptr, nullptr},
};

const rk::script::NamedBinding kGfxWipeMethods[] = {
    {"fadeOut", rk::script::guarded<lua_GfxWipe_fadeOut>},     {"fadeIn", rk::script::guarded<lua_GfxWipe_fadeIn>}, {"isEndOfWipe", rk::script::guarded<lua_GfxWipe_isEndOfWipe>},
    {"start", rk::script::guarded<lua_GfxWipe_start>},         {"stop", rk::script::guarded<lua_GfxWipe_stop>},     {nullptr, nullptr},
};

int lua_GfxModel_createCapsuleLaser(lua_State* L) {
  RK_GFX_MODEL_SELF("lua_GfxModel_createCapsuleLaser");
  // Names its collector explicitly; leaving the argument out would fall back to releaseGfxCommand,
  // which also deletes the command but reports a null one under a different name.
  return pushGfxCommand(L, new cmd::CapsuleLaser(model), kCapsuleLaserClass, kCapsuleLaserMethods,
                        guardedCollector<releaseCapsuleLaserCommand>);
}

int lua_GfxModel_createPolyLineDraw(lua_State* L) {
  RK_GFX_MODEL_SELF("lua_GfxModel_createPolyLineDraw");
  // The poly line has no collector in this file and uses the gfx model's deleteList.
  return pushGfxCommand(L, new cmd::PolyLineDraw(model), kPolyLineDrawClass, kPolyLineDrawMethods,
                        guardedCollector<gfx::GfxModel::deleteList>);
}

int lua_GfxModel_createDrawFlash(lua_State* L) {
  RK_GFX_MODEL_SELF("lua_GfxModel_createDrawFlash");
  return pushGfxCommand(L, new cmd::DrawFlash(model), kDrawFlashClass, kDrawFlashMethods,
                        guardedCollector<releaseDrawFlash>);
}

// The kind and the counter name are read before the gfx model; a name that
// is neither a string nor a number gives the wipe an unnamed counter of its own.
int lua_GfxModel_createWipe(lua_State* L) {
  const int kind = toIntArg(L, 2);
  // The text is copied into a std::string, so it does not depend on the Lua string staying alive
  // when pushGfxCommand empties the stack.
  const std::string name = toTextOrEmpty(L, 3);
  RK_GFX_MODEL_SELF("lua_GfxModel_createWipe");
  // With a model, the model builds the wipe; without one, it is built here with no owner, from the
  // same kind and name. Either way the script object owns the result, and its collector deletes
  // it.
  cmd::GfxWipe* wipe = model ? model->createWipe(kind, name.c_str()) : new cmd::GfxWipe(nullptr, kind, name.c_str());
  return pushGfxCommand(L, wipe, kGfxWipeClass, kGfxWipeMethods, guardedCollector<lua_GfxWipe_releaseGfxWipe>);
}

}  // namespace rk::script::gph
