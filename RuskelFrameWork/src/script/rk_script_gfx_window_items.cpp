// The simple window items: strings, font-adapter items, locates, gauges and
// the font push and pop items, with their creators (window methods) and the
// release that every window item's object shares.
#include <boost/make_shared.hpp>

#include "font/directx_font/rk_directx_outline_font.h"
#include "gfx/rk_color.h"
#include "rk_script_gfx_window_internal.h"
#include "script/rk_script_font.h"
#include "script/rk_lua_guard.h"

namespace rk::script::gph {

// Lets scripts make simple window items and change them afterwards. A creator reads the window
// from argument 1, builds an item on it and hands it to pushWindowItem, which appends it to the
// window's list and pushes an object whose collector is releaseWindowItem. The item's methods then
// fetch it back from argument 1 by class tag and read or write its record. A missing item is
// reported and the call carries on, so setters do nothing and number getters return zeros. Method
// tables join the script names to the functions.
const LuaClass kWindowItemClass{"rk::gfx::gfx_model_command::WindowItemAdapter"};

// Compares the address of the tag, not its name, so each class must have a single LuaClass object.
// The pointer goes back unchanged because pushWindowItem stores it as a WindowItemAdapter already;
// storing a derived pointer instead would break this cast.
void* castToWindowItem(void* object, const LuaClass& target) {
  return &target == &kWindowItemClass ? object : nullptr;
}

// Runs as the collector of every object made by pushWindowItem. It asks for kWindowItemClass,
// which the item tags cast to, so one function can delete strings, gauges, menus and the rest
// through the base pointer.
int releaseWindowItem(lua_State* L) {
  LuaObjectBlock* block = luaObjectBlock(L, 1);
  auto* item = toWindowItem<gfx::gfx_model_command::WindowItemAdapter>(L, 1, kWindowItemClass);
  if (!item) RK_GPH_REPORT_NULL("releaseWindowItem");
  if (item) {
    // Cleared before the delete, so the block never holds a pointer to a dead item and a second
    // release finds null instead of deleting twice. The block is touched only after an item was
    // found in it.
    block->object = nullptr;
    delete item;  // leaves its window's list
  }
  return noResults(L);
}

// Public: game code takes gauge items as arguments.
RK_WINDOW_ITEM_CLASS(kWindowItemGaugeClass, "rk::gfx::gfx_model_command::WindowItemGauge");

// Takes the base pointer on purpose: toWindowItem reads the object back as a WindowItemAdapter and
// only then casts down to the item's own type. Once pushed, the item belongs to the script object,
// so creators must not delete it.
int pushWindowItem(lua_State* L, gfx::gfx_model_command::WindowItemAdapter* item, const LuaClass& cls,
                   const rk::script::NamedBinding* methods) {
  // Items made for a null window have no owner and are simply not listed.
  if (item->owner()) item->owner()->addItem(item);
  return pushLuaObject(L, item, cls, methods, guardedCollector<releaseWindowItem>);
}

namespace {

namespace cmd = gfx::gfx_model_command;
using cmd::GfxWindow;

// These tags stay local to this file, while the gauge's is visible outside. Each casts only to
// kWindowItemClass, so a locate handed to a string method reads as null and is reported, not taken
// for a string.
RK_WINDOW_ITEM_CLASS(kStringItemClass, "rk::gfx::gfx_model_command::WindowItemString");
RK_WINDOW_ITEM_CLASS(kFontAdapterItemClass, "rk::gfx::gfx_model_command::WindowItemFontAdapter");
RK_WINDOW_ITEM_CLASS(kLocateItemClass, "rk::gfx::gfx_model_command::WindowItemLocate");
RK_WINDOW_ITEM_CLASS(kSetFontItemClass, "rk::gfx::gfx_model_command::WindowItemSetFont");
RK_WINDOW_ITEM_CLASS(kPopFontItemClass, "rk::gfx::gfx_model_command::WindowItemPopFont");

// Holds just the end marker: set-font and pop-font objects offer no methods and serve only to own
// their item.
const rk::script::NamedBinding kNoMethods[] = {{nullptr, nullptr}};

// The window of argument 1 for a creator; null is reported under its name.
GfxWindow* creatorWindow(lua_State* L, const char* binding, int line) {
  auto* window = toGfxCommand<GfxWindow>(L, 1, kWindowClass);
  if (!window) debug::writeErrorLog("src/script/rk_script_graphics", line, binding);
  return window;
}
// Declares `window` in the creator that uses it. As a macro it passes the creator's own line to
// the log; a plain function call would give the line of the helper.
#define RK_CREATOR_WINDOW(name) GfxWindow* window = creatorWindow(L, RK_GPH_BINDING(name), __LINE__)

// ---------------------------------------------------------------- strings

#define RK_STRING_SELF(name) RK_WINDOW_ITEM_SELF(cmd::WindowItemString, kStringItemClass, "lua_GfxWindow_Item_String_" name)

// A text that is neither a string nor a number leaves the text as it was.
int lua_GfxWindow_Item_String_setString(lua_State* L) {
  RK_STRING_SELF("setString");
  if (const char* text = toTextArg(L, 2); item && text) item->record().text = text;
  return noResults(L);
}

// Returns three values: width, height and a constant 1. A size of 120 by 24 gives 120, 24, 1;
// without an item the first two come from an empty vector. The size is copied before the stack is
// cleared, so the item is not needed after that.
int lua_GfxWindow_Item_String_getSize(lua_State* L) {
  RK_STRING_SELF("getSize");
  const math::Vector4 size = item ? item->record().size : math::Vector4{};
  lua_settop(L, 0);
  lua_pushnumber(L, size.x);
  lua_pushnumber(L, size.y);
  lua_pushinteger(L, 1);
  return 3;
}

int lua_GfxWindow_Item_String_setSize(lua_State* L) {
  RK_STRING_SELF("setSize");
  // Only x and y carry the size; the other two parts are reset to zero.
  if (item) item->record().size = {toFloatArg(L, 2), toFloatArg(L, 3), 0.0f, 0.0f};
  return noResults(L);
}

// Measures the text at the window's font settings; the size becomes the
// item's and the window's.
int lua_GfxWindow_Item_String_calcSize(lua_State* L) {
  RK_STRING_SELF("calcSize");
  if (item) {
    // Must come before calcSize, which would otherwise measure with whatever font settings were in
    // force. An item without a window skips this step and is measured anyway.
    if (item->owner()) item->owner()->applyFontSettings();
    item->calcSize();
  }
  return noResults(L);
}

// ----------------------------------------------------- font-adapter items

using AdapterPtr = boost::shared_ptr<font::FontAdapter>;

// Reports a missing item and an item without an adapter in the same way, under the caller's name.
// The returned shared pointer is a user of its own, so the font stays alive for the whole call
// even if the item goes.
AdapterPtr itemAdapter(lua_State* L, const char* binding, int line) {
  auto* item = toWindowItem<cmd::WindowItemFontAdapter>(L, 1, kFontAdapterItemClass);
  if (!item || !item->adapter()) debug::writeErrorLog("src/script/rk_script_graphics", line, binding);
  return item ? item->adapter() : AdapterPtr();
}
#define RK_ADAPTER_SELF(name) \
  AdapterPtr adapter = itemAdapter(L, RK_GPH_BINDING("lua_GfxWindow_Item_FontAdapter_" name), __LINE__)

// createFontAdapter ends its setup with this same call, after setting the pen, the quality and the
// face.
int lua_GfxWindow_Item_FontAdapter_changeFont(lua_State* L) {
  RK_ADAPTER_SELF("changeFont");
  if (adapter) adapter->changeFont();
  return noResults(L);
}

int lua_GfxWindow_Item_FontAdapter_getFontName(lua_State* L) {
  RK_ADAPTER_SELF("getFontName");
  // The stack can be cleared before the name is read because `adapter` keeps the font alive by
  // itself. A missing adapter or a null name gives nil.
  lua_settop(L, 0);
  const char* name = adapter ? adapter->getFontName() : nullptr;
  if (name)
    lua_pushstring(L, name);
  else
    lua_pushnil(L);
  return 1;
}

int lua_GfxWindow_Item_FontAdapter_setFontName(lua_State* L) {
  RK_ADAPTER_SELF("setFontName");
  // A name that is neither a string nor a number leaves the face as it was, without a report.
  if (const char* name = toTextArg(L, 2); adapter && name) adapter->setFontName(name);
  return noResults(L);
}

int lua_GfxWindow_Item_FontAdapter_setQuarity(lua_State* L) {
  RK_ADAPTER_SELF("setQuarity");
  const std::int32_t quality = lowWordArg(L, 2);
  // Zero never reaches the adapter: 0 becomes 1, while 4 stays 4 and a negative value passes
  // through.
  if (adapter) adapter->setQuarity(quality != 0 ? quality : 1);
  return noResults(L);
}

// Shared body of the setters that pass one integer to the adapter. The setter is a template
// argument; the name and line come from the caller, so the log shows the script function that
// failed and not this helper.
template <void (font::FontAdapter::*Set)(int)>
int setAdapterInt(lua_State* L, const char* binding, int line) {
  AdapterPtr adapter = itemAdapter(L, binding, line);
  // Goes through get() because boost::shared_ptr has no ->* operator.
  if (adapter) (adapter.get()->*Set)(lowWordArg(L, 2));
  return noResults(L);
}

int lua_GfxWindow_Item_FontAdapter_setPenSize(lua_State* L) {
  return setAdapterInt<&font::FontAdapter::setPenSize>(
      L, RK_GPH_BINDING("lua_GfxWindow_Item_FontAdapter_setPenSize"), __LINE__);
}

int lua_GfxWindow_Item_FontAdapter_setSizePt(lua_State* L) {
  return setAdapterInt<&font::FontAdapter::setFontSizePt>(
      L, RK_GPH_BINDING("lua_GfxWindow_Item_FontAdapter_setSizePt"), __LINE__);
}

// Sets the size in pixels, where setSizePt sets it in points. Fonts from createFontAdapter start
// at pixel size 1, so a script has to call one of the two to get a larger font.
int lua_GfxWindow_Item_FontAdapter_setSize(lua_State* L) {
  return setAdapterInt<&font::FontAdapter::setFontSizePx>(L, RK_GPH_BINDING("lua_GfxWindow_Item_FontAdapter_setSize"),
                                                          __LINE__);
}

// ----------------------------------------------------------------- locate

#define RK_LOCATE_SELF(name) RK_WINDOW_ITEM_SELF(cmd::WindowItemLocate, kLocateItemClass, "lua_Gfx_Window_Locate_" name)

int lua_Gfx_Window_Locate_setLocate(lua_State* L) {
  RK_LOCATE_SELF("setLocate");
  // Arguments 2 and 3 become x and y; the two remaining parts are reset to zero.
  if (item) item->locate = {toFloatArg(L, 2), toFloatArg(L, 3), 0.0f, 0.0f};
  return noResults(L);
}

int lua_Gfx_Window_Locate_getLocate(lua_State* L) {
  RK_LOCATE_SELF("getLocate");
  // Copied out before the stack is cleared. Unlike the string's getSize, no third value follows
  // the pair.
  const math::Vector4 at = item ? item->locate : math::Vector4{};
  lua_settop(L, 0);
  lua_pushnumber(L, at.x);
  lua_pushnumber(L, at.y);
  return 2;
}

// ------------------------------------------------------------------ gauge

#define RK_GAUGE_RECORD(name)                                                         \
  cmd::WindowItemGauge::Record* gauge = nullptr;                                      \
  if (auto* item = toWindowItem<cmd::WindowItemGauge>(L, 1, kWindowItemGaugeClass)) gauge = &item->record(); \
  else RK_GPH_REPORT_NULL("lua_GfxWindow_Item_Gauge_" name)

// Clears the arguments and leaves the value as the only result. The value is passed by copy, so it
// has already left the gauge's record when the stack is emptied.
template <class T>
int pushNumber(lua_State* L, T value) {
  lua_settop(L, 0);
  lua_pushnumber(L, static_cast<lua_Number>(value));
  return 1;
}

int lua_GfxWindow_Item_Gauge_setGaugeType(lua_State* L) {
  // The macro declares `gauge` and leaves it null after reporting a wrong or released argument 1,
  // so the code after it has to test the pointer.
  RK_GAUGE_RECORD("setGaugeType");
  if (gauge) gauge->type = lowWordArg(L, 2);
  return noResults(L);
}

int lua_GfxWindow_Item_Gauge_getGaugeType(lua_State* L) {
  RK_GAUGE_RECORD("getGaugeType");
  return pushNumber(L, gauge ? gauge->type : 0);
}

// Makes a setter and a getter for one float field, with the script names pasted into the function
// names and the log text. RK_GAUGE_FLOAT(setMaxGauge, getMaxGauge, max) defines
// lua_GfxWindow_Item_Gauge_setMaxGauge, which writes gauge->max, and its getter, which returns 0
// without a gauge.
#define RK_GAUGE_FLOAT(Set, Get, field)                        \
  int lua_GfxWindow_Item_Gauge_##Set(lua_State* L) {           \
    RK_GAUGE_RECORD(#Set);                                     \
    if (gauge) gauge->field = toFloatArg(L, 2);                \
    return noResults(L);                                       \
  }                                                            \
  int lua_GfxWindow_Item_Gauge_##Get(lua_State* L) {           \
    RK_GAUGE_RECORD(#Get);                                     \
    return pushNumber(L, gauge ? gauge->field : 0.0f);         \
  }

// The setters store what they are given and do not compare the fields: with a max of 100,
// setNowGauge(150) is kept and read back as 150.
RK_GAUGE_FLOAT(setMaxGauge, getMaxGauge, max)
RK_GAUGE_FLOAT(setNowGauge, getNowGauge, now)
RK_GAUGE_FLOAT(setGaugeWidth, getGaugeWidth, width)
RK_GAUGE_FLOAT(setDisplayGaugeMax, getDisplayGaugeMax, display_max)

int lua_GfxWindow_Item_Gauge_setLowerColor(lua_State* L) {
  RK_GAUGE_RECORD("setLowerColor");
  // Arguments 2 to 5 are alpha, red, green and blue: 255, 128, 0, 64 are packed as 0xFF800040 and
  // then converted to the colour type of the record.
  if (gauge) gauge->lower_color = gfx::colorFromArgb(argbArgs(L, 2));
  return noResults(L);
}

int lua_GfxWindow_Item_Gauge_setUpperColor(lua_State* L) {
  RK_GAUGE_RECORD("setUpperColor");
  if (gauge) gauge->upper_color = gfx::colorFromArgb(argbArgs(L, 2));
  return noResults(L);
}

int lua_GfxWindow_Item_Gauge_setDrawMode(lua_State* L) {
  RK_GAUGE_RECORD("setDrawMode");
  if (gauge) gauge->draw_mode = lowWordArg(L, 2);
  return noResults(L);
}

}  // namespace

// Tables are passed on without a length, so the null pair has to stay last. Each function goes in
// through `guarded`, and a new method should be added the same way.
const rk::script::NamedBinding kStringItemMethods[] = {
    {"setString", rk::script::guarded<lua_GfxWindow_Item_String_setString>},
    {"getSize", rk::script::guarded<lua_GfxWindow_Item_String_getSize>},
    {"setSize", rk::script::guarded<lua_GfxWindow_Item_String_setSize>},
    {"calcSize", rk::script::guarded<lua_GfxWindow_Item_String_calcSize>},
    {nullptr, nullptr},
};

// The keys are what scripts call, so "setQuarity" must keep its spelling.
const rk::script::NamedBinding kFontAdapterItemMethods[] = {
    {"changeFont", rk::script::guarded<lua_GfxWindow_Item_FontAdapter_changeFont>},
    {"getFontName", rk::script::guarded<lua_GfxWindow_Item_FontAdapter_getFontName>},
    {"setFontName", rk::script::guarded<lua_GfxWindow_Item_FontAdapter_setFontName>},
    {"setQuarity", rk::script::guarded<lua_GfxWindow_Item_FontAdapter_setQuarity>},
    {"setPenSize", rk::script::guarded<lua_GfxWindow_Item_FontAdapter_setPenSize>},
    {"setSizePt", rk::script::guarded<lua_GfxWindow_Item_FontAdapter_setSizePt>},
    {"setSize", rk::script::guarded<lua_GfxWindow_Item_FontAdapter_setSize>},
    {nullptr, nullptr},
};

const rk::script::NamedBinding kLocateItemMethods[] = {
    {"setLocate", rk::script::guarded<lua_Gfx_Window_Locate_setLocate>},
    {"getLocate", rk::script::guarded<lua_Gfx_Window_Locate_getLocate>},
    {nullptr, nullptr},
};

// Colours and the draw mode can be set but have no getters here.
const rk::script::NamedBinding kGaugeMethods[] = {
    {"setGaugeType", rk::script::guarded<lua_GfxWindow_Item_Gauge_setGaugeType>},
    {"getGaugeType", rk::script::guarded<lua_GfxWindow_Item_Gauge_getGaugeType>},
    {"setMaxGauge", rk::script::guarded<lua_GfxWindow_Item_Gauge_setMaxGauge>},
    {"getMaxGauge", rk::script::guarded<lua_GfxWindow_Item_Gauge_getMaxGauge>},
    {"setNowGauge", rk::script::guarded<lua_GfxWindow_Item_Gauge_setNowGauge>},
    {"getNowGauge", rk::script::guarded<lua_GfxWindow_Item_Gauge_getNowGauge>},
    {"setGaugeWidth", rk::script::guarded<lua_GfxWindow_Item_Gauge_setGaugeWidth>},
    {"getGaugeWidth", rk::script::guarded<lua_GfxWindow_Item_Gauge_getGaugeWidth>},
    {"setDisplayGaugeMax", rk::script::guarded<lua_GfxWindow_Item_Gauge_setDisplayGaugeMax>},
    {"getDisplayGaugeMax", rk::script::guarded<lua_GfxWindow_Item_Gauge_getDisplayGaugeMax>},
    {"setLowerColor", rk::script::guarded<lua_GfxWindow_Item_Gauge_setLowerColor>},
    {"setUpperColor", rk::script::guarded<lua_GfxWindow_Item_Gauge_setUpperColor>},
    {"setDrawMode", rk::script::guarded<lua_GfxWindow_Item_Gauge_setDrawMode>},
    {nullptr, nullptr},
};

// ---------------------------------------------------------------- creators
// A null window is reported; the item is then made without a window, so the
// script still gets an object whose methods work and which draws nothing.

int lua_GfxModel_Window_createString(lua_State* L) {
  RK_CREATOR_WINDOW("lua_GfxModel_Window_createString");
  // The item is appended, so the order of creator calls in a script is the order of the window's
  // list.
  return pushWindowItem(L, new cmd::WindowItemString(window), kStringItemClass, kStringItemMethods);
}

int lua_GfxModel_Window_createLocate(lua_State* L) {
  RK_CREATOR_WINDOW("lua_GfxModel_Window_createLocate");
  return pushWindowItem(L, new cmd::WindowItemLocate(window), kLocateItemClass, kLocateItemMethods);
}

int lua_GfxModel_Window_createGauge(lua_State* L) {
  RK_CREATOR_WINDOW("lua_GfxModel_Window_createGauge");
  return pushWindowItem(L, new cmd::WindowItemGauge(window), kWindowItemGaugeClass, kGaugeMethods);
}

// face, pen, quality: a new outline font of pixel size 1, set up with an
// empty face, then given the pen, the quality (0 taken as 1) and the face and
// rebuilt. A face that is neither a string nor a number reads as empty.
int lua_GfxModel_Window_createFontAdapter(lua_State* L) {
  RK_CREATOR_WINDOW("lua_GfxModel_Window_createFontAdapter");
  // Copied into a string of its own because the stack is cleared below, long before the face is
  // used.
  const std::string face = toTextOrEmpty(L, 2);
  const std::int32_t pen = lowWordArg(L, 3), quality = lowWordArg(L, 4);
  lua_settop(L, 0);
  auto adapter = boost::make_shared<font::DirectXOutlineFont>();
  adapter->setFontSizePx(1);
  adapter->setPenSize(1);
  adapter->initUpdate("");
  // The item gets the adapter while it still has its starting values. The local pointer refers to
  // the same font, so the settings made below reach the item too.
  const int results =
      pushWindowItem(L, new cmd::WindowItemFontAdapter(window, adapter), kFontAdapterItemClass, kFontAdapterItemMethods);
  adapter->setPenSize(pen);
  adapter->setQuarity(quality != 0 ? quality : 1);
  adapter->setFontName(face.c_str());
  adapter->changeFont();
  return results;
}

// Argument 2 must be a font object: its adapter gets one more user. Anything
// else is reported and makes no item (nil).
int lua_GfxModel_Window_setFontAdapter(lua_State* L) {
  RK_CREATOR_WINDOW("lua_GfxModel_Window_setFontAdapter");
  // Taken before the stack is cleared, so the holder already keeps the adapter when the font
  // object leaves the stack.
  const FontAdapterHolder adapter = toFontAdapter(L, 2);
  lua_settop(L, 0);
  if (!adapter) {
    RK_GPH_REPORT_NULL("lua_GfxModel_Window_setFontAdapter");
    return 0;
  }
  return pushWindowItem(L, new cmd::WindowItemSetFont(window, adapter), kSetFontItemClass, kNoMethods);
}

int lua_GfxModel_Window_popFontAdapter(lua_State* L) {
  RK_CREATOR_WINDOW("lua_GfxModel_Window_popFontAdapter");
  // Being appended, the pop item lands in the list after the items created since the matching
  // setFontAdapter.
  return pushWindowItem(L, new cmd::WindowItemPopFont(window), kPopFontItemClass, kNoMethods);
}

}  // namespace rk::script::gph
