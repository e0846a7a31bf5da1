/*
 * Runs one Lua script as a task of the TaskManager. The constructor requests the script file and
 * takes a script state; the manager then calls initStep on each pass until it returns 0, which
 * happens once the script, its modules and the cached scripts are loaded and handed to the state.
 * After that, update advances the state until it reports its end. The flags for alive, active and
 * automatic deletion, set here and by the Lua methods below, decide whether the manager keeps or
 * deletes the task. The Lua object only refers to the task and does not own it.
 */
#include "task/rk_script_task.h"

#include <deque>
#include <map>
#include <vector>

#include "fs/rk_file_manager.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_hr_exception.h"
#include "kernel/rk_instance_table.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_shared_methods.h"
#include "script/rk_script_cache.h"
#include "util/rk_text.h"
#include "script/rk_lua_guard.h"

namespace rk::task {

namespace {
constexpr const char* kSource = "src/task/rk_script_task";
}  // namespace

// Carries the cast from ScriptTask to its base Task, for code that takes the object as a plain
// task.
const script::LuaClass ScriptTask::kLuaClass{"rk::task::ScriptTask", script::castToInterface<ScriptTask, Task>};

struct ScriptTask::Impl {
  std::string scriptName;
  // Adding at the end of a deque does not move its other strings, so a pointer from
  // currentScriptName outlives later pushes and ends with the pop of its own entry.
  std::deque<std::string> nameStack;  // top = back
  res::ResourcePtr script;
  script::ScriptState* state = nullptr;
  // Sorted by the number nameKey gives. Different names may share a key, hence a multimap and a
  // comparison of the full names at each lookup.
  std::multimap<int, res::ResourcePtr> modules;
  // The order of inclusion, which the map above does not keep; initStep runs the modules in this
  // order.
  std::vector<std::string> moduleNames;
  // Index of the next cached script to run. It outlives a single initStep.
  int cacheRun = 0;
  bool loadFailed = false;
  bool ended = false;
  bool autoDelete = false;
  script::LuaObjectLinks scriptObjects;
};

// The base class enters the task with the manager before this body runs. If the load request
// throws, the base destructor takes it out again, while ~ScriptTask does not run. A task created
// during a pass waits in the pending list, so its first initStep comes with a later update.
ScriptTask::ScriptTask(const char* scriptName, int priority, const char* parentScriptName, int)
    : Task(priority, scriptName ? scriptName : ""), impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.scriptName = scriptName ? scriptName : "";
  // The requesting script's name lies at the bottom of the stack; initStep puts it in front of the
  // message about a missing file.
  m.nameStack.push_back(parentScriptName ? parentScriptName : "");

  std::string stored, mode;
  const bool compressed = fs::FileManager::mapAssetName(stored, mode, m.scriptName);
  if (fs::FileManager* files = fs::FileManager::getInstance())
    m.script = files->loadFile(stored, mode.c_str(), compressed, parentScriptName);

  // Taken after the load request, which may throw: a state is never left held.
  if (script::ScriptStateManager* manager = script::ScriptStateManager::getInstance()) {
    m.state = manager->createScriptState();
    m.state->setOwnerTask(this);
  }
}

ScriptTask::~ScriptTask() {
  Impl& m = *impl_;
  if (!m.state) debug::writeErrorLog(kSource, 279, "rk::task::ScriptTask::~ScriptTask");
  // Unlinked before the state closes, because closing runs the collectors of the objects in it,
  // and lua_script_task_gc acts on the task its block leads to.
  m.scriptObjects.clear();
  if (m.state && singletonExists(InstanceSlot::ScriptStateManager)) {
    script::ScriptStateManager::getInstance()->releaseScriptState(m.state);  // closes it: the Destructer runs
  }
  m.state = nullptr;
}

const char* ScriptTask::currentScriptName() {
  return impl_->nameStack.empty() ? nullptr : impl_->nameStack.back().c_str();
}

void ScriptTask::pushScriptName(const char* name) { impl_->nameStack.push_back(name ? name : ""); }

void ScriptTask::popScriptName() {
  if (!impl_->nameStack.empty()) impl_->nameStack.pop_back();
}

bool ScriptTask::isReady() const {
  for (const auto& module : impl_->modules)
    if (module.second && !module.second->isLoaded()) return false;
  // Without a script there is nothing to wait for: initStep reports it missing.
  return !impl_->script || impl_->script->isLoaded();
}

