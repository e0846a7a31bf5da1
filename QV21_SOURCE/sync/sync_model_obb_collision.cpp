/*
 * Fits a box body to a model's node, shifted by an offset that scripts can change. The link is
 * made in one call and the offset in another; sync() combines offset, turn and node matrix, maps
 * the product between cameras and writes box and body position from it. Scripts can also run
 * sync() themselves to have a new link or offset take effect at once.
 */
#include "sync/sync_model_obb_collision.h"

#include "script/rk_lua_arg.h"
#include "sync/sync_model_mapping.h"
#include "script/rk_lua_guard.h"

namespace qv21::sync {

const rk::script::LuaClass kSyncModelOBBCollisionClass{"sync::SyncModelOBBCollision"};

void SyncModelOBBCollision::sync() {
  // The pointer tests come first because isReady() and isValid() are called through those
  // pointers.
  if (!model_ || !body_ || node_name_.empty() || !model_->isReady() || !body_->isValid()) return;
  // Rebuilt on each sync so that a position given through setOffset since the last one is in the
  // matrix read below.
  offset_.buildMatrix();
  rk::math::Matrix frame;
  model_->calcFrameMtx(frame, node_name_.c_str());
  // The offset is applied before the turn, so it is measured along the box's axes and not the
  // node's: an offset of (0, 5, 0) moves the box 5 units along the node's negated z axis, scaled
  // by whatever scale the node has.
  const rk::math::Matrix m = rk::math::matrixMultiply(offset_.getMatrix(), turnedNode(frame));
  rk::math::Matrix placed;
  if (!mapToActorCamera(*model_, m, placed)) return;
  body_->rk::collision::OBB::setFromMatrix(placed);
  // Row 3 holds the translation, so the body's position equals the centre the box was just given.
  body_->setPosition({placed.m[3][0], placed.m[3][1], placed.m[3][2], 0.0f});
  body_->updateWorldMatrix();
}

namespace {

SyncModelOBBCollision* self(lua_State* L, const char* method) {
  auto* object = rk::script::toLuaObject<SyncModelOBBCollision>(L, 1, kSyncModelOBBCollisionClass);
  if (!object) rk::script::reportNullObject(method);
  return object;
}

int lua_setModelAndCollision(lua_State* L) {
  if (SyncModelOBBCollision* object = self(L, "sync::SyncModelOBBCollision::lua_setModelAndCollision")) {
    rk::gfx::Model* model = toModel(L, 2);
    auto* body = rk::script::toLuaObject<EnemyRigidBodyOBB>(L, 3, kEnemyRigidBodyOBBClass);
    // Both arguments are checked before either is stored, so a good model with a wrong body
    // changes neither link. Leaving out the body clears it.
    if ((model || lua_isnoneornil(L, 2)) && (body || lua_isnoneornil(L, 3))) {
      object->setModel(model);
      object->setBody(body);
      object->setNodeName(rk::script::toTextOrEmpty(L, 4));
      keepLinked(L, "model", 2);
      keepLinked(L, "body", 3);
    } else {
      rk::script::reportNullObject("sync::SyncModelOBBCollision::lua_setModelAndCollision");
    }
  }
  lua_settop(L, 0);
  return 0;
}

int lua_setOffset(lua_State* L) {
  if (SyncModelOBBCollision* object = self(L, "sync::SyncModelOBBCollision::lua_setOffset"))
    object->offset().setPos(
        {rk::script::toFloatArg(L, 2), rk::script::toFloatArg(L, 3), rk::script::toFloatArg(L, 4), 0.0f});
  lua_settop(L, 0);
  return 0;
}

int lua_sync(lua_State* L) {
  SyncModelOBBCollision* object = self(L, "sync::SyncModelOBBCollision::lua_sync");
  // The object pointer is taken before the stack is emptied, since self() reads it from index 1.
  lua_settop(L, 0);
  if (object) object->sync();
  return 0;
}

const rk::script::NamedBinding kMethods[] = {
    {"setModelAndCollision", rk::script::guarded<lua_setModelAndCollision>},
    {"setOffset", rk::script::guarded<lua_setOffset>},
    {"sync", rk::script::guarded<lua_sync>},
    {nullptr, nullptr},
};

}  // namespace

void SyncModelOBBCollision::registerMethods(lua_State* L) { rk::script::setMethods(L, kMethods); }

void SyncModelOBBCollision::setMetatable(lua_State* L) {
  rk::script::setObjectMetatable(
      L,
      rk::script::guardedCollector<rk::script::lua_gcDeleteObject<SyncModelOBBCollision, kSyncModelOBBCollisionClass>>);
}

int lua_createSyncModelFrameOBB(lua_State* L) {
  lua_settop(L, 0);
  auto* object = new SyncModelOBBCollision();
  // The script object becomes the owner: its collector deletes what was allocated here, so nothing
  // else may.
  return rk::script::pushLuaObject(L, *object, object, kSyncModelOBBCollisionClass);
}

}  // namespace qv21::sync
