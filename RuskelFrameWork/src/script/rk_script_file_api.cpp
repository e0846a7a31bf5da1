// The file table: file dialogs, relative paths, resources and packs.
#include <string>

#include "host/fs.h"
#include "host/ui.h"
#include "kernel/rk_instance_table.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_guard.h"
#include "script/rk_lua_object.h"
#include "rk_script_internal.h"
#include "script/rk_script_resource.h"
#include "rk_script_resource_internal.h"

namespace rk::script {

namespace {

// PathRelativePathTo's answer without a leading ".\".
std::string relativeFromFolder(const std::string& folder, const std::string& file) {
  std::string path = relativePathTo(folder, file);
  if (path.rfind(".\\", 0) == 0) path.erase(0, 2);
  return path;
}

// The open or save dialog: the initial folder is the current directory plus
// the second argument; the answer comes back relative to the current
// directory, which the dialog may not change.
int showDialog(lua_State* L, bool save) {
  // Each argument is copied into the request before the stack is cleared. Argument 3, the proposed
  // file name, is read only for loading; a save dialog leaves it out, but its filter is still
  // argument 4.
  host::ui::FileDialogRequest request;
  request.owner = ownerWindow();
  request.save = save;
  request.title = toTextOrEmpty(L, 1);
  const std::string current = host::fs::currentDirectory();
  request.initialFolder = current + "\\" + toTextOrEmpty(L, 2);
  if (!save) request.fileName = toTextOrEmpty(L, 3);
  request.filter = toTextOrEmpty(L, 4);
  request.flags = host::ui::OFN_FILEMUSTEXIST;
  lua_settop(L, 0);

  const bool chosen = host::ui::showFileDialog(request);
  // Put back before the path is made relative and on a cancel as well, so relative paths used
  // elsewhere keep their meaning after the dialog.
  host::fs::setCurrentDirectory(current);
  lua_pushboolean(L, chosen);
  // Two values go back in both cases: true and the path, or false and an empty string.
  lua_pushstring(L, chosen ? relativeFromFolder(current, request.fileName).c_str() : "");
  return 2;
}

int lua_loadDialog(lua_State* L) { return showDialog(L, false); }
int lua_saveDialog(lua_State* L) { return showDialog(L, true); }

// Both arguments are taken as lying under the current directory. With C:\game current, base data
// and target data\img\a.png give img\a.png. A missing base means the current directory itself, and
// an empty target gives an empty string.
int lua_changeRelativePath(lua_State* L) {
  const char* base = toTextArg(L, 1);
  const std::string target = toTextOrEmpty(L, 2);
  const std::string current = host::fs::currentDirectory();
  // Built before the stack is cleared, because base points at the argument's own text.
  const std::string from = base ? current + "\\" + base : current;
  lua_settop(L, 0);
  lua_pushstring(L, target.empty() ? "" : relativeFromFolder(from, current + "\\" + target).c_str());
  return 1;
}

// The local pointer keeps the resource alive until the script object has been made. A failed load
// gives no value, which a script sees as nil.
int lua_createResource(lua_State* L) {
  const std::string name = toTextOrEmpty(L, 1);
  lua_settop(L, 0);
  res::ResourcePtr resource = resource_api::loadNamedResource(name);
  if (!resource) return 0;
  return resource_api::pushResourceObject(L, resource.get(), true);
}

// ------------------------------------------------------------ pack objects

const LuaClass kRomPackClass{"rk::res::RomPack"};

// Returns null once the failure is reported. The methods then answer false or do nothing.
res::RomPack* packArg(lua_State* L, const char* name) {
  auto* pack = toLuaObject<res::RomPack>(L, 1, kRomPackClass);
  if (!pack) reportNullObject(name);
  return pack;
}

// The name is copied first because the stack is cleared before the pack loads.
int lua_RomPack_load(lua_State* L) {
  const std::string name = toTextOrEmpty(L, 2);
  res::RomPack* pack = packArg(L, "rk::res::`anonymous-namespace'::lua_RomPack_load");
  lua_settop(L, 0);
  lua_pushboolean(L, pack && pack->load(name.c_str()));
  return 1;
}

int lua_RomPack_isReady(lua_State* L) {
  res::RomPack* pack = packArg(L, "rk::res::`anonymous-namespace'::lua_RomPack_isReady");
  lua_settop(L, 0);
  lua_pushboolean(L, pack && pack->isReady());
  return 1;
}

int lua_RomPack_setup(lua_State* L) {
  res::RomPack* pack = packArg(L, "rk::res::`anonymous-namespace'::lua_RomPack_setup");
  lua_settop(L, 0);
  if (pack) pack->setup(false);
  return 0;
}

// Ends with a null pair because the list is passed on without a count.
const NamedBinding kRomPackMethods[] = {
    {"load", guarded<lua_RomPack_load>},
    {"isReady", guarded<lua_RomPack_isReady>},
    {"setup", guarded<lua_RomPack_setup>},
    {nullptr, nullptr},
};

// The script object is the pack's owner: the collector given here deletes it. Nothing is loaded
// yet; that is left to the load method.
int lua_createRomPack(lua_State* L) {
  lua_settop(L, 0);
  return pushLuaObject(L, new res::RomPack(), kRomPackClass, kRomPackMethods,
                       guardedCollector<lua_gcDeleteObject<res::RomPack, kRomPackClass>>);
}

// These names are what scripts call. The length is taken from sizeof below, so this table has no
// closing null pair.
const LuaFunctionPair kFileTable[] = {
    {guarded<lua_loadDialog>, "loadDialog"},
    {guarded<lua_saveDialog>, "saveDialog"},
    {guarded<lua_changeRelativePath>, "changeRelativePath"},
    {guarded<lua_createResource>, "createResource"},
    {guarded<lua_createRomPack>, "createRomPack"},
};

}  // namespace

LuaFunctionTable fileFunctionTable() {
  return {kFileTable, static_cast<int>(sizeof kFileTable / sizeof kFileTable[0])};
}

}  // namespace rk::script