// True only when a module of this name is already included. Null and a newly added module both
// give false, so false alone does not tell that something was added.
bool ScriptTask::includeModule(res::ResourceData* module) {
  if (!module) return false;
  Impl& m = *impl_;
  const int key = res::nameKey(module->name());
  auto range = m.modules.equal_range(key);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second && it->second->name() == module->name()) return true;
  m.moduleNames.push_back(module->name());
  m.modules.emplace(key, res::ResourcePtr(module));
  return false;
}

void ScriptTask::registerMouseEvent(int kind, const char* function, const char* argument) {
  if (impl_->state) impl_->state->registerMouseEvent(kind, function ? function : "", argument ? argument : "");
}

// Returns 1 to be called again on a later pass and 0 when done; the manager calls update only
// after a 0. The ready checks come before any script runs, so waiting has no side effects in Lua.
int ScriptTask::initStep(float) {
  Impl& m = *impl_;
  // Closed or dropped by its script before it started: it never runs.
  if (!isAlive() && m.autoDelete) {
    // With 0 the manager takes the task as initialised and, finding it not alive in the same turn,
    // deletes it at the end of the pass.
    m.ended = true;
    return 0;
  }
  if (!isReady()) return 1;

  std::vector<res::ResourcePtr> cached;  // referenced for the whole step
  if (singletonExists(InstanceSlot::ScriptCache))
    for (const auto& entry : script::ScriptCache::getInstance()->entries()) cached.push_back(entry.resource);
  for (const auto& resource : cached)
    if (resource && !resource->isLoaded()) return 1;

  if (!m.script) {
    const std::string text = std::string(m.nameStack.empty() ? "" : m.nameStack.back()) + "\n" +
                             "スクリプトファイル 「" + m.scriptName + "」が見つかりません";
    // The exception leaves through TaskManager::update, which finishes the bookkeeping of its pass
    // before passing it on.
    throw HrException(host::E_ABORT, kSource, 459, util::toWideString(text).c_str());
  }
  if (!m.state) {
    m.ended = true;
    return 0;
  }

  // Every cached script runs once per task, even across repeated steps.
  while (m.cacheRun < static_cast<int>(cached.size())) {
    // The index moves on only after the call returns. If the second of three scripts throws,
    // cacheRun stays 1 and a repeated step resumes there without running the first again. Empty
    // entries are counted too.
    if (cached[m.cacheRun]) m.state->setScript(cached[m.cacheRun].get(), true);
    m.loadFailed = false;
    ++m.cacheRun;
  }
  for (const std::string& name : m.moduleNames) {
    auto range = m.modules.equal_range(res::nameKey(name));
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second && it->second->name() == name) {
        // One match is enough, as includeModule keeps each name once.
        m.state->setScript(it->second.get(), false);
        break;
      }
    }
  }
  // The task's own script comes last, so whatever the cached scripts and modules set up in the
  // state is already there.
  m.state->setScript(m.script.get(), false);
  m.loadFailed = false;
  return 0;
}

// A result other than 0 from the state means there is more to do on a later pass. At the end, a
// task without automatic deletion stays alive but inactive, so scripts can still ask isRun;
// otherwise it is no longer alive and the manager deletes it after this pass.
void ScriptTask::update(float) {
  Impl& m = *impl_;
  if (m.ended) return;
  if (m.state && m.state->update() != 0) return;
  m.ended = true;
  setActive(false);
  setAlive(!m.autoDelete);
}

const std::string& ScriptTask::scriptName() const { return impl_->scriptName; }
script::ScriptState* ScriptTask::state() const { return impl_->state; }
bool ScriptTask::isEnded() const { return impl_->ended; }
bool ScriptTask::isAutoDelete() const { return impl_->autoDelete; }
void ScriptTask::setAutoDelete(bool autoDelete) { impl_->autoDelete = autoDelete; }
bool ScriptTask::isLoadFailed() const { return impl_->loadFailed; }
int ScriptTask::cacheRun() const { return impl_->cacheRun; }

// ================================================================ script object

