// The resource table: resources, data-chunk buffers and data-chunk readers.
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fs/rk_file_manager.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_instance_table.h"
#include "res/rk_data_chank_buffer.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_guard.h"
#include "script/rk_lua_object.h"
#include "script/rk_script_resource.h"
#include "rk_script_resource_internal.h"

namespace rk::script {

const LuaClass kResourceClass{"rk::res::ResourceData", castToInterface<res::ResourceData, policy::SharedObject>};

// ============================================================ resource objects

namespace resource_api {

// mapAssetName fills both the stored name and the open mode, and its result tells loadFile whether
// the data is compressed. Without a file manager the result is a null pointer, which callers must
// check for.
res::ResourcePtr loadNamedResource(const std::string& requested) {
  std::string stored, mode;
  const bool compressed = fs::FileManager::mapAssetName(stored, mode, requested);
  if (!singletonExists(InstanceSlot::FileManager)) return res::ResourcePtr();
  return fs::FileManager::getInstance()->loadFile(stored, mode.c_str(), compressed, nullptr);
}

namespace {

// Argument 1 is the object the method was called on. A null result has already been reported under
// the given name, so callers only have to skip their work.
res::ResourceData* resourceArg(lua_State* L, const char* name) {
  auto* resource = toLuaObject<res::ResourceData>(L, 1, kResourceClass);
  if (!resource) reportNullObject(name);
  return resource;
}

int lua_Resource_reload(lua_State* L) {
  res::ResourceData* resource = resourceArg(L, "rk::res::`anonymous-namespace'::lua_Resource_reload");
  // The object is fetched before the stack is cleared, since afterwards index 1 is empty. Clearing
  // the stack runs no collection by itself, so the pointer is still good on the next line.
  lua_settop(L, 0);
  if (resource) resource->reload();
  return 0;
}

int lua_Resource_isReady(lua_State* L) {
  res::ResourceData* resource = resourceArg(L, "rk::res::`anonymous-namespace'::lua_Resource_isReady");
  lua_settop(L, 0);
  // A null object answers false rather than returning no value.
  lua_pushboolean(L, resource && resource->isLoaded());
  return 1;
}

// Both lists end with a null pair. pushResourceObject picks one of them, so an object made without
// reload does not have that method at all.
const NamedBinding kReloadableMethods[] = {
    {"reload", guarded<lua_Resource_reload>},
    {"isReady", guarded<lua_Resource_isReady>},
    {nullptr, nullptr},
};
const NamedBinding kLoadedMethods[] = {
    {"isReady", guarded<lua_Resource_isReady>},
    {nullptr, nullptr},
};

}  // namespace

int pushResourceObject(lua_State* L, res::ResourceData* resource, bool withReload) {
  // The flag changes only the method list. Both variants carry kResourceClass, so either can be
  // handed to createDataChankReader.
  return pushSharedObject(L, resource, kResourceClass, withReload ? kReloadableMethods : kLoadedMethods);
}

}  // namespace resource_api

namespace {

int lua_loadResource(lua_State* L) {
  const std::string name = toTextOrEmpty(L, 1);
  lua_settop(L, 0);
  res::ResourcePtr resource = resource_api::loadNamedResource(name);
  // A null resource returns no value to the script. Otherwise the local pointer keeps the resource
  // alive until the new object holds its own reference.
  if (!resource) return 0;
  return resource_api::pushResourceObject(L, resource.get(), false);
}

// ========================================================= data-chunk buffers
// A buffer lives until releaseDataChankBuffer, or until its object is
// collected while no other buffer owns it. A buffer added to another belongs
// to that one, and goes with it: the objects of every buffer deleted with a
// tree are cleared, so they read as null afterwards.

const LuaClass kBufferClass{"rk::res::DataChankBuffer"};

// The cell through which each buffer's script object reaches it.
std::map<const res::DataChankBuffer*, LuaObjectCell*>& bufferCells() {
  // One map for the whole process, keyed by buffer address. An entry must go before its buffer is
  // deleted or its cell is freed; otherwise forgetTree could write through a dead cell, or a new
  // buffer at the same address could meet a stale entry.
  static std::map<const res::DataChankBuffer*, LuaObjectCell*> cells;
  return cells;
}

// Clears the script objects of a buffer and of every buffer nested below it. It walks the
// children, so it has to run while the tree is still whole.
void forgetTree(const res::DataChankBuffer* buffer) {
  auto found = bufferCells().find(buffer);
  if (found != bufferCells().end()) {
    found->second->object = nullptr;  // the cell stays with its object until collected
    bufferCells().erase(found);
  }
  // Reached even when this buffer has no cell left, because a nested one may still have a script
  // object. The kind check is what makes the downcast valid.
  for (const auto& child : buffer->children())
    if (child->kind() == res::kDataChankBuffer) forgetTree(static_cast<const res::DataChankBuffer*>(child.get()));
}

void deleteTree(res::DataChankBuffer* buffer) {
  // Must come before the delete: it reads the tree, and it leaves the script objects null instead
  // of dangling.
  forgetTree(buffer);
  delete buffer;
}

res::DataChankBuffer* bufferArg(lua_State* L, const char* name) {
  auto* buffer = toLuaObject<res::DataChankBuffer>(L, 1, kBufferClass);
  if (!buffer) reportNullObject(name);
  return buffer;
}

int lua_DataChankBuffer_addDataChankInt(lua_State* L) {
  const std::string name = toTextOrEmpty(L, 2);
  // An argument that is neither a number nor a string that converts to one gives 0, and the chunk
  // is still added.
  const double number = lua_tonumberx(L, 3, nullptr);
  if (auto* buffer = bufferArg(L, "rk::res::`anonymous-namespace'::lua_DataChankBuffer_addDataChankInt"))
    buffer->addDataChankInt(name, number);
  lua_settop(L, 0);
  return 0;
}

int lua_DataChankBuffer_addDataChankFloat(lua_State* L) {
  const std::string name = toTextOrEmpty(L, 2);
  const double number = lua_tonumberx(L, 3, nullptr);
  if (auto* buffer = bufferArg(L, "rk::res::`anonymous-namespace'::lua_DataChankBuffer_addDataChankFloat"))
    buffer->addDataChankFloat(name, number);
  lua_settop(L, 0);
  return 0;
}

int lua_DataChankBuffer_addDataChankBoolean(lua_State* L) {
  const std::string name = toTextOrEmpty(L, 2);
  const bool value = toBoolArg(L, 3);
  if (auto* buffer = bufferArg(L, "rk::res::`anonymous-namespace'::lua_DataChankBuffer_addDataChankBoolean"))
    buffer->addDataChankBoolean(name, value);
  lua_settop(L, 0);
  return 0;
}

int lua_DataChankBuffer_addDataChankString(lua_State* L) {
  const std::string name = toTextOrEmpty(L, 2);
  // Name and text are copied into C++ strings, because text owned by Lua may be collected once
  // lua_settop has dropped it from the stack.
  const std::string text = toTextOrEmpty(L, 3);
  if (auto* buffer = bufferArg(L, "rk::res::`anonymous-namespace'::lua_DataChankBuffer_addDataChankString"))
    buffer->addDataChankString(name, text);
  lua_settop(L, 0);
  return 0;
}

int lua_DataChankBuffer_addDataChankBuffer(lua_State* L) {
  const char* kName = "rk::res::`anonymous-namespace'::lua_DataChankBuffer_addDataChankBuffer";
  // Only the pointer is taken over, so the child's own object keeps working after the add and can
  // still fill it. From then on the child goes with its owner, and releasing it directly is
  // refused.
  auto* child = toLuaObject<res::DataChankBuffer>(L, 2, kBufferClass);
  auto* buffer = bufferArg(L, kName);
  lua_settop(L, 0);
  if (!buffer) return 0;
  if (!child) {
    reportNullObject(kName);
    return 0;
  }
  buffer->addDataChankBuffer(child);  // refuses a buffer that has an owner or contains this one
  return 0;
}

int lua_DataChankBuffer_releaseDataChankBuffer(lua_State* L) {
  const char* kName = "rk::res::`anonymous-namespace'::lua_DataChankBuffer_releaseDataChankBuffer";
  auto* buffer = bufferArg(L, kName);
  lua_settop(L, 0);
  if (!buffer) return 0;
  if (buffer->owner()) {  // its owner deletes it; deleting it here too would free it twice
    debug::writeErrorLog("src/script/rk_script_resource_api", __LINE__, kName);
    return 0;
  }
  // This also nulls the cell of the calling object, so a second release finds no buffer and is
  // only reported.
  deleteTree(buffer);
  return 0;
}

// The path as the error log shows it: a zero byte as Lua writes one, "\0",
// where it would otherwise end the entry's text.
std::string pathForLog(const std::string& path) {
  std::string shown;
  // The three bytes a, zero, b become the four characters a\0b.
  for (char c : path) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return shown;
}

// A save that failed keeps the old file; the error log says which file and
// why, as the game's own saves do. A path with a zero byte in it fails so (the
// system would take it cut at that byte). The script is given nothing back.
int lua_DataChankBuffer_outputDataChankBuffer(lua_State* L) {
  const char* kName = "rk::res::`anonymous-namespace'::lua_DataChankBuffer_outputDataChankBuffer";
  const std::string path = toTextOrEmpty(L, 2);
  auto* buffer = bufferArg(L, kName);
  lua_settop(L, 0);
  if (!buffer) return 0;
  // Cleared first so that an error left by an earlier call is not logged as the reason for this
  // one. If the save fails without setting it, the entry has no reason line.
  errno = 0;
  if (buffer->outputDataChankBuffer(path)) return 0;
  // Saved at once, since building the strings below may change errno.
  const int error = errno;
  std::string entry = std::string(kName) + "\n" + pathForLog(path);
  if (error != 0) entry += std::string("\n") + std::strerror(error);
  debug::writeErrorLog("src/script/rk_script_resource_api", __LINE__, entry.c_str());
  return 0;
}

// An unowned buffer whose object is gone can no longer be reached: it is
// deleted. An owned one stays with its owner.
int lua_DataChankBuffer_gc(lua_State* L) {
  LuaObjectBlock* block = luaObjectBlock(L, 1);
  // The class tag is compared by address, so a block of another class is left untouched.
  if (block && block->cls == &kBufferClass) {
    // Null when the buffer was already deleted, by a release or along with its owner. Then only
    // the block's links remain to be released.
    if (auto* buffer = toLuaObject<res::DataChankBuffer>(L, 1, kBufferClass)) {
      // Done for owned buffers too: the owner's later forgetTree must not find a cell that went
      // with this object. For an unowned one, deleteTree then finds no entry for the root but
      // still clears the nested buffers.
      bufferCells().erase(buffer);
      if (!buffer->owner()) deleteTree(buffer);
    }
    LuaObjectLinks::release(block);
  }
  lua_settop(L, 0);
  return 0;
}

const NamedBinding kBufferMethods[] = {
    {"addDataChankInt", guarded<lua_DataChankBuffer_addDataChankInt>},
    {"addDataChankFloat", guarded<lua_DataChankBuffer_addDataChankFloat>},
    {"addDataChankBoolean", guarded<lua_DataChankBuffer_addDataChankBoolean>},
    {"addDataChankString", guarded<lua_DataChankBuffer_addDataChankString>},
    {"addDataChankBuffer", guarded<lua_DataChankBuffer_addDataChankBuffer>},
    {"releaseDataChankBuffer", guarded<lua_DataChankBuffer_releaseDataChankBuffer>},
    {"outputDataChankBuffer", guarded<lua_DataChankBuffer_outputDataChankBuffer>},
    {nullptr, nullptr},
};

int lua_createDataChankBuffer(lua_State* L) {
  const std::string name = toTextOrEmpty(L, 1);
  lua_settop(L, 0);
  auto buffer = std::make_unique<res::DataChankBuffer>(name);
  // Buffer and cell stay in unique_ptrs until the object and the map entry both exist, so a throw
  // from the map insertion frees them.
  auto cell = std::make_unique<LuaObjectCell>(LuaObjectCell{buffer.get(), nullptr});
  LuaObjectBlock* block = nullptr;
  // The object is made with a null pointer and gets its buffer only through the cell set below.
  // That indirection lets forgetTree null it from outside, without having the Lua object at hand.
  pushLuaObject(L, nullptr, kBufferClass, kBufferMethods, guardedCollector<lua_DataChankBuffer_gc>, &block);
  // The last step that can throw. The two releases after it cannot, so ownership passes over
  // completely or not at all.
  bufferCells()[buffer.get()] = cell.get();
  block->cell = cell.release();  // the object owns its cell, and through it the buffer
  buffer.release();
  return 1;
}

// ========================================================= data-chunk readers

const LuaClass kReaderClass{"rk::res::DataChankReader"};

// Works as bufferArg does, for readers: null means the error is already reported, and each method
// then falls back to its own default.
res::DataChankReader* readerArg(lua_State* L, const char* name) {
  auto* reader = toLuaObject<res::DataChankReader>(L, 1, kReaderClass);
  if (!reader) reportNullObject(name);
  return reader;
}

int lua_DataChankReader_nextChank(lua_State* L) {
  if (auto* reader = readerArg(L, "rk::res::`anonymous-namespace'::lua_DataChankReader_nextChank")) reader->nextChank();
  lua_settop(L, 0);
  return 0;
}

int lua_DataChankReader_inChank(lua_State* L) {
  if (auto* reader = readerArg(L, "rk::res::`anonymous-namespace'::lua_DataChankReader_inChank")) reader->inChank();
  lua_settop(L, 0);
  return 0;
}

int lua_DataChankReader_outChank(lua_State* L) {
  if (auto* reader = readerArg(L, "rk::res::`anonymous-namespace'::lua_DataChankReader_outChank")) reader->outChank();
  lua_settop(L, 0);
  return 0;
}

int lua_DataChankReader_getChankName(lua_State* L) {
  auto* reader = readerArg(L, "rk::res::`anonymous-namespace'::lua_DataChankReader_getChankName");
  lua_settop(L, 0);
  // A null reader gives an empty name. The length is passed along, so a name containing a zero
  // byte reaches the script uncut.
  const std::string name = reader ? reader->getChankName() : std::string();
  lua_pushlstring(L, name.data(), name.size());
  return 1;
}

int lua_DataChankReader_getDataType(lua_State* L) {
  auto* reader = readerArg(L, "rk::res::`anonymous-namespace'::lua_DataChankReader_getDataType");
  lua_settop(L, 0);
  // A null reader answers "int", so the script gets a string either way.
  lua_pushstring(L, reader ? reader->getDataType() : "int");
  return 1;
}

int lua_DataChankReader_getData(lua_State* L) {
  auto* reader = readerArg(L, "rk::res::`anonymous-namespace'::lua_DataChankReader_getData");
  lua_settop(L, 0);
  // Unlike the name and type queries, a null reader returns no value here.
  if (!reader) return 0;
  const res::DataChankReader::Value value = reader->getData();
  switch (value.kind) {
    case res::kDataChankFloat: lua_pushnumber(L, value.number); break;
    case res::kDataChankBoolean: lua_pushboolean(L, value.boolean); break;
    case res::kDataChankString: lua_pushlstring(L, value.text.data(), value.text.size()); break;
    // A nested buffer yields a plain number taken from the children field, not an object or its
    // contents.
    case res::kDataChankBuffer: lua_pushnumber(L, value.children); break;
    // Integers arrive here, and so does any kind not listed above.
    default: lua_pushnumber(L, value.integer); break;
  }
  return 1;
}

int lua_DataChankReader_isEnd(lua_State* L) {
  auto* reader = readerArg(L, "rk::res::`anonymous-namespace'::lua_DataChankReader_isEnd");
  lua_settop(L, 0);
  // A null reader counts as finished, so a script looping until isEnd stops instead of running
  // forever.
  lua_pushboolean(L, !reader || reader->isEnd());
  return 1;
}

const NamedBinding kReaderMethods[] = {
    {"nextChank", guarded<lua_DataChankReader_nextChank>},
    {"inChank", guarded<lua_DataChankReader_inChank>},
    {"outChank", guarded<lua_DataChankReader_outChank>},
    {"getChankName", guarded<lua_DataChankReader_getChankName>},
    {"getDataType", guarded<lua_DataChankReader_getDataType>},
    {"getData", guarded<lua_DataChankReader_getData>},
    {"isEnd", guarded<lua_DataChankReader_isEnd>},
    {nullptr, nullptr},
};

int lua_createDataChankReader(lua_State* L) {
  // Takes an object such as loadResource returns. Any value that yields no resource is reported,
  // and the script gets nothing back.
  auto* resource = toLuaObject<res::ResourceData>(L, 1, kResourceClass);
  lua_settop(L, 0);
  if (!resource) {
    reportNullObject("rk::res::`anonymous-namespace'::lua_createDataChankReader");
    return 0;
  }
  auto reader = std::make_unique<res::DataChankReader>(resource);
  // The collector passed here deletes the reader, so scripts have no release method to call.
  // Buffers need their own collector because another buffer may own them.
  pushLuaObject(L, reader.get(), kReaderClass, kReaderMethods,
                guardedCollector<lua_gcDeleteObject<res::DataChankReader, kReaderClass>>);
  reader.release();  // its object owns it now
  return 1;
}

// Function first, then name, the reverse of the method lists above, and with no null pair at the
// end: the length travels separately.
const LuaFunctionPair kResourceTable[] = {
    {guarded<lua_loadResource>, "loadResource"},
    {guarded<lua_createDataChankBuffer>, "createDataChankBuffer"},
    {guarded<lua_createDataChankReader>, "createDataChankReader"},
};

}  // namespace

LuaFunctionTable resourceFunctionTable() {
  // The count comes from the array itself, 3 for the present entries, so a new row is picked up
  // without another change.
  return {kResourceTable, static_cast<int>(sizeof kResourceTable / sizeof kResourceTable[0])};
}

}  // namespace rk::script
