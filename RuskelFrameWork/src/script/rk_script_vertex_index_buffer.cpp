/*
 * Gives scripts two kinds of buffer object: an index list they fill and empty through its methods,
 * and a vertex buffer without script methods. Each create function allocates the object and passes
 * it to Lua together with a collector that deletes it, so its lifetime follows the Lua object.
 */
#include "script/rk_script_vertex_index_buffer.h"

#include "script/rk_lua_arg.h"
#include "script/rk_lua_guard.h"

namespace rk::script::vertex_index_buffer {

const LuaClass kIndexListClass{"rk::script::vertex_index_buffer::IndexList"};
const LuaClass kVertexBufferVCClass{"rk::script::vertex_index_buffer::VertexBufferVC"};

namespace {

// Appends the arguments from the second on, each kept modulo 65536, up to the
// first one that is neither a number nor a numeric string.
int lua_IndexList_push(lua_State* L) {
  IndexList* list = toIndexList(L, 1);
  if (!list) reportNullObject("rk::script::vertex_index_buffer::`anonymous-namespace'::lua_IndexList_push");
  for (int i = 2, top = lua_gettop(L); list && i <= top; ++i) {
    int isNumber = 0;
    const lua_Number value = lua_tonumberx(L, i, &isNumber);
    // lua_tonumberx gives 0 for a non-number as well, so only the flag tells it from a real index
    // 0. Values before the stop stay in the list: push(3, 4, "x", 5) adds 3 and 4.
    if (!isNumber) break;
    // The fraction goes first, then the cut to 16 bits: 65537 is stored as 1 and -1 as 65535.
    list->push_back(static_cast<std::uint16_t>(truncateToInt64(value)));
  }
  lua_settop(L, 0);
  return 0;
}

int lua_IndexList_clear(lua_State* L) {
  if (IndexList* list = toIndexList(L, 1)) {
    list->clear();
  } else {
    reportNullObject("rk::script::vertex_index_buffer::`anonymous-namespace'::lua_IndexList_clear");
  }
  lua_settop(L, 0);
  return 0;
}

// The null pair ends the list, as no length is passed with it. Here the name comes first, while
// LuaFunctionPair puts the function first.
const NamedBinding kIndexListMethods[] = {
    {"push", guarded<lua_IndexList_push>},
    {"clear", guarded<lua_IndexList_clear>},
    {nullptr, nullptr},
};
const NamedBinding kNoMethods[] = {{nullptr, nullptr}};

int createIndexBuffer(lua_State* L) {
  return pushLuaObject(L, new IndexList, kIndexListClass, kIndexListMethods,
                       guardedCollector<lua_deleteHeldObject<IndexList, kIndexListClass>>);
}

// The drawing commands read the list; scripts have no methods on it.
int createVertexBufferVC(lua_State* L) {
  // The type and class given to the collector must match the object and class given to
  // pushLuaObject.
  return pushLuaObject(L, new VertexBufferVC, kVertexBufferVCClass, kNoMethods,
                       guardedCollector<lua_deleteHeldObject<VertexBufferVC, kVertexBufferVCClass>>);
}

const LuaFunctionPair kBufferFunctions[] = {
    {guarded<createIndexBuffer>, "createIndexBuffer"},
    {guarded<createVertexBufferVC>, "createVertexBufferVC"},
};

}  // namespace

}  // namespace rk::script::vertex_index_buffer

namespace rk::script {

LuaFunctionTable vertexIndexBufferFunctionTable() {
  using vertex_index_buffer::kBufferFunctions;
  return {kBufferFunctions, static_cast<int>(sizeof kBufferFunctions / sizeof kBufferFunctions[0])};
}

}  // namespace rk::script
