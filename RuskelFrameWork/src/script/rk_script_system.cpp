/*
 * Builds the two tables of Lua globals through which scripts start other scripts, name their entry
 * functions, hook mouse events, pump files and window messages and pause tasks. A handler here
 * reads its arguments, empties the Lua stack and then acts, so texts are copied out first. Those
 * that concern the calling script find its task through currentScriptTask, and its entries through
 * that task's ScriptState. Either link can be null and is tested before use. globalFunctionTables
 * collects both tables for registration.
 */
#include "script/rk_script_system.h"

#include <string>

#include "fs/rk_file_manager.h"
#include "host/clock.h"
#include "host/ui.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_instance_table.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_guard.h"
#include "script/rk_lua_object.h"
#include "rk_script_system_internal.h"
#include "task/rk_script_task.h"

namespace rk::script {

// Gives null in two cases, when the Lua state has no ScriptState and when its ScriptState has no
// owner task, so one test by the caller covers both.
task::ScriptTask* currentScriptTask(lua_State* L) {
  ScriptState* state = scriptStateOf(L);
  return state ? state->ownerTask() : nullptr;
}

namespace system {
namespace {

// Creates the task for a further script, with the calling script's name as parent, and returns its
// script object to Lua. With no usable name or no task manager it reports the error and returns no
// values, which an assignment in the script sees as nil.
int lua_loadScript(lua_State* L) {
  const char* name = toTextArg(L, 1);
  // The copy must be made before the stack is cleared: once the value leaves the stack Lua may
  // collect the string, so after that name serves only as a null test.
  const std::string scriptName = name ? name : "";
  const int priority = toIntArg(L, 2);
  lua_settop(L, 0);
  // Tests the pointer, not the copy, because a missing text and an empty one both give an empty
  // scriptName. An empty string therefore passes this check and reaches the constructor.
  if (!name || !singletonExists(InstanceSlot::TaskManager)) {
    reportNullObject("rk::script::system::`anonymous-namespace'::loadScript");
    return 0;
  }
  // Declared outside the block so that the buffer behind parentName lives until the ScriptTask
  // constructor has run. parentName stays null when there is no current task or the task has no
  // current script name.
  std::string parent;
  const char* parentName = nullptr;
  if (task::ScriptTask* current = currentScriptTask(L)) {
    if (const char* currentName = current->currentScriptName()) {
      parent = currentName;
      parentName = parent.c_str();
    }
  }
  // Alive and inactive: it starts when the script calls its run method.
  auto* created = new task::ScriptTask(scriptName.c_str(), priority, parentName);
  return created->pushScriptObject(L);
}

// Shared body of the five entry globals, which differ only in phase and log identity. The function
// is passed on by name and not looked up here, so a misspelt name goes unnoticed at this point.
// The wrapper supplies line as a fixed number for the error log.
int setEntry(lua_State* L, ScriptState::Phase phase, const char* functionName, int line) {
  const std::string function = toTextOrEmpty(L, 1);
  const std::string argument = toTextOrEmpty(L, 2);
  lua_settop(L, 0);
  task::ScriptTask* current = currentScriptTask(L);
  // Both tests are needed: a task without a ScriptState would make the setEntry call below follow
  // a null pointer. The failure goes to the error log, and the script gets no result that tells of
  // it.
  if (!current || !current->state()) {
    debug::writeErrorLog(kSource, line, functionName);
    return 0;
  }
  current->state()->setEntry(phase, function, argument);
  return 0;
}

int lua_entryDestructer(lua_State* L) {
  return setEntry(L, ScriptState::kDestructer, "rk::script::system::`anonymous-namespace'::entryDestructer", 189);
}
int lua_entryCoRoutine(lua_State* L) {
  return setEntry(L, ScriptState::kCoRoutine, "rk::script::system::`anonymous-namespace'::entryCoRoutine", 216);
}
int lua_entryDataLoad(lua_State* L) {
  return setEntry(L, ScriptState::kDataLoad, "rk::script::system::`anonymous-namespace'::entryDataLoad", 248);
}
int lua_entryReady(lua_State* L) {
  return setEntry(L, ScriptState::kReady, "rk::script::system::`anonymous-namespace'::entryReady", 275);
}
int lua_entryInitialize(lua_State* L) {
  return setEntry(L, ScriptState::kInitialize, "rk::script::system::`anonymous-namespace'::entryInitialize", 305);
}

// Adds a named group of native functions to the calling Lua state. An unknown name or a missing
// manager adds nothing and tells the script nothing, so the lack shows up later, when the script
// calls one of them.
int lua_loadUserLibrary(lua_State* L) {
  const std::string name = toTextOrEmpty(L, 1);
  lua_settop(L, 0);
  if (!singletonExists(InstanceSlot::ScriptStateManager)) return 0;
  if (const auto* library = ScriptStateManager::getInstance()->findUserLibrary(name.c_str()))
    registerLuaFunctions(L, library->pairs, library->count);
  return 0;
}

// Registers a script function by name for one kind of mouse event. It goes through the task, so
// unlike setEntry it does not test state() here, and a call without a current task is dropped with
// no log entry.
int registerMouse(lua_State* L, int kind) {
  const std::string function = toTextOrEmpty(L, 1);
  const std::string argument = toTextOrEmpty(L, 2);
  lua_settop(L, 0);
  if (task::ScriptTask* current = currentScriptTask(L))
    current->registerMouseEvent(kind, function.c_str(), argument.c_str());
  return 0;
}

int lua_registerEventMouseLButtonDown(lua_State* L) { return registerMouse(L, ScriptState::kLButtonDown); }
int lua_registerEventMouseLButtonUp(lua_State* L) { return registerMouse(L, ScriptState::kLButtonUp); }
int lua_registerEventMouseMove(lua_State* L) { return registerMouse(L, ScriptState::kMouseMove); }
int lua_registerEventMouseRButtonDown(lua_State* L) { return registerMouse(L, ScriptState::kRButtonDown); }
int lua_registerEventMouseRButtonUp(lua_State* L) { return registerMouse(L, ScriptState::kRButtonUp); }

int lua_clearWindowEvent(lua_State* L) {
  lua_settop(L, 0);
  task::ScriptTask* current = currentScriptTask(L);
  if (current && current->state()) current->state()->clearMouseEvents();
  return 0;
}

// Without a current script task the answer is 0, which a script cannot tell apart from a real
// priority of 0.
int lua_getNowScriptPriority(lua_State* L) {
  lua_settop(L, 0);
  task::ScriptTask* current = currentScriptTask(L);
  lua_pushnumber(L, current ? current->priority() : 0);
  return 1;
}

// One step of a script's waiting loop: deliver file chunks, handle one window
// message, sleep 1 ms.
int lua_runFileQuae(lua_State* L) {
  lua_settop(L, 0);
  if (singletonExists(InstanceSlot::FileManager)) fs::FileManager::getInstance()->notify();
  host::ui::Message message;
  // Takes at most one message per call, so five waiting messages need five calls and five sleeps.
  // The script has to keep calling until its own condition is met, as no result tells it whether
  // anything arrived.
  if (host::ui::peekMessage(&message)) {
    if (message.message == host::ui::WM_QUIT) {
      host::ui::postQuitMessage(static_cast<int>(message.wParam));  // the run loop must still see it
    } else {
      host::ui::dispatchMessage(message);
    }
  }
  // Runs on every call, even after a message, and keeps a loop with nothing to do from occupying a
  // processor core.
  host::clock::sleepMs(1);
  return 0;
}

// Addresses tasks by priority number, not by script object. Without a task manager the request is
// dropped.
int lua_setTaskPause(lua_State* L) {
  const int priority = toIntArg(L, 1);
  const bool pause = toBoolArg(L, 2);
  lua_settop(L, 0);
  if (singletonExists(InstanceSlot::TaskManager)) task::TaskManager::getInstance()->setPause(priority, pause);
  return 0;
}

// The system table, in registration order (76 globals). The script-state
// table registered later replaces "setTaskPause" with the same behaviour, and
// the font table replaces "changeUserFont".
const LuaFunctionPair kSystemTable[] = {
    {guarded<lua_exitGame>, "exitGame"},
    {guarded<lua_loadScript>, "loadScript"},
    {guarded<lua_entryCoRoutine>, "entryCoRoutine"},
    {guarded<lua_entryDestructer>, "entryDestructer"},
    {guarded<lua_entryDataLoad>, "entryDataLoad"},
    {guarded<lua_entryReady>, "entryReady"},
    {guarded<lua_entryInitialize>, "entryInitialize"},
    {guarded<lua_loadUserLibrary>, "loadUserLibrary"},
    {guarded<lua_resetCancelFlag>, "resetCancelFlag"},
    {guarded<lua_isCancel>, "isCancel"},
    {guarded<lua_registerEventMouseLButtonDown>, "registerEventMouseLButtonDown"},
    {guarded<lua_registerEventMouseLButtonUp>, "registerEventMouseLButtonUp"},
    {guarded<lua_registerEventMouseRButtonDown>, "registerEventMouseRButtonDown"},
    {guarded<lua_registerEventMouseRButtonUp>, "registerEventMouseRButtonUp"},
    {guarded<lua_registerEventMouseMove>, "registerEventMouseMove"},
    {guarded<lua_clearWindowEvent>, "clearWindowEvent"},
    {guarded<lua_getDT>, "getDT"},
    {guarded<lua_setFixFrame>, "setFixFrame"},
    {guarded<lua_isVisibleCollision>, "isVisibleCollision"},
    {guarded<lua_setVisibleCollision>, "setVisibleCollision"},
    {guarded<lua_doNothing>, "displayTaskNumTTY"},
    {guarded<lua_doNothing>, "displayCollisionNumTTY"},
    {guarded<lua_ToMeter>, "ToMeter"},
    {guarded<lua_chooseGameFont>, "chooseGameFont"},
    {guarded<lua_includeModule>, "includeModule"},
    {guarded<lua_loadScriptFromFile>, "loadScriptFromFile"},
    {guarded<lua_setGlobalVariable>, "setGlobalVariable"},
    {guarded<lua_getGlobalVariable>, "getGlobalVariable"},
    {guarded<lua_getGlobalString>, "getGlobalString"},
    {guarded<lua_setGlobalString>, "setGlobalString"},
    {guarded<lua_getGlobalBoolean>, "getGlobalBoolean"},
    {guarded<lua_setGlobalBoolean>, "setGlobalBoolean"},
    {guarded<lua_setNormalPause>, "setNormalPause"},
    {guarded<lua_isNormalPause>, "isNormalPause"},
    {guarded<lua_returnBoolean<false>>, "isDebugMenuValid"},
    {guarded<lua_askMessageBox>, "askMessageBox"},
    {guarded<lua_checkStringIncludeBack>, "checkStringIncludeBack"},
    {guarded<lua_warningMessageBox>, "warningMessageBox"},
    {guarded<lua_setDebugCollisonCameraNo>, "setDebugCollisonCameraNo"},
    {guarded<lua_getNowScriptPriority>, "getNowScriptPriority"},
    {guarded<lua_selectFont>, "selectFont"},
    {guarded<lua_doNothing>, "changeUserFont"},  // the font table's global of this name is the one in force
    {guarded<lua_runFileQuae>, "runFileQuae"},
    {guarded<lua_returnBoolean<true>>, "isWindowAcquire"},
    {guarded<lua_doNothing>, "LUA_OutputDebugString"},
    {guarded<lua_sleepThread>, "sleepThread"},
    {guarded<lua_MesssageWindow>, "MesssageWindow"},
    {guarded<lua_returnNumber<host::ui::MB_OK>>, "MESWND_OK"},
    {guarded<lua_returnNumber<host::ui::MB_OKCANCEL>>, "MESWND_OKCANCEL"},
    {guarded<lua_returnNumber<host::ui::MB_ABORTRETRYIGNORE>>, "MESWND_ABORTRETRYIGNORE"},
    {guarded<lua_returnNumber<host::ui::MB_YESNOCANCEL>>, "MESWND_YESNOCANCEL"},
    {guarded<lua_returnNumber<host::ui::MB_YESNO>>, "MESWND_YESNO"},
    {guarded<lua_returnNumber<host::ui::MB_RETRYCANCEL>>, "MESWND_RETRYCANCEL"},
    {guarded<lua_returnNumber<host::ui::MB_CANCELTRYCONTINUE>>, "MESWND_CANCELTRYCONTINUE"},
    {guarded<lua_returnNumber<host::ui::MB_ICONHAND>>, "MESWND_ICONHAND"},
    {guarded<lua_returnNumber<host::ui::MB_ICONSTOP>>, "MESWND_ICONSTOP"},
    {guarded<lua_returnNumber<host::ui::MB_ICONERROR>>, "MESWND_ICONERROR"},
    {guarded<lua_returnNumber<host::ui::MB_ICONQUESTION>>, "MESWND_ICONQUESTION"},
    {guarded<lua_returnNumber<host::ui::MB_ICONEXCLAMATION>>, "MESWND_ICONEXCLAMATION"},
    {guarded<lua_returnNumber<host::ui::MB_ICONWARNING>>, "MESWND_ICONWARNING"},
    {guarded<lua_returnNumber<host::ui::MB_ICONASTERISK>>, "MESWND_ICONASTERISK"},
    {guarded<lua_returnNumber<host::ui::MB_ICONINFORMATION>>, "MESWND_ICONINFORMATION"},
    {guarded<lua_returnNumber<host::ui::IDOK>>, "MESID_OK"},
    {guarded<lua_returnNumber<host::ui::IDCANCEL>>, "MESID_CANCEL"},
    {guarded<lua_returnNumber<host::ui::IDABORT>>, "MESID_ABORT"},
    {guarded<lua_returnNumber<host::ui::IDRETRY>>, "MESID_RETRY"},
    {guarded<lua_returnNumber<host::ui::IDIGNORE>>, "MESID_IGNORE"},
    {guarded<lua_returnNumber<host::ui::IDYES>>, "MESID_YES"},
    {guarded<lua_returnNumber<host::ui::IDNO>>, "MESID_NO"},
    {guarded<lua_returnNumber<host::ui::IDTRYAGAIN>>, "MESID_TRYAGAIN"},
    {guarded<lua_returnNumber<host::ui::IDCONTINUE>>, "MESID_CONTINUE"},
    {guarded<lua_returnBoolean<true>>, "isPackRom"},
    {guarded<lua_returnBoolean<true>>, "CheckMemory"},
    {guarded<lua_doNothing>, "dumpMemory"},
    {guarded<lua_setTaskPause>, "setTaskPause"},
    {guarded<lua_getGlobalMemoryByPar>, "getGlobalMemoryByPar"},
};
// Counts the entries at compile time, so adding or dropping a global stops the build until this
// number is changed with it.
static_assert(sizeof kSystemTable / sizeof kSystemTable[0] == 76, "the system table holds 76 globals");

const LuaFunctionPair kScriptStateTable[] = {
    {guarded<lua_createScriptState>, "createScriptState"},
    {guarded<lua_setTaskPause>, "setTaskPause"},
};

}  // namespace
}  // namespace system

// The array has static storage, so the pointer stays valid after the return. The length is worked
// out from the array, which therefore needs no end marker.
LuaFunctionTable systemFunctionTable() {
  return {system::kSystemTable, static_cast<int>(sizeof system::kSystemTable / sizeof system::kSystemTable[0])};
}

LuaFunctionTable scriptStateFunctionTable() {
  return {system::kScriptStateTable,
          static_cast<int>(sizeof system::kScriptStateTable / sizeof system::kScriptStateTable[0])};
}

}  // namespace rk::script
