/*
 * Creates the game manager together with the enemy manager it owns, and hands both to Lua scripts.
 * A script first gets the game manager's object, then asks it for the enemy manager; each object
 * pushed is linked to its C++ owner, so that it can be cut off when the owner goes.
 */
#include "common/game_manager.h"

#include "enemy/enemy_manager.h"
#include "kernel/rk_instance_table.h"
#include "script/rk_lua_guard.h"

const rk::script::LuaClass kGameManagerClass{"GameManager"};

namespace {

const rk::SingletonReport kReport{"QV21_SOURCE/common/game_manager", "GameManager", 40, 45, 50};

// The game owns the managers: collecting an object only lets go of its link.
int collectLink(lua_State* L) {
  rk::script::LuaObjectLinks::release(rk::script::luaObjectBlock(L, 1));
  lua_settop(L, 0);
  return 0;
}

int lua_getEnemyManager(lua_State* L) {
  auto* manager = rk::script::toLuaObject<GameManager>(L, 1, kGameManagerClass);
  if (!manager) rk::script::reportNullObject("GameManager::lua_getEnemyManager");
  EnemyManager* enemies = manager ? manager->enemyManager() : nullptr;
  // Covers both a null game manager object and a game manager whose enemy manager is not made yet;
  // the script gets nil for either.
  if (!enemies) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
  }
  rk::script::LuaObjectBlock* block = nullptr;
  rk::script::pushLuaObject(L, *enemies, enemies, kEnemyManagerClass, &block);
  // The link has to be made for each new object, as it is what lets the object read null later.
  enemies->links().link(block);
  return 1;
}

const rk::script::NamedBinding kMethods[] = {{"getEnemyManager", rk::script::guarded<lua_getEnemyManager>}, {nullptr, nullptr}};

}  // namespace

// Keeps EnemyManager's definition out of the header, which is why the destructor is defaulted in
// this source, where the type is complete.
struct GameManager::Impl {
  std::unique_ptr<EnemyManager> enemies;
};

GameManager* GameManager::createInstance() {
  GameManager* manager = rk::singletonCreate<GameManager>(rk::InstanceSlot::GameManager, kReport);
  // Made after the constructor has finished, so enemyManager() is null until this line has run.
  manager->impl_->enemies = std::make_unique<EnemyManager>();
  return manager;
}

GameManager* GameManager::getInstance() {
  return static_cast<GameManager*>(rk::instanceSlot(rk::InstanceSlot::GameManager));
}

void GameManager::destroyInstance() { rk::singletonDestroy<GameManager>(rk::InstanceSlot::GameManager, kReport); }

GameManager::GameManager() : impl_(std::make_unique<Impl>()) {}

GameManager::~GameManager() = default;

EnemyManager* GameManager::enemyManager() const { return impl_->enemies.get(); }

void GameManager::registerMethods(lua_State* L) { rk::script::setMethods(L, kMethods); }

void GameManager::setMetatable(lua_State* L) {
  rk::script::setObjectMetatable(L, rk::script::guardedCollector<collectLink>);
}

int lua_getGameManager(lua_State* L) {
  GameManager* manager = GameManager::getInstance();
  if (!manager) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
  }
  rk::script::LuaObjectBlock* block = nullptr;
  rk::script::pushLuaObject(L, *manager, manager, kGameManagerClass, &block);
  manager->links().link(block);
  return 1;
}
