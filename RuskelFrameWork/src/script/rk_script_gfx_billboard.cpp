// The billboard object and its chips. A billboard is a gfx model command that
// draws camera-facing textured quads, one per visible chip, all with one
// texture. Each chip is handed out as an object of its own; collecting that
// object removes the chip from its billboard. The billboard deletes the chips
// it still holds when it goes, and their objects then read null.
#include "gfx/gfx_model_command/rk_gfx_billboard.h"
#include "rk_script_gfx_model_internal.h"
#include "rk_script_lua_pin.h"
#include "script/rk_script_gfx_parts.h"
#include "script/rk_lua_guard.h"

namespace rk::script::gph {

namespace {

using gfx::gfx_model_command::BillBoard;
using gfx::gfx_model_command::BillboardChip;

RK_GFX_COMMAND_CLASS(kBillboardClass, "rk::gfx::gfx_model_command::BillBoard");

#define RK_BILLBOARD_SELF(name) \
  RK_GFX_COMMAND_SELF(BillBoard, kBillboardClass, "lua_GfxModel_Billboard_" name)

#define RK_CHIP_SELF(name)                                                   \
  BillboardChip* chip = toLuaObject<BillboardChip>(L, 1, kBillboardChipClass); \
  if (!chip) RK_GPH_REPORT_NULL("lua_GfxModel_BillboardChip_" name)

// ------------------------------------------------------------------- chips

int lua_GfxModel_BillboardChip_setWidthHeight(lua_State* L) {
  RK_CHIP_SELF("setWidthHeight");
  if (chip) chip->setWidthHeight(toFloatArg(L, 2), toFloatArg(L, 3));
  return noResults(L);
}

int lua_GfxModel_BillboardChip_setUV(lua_State* L) {
  RK_CHIP_SELF("setUV");
  if (chip) chip->setUV(toFloatArg(L, 2), toFloatArg(L, 3), toFloatArg(L, 4), toFloatArg(L, 5));
  return noResults(L);
}

int lua_GfxModel_BillboardChip_setPos(lua_State* L) {
  RK_CHIP_SELF("setPos");
  if (chip) chip->position = {toFloatArg(L, 2), toFloatArg(L, 3), toFloatArg(L, 4), 0.0f};
  return noResults(L);
}

int lua_GfxModel_BillboardChip_setVisible(lua_State* L) {
  RK_CHIP_SELF("setVisible");
  if (chip) chip->visible = toBoolArg(L, 2);
  return noResults(L);
}

int lua_GfxModel_BillboardChip_isVisible(lua_State* L) {
  RK_CHIP_SELF("isVisible");
  return pushBoolean(L, chip && chip->visible);
}

// The registry's flag of this Lua state: an orphaned chip has been told.
// Made with the first chip, so that the collector only changes it.
const char kOrphanToldKey = 0;

void prepareOrphanFlag(lua_State* L) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kOrphanToldKey);
  const bool made = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (made) return;
  lua_pushboolean(L, 0);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kOrphanToldKey);
}

// Chips collected after their billboard: which goes first is the collector's
// choice, not the script's, so one entry tells it for the whole run (each
// entry carries a stack trace, and thousands of them would stall the frames).
void reportOrphanOnce(lua_State* L) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kOrphanToldKey);
  const bool told = lua_toboolean(L, -1) != 0;
  const bool made = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (told) return;
  if (made) {
    lua_pushboolean(L, 1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kOrphanToldKey);  // an existing key: nothing to allocate
  }
  RK_GPH_REPORT_NULL("lua_GfxModel_Billboard_releaseChip");
}

// The chip object's collector. A chip still held by its billboard leaves it
// and is deleted; the object lets go of its link either way, so a second call
// finds nothing.
int lua_GfxModel_Billboard_releaseChip(lua_State* L) {
  LuaObjectBlock* block = luaObjectBlock(L, 1);
  BillboardChip* chip = toLuaObject<BillboardChip>(L, 1, kBillboardChipClass);
  if (!chip) reportOrphanOnce(L);
  if (block && block->cls == &kBillboardChipClass) LuaObjectLinks::release(block);
  if (chip && chip->billboard) chip->billboard->releaseChip(chip);
  return noResults(L);
}

// -------------------------------------------------------------- billboard

// Argument 2 must be a texture object; anything else is reported and
// changes nothing.
int lua_GfxModel_Billboard_setTexture(lua_State* L) {
  RK_BILLBOARD_SELF("setTexture");
  const bool usable = isTextureObject(L, 2);
  if (command && !usable) RK_GPH_REPORT_NULL("lua_GfxModel_Billboard_setTexture");
  if (command && usable) command->setTexture(toTexture(L, 2));
  return noResults(L);
}

int lua_GfxModel_Billboard_createBillboardChip(lua_State* L) {
  RK_BILLBOARD_SELF("createBillboardChip");
  if (!command) return noResults(L);
  const LuaPin billboard(L, 1);
  prepareOrphanFlag(L);
  BillboardChip* chip = command->createBillboardChip();
  LuaObjectBlock* block = nullptr;
  pushLuaObject(L, chip, kBillboardChipClass, kBillboardChipMethods,
                guardedCollector<lua_GfxModel_Billboard_releaseChip>, &block);
  chip->links.link(block);
  return 1;
}

int lua_GfxModel_Billboard_setZBufferWirte(lua_State* L) {
  RK_BILLBOARD_SELF("setZBufferWirte");
  if (command) command->setZBufferWrite(toBoolArg(L, 2));
  return noResults(L);
}

int lua_GfxModel_Billboard_setZBuffer(lua_State* L) {
  RK_BILLBOARD_SELF("setZBuffer");
  if (command) command->setZBuffer(toBoolArg(L, 2));
  return noResults(L);
}

}  // namespace

const rk::script::NamedBinding kBillboardChipMethods[] = {
    {"setWidthHeight", rk::script::guarded<lua_GfxModel_BillboardChip_setWidthHeight>},
    {"setUV", rk::script::guarded<lua_GfxModel_BillboardChip_setUV>},
    {"setPos", rk::script::guarded<lua_GfxModel_BillboardChip_setPos>},
    {"setVisible", rk::script::guarded<lua_GfxModel_BillboardChip_setVisible>},
    {"isVisible", rk::script::guarded<lua_GfxModel_BillboardChip_isVisible>},
    {nullptr, nullptr},
};

const rk::script::NamedBinding kBillboardMethods[] = {
    {"setTexture", rk::script::guarded<lua_GfxModel_Billboard_setTexture>},
    {"createBillboardChip", rk::script::guarded<lua_GfxModel_Billboard_createBillboardChip>},
    {"setZBufferWirte", rk::script::guarded<lua_GfxModel_Billboard_setZBufferWirte>},
    {"setZBuffer", rk::script::guarded<lua_GfxModel_Billboard_setZBuffer>},
    {nullptr, nullptr},
};

int lua_GfxModel_createBillBoard(lua_State* L) {
  RK_GFX_MODEL_SELF("lua_GfxModel_createBillBoard");
  auto* command = new BillBoard(model);
  return pushGfxCommand(L, command, kBillboardClass, kBillboardMethods);
}

}  // namespace rk::script::gph
