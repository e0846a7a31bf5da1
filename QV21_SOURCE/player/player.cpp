/*
 * Keeps the player's shot level within its limits, tracks the bodies whose owner link names the
 * player, and offers the level to Lua. The level is put back to its minimum by both initialize and
 * finalize, so a pooled player does not carry it into its next use. lua_createPlayerActor takes a
 * free player from the actor manager or makes one, files it, then initialises it.
 */
#include "player/player.h"

#include <algorithm>

#include "script/rk_lua_arg.h"
#include "script/rk_lua_object.h"
#include "script/rk_lua_guard.h"

Player::~Player() {
  std::vector<IOwner<Player>*> owned;
  // The list is emptied before the loop because setOwner may call back into detachOwned; that call
  // then finds nothing and cannot disturb the vector being walked.
  owned.swap(owned_);
  // A body that names another owner by now keeps that link.
  for (IOwner<Player>* body : owned)
    if (body->getOwner() == this) body->setOwner(nullptr);
}

void Player::attachOwned(IOwner<Player>* body) {
  // A body is entered once however often it links, so one detachOwned removes it fully.
  if (std::find(owned_.begin(), owned_.end(), body) == owned_.end()) owned_.push_back(body);
}

void Player::detachOwned(IOwner<Player>* body) {
  auto it = std::find(owned_.begin(), owned_.end(), body);
  if (it != owned_.end()) owned_.erase(it);
}

host::HResult Player::initialize() {
  ActorBody::initialize();
  state_->shot_level_ = kMinShotLevel;
  return host::S_OK;
}

void Player::finalize() {
  state_->shot_level_ = kMinShotLevel;
  ActorBody::finalize();
}

void Player::setShotLevel(std::uint32_t level) {
  // 0 becomes 1, 3 stays 3 and 9 becomes 5.
  state_->shot_level_ = std::min(std::max(level, kMinShotLevel), kMaxShotLevel);
}

Player* toPlayer(lua_State* L, int index) {
  // Script objects of other actors pass the class check too; the dynamic cast turns those, and a
  // null, into null.
  return dynamic_cast<Player*>(rk::script::toLuaObject<rk::actor::Actor>(L, index, rk::actor::kActorClass));
}

namespace {

Player* self(lua_State* L, const char* method) {
  Player* player = toPlayer(L, 1);
  if (!player) rk::script::reportNullObject(method);
  return player;
}

int lua_setShotLevel(lua_State* L) {
  // Truncated toward zero; the low 32 bits taken as unsigned.
  const auto level = static_cast<std::uint32_t>(rk::script::toInt64Arg(L, 2));
  if (Player* player = self(L, "Player::lua_setShotLevel")) player->setShotLevel(level);
  lua_settop(L, 0);
  return 0;
}

int lua_getShotLevel(lua_State* L) {
  Player* player = self(L, "Player::lua_getShotLevel");
  // 0 lies below the lowest real level, so a script can tell a missing player from level 1.
  const std::uint32_t level = player ? player->shotLevel() : 0;
  lua_settop(L, 0);
  lua_pushnumber(L, level);
  return 1;
}

const rk::script::NamedBinding kPlayerMethods[] = {
    {"setShotLevel", rk::script::guarded<lua_setShotLevel>},
    {"getShotLevel", rk::script::guarded<lua_getShotLevel>},
    {nullptr, nullptr},
};

}  // namespace

void Player::registerMethods(lua_State* L) {
  ActorBody::registerMethods(L);
  rk::script::setMethods(L, kPlayerMethods);
}

int lua_createPlayerActor(lua_State* L) {
  lua_settop(L, 0);
  rk::actor::ActorManager* manager = rk::actor::ActorManager::getInstance();
  Player* player = nullptr;
  if (manager) {
    // A free actor of the player's kind is always a Player: only this creator
    // and the generic one (which reuses by kind) file actors under kind 1.
    player = dynamic_cast<Player*>(manager->findByKind(Player::kKind));
    // Taken out first because it is added again under 0 below; otherwise it would be filed twice.
    if (player) manager->erase(player);
  }
  // Also reached without a manager: the player is then made but filed nowhere.
  if (!player) player = new Player();
  if (manager) manager->add(0, player);
  player->initialize();
  return rk::actor::pushActor(L, player);
}
