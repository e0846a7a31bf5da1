/*
 * Shapes a capsule body after a model's node and gives scripts one setter each for model, capsule
 * and node name. The setters may come in any order, since sync() does nothing until all three are
 * present. Each sync then looks up the node, turns its matrix, maps it between cameras and hands
 * the result to the capsule alone.
 */
#include "sync/sync_model_capsule_collision.h"

#include "script/rk_lua_arg.h"
#include "sync/sync_model_mapping.h"
#include "script/rk_lua_guard.h"

namespace qv21::sync {

const rk::script::LuaClass kSyncModelCapsuleCollisionClass{"sync::SyncModelCapsuleCollision"};

void SyncModelCapsuleCollision::sync() {
  if (!model_ || !body_ || !model_->isReady() || node_name_.empty()) return;
  // Starting from identity gives the matrix a defined value even if the lookup writes nothing; the
  // capsule would then be placed by the turn alone, at the origin of the model's world.
  rk::math::Matrix frame = rk::math::matrixIdentity();
  // A failed lookup is only reported; the steps below still run and the capsule is still set.
  if (!model_->calcFrameMtx(frame, node_name_.c_str()))
    reports_.write("QV21_SOURCE/sync/sync_model_capsule_collision", 191, "sync::SyncModelCapsuleCollision::sync",
                   node_name_);
  rk::math::Matrix placed;
  if (!mapToActorCamera(*model_, turnedNode(frame), placed)) return;
  // Only the shape is written, through the capsule's own version and not an override. Code that
  // reads the body's position will not see the node's movement.
  body_->rk::collision::Capsule::setFromMatrix(placed);
}

namespace {

SyncModelCapsuleCollision* self(lua_State* L, const char* method) {
  auto* object = rk::script::toLuaObject<SyncModelCapsuleCollision>(L, 1, kSyncModelCapsuleCollisionClass);
  if (!object) rk::script::reportNullObject(method);
  return object;
}

int lua_setModel(lua_State* L) {
  if (SyncModelCapsuleCollision* object = self(L, "sync::SyncModelCapsuleCollision::lua_setModel")) {
    rk::gfx::Model* model = toModel(L, 2);
    // Nil or a missing argument unlinks the model, which stops sync(); a value of another kind
    // leaves the present link as it was.
    if (model || lua_isnoneornil(L, 2)) {
      object->setModel(model);
      keepLinked(L, "model", 2);
    } else {
      rk::script::reportNullObject("sync::SyncModelCapsuleCollision::lua_setModel");
    }
  }
  lua_settop(L, 0);
  return 0;
}

int lua_setCapsule(lua_State* L) {
  if (SyncModelCapsuleCollision* object = self(L, "sync::SyncModelCapsuleCollision::lua_setCapsule")) {
    auto* body = rk::script::toLuaObject<EnemyRigidBodyCapsule>(L, 2, kEnemyRigidBodyCapsuleClass);
    if (body || lua_isnoneornil(L, 2)) {
      object->setBody(body);
      keepLinked(L, "body", 2);
    } else {
      rk::script::reportNullObject("sync::SyncModelCapsuleCollision::lua_setCapsule");
    }
  }
  lua_settop(L, 0);
  return 0;
}

int lua_setNodeName(lua_State* L) {
  // An empty name is the way to pause the sync without dropping model or capsule, because sync()
  // returns early on it.
  if (SyncModelCapsuleCollision* object = self(L, "sync::SyncModelCapsuleCollision::lua_setNodeName"))
    object->setNodeName(rk::script::toTextOrEmpty(L, 2));
  lua_settop(L, 0);
  return 0;
}

// The null pair ends the list, so new methods go before it.
const rk::script::NamedBinding kMethods[] = {
    {"setModel", rk::script::guarded<lua_setModel>},
    {"setCapsule", rk::script::guarded<lua_setCapsule>},
    {"setNodeName", rk::script::guarded<lua_setNodeName>},
    {nullptr, nullptr},
};

}  // namespace

void SyncModelCapsuleCollision::registerMethods(lua_State* L) { rk::script::setMethods(L, kMethods); }

void SyncModelCapsuleCollision::setMetatable(lua_State* L) {
  rk::script::setObjectMetatable(
      L, rk::script::guardedCollector<
             rk::script::lua_gcDeleteObject<SyncModelCapsuleCollision, kSyncModelCapsuleCollisionClass>>);
}

int lua_createSyncMapModelCapsule(lua_State* L) {
  lua_settop(L, 0);
  auto* object = new SyncModelCapsuleCollision();
  return rk::script::pushLuaObject(L, *object, object, kSyncModelCapsuleCollisionClass);
}

}  // namespace qv21::sync
