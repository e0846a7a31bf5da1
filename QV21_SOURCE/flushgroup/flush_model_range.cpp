/*
 * Moves a range scope to a model's frame on every flush. Scripts fill in the two links, the frame
 * name and the offset through the bound setters, and flushProc does nothing until both links are
 * set. The scope link is mutual, so a scope that goes can clear it, while the model is a bare
 * pointer checked against the model manager at each flush. The script object owns the group, and
 * its collector takes the group out of the flush unit before deleting it.
 */
#include "flushgroup/flush_model_range.h"

#include "gfx/rk_model.h"
#include "kernel/rk_error_log.h"
#include "script/rk_lua_arg.h"
#include "script/rk_script_math.h"
#include "script/rk_script_model.h"
#include "script/rk_script_rigidbody.h"
#include "script/rk_lua_guard.h"

namespace flushgroup {

namespace {
constexpr const char* kSource = "QV21_SOURCE/flushgroup/flush_model_range";
}

const rk::script::LuaClass kFlushModelAndRangeScopeClass{"flushgroup::FlushModelAndRangeScope"};

// Unlinking here keeps the scope from holding a pointer to a deleted user.
FlushModelAndRangeScope::~FlushModelAndRangeScope() { setScope(nullptr); }

void FlushModelAndRangeScope::setScope(range_scope::RangeScope* scope) {
  // Setting the same scope twice stops here, so the group is not entered twice in its list of
  // users.
  if (group_b_ == scope) return;
  if (group_b_) group_b_->removeUser(this);
  group_b_ = scope;
  if (scope) scope->addUser(this);
}

void FlushModelAndRangeScope::forgetRangeScope(range_scope::RangeScope* scope) {
  // Clears the pointer without calling removeUser, as the scope is already on its way out. A scope
  // other than the linked one changes nothing.
  if (group_b_ == scope) group_b_ = nullptr;
}

void FlushModelAndRangeScope::flushProc(float) {
  rk::gfx::GModel* model = group_a_;
  range_scope::RangeScope* scope = group_b_;
  if (!model || !scope) return;
  // The model is a plain link: one that has gone has left the model manager.
  rk::gfx::ModelManager* models = rk::gfx::ModelManager::findInstance();
  // Has to come before the first call on the model, which could otherwise go through a dangling
  // pointer.
  if (!models || !models->contains(model)) return;
  if (!model->isVisible() || !scope->isVisible()) return;

  rk::math::Matrix frame = rk::math::matrixIdentity();
  // An empty name is passed as null, the same request that yields the model's own matrix below. A
  // failure is logged and the flush still goes on with what frame holds.
  if (!model->calcFrameMtx(frame, frame_name_.empty() ? nullptr : frame_name_.c_str()))
    rk::debug::writeErrorLog(kSource, 61, "flushgroup::FlushModelAndRangeScope::flushProc");
  frame = rk::math::matrixMultiply(frame, offset_mtx_);
  rk::math::Matrix world = rk::math::matrixIdentity();
  model->calcFrameMtx(world, nullptr);

  // Row 2 is the frame's z axis. It is negated and its height dropped before normalising: (3, 5,
  // 4) becomes (-3, 0, -4) and then (-0.6, 0, -0.8).
  scope->record().direction = rk::math::vec3Normalize({-frame.m[2][0], 0.0f, -frame.m[2][2], 0.0f});
  scope->setPos({frame.m[3][0], frame.m[3][1], frame.m[3][2], 0.0f});
  scope->buildMatrix();
  // Written after buildMatrix, so the matrix is built with the frame's position and the field is
  // then left with the model's own.
  scope->record().position = {world.m[3][0], world.m[3][1], world.m[3][2], 0.0f};
}

namespace {

// A wrong first argument is reported here and gives null, so each setter tests the result and
// turns into a no-op.
FlushModelAndRangeScope* self(lua_State* L, const char* method) {
  auto* group = rk::script::toLuaObject<FlushModelAndRangeScope>(L, 1, kFlushModelAndRangeScopeClass);
  if (!group) rk::script::reportNullObject(method);
  return group;
}

// A model object, or any script object that carries a scene model.
rk::gfx::GModel* modelArg(lua_State* L, int index) {
  if (auto* model = rk::script::toLuaObject<rk::gfx::Model>(L, index, rk::script::gph::kModelClass)) return model;
  return rk::script::toLuaObject<rk::gfx::GModel>(L, index, rk::script::rigidbody::kGModelClass);
}

int lua_setGroupA(lua_State* L) {
  // An argument that is no model arrives as null and is handed on as such; flushProc then skips
  // the group.
  rk::gfx::GModel* model = modelArg(L, 2);
  if (FlushModelAndRangeScope* group = self(L, "flushgroup::FlushModelAndRangeScope::lua_setGroupA"))
    group->setGroupA(model);
  lua_settop(L, 0);
  return 0;
}

int lua_setGroupB(lua_State* L) {
  range_scope::RangeScope* scope = range_scope::toRangeScope(L, 2);
  if (FlushModelAndRangeScope* group = self(L, "flushgroup::FlushModelAndRangeScope::lua_setGroupB"))
    group->setScope(scope);
  lua_settop(L, 0);
  return 0;
}

int lua_setFrameName(lua_State* L) {
  // Held as a std::string of its own, so the name does not depend on the Lua stack that is cleared
  // below.
  const std::string name = rk::script::toTextOrEmpty(L, 2);
  if (FlushModelAndRangeScope* group = self(L, "flushgroup::FlushModelAndRangeScope::lua_setFrameName"))
    group->setFrameName(name);
  lua_settop(L, 0);
  return 0;
}

// A matrix object is copied; anything else is reported and changes nothing.
int lua_setOffsetMtx(lua_State* L) {
  FlushModelAndRangeScope* group = self(L, "flushgroup::FlushModelAndRangeScope::lua_setOffsetMtx");
  const rk::math::Matrix* m = rk::script::math::toMatrix(L, 2);
  if (group && m)
    group->setOffsetMtx(*m);
  else if (group)
    rk::script::reportNullObject("flushgroup::FlushModelAndRangeScope::lua_setOffsetMtx");
  lua_settop(L, 0);
  return 0;
}

const rk::script::NamedBinding kGroupMethods[] = {
    {"setGroupA", rk::script::guarded<lua_setGroupA>},
    {"setGroupB", rk::script::guarded<lua_setGroupB>},
    {"setFrameName", rk::script::guarded<lua_setFrameName>},
    {"setOffsetMtx", rk::script::guarded<lua_setOffsetMtx>},
    {nullptr, nullptr},
};

// Out of the flush unit, then deleted.
int lua_collect(lua_State* L) {
  rk::script::LuaObjectBlock* block = rk::script::luaObjectBlock(L, 1);
  // The class must match exactly and the object still be there. Nulling the block's pointer first
  // makes a second collection of the same block do nothing.
  if (block && block->cls == &kFlushModelAndRangeScopeClass && block->object) {
    auto* group = static_cast<FlushModelAndRangeScope*>(block->object);
    block->object = nullptr;
    // Unregistering precedes the delete, or the unit could call flushProc on a freed group.
    if (rk::flush::FlushUnit* unit = rk::flush::FlushUnit::getInstance()) unit->removeFlush(group);
    delete group;
  }
  lua_settop(L, 0);
  return 0;
}

}  // namespace

void FlushModelAndRangeScope::registerMethods(lua_State* L) { rk::script::setMethods(L, kGroupMethods); }

void FlushModelAndRangeScope::setMetatable(lua_State* L) {
  rk::script::setObjectMetatable(L, rk::script::guardedCollector<lua_collect>);
}

int lua_createFlushModelAndRangeScope(lua_State* L) {
  lua_settop(L, 0);
  auto* group = new FlushModelAndRangeScope();
  rk::script::pushLuaObject(L, *group, group, kFlushModelAndRangeScopeClass);
  if (rk::flush::FlushUnit* unit = rk::flush::FlushUnit::getInstance()) unit->registerFlush(group);
  return 1;
}

}  // namespace flushgroup