namespace {

// On a null object the error is reported under the given method name, and the callers go on with a
// neutral result such as false.
ScriptTask* taskArg(lua_State* L, const char* name) {
  auto* task = script::toLuaObject<ScriptTask>(L, 1, ScriptTask::kLuaClass);
  if (!task) script::reportNullObject(name);
  return task;
}

int lua_script_task_setValid(lua_State* L) {
  const bool valid = script::toBoolArg(L, 2);
  if (ScriptTask* task = taskArg(L, "rk::task::`anonymous-namespace'::lua_script_task_setValid")) task->setAlive(valid);
  lua_settop(L, 0);
  return 0;
}

int lua_script_task_isReady(lua_State* L) {
  ScriptTask* task = taskArg(L, "rk::task::`anonymous-namespace'::lua_script_task_isReady");
  lua_settop(L, 0);
  lua_pushboolean(L, task && task->isReady());
  return 1;
}

// Does not wait: a task still loading is left as it is, the refusal is logged and the script gets
// false, so it can try again later.
int lua_script_task_run(lua_State* L) {
  ScriptTask* task = taskArg(L, "rk::task::`anonymous-namespace'::lua_script_task_run");
  lua_settop(L, 0);
  const bool ready = task && task->isReady();
  if (ready) {
    task->setAlive(true);
    task->setActive(true);
  } else if (task) {
    debug::writeErrorLog(kSource, 81, "rk::task::`anonymous-namespace'::lua_script_task_run");
  }
  lua_pushboolean(L, ready);
  return 1;
}

int lua_script_task_close(lua_State* L) {
  if (ScriptTask* task = taskArg(L, "rk::task::`anonymous-namespace'::lua_script_task_close")) {
    task->setActive(false);
    task->setAlive(false);
    // Needed besides the alive flag: initStep skips a task closed before its start only when this
    // is set, and update would otherwise make the task alive again when its script ends.
    task->setAutoDelete(true);
  }
  lua_settop(L, 0);
  return 0;
}

int lua_script_task_setAutoDeleteScript(lua_State* L) {
  const bool autoDelete = script::toBoolArg(L, 2);
  if (ScriptTask* task = taskArg(L, "rk::task::`anonymous-namespace'::lua_script_task_setAutoDeleteScript"))
    task->setAutoDelete(autoDelete);
  lua_settop(L, 0);
  return 0;
}

// True from creation until the script has ended, so also while the task is still loading or is
// stopped. A null object gives false.
int lua_script_task_isRun(lua_State* L) {
  ScriptTask* task = taskArg(L, "rk::task::`anonymous-namespace'::lua_script_task_isRun");
  lua_settop(L, 0);
  lua_pushboolean(L, task && !task->isEnded());
  return 1;
}

// The task manager alone deletes tasks: dropping the object ends the task,
// and the manager deletes it at the end of the task's next turn.
int lua_script_task_gc(lua_State* L) {
  script::LuaObjectBlock* block = script::luaObjectBlock(L, 1);
  if (block && block->cls == &ScriptTask::kLuaClass) {
    if (auto* task = script::toLuaObject<ScriptTask>(L, 1, ScriptTask::kLuaClass)) {
      task->setActive(false);
      task->setAlive(false);
      task->setAutoDelete(true);
    }
    // Comes after the lookup of the task, which goes through the block. Lua frees the block's
    // memory after this collector, so the task must not keep a link to it.
    script::LuaObjectLinks::release(block);
  }
  lua_settop(L, 0);
  return 0;
}

const rk::script::NamedBinding kMethods[] = {
    {"setValid", rk::script::guarded<lua_script_task_setValid>},
    {"isReady", rk::script::guarded<lua_script_task_isReady>},
    {"run", rk::script::guarded<lua_script_task_run>},
    {"stop", rk::script::guarded<lua_task::lua_command_stop>},
    {"close", rk::script::guarded<lua_script_task_close>},
    {"setAutoDeleteScript", rk::script::guarded<lua_script_task_setAutoDeleteScript>},
    {"isRun", rk::script::guarded<lua_script_task_isRun>},
    {nullptr, nullptr},
};

}  // namespace

void ScriptTask::registerMethods(lua_State* L) { script::setMethods(L, kMethods); }

void ScriptTask::setMetatable(lua_State* L) {
  script::setObjectMetatable(L, script::guardedCollector<lua_script_task_gc>);
}

// Each call makes a new Lua object for the same task. Linking its block lets the destructor reach
// them all.
int ScriptTask::pushScriptObject(lua_State* L) {
  script::LuaObjectBlock* block = nullptr;
  script::pushLuaObject(L, *this, this, kLuaClass, &block);
  impl_->scriptObjects.link(block);
  return 1;
}


}  // namespace rk::task
