// Script tasks: the order in which cached scripts, modules and the script run,
// tasks started by scripts, the task object's methods, which task "current"
// means, mouse handlers, pauses, user libraries and the global tables.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "script/rk_script_system.h"
#include "script/rk_script_tables.h"
#include "script_fixture.h"

namespace {

using rk::script::ScriptState;
using Lines = std::vector<std::string>;

// Runs small Lua scripts from a test pack as script tasks and compares, frame by frame, the lines
// they trace. A test first fills the pack, then starts tasks by script name and advances the task
// manager one frame at a time. Several tasks can share a frame, so the order of the traced lines
// also shows the order of their turns. What tracing can't show is read natively from the task or
// its Lua state, such as entries, mouse handlers and pause flags. A few tests at the end leave
// scripts aside and check function registration and pack paths directly.
class ScriptTasks : public rktest::ScriptFixture {};

TEST_F(ScriptTasks, CachedScriptsRunOnceEachBeforeModulesAndTheScript) {
  loadScriptPack({
      {"script/c1.a", "loadUserLibrary('test') trace('c1')"},
      {"script/c2.a", "loadUserLibrary('test') trace('c2')"},
      {"script/c3.a", "loadUserLibrary('test') trace('c3')"},
      {"script/mod.a", "trace('module')"},
      {"script/main.a", "trace('script') function main() trace('main') end entryCoRoutine('main')"},
  });
  // Names go in without the extension, and the order of adding is the order of running. Only these
  // three scripts load the test library, so the module and the script can call trace only because
  // they run later in the same state.
  for (const char* name : {"script/c1", "script/c2", "script/c3"}) cache_->add(name);
  rk::task::ScriptTask* first = startScript("script/main");
  startScript("script/main", 5);
  // The module goes to the first task alone and before any frame has run, which is why "module" is
  // missing from the second task's lines.
  first->includeModule(resources_->findResource("script/mod.a").get());

  EXPECT_EQ(traceOfFrame(), Lines({"c1", "c2", "c3", "module", "script", "main",  // first task's state
                                   "c1", "c2", "c3", "script", "main"}));          // the second's own state
  EXPECT_EQ(first->cacheRun(), 3);
  // Another frame traces nothing: chunks are not run again, and main has already returned.
  EXPECT_EQ(traceOfFrame(), Lines());
}

TEST_F(ScriptTasks, ATaskWaitsUntilItsModulesHaveArrived) {
  loadScriptPack({{"script/main.a", "loadUserLibrary('test') trace('script')"}});
  rk::task::ScriptTask* task = startScript("script/main");
  rk::res::ResourcePtr pending = resources_->getResourceData("script/late.a");  // never delivered
  task->includeModule(pending.get());
  // The unready module holds back the script's own chunk, not just its main. Waiting is no error,
  // so frames can pass without an exception.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(traceOfFrame(), Lines());
  EXPECT_FALSE(task->isInitialised());
  // Setting the flag by hand stands in for the delivery; the very next frame then runs the chunk.
  pending->setReady(true);
  EXPECT_EQ(traceOfFrame(), Lines({"script"}));
}

TEST_F(ScriptTasks, AMissingScriptEndsTheProgramWithItsName) {
  try {
    // The exception comes from starting the task, before any frame, and its text holds the pack
    // path with the extension added.
    startScript("script/nowhere");
    FAIL() << "no exception";
  } catch (const HrException& e) {
    EXPECT_NE(std::string(e.what()).find("script/nowhere.a"), std::string::npos);
  }
  // The failed start must leave no half-made task behind in the manager.
  EXPECT_TRUE(rk::task::TaskManager::getInstance()->tasks().empty());
}

// A task from loadScript initialises on its own but runs its phases only after
// run; isRun stays true until its machine has finished; close ends it and the
// task manager deletes it, running its Destructer.
TEST_F(ScriptTasks, LoadScriptStartsInactiveUntilRunAndCloseDeletesIt) {
  loadScriptPack({
      {"script/parent.a", R"(
        loadUserLibrary('test')
        function main()
          child = loadScript('script/child', 6)
          trace('parent isRun', child:isRun())
          coroutine.yield() coroutine.yield()
          trace('run', child:run())
          coroutine.yield() coroutine.yield()
          trace('parent isRun', child:isRun())
          child:close()
          while true do coroutine.yield() end
        end
        entryCoRoutine('main'))"},
      {"script/child.a", R"(
        loadUserLibrary('test')
        trace('child chunk')
        function main() trace('child main') coroutine.yield() end
        function fin() trace('child fin') end
        entryCoRoutine('main') entryDestructer('fin'))"},
  });
  startScript("script/parent");
  // The child created in this frame has no turn yet, so its chunk appears one frame later. The
  // parent yields twice between steps to give each change in the child a frame of its own.
  EXPECT_EQ(traceOfFrame(), Lines({"parent isRun true"}));
  EXPECT_EQ(traceOfFrame(), Lines({"child chunk"}));  // initialised, not active
  EXPECT_EQ(traceOfFrame(), Lines({"run true", "child main"}));
  EXPECT_EQ(traceOfFrame(), Lines());  // the child's CoRoutine returns: its Destructer is pushed
  // close: the task manager deletes it at the end of its turn; the deletion
  // closes its state, which runs the Destructer.
  EXPECT_EQ(traceOfFrame(), Lines({"parent isRun true", "child fin"}));
  // Only the parent is left, kept alive by its endless loop.
  EXPECT_EQ(rk::task::TaskManager::getInstance()->tasks().size(), 1u);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ScriptTasks, RunOnATaskThatIsNotReadyReportsAndReturnsFalse) {
  loadScriptPack({{"script/parent.a", R"(
        loadUserLibrary('test')
        function main()
          child = loadScript('script/child', 6)
          coroutine.yield()
          trace('run', child:run(), child:isReady())
          coroutine.yield()
          trace('run', child:run())
          while true do coroutine.yield() end  -- keeps the child's object alive
        end
        entryCoRoutine('main'))"},
                  {"script/child.a", "x = 1"}});
  startScript("script/parent");
  // This frame only creates the child. Its first turn is still to come, so a module added now can
  // hold up its initialisation.
  frame();
  // Give the child a module that has not arrived yet.
  rk::task::ScriptTask* child = nullptr;
  // The child was created by Lua, so no pointer to it is at hand. Priority 6 belongs to it alone,
  // and both tasks here are script tasks, which makes the cast valid.
  for (rk::task::Task* t : rk::task::TaskManager::getInstance()->tasks())
    if (t->priority() == 6) child = static_cast<rk::task::ScriptTask*>(t);
  ASSERT_NE(child, nullptr);
  rk::res::ResourcePtr late = resources_->getResourceData("script/late.a");
  child->includeModule(late.get());
  // The failed call does not stop the parent: it gets false back, yields and tries again in the
  // next frame.
  EXPECT_EQ(traceOfFrame(), Lines({"run false false"}));
  EXPECT_EQ(log_.entries("rk::task::`anonymous-namespace'::lua_script_task_run"), 1u);
  late->setReady(true);
  // The parent's turn comes before the child's, so run succeeds as soon as the module is ready,
  // and the child initialises later in the same frame.
  EXPECT_EQ(traceOfFrame(), Lines({"run true"}));
  EXPECT_TRUE(child->isInitialised());
}

// Entries, modules, mouse handlers and the priority act on the task whose
// state is calling, whatever other script tasks exist.
TEST_F(ScriptTasks, TheCurrentTaskIsTheOneThatOwnsTheCallingState) {
  loadScriptPack({
      {"script/a.a", "loadUserLibrary('test') function main() trace('a main') end entryCoRoutine('main')"},
      {"script/b.a", R"(
        loadUserLibrary('test')
        function mainB() trace('b main', getNowScriptPriority()) end
        entryCoRoutine('mainB')
        registerEventMouseMove('onMove', 'arg')
        includeModule('script/m'))"},
      {"script/m.a", "trace('module in b')"},
  });
  rk::task::ScriptTask* a = startScript("script/a", 4);
  rk::task::ScriptTask* b = startScript("script/b", 5);
  // A module included by b's chunk still runs within that frame and before mainB. The 5 is b's own
  // priority, though a also exists with priority 4.
  EXPECT_EQ(traceOfFrame(), Lines({"a main", "module in b", "b main 5"}));
  // Had b's entryCoRoutine reached the wrong task, a would now hold "mainB".
  EXPECT_EQ(a->state()->entry(ScriptState::kCoRoutine).function, "main");
  EXPECT_TRUE(a->state()->mouseEvents().empty());
  ASSERT_EQ(b->state()->mouseEvents().count(ScriptState::kMouseMove), 1u);
  // The result tells whether the module was there already: true for b, whose script included it,
  // and false for a, which gets it only now.
  EXPECT_TRUE(b->includeModule(resources_->findResource("script/m.a").get())) << "already in b's module map";
  EXPECT_FALSE(a->includeModule(resources_->findResource("script/m.a").get()));
}

TEST_F(ScriptTasks, MouseHandlersKeepTheFirstOfAKindUntilCleared) {
  loadScriptPack({{"script/mouse.a", R"(
    registerEventMouseLButtonDown('down', 1)
    registerEventMouseLButtonUp('up')
    registerEventMouseRButtonDown('rdown', {})
    registerEventMouseRButtonUp(12.5, 'x')
    registerEventMouseMove('first', 'a')
    registerEventMouseMove('second', 'b')
    function main()
      clearWindowEvent()
      registerEventMouseMove('third', 'c')
    end
    entryCoRoutine('main'))"}});
  rk::task::ScriptTask* task = startScript("script/mouse");
  task->setActive(false);  // the first frame runs the chunk only
  frame();
  // This is a copy, and the lambda below captures it by reference. Assigning a new copy after the
  // second frame therefore makes the same checks look at the new handlers.
  auto events = task->state()->mouseEvents();
  auto expect = [&](int kind, const char* function, const char* argument) {
    ASSERT_EQ(events.count(kind), 1u) << kind;
    EXPECT_EQ(events[kind].function, function);
    EXPECT_EQ(events[kind].argument, argument);
  };
  // Numbers become text (1 gives "1", 12.5 gives "12.5"), while a missing argument or a table
  // gives an empty one. "second" was refused because "first" already held the move event.
  expect(ScriptState::kLButtonDown, "down", "1");
  expect(ScriptState::kLButtonUp, "up", "");
  expect(ScriptState::kRButtonDown, "rdown", "");
  expect(ScriptState::kRButtonUp, "12.5", "x");
  expect(ScriptState::kMouseMove, "first", "a");
  task->setActive(true);
  frame();
  events = task->state()->mouseEvents();
  // clearWindowEvent emptied all five kinds, so "third" could register although "first" had held
  // its place.
  ASSERT_EQ(events.size(), 1u);
  expect(ScriptState::kMouseMove, "third", "c");
}

// A native task that counts its updates, so a test can tell whether its turn was skipped. It makes
// itself active on construction; nothing else here would.
class Counter : public rk::task::Task {
 public:
  explicit Counter(int priority) : Task(priority, "counter") { setActive(true); }
  int initStep(float) override { return 0; }
  void update(float) override { ++updates; }
  int updates = 0;
};

TEST_F(ScriptTasks, SetTaskPauseTruncatesThePriority) {
  loadScriptPack({{"script/pause.a", R"(
    function main()
      setTaskPause(64.9, true) coroutine.yield()
      setTaskPause(64, nil)
    end
    entryCoRoutine('main'))"}});
  // Constructing the task is enough to enrol it with the task manager; the test never adds or
  // deletes it.
  auto* counter = new Counter(64);
  startScript("script/pause");
  frame();  // the script (priority 4) pauses 64 before the counter's turn
  EXPECT_EQ(counter->updates, 0);
  frame();
  // nil counts as false and lifts the pause. The script's turn comes first, so the counter gets
  // its update in this same frame.
  EXPECT_FALSE(counter->isPaused());
  EXPECT_EQ(counter->updates, 1);
}

TEST_F(ScriptTasks, EntryGlobalsTakeTextOrNumbersAndAnythingElseClearsTheEntry) {
  loadScriptPack({{"script/entries.a", R"(
    entryDataLoad(12, 3.5)
    entryReady('ready', {})
    entryInitialize({}, 'x')
    entryCoRoutine('main')
    entryCoRoutine(nil)
    entryDestructer('fin', 'field'))"}});
  rk::task::ScriptTask* task = startScript("script/entries");
  // Several entries name functions the script never defines. Keeping the task inactive runs the
  // chunk, which sets the entries, but no phase that would call them.
  task->setActive(false);
  frame();
  ScriptState* state = task->state();
  EXPECT_EQ(state->entry(ScriptState::kDataLoad).function, "12");
  EXPECT_EQ(state->entry(ScriptState::kDataLoad).field, "3.5");
  EXPECT_EQ(state->entry(ScriptState::kReady).field, "");
  EXPECT_FALSE(state->entry(ScriptState::kInitialize).isSet());
  // The nil call came after 'main' had been stored, so it must clear an entry and not merely skip
  // the call.
  EXPECT_FALSE(state->entry(ScriptState::kCoRoutine).isSet());
  EXPECT_EQ(state->entry(ScriptState::kDestructer).field, "field");
}

// ---------------------------------------------------------- user libraries

int libAb(lua_State* L) {
  lua_pushstring(L, "ab");
  return 1;
}
int libBa(lua_State* L) {
  lua_pushstring(L, "ba");
  return 1;
}

TEST_F(ScriptTasks, UserLibrariesWithEqualKeysAreToldApartByName) {
  // The rest proves something only if the two keys really collide, so the test stops here when
  // they do not.
  ASSERT_EQ(rk::res::nameKey("ab"), rk::res::nameKey("ba"));
  const rk::script::LuaFunctionPair ab[] = {{rk::script::guarded<libAb>, "which"}};
  const rk::script::LuaFunctionPair ba[] = {{rk::script::guarded<libBa>, "which"}, {rk::script::guarded<libBa>, "onlyBa"}};
  states_->registerUserLibrary("ab", ab, 1);
  states_->registerUserLibrary("ba", ba, 2);
  // Comparing pointers shows that the library refers to the caller's array, which must therefore
  // live as long as scripts can load it.
  EXPECT_EQ(states_->findUserLibrary("ab")->pairs, ab);
  EXPECT_EQ(states_->findUserLibrary("ba")->pairs, ba);
  EXPECT_EQ(states_->findUserLibrary("abc"), nullptr);

  loadScriptPack({{"script/libs.a", R"(
    loadUserLibrary('test')
    loadUserLibrary('nothing')
    loadUserLibrary('ba') trace(which(), onlyBa ~= nil)
    loadUserLibrary('ab') trace(which()))"}});
  startScript("script/libs");
  // The unknown name 'nothing' did not stop the chunk. Loading 'ab' after 'ba' replaced the global
  // which, so the last library loaded wins.
  EXPECT_EQ(traceOfFrame(), Lines({"ba true", "ab"}));
}

// --------------------------------------------------------------- globals

TEST_F(ScriptTasks, EveryStateHasTheStandardLibrariesAndTheLastTablesFunctionOfEachName) {
  rk::script::ScriptState* state = states_->createScriptState();
  lua_State* L = state->luaState();
  for (const char* library : {"_G", "package", "coroutine", "table", "io", "os", "string", "bit32", "math", "debug"}) {
    lua_getglobal(L, library);
    EXPECT_TRUE(lua_istable(L, -1)) << library;
    lua_pop(L, 1);
  }
  // Assigning in table order leaves the last function for each name, the same rule the state has
  // to follow when names repeat.
  std::map<std::string, lua_CFunction> last;
  for (const rk::script::LuaFunctionTable& table : rk::script::globalFunctionTables())
    for (int i = 0; i < table.count; ++i) last[table.pairs[i].name] = table.pairs[i].function;
  // Without this, empty tables would let the loop below pass with nothing checked.
  EXPECT_FALSE(last.empty());
  for (const auto& [name, function] : last) {
    lua_getglobal(L, name.c_str());
    EXPECT_EQ(lua_tocfunction(L, -1), function) << name;
    lua_pop(L, 1);
  }
  states_->releaseScriptState(state);
}

TEST(RegisterLuaFunctions, ALaterPairReplacesAnEarlierGlobal) {
  lua_State* L = luaL_newstate();
  const rk::script::LuaFunctionPair pairs[] = {{rk::script::guarded<libAb>, "f"}, {rk::script::guarded<libBa>, "g"}, {rk::script::guarded<libBa>, "f"}};
  rk::script::registerLuaFunctions(L, pairs, 3);
  rk::script::registerLuaFunctions(L, pairs, 3);  // twice: the same globals
  lua_getglobal(L, "f");
  // "f" comes first with libAb and third with libBa, so libBa must remain. The cast turns the
  // template's name into a plain function pointer that can be compared.
  EXPECT_EQ(lua_tocfunction(L, -1), static_cast<lua_CFunction>(rk::script::guarded<libBa>));
  lua_close(L);
}

TEST(ScriptPackPath, TheLastExtensionBecomesDotA) {
  struct Case {
    const char* name;
    const char* path;
  };
  // The cut is made at the last dot wherever it stands: in "v1.2/stage" that dot is in the
  // directory part, so "v1" is kept and the result is "v1.a". A name without a dot just gains the
  // ending.
  for (const Case& c : {Case{"script/autoexec", "script/autoexec.a"}, Case{"script/stage.lua", "script/stage.a"},
                        Case{"v1.2/stage", "v1.a"}, Case{"", ".a"}}) {
    std::string path, mode;
    EXPECT_TRUE(rk::script::makeScriptPackPath(path, mode, c.name));
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(mode, "rb");
  }
}

}  // namespace
