// Closing a script state without losing the engine objects its last __gc
// functions make.
#pragma once
#include <cstddef>

#include <lua.hpp>

namespace rk::script {

// Closes a script state (lua_close). Lua runs every pending __gc once while
// it closes, but sweeps objects those __gc functions make without running
// their collectors: script objects made then are collected here afterwards,
// so their engine objects are not lost.
void closeLuaState(lua_State* L);
// The state allocator's report of a block it is about to free (while a state
// closes, the objects made in its __gc functions are read before they go).
void noteLuaBlockFreed(void* block, std::size_t size);

}  // namespace rk::script
