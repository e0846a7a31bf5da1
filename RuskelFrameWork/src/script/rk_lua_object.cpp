#include "script/rk_lua_object.h"

#include <algorithm>
#include <memory>

#include "script/rk_lua_close.h"

#include "kernel/rk_error_log.h"

namespace rk::script {

const LuaClass kSharedObjectClass{"rk::policy::SharedObject"};
const LuaClass kTaskClass{"rk::task::Task"};
const LuaClass kInitializeClass{"rk::policy::IInitialize"};
const LuaClass kFinalizeClass{"rk::policy::IFinalize"};
const LuaClass kIsUseClass{"rk::policy::IIsUse"};

void* castLuaObject(LuaObjectBlock* block, void* object, const LuaClass& cls) {
  return block->cls->cast ? block->cls->cast(object, cls) : nullptr;
}

void reportNullObject(const char* functionName) { debug::writeErrorLog("src/script/rk_lua_object", 40, functionName); }

void ILuaMethod::createTables(lua_State* L) {
  lua_newtable(L);
  lua_newtable(L);
}

void setMethods(lua_State* L, const NamedBinding* methods) {
  for (const NamedBinding* m = methods; m && m->name; ++m) {
    pushBinding(L, m->func);
    lua_setfield(L, 3, m->name);
  }
}

void setObjectMetatable(lua_State* L, Collector collector) {
  lua_setfield(L, 2, "__index");
  lua_pushcfunction(L, collector);
  lua_setfield(L, 2, "__gc");
  lua_setmetatable(L, 1);
}

namespace {

// A method list and a collector presented as the three steps.
class TableMethods : public ILuaMethod {
 public:
  TableMethods(const NamedBinding* methods, Collector collector) : methods_(methods), collector_(collector) {}
  void registerMethods(lua_State* L) override { setMethods(L, methods_); }
  void setMetatable(lua_State* L) override { setObjectMetatable(L, collector_); }

 private:
  const NamedBinding* methods_;
  Collector collector_;
};

}  // namespace

namespace {

// Script objects made by __gc functions while a state closes: their blocks
// are copied as Lua frees them and their collectors run once it has closed.
struct MadeWhileClosing {
  LuaObjectBlock* block;
  lua_CFunction collector;
  LuaObjectBlock copy;
  bool copied;
};

struct ClosingState {
  lua_State* main = nullptr;  // the state lua_close is closing
  std::vector<MadeWhileClosing> made;
};

ClosingState& closing() {
  static ClosingState c;  // Lua runs on the main thread only
  return c;
}

bool isClosing(lua_State* L) {
  if (!closing().main) return false;
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
  const bool same = lua_tothread(L, -1) == closing().main;
  lua_pop(L, 1);
  return same;
}

// The object at index 1 was made while its state closes: remember its collector.
void noteMadeWhileClosing(lua_State* L, LuaObjectBlock* block) {
  if (!isClosing(L) || !luaL_getmetafield(L, 1, "__gc")) return;
  const lua_CFunction collector = lua_tocfunction(L, -1);
  lua_pop(L, 1);
  if (collector) closing().made.push_back({block, collector, {}, false});
}

// Runs the collectors of the copied blocks on a scratch state of their own.
void collectMadeWhileClosing(std::vector<MadeWhileClosing>& made) {
  lua_State* scratch = luaL_newstate();
  if (!scratch) return;
  for (MadeWhileClosing& each : made) {
    if (!each.copied) continue;
    lua_pushcfunction(scratch, each.collector);
    auto* block = static_cast<LuaObjectBlock*>(lua_newuserdata(scratch, sizeof(LuaObjectBlock)));
    *block = each.copy;
    lua_pcall(scratch, 1, 0, 0);
    lua_settop(scratch, 0);
  }
  lua_close(scratch);
}

}  // namespace

void noteLuaBlockFreed(void* block, std::size_t size) {
  ClosingState& c = closing();
  if (c.made.empty() || !block) return;
  auto* begin = static_cast<char*>(block);
  for (MadeWhileClosing& each : c.made) {
    auto* at = reinterpret_cast<char*>(each.block);
    if (!each.copied && at >= begin && at < begin + size) {
      each.copy = *each.block;
      each.copied = true;
    }
  }
}

void closeLuaState(lua_State* L) {
  if (!L) return;
  ClosingState& c = closing();
  // A collector may close another state: the outer close's record waits.
  ClosingState outer = std::move(c);
  c = ClosingState();
  c.main = L;
  lua_close(L);
  std::vector<MadeWhileClosing> made = std::move(c.made);
  c = std::move(outer);
  if (!made.empty()) collectMadeWhileClosing(made);
}

int pushLuaObject(lua_State* L, ILuaMethod& methods, void* object, const LuaClass& cls, LuaObjectBlock** block) {
  lua_settop(L, 0);
  auto* made = static_cast<LuaObjectBlock*>(lua_newuserdata(L, sizeof(LuaObjectBlock)));
  made->magic = kLuaObjectMagic;
  made->cls = &cls;
  made->object = object;
  made->cell = nullptr;
  methods.createTables(L);
  methods.registerMethods(L);
  methods.setMetatable(L);
  lua_settop(L, 1);
  noteMadeWhileClosing(L, made);
  if (block) *block = made;
  return 1;
}

int pushLuaObject(lua_State* L, void* object, const LuaClass& cls, const NamedBinding* methods, Collector collector,
                  LuaObjectBlock** block) {
  TableMethods steps(methods, collector);
  return pushLuaObject(L, steps, object, cls, block);
}

// All or nothing: a cell that the links do not list would not hear of the
// object's end. When memory runs out the block lets go of the object (it
// reads as null) rather than hold a pointer nothing clears.
void LuaObjectLinks::link(LuaObjectBlock* block) {
  if (!block || block->cell) return;
  try {
    auto cell = std::make_unique<LuaObjectCell>(LuaObjectCell{block->object, this});
    cells_.push_back(cell.get());
    block->cell = cell.release();
  } catch (...) {
    block->object = nullptr;
    throw;
  }
  block->object = nullptr;
}

void LuaObjectLinks::clear() {
  for (LuaObjectCell* cell : cells_) {
    cell->object = nullptr;
    cell->links = nullptr;
  }
  cells_.clear();
}

void LuaObjectLinks::release(LuaObjectBlock* block) {
  LuaObjectCell* cell = block ? block->cell : nullptr;
  if (!cell) return;
  if (LuaObjectLinks* links = cell->links)
    links->cells_.erase(std::remove(links->cells_.begin(), links->cells_.end(), cell), links->cells_.end());
  block->cell = nullptr;
  delete cell;
}

int lua_gcReleaseSharedObject(lua_State* L) {
  LuaObjectBlock* block = luaObjectBlock(L, 1);
  if (auto* shared = toLuaObject<policy::SharedObject>(L, 1, kSharedObjectClass)) {
    block->object = nullptr;
    LuaObjectLinks::release(block);
    shared->release("include/script/rk_script", 325);
  }
  lua_settop(L, 0);
  return 0;
}

}  // namespace rk::script
