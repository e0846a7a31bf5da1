// The script side of the game's collision groups: reading list objects into
// sides, the groups' script classes and methods, the item list, and the
// "collision_gorup_lib" table.
#include "collision/collision_group_script.h"

#include "enemy/bullet/enemy_bullet_rigidbody_list_template.h"
#include "kernel/rk_error_log.h"
#include "script/rk_script_collision.h"
#include "util/rk_list_template.h"
#include "script/rk_lua_guard.h"

namespace col_group {

namespace rs = rk::script;

namespace {

// The list arrives as a plain pointer because BodySide<T> does not record its element type, so E
// must be the type the list was really made with. Elements that are not a T, null ones included,
// fail the cast and are skipped. Matches are appended, and whatever out already holds stays.
template <class T, class E>
void collectFrameworkList(const void* list, std::vector<T*>& out) {
  for (E* element : static_cast<const rk::util::List<E>*>(list)->items())
    if (T* body = dynamic_cast<T*>(element)) out.push_back(body);
}

// Same filtering as collectFrameworkList, for the bullet list template, which hands out its
// elements through list() and not items().
template <class T, class E>
void collectBulletList(const void* list, std::vector<T*>& out) {
  for (E* element : static_cast<const EnemyBulletRigidBodyList<E>*>(list)->list())
    if (T* body = dynamic_cast<T*>(element)) out.push_back(body);
}

// Stores the list together with the collector made for the same E, and that pairing is what keeps
// the collector's static_cast valid. If the object at index is not of class cls, side is left
// untouched and the caller can try the next kind.
template <class T, class E>
bool tryFrameworkList(lua_State* L, int index, const rs::LuaClass& cls, BodySide<T>& side) {
  auto* list = rs::toLuaObject<rk::util::List<E>>(L, index, cls);
  if (list) side = BodySide<T>{list, collectFrameworkList<T, E>};
  return list != nullptr;
}

// Bullet counterpart of tryFrameworkList. No class is passed in, since toList<E> identifies the
// list from E alone.
template <class T, class E>
bool tryBulletList(lua_State* L, int index, BodySide<T>& side) {
  auto* list = enemy_bullet::toList<E>(L, index);
  if (list) side = BodySide<T>{list, collectBulletList<T, E>};
  return list != nullptr;
}

}  // namespace

// T decides which bodies take part, while the script object decides which list they are read from.
// Every list kind is accepted for every T, so a list of a base shape can be handed over and the
// elements that are not T drop out when the side is collected. Nil, a missing argument or an
// unknown object gives a default BodySide.
template <class T>
BodySide<T> readBodySide(lua_State* L, int index) {
  namespace rc = rs::collision;
  BodySide<T> side;
  if (lua_isnoneornil(L, index)) return side;
  // The value of the chain is not used. The || operators only stop the search at the first kind
  // that matches, so side is written at most once. A new list kind needs its own link here.
  tryFrameworkList<T, rk::rigidbody::RigidBodySphere>(L, index, rc::kRigidBodySphereListClass, side) ||
      tryFrameworkList<T, rk::rigidbody::RigidBodyCapsule>(L, index, rc::kRigidBodyCapsuleListClass, side) ||
      tryFrameworkList<T, rk::rigidbody::RigidBodyOBB>(L, index, rc::kRigidBodyOBBListClass, side) ||
      tryBulletList<T, EnemyBulletRigidBodySphere>(L, index, side) ||
      tryBulletList<T, EnemyBulletRigidBodyCapsule>(L, index, side) ||
      tryBulletList<T, EnemyBulletRigidBodyOBB>(L, index, side) ||
      tryBulletList<T, EnemyBulletRigidBodyLaserCapsule>(L, index, side) ||
      tryBulletList<T, EnemyBulletRigidBodySphereCapsuleList>(L, index, side);
  return side;
}

// The template body is visible only in this file, so callers elsewhere link against these
// instantiations. A group with a new body type needs a line here, or the link fails.
template BodySide<PlayerBulletBeamShotRigidBody> readBodySide(lua_State*, int);
template BodySide<PlayerBulletVulcanRigidBody> readBodySide(lua_State*, int);
template BodySide<PlayerBulletBeamMagnumRigidBody> readBodySide(lua_State*, int);
template BodySide<PlayerRigidBody> readBodySide(lua_State*, int);
template BodySide<EnemyRigidBodySphere> readBodySide(lua_State*, int);
template BodySide<EnemyRigidBodyCapsule> readBodySide(lua_State*, int);
template BodySide<EnemyRigidBodyOBB> readBodySide(lua_State*, int);
template BodySide<EnemyBulletRigidBodySphere> readBodySide(lua_State*, int);
template BodySide<EnemyBulletRigidBodyLaserCapsule> readBodySide(lua_State*, int);
template BodySide<EnemyBulletRigidBodyOBB> readBodySide(lua_State*, int);
template BodySide<EnemyBulletRigidBodySphereCapsuleList> readBodySide(lua_State*, int);

// The setter classes name interfaces, not concrete groups, so one set of Lua functions can serve
// all groups that implement the interface.
const rs::LuaClass kSideSetterClass{"col_group::ISideSetter"};
const rs::LuaClass kPlayerGroupSetterClass{"col_group::IPlayerGroupSetter"};
const rs::LuaClass kItemListClass{"col_group::ItemList"};

namespace {

constexpr const char* kSource = "QV21_SOURCE/collision/collision_group_script";

// Every group's collector: the group leaves the manager's list as it goes.
int lua_gcDeleteGroup(lua_State* L) {
  rs::LuaObjectBlock* block = rs::luaObjectBlock(L, 1);
  // A block whose object is already cleared is skipped, so running the collector again on the same
  // script object does nothing.
  if (block && block->object) {
    auto* group = rs::toLuaObject<rk::collision::ICollisionExec>(L, 1, rs::collision::kCollisionExecClass);
    // Cleared before the delete, so the script object never holds a pointer to a destroyed group.
    block->object = nullptr;
    delete group;
  }
  lua_settop(L, 0);
  return 0;
}

// Fetches the group from stack slot 1, the self argument of a method call. A failed lookup is
// reported under the caller's name and returned as null, which the callers answer by doing nothing
// but clearing the stack.
ISideSetter* sideSetter(lua_State* L, const char* name) {
  auto* group = rs::toLuaObject<ISideSetter>(L, 1, kSideSetterClass);
  if (!group) rs::reportNullObject(name);
  return group;
}

// The group holds its lists by plain pointer: their script objects are kept
// reachable from the group's (keys "a" and "b"), so the collector cannot free
// a list the group still walks.
int lua_setCollisionGroup(lua_State* L) {
  if (ISideSetter* group = sideSetter(L, "col_group::lua_setCollisionGroup")) {
    group->setSideA(L, 2);
    group->setSideB(L, 3);
    // Linking uses the same stack slots the sides were read from, so it has to come before
    // lua_settop empties the stack.
    rs::keepLinked(L, "a", 2);
    rs::keepLinked(L, "b", 3);
  }
  lua_settop(L, 0);
  return 0;
}
// Changes side A alone. The list is the first argument after self, hence slot 2, and it uses the
// same key "a" as the pair setter, leaving the link for side B as it was.
int lua_setCollisionGroupA(lua_State* L) {
  if (ISideSetter* group = sideSetter(L, "col_group::lua_setCollisionGroupA")) {
    group->setSideA(L, 2);
    rs::keepLinked(L, "a", 2);
  }
  lua_settop(L, 0);
  return 0;
}
// Here too the list sits in slot 2, not in slot 3 as in the pair setter, because it is the only
// argument.
int lua_setCollisionGroupB(lua_State* L) {
  if (ISideSetter* group = sideSetter(L, "col_group::lua_setCollisionGroupB")) {
    group->setSideB(L, 2);
    rs::keepLinked(L, "b", 2);
  }
  lua_settop(L, 0);
  return 0;
}

// The null pair marks the end of the table, so new methods go before it.
const rk::script::NamedBinding kListPairMethods[] = {{"setCollisionGroup", rk::script::guarded<lua_setCollisionGroup>},
                                     {"setCollisionGroupA", rk::script::guarded<lua_setCollisionGroupA>},
                                     {"setCollisionGroupB", rk::script::guarded<lua_setCollisionGroupB>},
                                     {nullptr, nullptr}};

// Works like sideSetter, for groups that test one player against a list.
IPlayerGroupSetter* playerSetter(lua_State* L, const char* name) {
  auto* group = rs::toLuaObject<IPlayerGroupSetter>(L, 1, kPlayerGroupSetterClass);
  if (!group) rs::reportNullObject(name);
  return group;
}
// Shared by two method tables: item groups expose it as setPlayerRigidBody, bullet groups as
// setPlayer. Errors carry the C++ name in both cases.
int lua_setPlayer(lua_State* L) {
  if (IPlayerGroupSetter* group = playerSetter(L, "col_group::lua_setPlayer")) group->setPlayer(toPlayerRigidBody(L, 2));
  lua_settop(L, 0);
  return 0;
}
// The list is kept reachable from the group's script object, as above.
int lua_setList(lua_State* L) {
  if (IPlayerGroupSetter* group = playerSetter(L, "col_group::lua_setBulletList")) {
    // The group decides what kind of list it reads: ColGroupPlayerItem expects an ItemList, a
    // PlayerBulletGroup<T> a bullet list of T. Both store it as side B, which is why the link uses
    // key "b".
    group->setListFrom(L, 2);
    rs::keepLinked(L, "b", 2);
  }
  lua_settop(L, 0);
  return 0;
}

// ------------------------------------------------------------- item list

ItemList* itemList(lua_State* L, const char* name) {
  auto* list = rs::toLuaObject<ItemList>(L, 1, kItemListClass);
  if (!list) rs::reportNullObject(name);
  return list;
}
// Slot 1 is the list and slot 2 the item. A missing list is already reported by itemList, so the
// branch below logs only a missing item, and a call that lacks both leaves one report, not two.
int lua_ItemList_push(lua_State* L) {
  ItemList* list = itemList(L, "col_group::ItemList::lua_push");
  Item* item = rs::toLuaObject<Item>(L, 2, kItemClass);
  if (list && item) list->push(item);
  else if (list) rk::debug::writeErrorLog(kSource, __LINE__, "col_group::ItemList::lua_push");
  lua_settop(L, 0);
  return 0;
}
// A missing item is ignored without a log entry here, unlike in push.
int lua_ItemList_remove(lua_State* L) {
  ItemList* list = itemList(L, "col_group::ItemList::lua_remove");
  Item* item = rs::toLuaObject<Item>(L, 2, kItemClass);
  if (list && item) list->remove(item);
  lua_settop(L, 0);
  return 0;
}
const rk::script::NamedBinding kItemListMethods[] = {{"push", rk::script::guarded<lua_ItemList_push>}, {"remove", rk::script::guarded<lua_ItemList_remove>}, {nullptr, nullptr}};

}  // namespace

// The script names belong to this group type, but the functions behind them are the ones
// PlayerBulletGroup uses as well.
void ColGroupPlayerItem::registerMethods(lua_State* L) {
  const rk::script::NamedBinding methods[] = {{"setPlayerRigidBody", rk::script::guarded<lua_setPlayer>}, {"setItemRigidBodyList", rk::script::guarded<lua_setList>},
                              {nullptr, nullptr}};
  rs::setMethods(L, methods);
}
void ColGroupPlayerItem::setMetatable(lua_State* L) {
  rs::setObjectMetatable(L, rs::guardedCollector<lua_gcDeleteGroup>);
}
// If the object at index is not an ItemList, the lookup gives null and that null is what setSideB
// receives.
void ColGroupPlayerItem::setListFrom(lua_State* L, int index) {
  setSideB(rs::toLuaObject<ItemList>(L, index, kItemListClass));
}

// Defined here and not in a header, so that the file-local Lua functions can be used. The macro at
// the end of the file instantiates it for each bullet type.
template <class T>
void PlayerBulletGroup<T>::registerMethods(lua_State* L) {
  const rk::script::NamedBinding methods[] = {{"setPlayer", rk::script::guarded<lua_setPlayer>}, {"setBulletList", rk::script::guarded<lua_setList>}, {nullptr, nullptr}};
  rs::setMethods(L, methods);
}
template <class T>
void PlayerBulletGroup<T>::setMetatable(lua_State* L) {
  rs::setObjectMetatable(L, rs::guardedCollector<lua_gcDeleteGroup>);
}
// Accepts only a list made for exactly T. Unlike readBodySide, it tries no other list kinds and
// filters no elements. The this-> is required because setSideB comes from a base that depends on
// T.
template <class T>
void PlayerBulletGroup<T>::setListFrom(lua_State* L, int index) {
  this->setSideB(enemy_bullet::toList<T>(L, index));
}

// Creator for groups with two list sides. Arguments from the script are dropped first, and the new
// group then belongs to its script object, whose collector deletes it. The sides are set later
// through the methods in kListPairMethods.
template <class G>
int pushListPairGroup(lua_State* L) {
  lua_settop(L, 0);
  G* group = new G();
  return rs::pushLuaObject(L, group, GroupScript<G>::kLuaClass, kListPairMethods,
                           rs::guardedCollector<lua_gcDeleteGroup>);
}

template <class G>
int pushPlayerGroup(lua_State* L) {
  lua_settop(L, 0);
  G* group = new G();
  // No method table or collector is passed, in contrast to pushListPairGroup. The group itself
  // goes along as the second argument, and its type defines both in registerMethods and
  // setMetatable.
  return rs::pushLuaObject(L, *group, group, GroupScript<G>::kLuaClass);
}

int lua_createItemList(lua_State* L) {
  lua_settop(L, 0);
  // An ItemList is not a collision group, so it gets the collector that deletes it as an ItemList
  // and not lua_gcDeleteGroup.
  return rs::pushLuaObject(L, new ItemList(), kItemListClass, kItemListMethods,
                           rs::guardedCollector<rs::lua_gcDeleteObject<ItemList, kItemListClass>>);
}

// The vector is built on the first call and lives until the program ends, so callers may keep the
// reference. The strings are the names scripts call. Some are spelled differently from the group
// type beside them, and changing one breaks every script that uses it.
const std::vector<rs::LuaFunctionPair>& collisionGorupLib() {
  static const std::vector<rs::LuaFunctionPair> entries = {
      {rk::script::guarded<pushListPairGroup<BeamShotAndEnemySphere>>, "createColGroupBeamShotEnemySphere"},
      {rk::script::guarded<pushListPairGroup<BeamShotAndEnemyCapsule>>, "createColGroupBeamShotEnemyCapsule"},
      {rk::script::guarded<pushListPairGroup<BeamShotAndEnemyOBB>>, "createColGroupBeamShotEnemyOBB"},
      {rk::script::guarded<pushListPairGroup<PlayerRefVulcanAndEnemySphere>>, "createColGroupRefVulcanEnemySphere"},
      {rk::script::guarded<pushListPairGroup<PlayerRefVulcanAndEnemyCapsule>>, "createColGroupRefVulcanEnemyCapsule"},
      {rk::script::guarded<pushListPairGroup<PlayerRefVulcanAndEnemyOBB>>, "createColGroupRefVulcanEnemyOBB"},
      {rk::script::guarded<pushListPairGroup<PlayerMagnumAndEnemySphere>>, "createColGroupBeamMagnumEnemySphere"},
      {rk::script::guarded<pushListPairGroup<PlayerMagnumAndEnemyCapsule>>, "createColGroupBeamMagnumEnemyCapsule"},
      {rk::script::guarded<pushListPairGroup<PlayerMagnumAndEnemyOBB>>, "createColGroupBeamMagnumEnemyOBB"},
      {rk::script::guarded<pushListPairGroup<PlayerColEnemySphere>>, "createColGroupPlayerEnemySphere"},
      {rk::script::guarded<pushListPairGroup<PlayerColEnemyCapsule>>, "createColGroupPlayerEnemyCapsule"},
      {rk::script::guarded<pushListPairGroup<PlayerColEnemyOBB>>, "createColGroupPlayerEnemyOBB"},
      {rk::script::guarded<pushListPairGroup<PlayerRefVaucanAndSphereShot>>, "createColGroupRefVulcanSphereShot"},
      {rk::script::guarded<pushListPairGroup<PlayerRefVaucanAndCapsuleLaser>>, "createColGroupRefVulcanCapsuleLaser"},
      {rk::script::guarded<pushListPairGroup<PlayerRefVaucanAndOBB>>, "createColGroupRefVulcanOBB"},
      {rk::script::guarded<pushListPairGroup<PlayerRefVaucanAndBendLaser>>, "createColGroupRefVulcanBlendLaser"},
      {rk::script::guarded<pushPlayerGroup<ColGroupPlayerItem>>, "createPlayerHitItem"},
      {rk::script::guarded<lua_createItemList>, "createItemList"},
      {rk::script::guarded<pushListPairGroup<PlayerBeamShotAndEnemyShotSphere>>, "createColGroupPlayerBeamShotAndEnemyShotSphere"},
      {rk::script::guarded<pushListPairGroup<PlayerBeamMagumAndSphereShot>>,
       "createColGroupPlayerBeamMagunumAndEnemyBulletRigidBodySphere"},
  };
  return entries;
}

// These creators are ordinary functions around the pushPlayerGroup template, so code that includes
// the header can register them without seeing the template.
int lua_createColGroupPlayerEnemyBulletSphere(lua_State* L) {
  return pushPlayerGroup<ColGroupPlayerEnemyBulletSphere>(L);
}
int lua_createColGroupPlayerEnemyBulletCapsule(lua_State* L) {
  return pushPlayerGroup<ColGroupPlayerEnemyBulletCapsule>(L);
}
int lua_createColGroupPlayerEnemyBulletOBB(lua_State* L) { return pushPlayerGroup<ColGroupPlayerEnemyBulletOBB>(L); }
int lua_createColGroupPlayerEnemyBulletLaserCapsule(lua_State* L) {
  return pushPlayerGroup<ColGroupPlayerEnemyBulletLaserCapsule>(L);
}
// The group created here is PlayerAndSphereCapsuleList, whose name does not follow the pattern of
// the other four.
int lua_createColGroupPlayerEnemyBulletCapsuleLaserList(lua_State* L) {
  return pushPlayerGroup<PlayerAndSphereCapsuleList>(L);
}

// Emits the three script members of PlayerBulletGroup for one bullet type. They are defined only
// in this file, so a group for a new bullet type needs its own line below.
#define COL_GROUP_SCRIPT_MEMBERS(T)                                        \
  template void PlayerBulletGroup<T>::registerMethods(lua_State*);         \
  template void PlayerBulletGroup<T>::setMetatable(lua_State*);            \
  template void PlayerBulletGroup<T>::setListFrom(lua_State*, int);
COL_GROUP_SCRIPT_MEMBERS(EnemyBulletRigidBodySphere)
COL_GROUP_SCRIPT_MEMBERS(EnemyBulletRigidBodyCapsule)
COL_GROUP_SCRIPT_MEMBERS(EnemyBulletRigidBodyOBB)
COL_GROUP_SCRIPT_MEMBERS(EnemyBulletRigidBodyLaserCapsule)
COL_GROUP_SCRIPT_MEMBERS(EnemyBulletRigidBodySphereCapsuleList)
#undef COL_GROUP_SCRIPT_MEMBERS

}  // namespace col_group
