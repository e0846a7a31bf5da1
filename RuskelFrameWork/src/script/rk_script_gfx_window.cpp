// The window object: a gfx model command that draws a 2D window (background,
// frame, title) and the items created through it, in creation order. Its
// methods write the window's settings record; the item creators live beside
// their items.
#include <cstdint>

#include "gfx/rk_color_ops.h"
#include "rk_script_gfx_window_internal.h"
#include "script/rk_lua_guard.h"

namespace rk::script::gph {

// Identity tag of the window object. Each method below asks toGfxCommand for a window under this
// tag, and anything else in argument 1 ends up as a null that is reported and then skipped.
RK_GFX_COMMAND_CLASS(kWindowClass, "rk::gfx::gfx_model_command::GfxWindow");

// Packs four arguments, starting at stack index `first`, into one number with the first argument
// in the top byte: 255, 16, 32, 48 gives 0xFF102030. Each argument is cut to its low 8 bits, not
// clamped, so 256 becomes 0 and -1 becomes 255.
std::uint32_t argbArgs(lua_State* L, int first) {
  std::uint32_t argb = 0;
  for (int i = 0; i < 4; ++i) argb = argb << 8 | (static_cast<std::uint32_t>(lowWordArg(L, first + i)) & 0xFFu);
  return argb;
}

namespace {

using gfx::gfx_model_command::GfxWindow;

// Declares `window` in the calling method and leaves it null, after a report, when argument 1
// holds no window. Execution goes on in that case, so each use of `window` needs its own null
// check. It reads the stack, so it has to come before any lua_settop(L, 0). `name` must be a
// string literal, because it is joined to the prefix at compile time.
#define RK_WINDOW_SELF(name)                                                           \
  GfxWindow::Impl* window = nullptr;                                                   \
  if (auto* command = toGfxCommand<GfxWindow>(L, 1, kWindowClass)) window = &command->impl(); \
  else RK_GPH_REPORT_NULL("lua_GfxModel_Window_" name)

int lua_GfxModel_Window_setOrg(lua_State* L) {
  RK_WINDOW_SELF("setOrg");
  // Only x and y come from the script; the other two components are reset to zero on each call.
  if (window) window->org_ = {toFloatArg(L, 2), toFloatArg(L, 3), 0.0f, 0.0f};
  return noResults(L);
}

int lua_GfxModel_Window_setSize(lua_State* L) {
  RK_WINDOW_SELF("setSize");
  if (window) window->size_ = {toFloatArg(L, 2), toFloatArg(L, 3), 0.0f, 0.0f};
  return noResults(L);
}

int lua_GfxModel_Window_getSize(lua_State* L) {
  RK_WINDOW_SELF("getSize");
  // The size is copied before the stack is cleared, because afterwards the stack no longer keeps
  // the window object alive. Without a window the script still gets two numbers, 0 and 0.
  const math::Vector4 size = window ? window->size_ : math::Vector4{};
  lua_settop(L, 0);
  lua_pushnumber(L, size.x);
  lua_pushnumber(L, size.y);
  return 2;
}

int lua_GfxModel_Window_setFrameSize(lua_State* L) {
  RK_WINDOW_SELF("setFrameSize");
  if (window) window->frame_size_ = toFloatArg(L, 2);
  return noResults(L);
}

// Packed colours and float colours, each from a, r, g, b.
template <std::uint32_t GfxWindow::Impl::*Field>
int setPackedColour(lua_State* L, const char* binding, int line) {
  // The lookup is written out here because the binding name and line come in as parameters: a
  // report then points at the binding the script called, not at this shared template.
  auto* command = toGfxCommand<GfxWindow>(L, 1, kWindowClass);
  if (!command) debug::writeErrorLog("src/script/rk_script_graphics", line, binding);
  if (command) command->impl().*Field = argbArgs(L, 2);
  return noResults(L);
}

// Takes the same four arguments as setPackedColour, but for fields kept as gfx::Color. They go
// through argbArgs first, so the wrap to 8 bits per channel applies here too.
template <gfx::Color GfxWindow::Impl::*Field>
int setFloatColour(lua_State* L, const char* binding, int line) {
  auto* command = toGfxCommand<GfxWindow>(L, 1, kWindowClass);
  if (!command) debug::writeErrorLog("src/script/rk_script_graphics", line, binding);
  if (command) command->impl().*Field = gfx::colorFromArgb(argbArgs(L, 2));
  return noResults(L);
}

int lua_GfxModel_Window_setFontColor(lua_State* L) {
  return setPackedColour<&GfxWindow::Impl::font_color_>(L, RK_GPH_BINDING("lua_GfxModel_Window_setFontColor"),
                                                          __LINE__);
}

int lua_GfxModel_Window_setFrameColor(lua_State* L) {
  return setFloatColour<&GfxWindow::Impl::frame_color_>(L, RK_GPH_BINDING("lua_GfxModel_Window_setFrameColor"),
                                                          __LINE__);
}

int lua_GfxModel_Window_setFrameDrawMode(lua_State* L) {
  RK_WINDOW_SELF("setFrameDrawMode");
  if (window) window->frame_draw_mode_ = lowWordArg(L, 2);
  return noResults(L);
}

int lua_GfxModel_Window_setBGColor(lua_State* L) {
  return setFloatColour<&GfxWindow::Impl::bg_color_>(L, RK_GPH_BINDING("lua_GfxModel_Window_setBGColor"), __LINE__);
}

// A text that is neither a string nor a number leaves the title as it was.
int lua_GfxModel_Window_setTitle(lua_State* L) {
  RK_WINDOW_SELF("setTitle");
  if (const char* text = toTextArg(L, 2); window && text) window->title_ = text;
  return noResults(L);
}

int lua_GfxModel_Window_setWindowColor(lua_State* L) {
  return setPackedColour<&GfxWindow::Impl::window_color_>(L, RK_GPH_BINDING("lua_GfxModel_Window_setWindowColor"),
                                                            __LINE__);
}

int lua_GfxModel_Window_setBaseColor(lua_State* L) {
  return setPackedColour<&GfxWindow::Impl::base_color_>(L, RK_GPH_BINDING("lua_GfxModel_Window_setBaseColor"),
                                                          __LINE__);
}

// Each channel as a float colour times 255: a, r, g, b.
int lua_GfxModel_Window_getBaseColor(lua_State* L) {
  RK_WINDOW_SELF("getBaseColor");
  // A missing window reads as the packed colour 0. The results follow the order of setBaseColor's
  // arguments, alpha first.
  const gfx::Color colour = gfx::colorFromArgb(window ? window->base_color_ : 0u);
  lua_settop(L, 0);
  for (float channel : {colour.getA(), colour.getR(), colour.getG(), colour.getB()})
    lua_pushnumber(L, channel * 255.0f);
  return 4;
}

// The number 1 or 0, not a boolean.
int lua_GfxModel_Window_isVisible(lua_State* L) {
  RK_WINDOW_SELF("isVisible");
  // A missing window counts as not visible, so the script gets 0 and never an empty result.
  const bool visible = window && window->visible_;
  lua_settop(L, 0);
  lua_pushinteger(L, visible ? 1 : 0);
  return 1;
}

int lua_GfxModel_Window_setVisible(lua_State* L) {
  RK_WINDOW_SELF("setVisible");
  if (window) window->visible_ = toBoolArg(L, 2);
  return noResults(L);
}

// The items stay alive with their objects.
int lua_GfxModel_Window_cls(lua_State* L) {
  auto* command = toGfxCommand<GfxWindow>(L, 1, kWindowClass);
  if (!command) RK_GPH_REPORT_NULL("lua_GfxModel_Window_cls");
  if (command) command->cls();
  return noResults(L);
}

// size [, pen [, quality]]: the text font's height is size / quality - pen / 2
// in integers, the title's half the size (as an unsigned shift). A quality of
// 0 divides as 1; the arithmetic is done wide, so no pair of arguments overflows.
int lua_GfxModel_Window_setFontSize(lua_State* L) {
  auto* command = toGfxCommand<GfxWindow>(L, 1, kWindowClass);
  if (!command) RK_GPH_REPORT_NULL("lua_GfxModel_Window_setFontSize");
  const std::int32_t size = lowWordArg(L, 2);
  // These defaults make a call with only a size use it unchanged: 24 gives 24 / 1 - 1 / 2 = 24 for
  // the text and 12 for the title.
  std::int32_t pen = 1, quality = 1;
  // Arguments are counted, not tested for nil: an explicit nil in third place counts as given and
  // is read by lowWordArg in place of the default.
  if (lua_gettop(L) >= 3) {
    pen = lowWordArg(L, 3);
    if (lua_gettop(L) >= 4) quality = lowWordArg(L, 4);
  }
  if (command) {
    GfxWindow::Impl& w = command->impl();
    // The 64-bit type widens the whole expression below. In 32 bits, the lowest size divided by -1
    // would overflow.
    const std::int64_t divisor = quality != 0 ? quality : 1;
    // Both divisions drop their fraction before the subtraction: size 48, pen 5, quality 2 gives
    // 24 - 2 = 22. The casts then keep the low 32 bits of the wide result.
    w.item_font_size_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(size / divisor - pen / 2));
    w.item_pen_size_ = pen;
    // Stored as the script gave it, so a 0 stays 0 here although the division above used 1.
    w.item_quality_ = quality;
    // With the unsigned shift a negative size turns into a large positive height: -2 gives
    // 2147483647.
    w.title_font_size_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(size) >> 1);
    // Comes last, once all four font fields hold their new values.
    command->applyFontSettings();
  }
  return noResults(L);
}

