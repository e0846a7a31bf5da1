/*
 * Gives a rigid sphere an item kind and an effect that follows it, and offers both to Lua. Every
 * change of the effect goes through setSyncEffect, which keeps the reference count right for
 * initialize, finalize, the destructor and the script binding alike. flushSync carries the body's
 * position over to the effect. The script methods fetch their item through self, which reports a
 * missing one, and then skip the work.
 */
#include "item/item.h"

#include "effect/rk_effect_handle.h"
#include "rigidbody/rk_rigidbody_manager.h"
#include "script/rk_lua_arg.h"
#include "script/rk_script_collision.h"
#include "script/rk_script_effect.h"
#include "script/rk_script_rigidbody.h"
#include "script/rk_lua_guard.h"

// The list names the types an item can be handed out as, which lets bindings written for its bases
// work on it too.
const rk::script::LuaClass kItemClass{
    "Item", [](void* object, const rk::script::LuaClass& target) {
      return rk::script::castToInterface<Item, rk::rigidbody::RigidBodySphere, rk::rigidbody::RigidBody,
                                         rk::policy::SharedObject, rk::policy::IInitialize, rk::policy::IFinalize,
                                         rk::policy::IIsUse, rk::collision::CollisionBody>(object, target);
    }};

namespace {
constexpr const char* kSource = "QV21_SOURCE/item/item";
}  // namespace

Item::~Item() { setSyncEffect(nullptr); }

void Item::setSyncEffect(rk::effect::EffectHandle* effect) {
  // Taken before the old one goes: the same handle again must survive.
  if (effect) effect->addRef();
  if (sync_effect_) sync_effect_->release(kSource, 157);
  sync_effect_ = effect;
}

void Item::flushSync() {
  // The base flush runs first, so the effect is placed from position_ as that flush leaves it.
  RigidBodySphere::flushSync();
  if (isValid() && sync_effect_) sync_effect_->setPos(position_.x, position_.y, position_.z);
}

host::HResult Item::initialize() {
  // An item initialised a second time must not go on moving the effect of its earlier use.
  setSyncEffect(nullptr);
  const host::HResult result = RigidBody::initialize();
  // The item is its own collision shape; the cast picks the sphere part of the same object, so
  // nothing separate has to be freed.
  setCollisionBody(static_cast<rk::collision::Sphere*>(this));
  setRadius(1.0f);
  setupTensor();
  // The radius is set before the tensor, which is made for the radius in force; this last pair
  // leaves the item at 0.5.
  setRadius(kRadius);
  setupTensor();
  // Comes after the base reset, so the zero gravity is what remains.
  setGravity({0.0f, 0.0f, 0.0f, 0.0f});
  return result;
}

void Item::finalize() {
  RigidBody::finalize();
  setCollisionBody(nullptr);
  setSyncEffect(nullptr);
}

namespace {

// Reads stack index 1, so it has to be called before lua_settop clears the stack.
Item* self(lua_State* L, const char* method) {
  Item* item = rk::script::toLuaObject<Item>(L, 1, kItemClass);
  if (!item) rk::script::reportNullObject(method);
  return item;
}

int lua_getItemKind(lua_State* L) {
  Item* item = self(L, "Item::lua_getItemKind");
  lua_settop(L, 0);
  // With no item the script gets no return value at all, rather than a number that could pass for
  // a kind.
  if (!item) return 0;
  lua_pushinteger(L, item->getItemKind());
  return 1;
}

int lua_setItemKind(lua_State* L) {
  if (Item* item = self(L, "Item::lua_setItemKind")) item->setItemKind(rk::script::toIntArg(L, 2));
  lua_settop(L, 0);
  return 0;
}

// Nil drops the effect; anything but an effect handle is reported and changes nothing.
int lua_setSyncEffect(lua_State* L) {
  if (Item* item = self(L, "Item::lua_setSyncEffect")) {
    auto* handle = rk::script::toLuaObject<rk::effect::EffectHandle>(L, 2, rk::script::effect::kEffectHandleClass);
    // The handle is null both for nil and for a wrong object, so the second test is what tells a
    // wish to drop the effect from a mistake.
    if (handle || lua_isnoneornil(L, 2))
      item->setSyncEffect(handle);
    else
      rk::script::reportNullObject("Item::lua_setSyncEffect");
  }
  lua_settop(L, 0);
  return 0;
}

// The null pair marks the end of the table and must stay last.
const rk::script::NamedBinding kItemMethods[] = {
    {"getItemKind", rk::script::guarded<lua_getItemKind>},
    {"setItemKind", rk::script::guarded<lua_setItemKind>},
    {"setSyncEffect", rk::script::guarded<lua_setSyncEffect>},
    {nullptr, nullptr},
};

}  // namespace

void Item::registerMethods(lua_State* L) {
  RigidBodySphere::registerMethods(L);
  rk::script::setMethods(L, kItemMethods);
}

int lua_createItemHandle(lua_State* L) {
  lua_settop(L, 0);
  rk::rigidbody::RigidBodyManager::getInstance();  // reports a missing manager; the item is still made
  Item* item = rk::rigidbody::RigidBodyManager::create<Item>();
  return rk::script::pushLuaObject(L, *item, item, kItemClass);
}
