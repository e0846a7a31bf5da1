// Menus, their columns and control bars. A menu is a window item that lists
// columns one per line and keeps a cursor on one of them; moving the cursor
// animates the cursor bar and scrolls the window. The menu owns its columns:
// a column's object removes the column from its menu when collected, and
// reads null once the menu has deleted it.
#include <cmath>

#include "rk_script_gfx_window_internal.h"
#include "rk_script_lua_pin.h"
#include "script/rk_lua_guard.h"

namespace rk::script::gph {

namespace {

namespace cmd = gfx::gfx_model_command;
using cmd::WindowItemControlBar;
using cmd::WindowItemMenu;
using cmd::WindowItemMenuColumn;

// Lets scripts build menus and work on their columns. createMenu pushes a menu as an ordinary
// window item; addColumn and addControlBar make a column inside it and push an object linked to
// that column, and the column's methods reach it through that object. Collecting a column's object
// removes the column, while deleting the menu empties the objects. A control bar is a column with
// a value and limits, so this cast lets its object pass as a column, unchanged, and gives null for
// any other target.
void* castControlBar(void* object, const LuaClass& target) {
  return &target == &kMenuColumnClass ? object : nullptr;
}

}  // namespace

// Uses the window item cast, so releaseWindowItem can delete a menu like any other item.
RK_WINDOW_ITEM_CLASS(kMenuClass, "rk::gfx::gfx_model_command::WindowItemMenu");
// Has no cast to the window item class: a column belongs to its menu, so the shared release must
// not get hold of it. releaseMenuColumn is its collector instead.
const LuaClass kMenuColumnClass{"rk::gfx::gfx_model_command::WindowItemMenuColumn"};
const LuaClass kControlBarClass{"rk::gfx::gfx_model_command::WindowItemControlBar", castControlBar};

namespace {

// Declares `item`, the menu of argument 1, and adds the common prefix to the logged name: "init"
// is reported as lua_GfxModel_Window_Menu_init.
#define RK_MENU_SELF(name) RK_WINDOW_ITEM_SELF(WindowItemMenu, kMenuClass, "lua_GfxModel_Window_Menu_" name)

// Accepts control bars too, through castControlBar, which is why both kinds can share the column
// methods.
WindowItemMenuColumn* toColumn(lua_State* L) { return toLuaObject<WindowItemMenuColumn>(L, 1, kMenuColumnClass); }
// Only reports a null column and does not return, so each user has to test `column`.
#define RK_COLUMN_SELF(name)                 \
  WindowItemMenuColumn* column = toColumn(L); \
  if (!column) RK_GPH_REPORT_NULL("lua_GfxModel_Window_Menu_Column_" name)

// A name that is neither a string nor a number is reported and leaves the
// name as it was.
void setColumnName(lua_State* L, int index, WindowItemMenuColumn* column) {
  const char* name = toTextArg(L, index);
  if (!name) {
    // The log entry carries a fixed file, line and method name, so it does not tell which script
    // function passed the bad name.
    debug::writeErrorLog("src/gfx/gfxmodel_command/window_items/rk_window_item_menu_column", 44,
                         "rk::gfx::gfx_model_command::WindowItemMenuColumn::setColumnName");
    return;
  }
  if (column) column->name = name;
}

// ------------------------------------------------------------- columns

int lua_GfxModel_Window_Menu_Column_setBackName(lua_State* L) {
  RK_COLUMN_SELF("setBackName");
  // A bad text is ignored without a report here, unlike in setColumnName.
  if (const char* text = toTextArg(L, 2); column && text) column->back_name = text;
  return noResults(L);
}

int lua_GfxModel_Window_Menu_Column_setCenterName(lua_State* L) {
  RK_COLUMN_SELF("setCenterName");
  if (const char* text = toTextArg(L, 2); column && text) column->center_name = text;
  return noResults(L);
}

int lua_GfxModel_Window_Menu_Column_setSelectMode(lua_State* L) {
  RK_COLUMN_SELF("setSelectMode");
  if (column) column->select_mode = lowWordArg(L, 2);
  return noResults(L);
}

int lua_GfxModel_Window_Menu_Column_getSelectMode(lua_State* L) {
  RK_COLUMN_SELF("getSelectMode");
  // Read before the stack is cleared. The unsigned cast turns a negative mode into a large number:
  // -1 comes back as 4294967295.
  const auto mode = static_cast<std::uint32_t>(column ? column->select_mode : 0);
  lua_settop(L, 0);
  lua_pushnumber(L, mode);
  return 1;
}

// index, a, r, g, b: 1 and 2 name their colours, any other index colour 0.
int lua_GfxModel_Window_Menu_Column_setColumnColor(lua_State* L) {
  RK_COLUMN_SELF("setColumnColor");
  // The colour starts at argument 3, after the index: 1, 255, 0, 128, 255 sets colour 1 to
  // 0xFF0080FF.
  if (column) column->setColumnColor(lowWordArg(L, 2), argbArgs(L, 3));
  return noResults(L);
}

int lua_GfxModel_Window_Menu_Column_setColumnName(lua_State* L) {
  RK_COLUMN_SELF("setColumnName");
  // Skipped without a column, so a released object gives one report and not a second one about the
  // name.
  if (column) setColumnName(L, 2, column);
  return noResults(L);
}

// A column still listed by its menu is deleted; the object lets go of its
// link either way.
int releaseMenuColumn(lua_State* L) {
  LuaObjectBlock* block = luaObjectBlock(L, 1);
  // Has to be read before the link is cut, since the object is the only way to the column.
  WindowItemMenuColumn* column = toColumn(L);
  // Argument 1 may be some other object, and only blocks of these two classes were linked by
  // pushColumn. The link is cut first, while the column that holds it still exists.
  if (block && (block->cls == &kMenuColumnClass || block->cls == &kControlBarClass)) LuaObjectLinks::release(block);
  // After the menu has deleted its columns, `column` reads null and there is nothing left to
  // remove.
  if (column && column->menu) column->menu->removeColumn(column);
  return noResults(L);
}

// --------------------------------------------------------- control bars

#define RK_BAR_VALUE(name, field)                                                            \
  int lua_GfxModel_Window_Menu_ControlBar_##name(lua_State* L) {                             \
    auto* bar = static_cast<WindowItemControlBar*>(toLuaObject<WindowItemMenuColumn>(L, 1, kControlBarClass)); \
    if (!bar) RK_GPH_REPORT_NULL("lua_GfxModel_Window_Menu_ControlBar_" #name);              \
    RK_BAR_ACCESS_##name(field)                                                              \
  }
// Ends the function itself by returning one number, 0 when there is no bar.
#define RK_BAR_GET(field)                                         \
  lua_settop(L, 0);                                               \
  lua_pushnumber(L, bar ? bar->value.field : 0.0f);               \
  return 1;
#define RK_BAR_SET(field)                           \
  if (bar) bar->value.field = toFloatArg(L, 2);     \
  return noResults(L);
// These names choose the body of each accessor. RK_BAR_VALUE(getMaxValue, max) expands
// RK_BAR_ACCESS_getMaxValue(max), which is RK_BAR_GET(max) and pushes bar->value.max. A new
// accessor needs its own line here as well.
#define RK_BAR_ACCESS_getValue RK_BAR_GET
#define RK_BAR_ACCESS_getMaxValue RK_BAR_GET
#define RK_BAR_ACCESS_getMinValue RK_BAR_GET
#define RK_BAR_ACCESS_setValue RK_BAR_SET
#define RK_BAR_ACCESS_setMaxValue RK_BAR_SET
#define RK_BAR_ACCESS_setMinValue RK_BAR_SET

// The setters do not hold the value to its limits: with min 0 and max 10, setValue(12) is stored
// and read back as 12.
RK_BAR_VALUE(getValue, value)
RK_BAR_VALUE(getMaxValue, max)
RK_BAR_VALUE(getMinValue, min)
RK_BAR_VALUE(setValue, value)
RK_BAR_VALUE(setMaxValue, max)
RK_BAR_VALUE(setMinValue, min)

// ---------------------------------------------------------------- menus

// Columns are linked to their objects, which read null once the menu goes.
int pushColumn(lua_State* L, WindowItemMenuColumn* column, const LuaClass& cls, const rk::script::NamedBinding* methods) {
  // The column is pushed as a WindowItemMenuColumn pointer even when it is a bar, because both
  // toColumn and the bar accessors read that type back first.
  LuaObjectBlock* block = nullptr;
  pushLuaObject(L, column, cls, methods, guardedCollector<releaseMenuColumn>, &block);
  // Without this link the object would keep pointing at the column after the menu had deleted it.
  column->links.link(block);
  return 1;
}

int lua_GfxModel_Window_Menu_addColumn(lua_State* L) {
  RK_MENU_SELF("addColumn");
  if (!item) return noResults(L);
  // Keeps the menu's object alive until the function returns. If it were collected while the
  // column's object is being made, the menu would be deleted and the new column with it.
  const LuaPin menu(L, 1);
  WindowItemMenuColumn* column = item->addColumn();
  // Done while the name is still at index 2, before the new object is pushed. A bad name is
  // reported, but the column is added all the same.
  setColumnName(L, 2, column);
  return pushColumn(L, column, kMenuColumnClass, kMenuColumnMethods);
}

// Follows the same steps as addColumn, but the object gets the bar's tag and method table, which
// adds the value accessors.
int lua_GfxModel_Window_Menu_addControlBar(lua_State* L) {
  RK_MENU_SELF("addControlBar");
  if (!item) return noResults(L);
  const LuaPin menu(L, 1);
  WindowItemControlBar* bar = item->addControlBar();
  setColumnName(L, 2, bar);
  return pushColumn(L, bar, kControlBarClass, kControlBarMethods);
}

// The widest name and the columns' lines: width, height.
int lua_GfxModel_Window_Menu_calcSize(lua_State* L) {
  RK_MENU_SELF("calcSize");
  // Starts at zero, so a missing menu measures 0 by 0.
  font::FontRect rect{0, 0, 0, 0};
  if (item) item->layout(&rect);
  lua_settop(L, 0);
  // Subtracts as doubles, so far-apart edges cannot overflow an integer, and drops the sign: edges
  // at 10 and 250 give 240 in either order.
  lua_pushnumber(L, std::abs(static_cast<double>(rect.right) - rect.left));
  lua_pushnumber(L, std::abs(static_cast<double>(rect.bottom) - rect.top));
  return 2;
}

int lua_GfxModel_Window_Menu_moveCursor(lua_State* L) {
  RK_MENU_SELF("moveCursor");
  // The line number is not checked here; -1 would reach the menu as 4294967295.
  if (item) item->moveCursor(static_cast<std::uint32_t>(lowWordArg(L, 2)), toFloatArg(L, 3));
  return noResults(L);
}

int lua_GfxModel_Window_Menu_movingCursor(lua_State* L) {
  RK_MENU_SELF("movingCursor");
  // Gives true when there is no menu; otherwise the result of animateCursor is passed on.
  return pushBoolean(L, !item || item->animateCursor(toFloatArg(L, 2)));
}

int lua_GfxModel_Window_Menu_setCursor(lua_State* L) {
  RK_MENU_SELF("setCursor");
  if (item) item->setCursor(static_cast<std::uint32_t>(lowWordArg(L, 2)));
  return noResults(L);
}

int lua_GfxModel_Window_Menu_getCursor(lua_State* L) {
  RK_MENU_SELF("getCursor");
  const std::uint32_t cursor = item ? item->getCursor() : 0;
  lua_settop(L, 0);
  lua_pushnumber(L, cursor);
  return 1;
}

int lua_GfxModel_Window_Menu_setCursorColor(lua_State* L) {
  RK_MENU_SELF("setCursorColor");
  // Takes the colour as one whole number, not as four bytes like setColumnColor. Reading 64 bits
  // first keeps values above the signed 32-bit range intact, such as 0xFFFF0000 (4294901760).
  if (item) item->state().cursor_color = static_cast<std::uint32_t>(toInt64Arg(L, 2));
  return noResults(L);
}

int lua_GfxModel_Window_Menu_init(lua_State* L) {
  RK_MENU_SELF("init");
  // Does the same as setCursor; only the name in the log differs.
  if (item) item->setCursor(static_cast<std::uint32_t>(lowWordArg(L, 2)));
  return noResults(L);
}

}  // namespace

const rk::script::NamedBinding kMenuColumnMethods[] = {
    {"setBackName", rk::script::guarded<lua_GfxModel_Window_Menu_Column_setBackName>},
    {"setCenterName", rk::script::guarded<lua_GfxModel_Window_Menu_Column_setCenterName>},
    {"setSelectMode", rk::script::guarded<lua_GfxModel_Window_Menu_Column_setSelectMode>},
    {"getSelectMode", rk::script::guarded<lua_GfxModel_Window_Menu_Column_getSelectMode>},
    {"setColumnColor", rk::script::guarded<lua_GfxModel_Window_Menu_Column_setColumnColor>},
    {"setColumnName", rk::script::guarded<lua_GfxModel_Window_Menu_Column_setColumnName>},
    {nullptr, nullptr},
};

// The column methods are listed again because a bar's object gets this table alone. A method added
// to kMenuColumnMethods has to be added here too if bars should have it.
const rk::script::NamedBinding kControlBarMethods[] = {
    {"getValue", rk::script::guarded<lua_GfxModel_Window_Menu_ControlBar_getValue>},
    {"getMaxValue", rk::script::guarded<lua_GfxModel_Window_Menu_ControlBar_getMaxValue>},
    {"getMinValue", rk::script::guarded<lua_GfxModel_Window_Menu_ControlBar_getMinValue>},
    {"setValue", rk::script::guarded<lua_GfxModel_Window_Menu_ControlBar_setValue>},
    {"setMaxValue", rk::script::guarded<lua_GfxModel_Window_Menu_ControlBar_setMaxValue>},
    {"setMinValue", rk::script::guarded<lua_GfxModel_Window_Menu_ControlBar_setMinValue>},
    {"setBackName", rk::script::guarded<lua_GfxModel_Window_Menu_Column_setBackName>},
    {"setCenterName", rk::script::guarded<lua_GfxModel_Window_Menu_Column_setCenterName>},
    {"setSelectMode", rk::script::guarded<lua_GfxModel_Window_Menu_Column_setSelectMode>},
    {"getSelectMode", rk::script::guarded<lua_GfxModel_Window_Menu_Column_getSelectMode>},
    {"setColumnColor", rk::script::guarded<lua_GfxModel_Window_Menu_Column_setColumnColor>},
    {"setColumnName", rk::script::guarded<lua_GfxModel_Window_Menu_Column_setColumnName>},
    {nullptr, nullptr},
};

const rk::script::NamedBinding kMenuMethods[] = {
    {"addColumn", rk::script::guarded<lua_GfxModel_Window_Menu_addColumn>},
    {"addControlBar", rk::script::guarded<lua_GfxModel_Window_Menu_addControlBar>},
    {"calcSize", rk::script::guarded<lua_GfxModel_Window_Menu_calcSize>},
    {"moveCursor", rk::script::guarded<lua_GfxModel_Window_Menu_moveCursor>},
    {"movingCursor", rk::script::guarded<lua_GfxModel_Window_Menu_movingCursor>},
    {"setCursor", rk::script::guarded<lua_GfxModel_Window_Menu_setCursor>},
    {"getCursor", rk::script::guarded<lua_GfxModel_Window_Menu_getCursor>},
    {"setCursorColor", rk::script::guarded<lua_GfxModel_Window_Menu_setCursorColor>},
    {"init", rk::script::guarded<lua_GfxModel_Window_Menu_init>},
    {nullptr, nullptr},
};

int lua_GfxModel_Window_createMenu(lua_State* L) {
  auto* window = toGfxCommand<gfx::gfx_model_command::GfxWindow>(L, 1, kWindowClass);
  if (!window) RK_GPH_REPORT_NULL("lua_GfxModel_Window_createMenu");
  // Without a window the menu is still made but not listed. The script object owns it, so
  // collecting that object deletes the menu, and the objects of its columns then read null.
  return pushWindowItem(L, new WindowItemMenu(window), kMenuClass, kMenuMethods);
}

}  // namespace rk::script::gph