int lua_GfxModel_Window_setTitleFontSize(lua_State* L) {
  auto* command = toGfxCommand<GfxWindow>(L, 1, kWindowClass);
  if (!command) RK_GPH_REPORT_NULL("lua_GfxModel_Window_setTitleFontSize");
  // Replaces the title height alone, without applyFontSettings. A later setFontSize overwrites it
  // with half its own size, so a script wanting both calls this one second.
  if (command) command->impl().title_font_size_ = lowWordArg(L, 2);
  return noResults(L);
}

}  // namespace

// "createGauge" stands twice: the later entry is the same function.
const rk::script::NamedBinding kWindowMethods[] = {
    {"setOrg", rk::script::guarded<lua_GfxModel_Window_setOrg>},
    {"setSize", rk::script::guarded<lua_GfxModel_Window_setSize>},
    {"getSize", rk::script::guarded<lua_GfxModel_Window_getSize>},
    {"setFrameSize", rk::script::guarded<lua_GfxModel_Window_setFrameSize>},
    {"setFontColor", rk::script::guarded<lua_GfxModel_Window_setFontColor>},
    {"setFrameColor", rk::script::guarded<lua_GfxModel_Window_setFrameColor>},
    {"setFrameDrawMode", rk::script::guarded<lua_GfxModel_Window_setFrameDrawMode>},
    {"setBGColor", rk::script::guarded<lua_GfxModel_Window_setBGColor>},
    {"setTitle", rk::script::guarded<lua_GfxModel_Window_setTitle>},
    {"setWindowColor", rk::script::guarded<lua_GfxModel_Window_setWindowColor>},
    {"setBaseColor", rk::script::guarded<lua_GfxModel_Window_setBaseColor>},
    {"getBaseColor", rk::script::guarded<lua_GfxModel_Window_getBaseColor>},
    {"isVisible", rk::script::guarded<lua_GfxModel_Window_isVisible>},
    {"setVisible", rk::script::guarded<lua_GfxModel_Window_setVisible>},
    {"createGauge", rk::script::guarded<lua_GfxModel_Window_createGauge>},
    {"createMenu", rk::script::guarded<lua_GfxModel_Window_createMenu>},
    {"createLocate", rk::script::guarded<lua_GfxModel_Window_createLocate>},
    {"createFontAdapter", rk::script::guarded<lua_GfxModel_Window_createFontAdapter>},
    {"createString", rk::script::guarded<lua_GfxModel_Window_createString>},
    {"cls", rk::script::guarded<lua_GfxModel_Window_cls>},
    {"setFontSize", rk::script::guarded<lua_GfxModel_Window_setFontSize>},
    {"setTitleFontSize", rk::script::guarded<lua_GfxModel_Window_setTitleFontSize>},
    {"createGauge", rk::script::guarded<lua_GfxModel_Window_createGauge>},
    {"setFontAdapter", rk::script::guarded<lua_GfxModel_Window_setFontAdapter>},
    {"popFontAdapter", rk::script::guarded<lua_GfxModel_Window_popFontAdapter>},
    {nullptr, nullptr},
};

// The window's constructor lists it at the end of the gfx model's commands.
int lua_GfxModel_createWindow(lua_State* L) {
  RK_GFX_MODEL_SELF("lua_GfxModel_createWindow");
  auto* command = new GfxWindow(model);
  // The tag and method table given here must stay paired: the methods in kWindowMethods look their
  // object up under kWindowClass.
  return pushGfxCommand(L, command, kWindowClass, kWindowMethods);
}

}  // namespace rk::script::gph
