/*
 * Lets a billboard chip follow a moving body. A script creates a display and gives it a chip; the
 * body that carries the display passes its world matrix to syncBody, which writes the translation
 * into the chip. When the script object is collected the display is deleted, and its base
 * destructor takes it off the bodies first.
 */
#include "enemy/bullet/enemy_bullet_display.h"

#include "common/sync_body/sync_body_links.h"
#include "gfx/gfx_model_command/rk_gfx_billboard.h"
#include "script/rk_script_gfx_parts.h"
#include "script/rk_script_rigidbody.h"
#include "script/rk_lua_guard.h"

namespace {

// Starts from the concrete class, because the ISyncBody part has to be reached from the real type
// and not straight from a void pointer.
void* castDisplay(void* object, const rk::script::LuaClass& target) {
  return rk::script::castToInterface<EnemyBulletDisplayBillboard, rk::rigidbody::ISyncBody>(object, target);
}

int collectDisplay(lua_State* L) {
  return rk::script::lua_gcDeleteObject<EnemyBulletDisplayBillboard, EnemyBulletDisplayBillboard::kLuaClass>(L);
}

EnemyBulletDisplayBillboard* selfArg(lua_State* L, const char* method) {
  auto* display = rk::script::toLuaObject<EnemyBulletDisplayBillboard>(L, 1, EnemyBulletDisplayBillboard::kLuaClass);
  if (!display) rk::script::reportNullObject(method);
  return display;
}

// A chip of another kind of object would be written through a wrong pointer:
// anything that is not a chip is reported and changes nothing.
int lua_setBillBoardChip(lua_State* L) {
  EnemyBulletDisplayBillboard* display = selfArg(L, "EnemyBulletDisplayBillboard::lua_setBillBoardChip");
  rk::gfx::gfx_model_command::BillboardChip* chip = rk::script::gph::toBillboardChip(L, 2);
  // With no display, selfArg has already made the report, so only a bad chip is reported here, and
  // the display keeps the chip it had.
  if (display && chip)
    display->setChip(chip);
  else if (display)
    rk::script::reportNullObject("EnemyBulletDisplayBillboard::lua_setBillBoardChip");
  lua_settop(L, 0);
  return 0;
}

int lua_clearBillBoardChip(lua_State* L) {
  // With a null chip syncBody returns early, so the former chip simply stays at its last position.
  if (EnemyBulletDisplayBillboard* display = selfArg(L, "EnemyBulletDisplayBillboard::lua_clearBillBoardChip"))
    display->setChip(nullptr);
  lua_settop(L, 0);
  return 0;
}

const rk::script::NamedBinding kDisplayMethods[] = {
    {"setBillBoardChip", rk::script::guarded<lua_setBillBoardChip>},
    {"clearBillBoardChip", rk::script::guarded<lua_clearBillBoardChip>},
    {nullptr, nullptr},
};

}  // namespace

const rk::script::LuaClass EnemyBulletDisplayBillboard::kLuaClass{"EnemyBulletDisplayBillboard", castDisplay};

// Without this, a body could go on calling syncBody on a deleted display.
EnemyBulletDisplayBase::~EnemyBulletDisplayBase() { common::clearSyncBodyEverywhere(this); }

void EnemyBulletDisplayBase::setMetatable(lua_State* L) {
  // The collector is typed for EnemyBulletDisplayBillboard, so a display class of another type has
  // to override this with a collector of its own.
  rk::script::setObjectMetatable(L, rk::script::guardedCollector<collectDisplay>);
}

void EnemyBulletDisplayBillboard::syncBody(const rk::math::Matrix* world) {
  if (!chip_ || !chip_->visible || !world) return;
  // Row 3 holds the translation: a row of {5, 2, 0, 1} puts the chip at (5, 2, 0) with w set to 0,
  // not 1.
  chip_->position = {world->m[3][0], world->m[3][1], world->m[3][2], 0.0f};
}

void EnemyBulletDisplayBillboard::registerMethods(lua_State* L) { rk::script::setMethods(L, kDisplayMethods); }

int lua_createEnemyBulletDisplayBillboard(lua_State* L) {
  auto* display = new EnemyBulletDisplayBillboard();
  return rk::script::pushLuaObject(L, *display, display, EnemyBulletDisplayBillboard::kLuaClass);
}
