// Status boxes of Lua errors, the phase thread's resume, and waiting for a
// resource the file manager is delivering.
#include <cstdio>
#include <new>
#include <string>

#include "fs/rk_file_manager.h"
#include "host/clock.h"
#include "kernel/rk_device_context.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_hr_exception.h"
#include "kernel/rk_instance_table.h"
#include "script/rk_lua_guard.h"
#include "script/rk_script.h"
#include "rk_script_internal.h"

namespace rk::script {

namespace {

constexpr const char* kSource = "src/script/rk_script";

const char* captionOf(int status) {
  switch (status) {
    case LUA_ERRRUN: return "実行時エラー";
    case LUA_ERRSYNTAX: return "コンパイル中に構文エラーが発生しました。";
    case LUA_ERRMEM: return "メモリ割り当てエラー";
    case LUA_ERRGCMM: return "__gc メタメソッド実行中のエラー";
    case LUA_ERRERR: return "メッセージハンドラ実行中のエラー";
    default: return nullptr;
  }
}

// What the report's builders need besides their arguments.
struct Failure {
  int status = LUA_OK;
  lua_State* thread = nullptr;
  int level = 1;                  // of the traceback, as the builder sees the thread
  char kind[64] = "";             // "(error object is a %s value)"
  const std::string* error = nullptr;  // the error value as text
};

// Protected, on the state's main thread; argument 2 is the error value: it
// as lua_tostring gives it, empty for other values.
int buildErrorText(lua_State* M) {
  if (lua_tostring(M, 2)) {
    lua_settop(M, 2);
  } else {
    lua_pushliteral(M, "");
  }
  return 1;
}

// Protected, on the state's main thread; argument 2 is the value at stack
// index 1 of the failed thread: the box's text.
int buildReportText(lua_State* M) {
  const auto* failure = static_cast<const Failure*>(lua_touserdata(M, 1));
  const std::string& error = *failure->error;
  if (failure->status == LUA_ERRRUN) {
    if (error.empty()) {
      luaL_traceback(M, failure->thread, nullptr, failure->level);
      return 1;
    }
    lua_pushlstring(M, error.data(), error.size());
    lua_pushliteral(M, "\n");
    lua_pushstring(M, failure->kind);
    lua_concat(M, 3);  // A
    luaL_traceback(M, failure->thread, lua_tostring(M, -1), failure->level);
    lua_concat(M, 2);  // A, then traceback(A)
    return 1;
  }
  // Lua's own memory failure leaves at index 1 whatever the failed function
  // held there (a loop's counter, say): the traceback's message is the words
  // for memory running out instead.
  const char* message = nullptr;
  if (failure->status == LUA_ERRMEM) {
    message = debug::kOutOfMemoryText;
  } else if (lua_type(M, 2) == LUA_TSTRING || lua_type(M, 2) == LUA_TNUMBER) {
    message = lua_tostring(M, 2);
  }
  lua_pushlstring(M, error.data(), error.size());
  lua_pushliteral(M, "\n");
  luaL_traceback(M, failure->thread, message, failure->level);
  lua_concat(M, 3);
  return 1;
}

// Copies the value at absolute `index` of `thread` (0: none, nil) onto M.
void pushCopy(lua_State* M, lua_State* thread, int index) {
  if (index <= 0) {
    lua_pushnil(M);
  } else if (thread == M) {
    lua_pushvalue(M, index);
  } else {
    lua_pushvalue(thread, index);
    lua_xmove(thread, M, 1);
  }
}

// Calls `build` protected on M with the failure and a copy of one value of
// the failed thread; its text goes to `out`. False when memory ran out, in
// Lua or here.
bool buildProtected(lua_State* M, lua_CFunction build, Failure& failure, int index, std::string& out) {
  if (!lua_checkstack(M, 8) || (failure.thread != M && !lua_checkstack(failure.thread, 2))) return false;
  const int top = lua_gettop(M);
  lua_pushcfunction(M, build);
  lua_pushlightuserdata(M, &failure);
  pushCopy(M, failure.thread, index);
  bool built = false;
  if (lua_pcall(M, 2, 1, 0) == LUA_OK) {
    size_t length = 0;
    const char* text = lua_tolstring(M, -1, &length);  // a string: nothing is made
    try {
      out.assign(text ? text : "", text ? length : 0);
      built = true;
    } catch (const std::bad_alloc&) {
    }
  }
  lua_settop(M, top);
  return built;
}

// The state's main thread, which runs the report's protected calls: a failed
// coroutine can run no call of its own. Null when there is no room to look.
lua_State* mainThreadOf(lua_State* L) {
  if (!lua_checkstack(L, 1)) return nullptr;
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
  lua_State* M = lua_tothread(L, -1);
  lua_pop(L, 1);
  return M;
}

// The box's text for the failed thread L into `text`. Every Lua call that may
// allocate runs protected: memory running out leaves the error's own text
// when it was made, else nothing (false).
bool buildReport(int status, lua_State* L, std::string& text) noexcept {
  GcPause pause(L);  // the report runs no script's __gc
  lua_State* M = mainThreadOf(L);
  if (!M) return false;
  Failure failure;
  failure.status = status;
  failure.thread = L;
  failure.level = M == L ? 2 : 1;  // the builder's own call is a level of M
  std::snprintf(failure.kind, sizeof failure.kind, "(error object is a %s value)", luaL_typename(L, 1));
  const int top = lua_gettop(L);
  std::string error;
  if (!buildProtected(M, buildErrorText, failure, top, error)) return false;
  failure.error = &error;
  if (buildProtected(M, buildReportText, failure, top > 0 ? 1 : 0, text)) return true;
  text.swap(error);
  return !text.empty();
}

// The status box with `text`; when memory ran out for the text (null) or for
// the box, a box with the words for that under the same caption.
void showStatusBox(const std::string* text, const char* caption) noexcept {
  if (text) {
    try {
      host::ui::messageBox(ownerWindow(), *text, caption, host::ui::MB_ICONERROR);
      return;
    } catch (const std::bad_alloc&) {
    } catch (const std::exception&) {
      return;
    }
  }
  try {
    host::ui::messageBox(ownerWindow(), debug::kOutOfMemoryText, caption, host::ui::MB_ICONERROR);
  } catch (const std::exception&) {
    // Not even the short box: the error-log entry and the ending remain.
  }
}

}  // namespace

void writeReportEntry(const char* file, int line, const char* entry, const char* caption,
                      const std::string* text) noexcept {
  try {
    std::string logged = entry;
    if (caption) (logged += '\n') += caption;
    if (text) (logged += '\n') += *text;
    // A Lua string may hold NUL bytes; the entry is C text, which one would end
    // before the traceback. No CP932 character has a NUL byte in it.
    for (char& c : logged)
      if (c == '\0') c = '?';
    debug::writeErrorLog(file, line, logged.c_str());
  } catch (const std::bad_alloc&) {
    debug::writeErrorLog(file, line, entry);  // the entry as it is, without the box's text
  }
}

host::ui::Window* ownerWindow() {
  if (!singletonExists(InstanceSlot::DeviceContext)) return nullptr;
  return DeviceContext::getInstance()->getWindowHandle();
}

bool reportLuaStatus(int status, lua_State* L) { return reportLuaStatus(status, L, nullptr, 0, nullptr); }

bool reportLuaStatus(int status, lua_State* L, const char* file, int line, const char* entry) {
  if (status == LUA_OK || status == LUA_YIELD) return true;
  const char* caption = captionOf(status);
  std::string text;
  const bool built = caption && buildReport(status, L, text);
  // The log first: it outlasts the box, and a box nobody can answer.
  if (entry) writeReportEntry(file, line, entry, caption, built ? &text : nullptr);
  if (caption) showStatusBox(built ? &text : nullptr, caption);  // an unknown status: the entry alone
  return false;
}

int scriptResume(lua_State* L) {
  const int status = protectedResume(L, nullptr, 0);
  if (!reportLuaStatus(status, L, kSource, 162, "rk::script::scriptResume")) {
    throw HrException(host::E_FAIL, kSource, 163, L"スクリプトエラー");
  }
  lua_settop(L, 0);
  return status;
}

bool waitUntilLoaded(res::ResourceData* resource) {
  while (resource && !resource->isLoaded()) {
    if (!singletonExists(InstanceSlot::FileManager)) return false;
    fs::FileManager* files = fs::FileManager::getInstance();
    files->notify();
    if (resource->isLoaded()) break;
    // Nothing queued and nothing in transfer: this resource is not on its way.
    if (files->isStop() || (files->queuedCount() == 0 && files->transferState() == fs::kTransferIdle)) return false;
    host::clock::sleepMs(1);
  }
  return true;
}

}  // namespace rk::script
