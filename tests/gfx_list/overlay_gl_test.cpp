// Read back from the OpenGL back end: text queued by debugPrintf stays on the
// debug font's list and is never drawn, and display-list drawing lands on its
// screen rectangle.
#include <boost/make_shared.hpp>
#include <lua.hpp>

#include "font/rk_font.h"
#include "gfx/gfx_command/rk_gfx_list_command.h"
#include "gfx_list_rig.h"
#include "script/rk_script_debug.h"
#include "support/lua_run.h"

namespace gfxlisttest {
namespace {

// Draws every character as a 6x8 block in the print's colour, 8 pixels apart.
class BlockFont : public rk::font::FontAdapter {
 public:
  bool initUpdate(const char*) override { return true; }
  void release() override {}
  void print(int x, int y, const char* text, std::uint32_t argb, int, int) override {
    ++prints;
    for (int i = 0; text[i]; ++i)
      rk::DeviceContext::getInstance()->drawRect2D({x + 8 * i, y, x + 8 * i + 6, y + 8}, argb);
  }
  void stringPrint(DrawContext*, int, int, const char*, int) override {}
  void calcSize(rk::font::FontRect*, int, int, const char*) override {}
  const rk::math::Vector4* getFontSize() override { return &cell_; }
  void setFontSizePt(int) override {}
  void setFontSizePx(int) override {}
  void setFontName(const char*) override {}
  const char* getFontName() override { return ""; }
  bool changeFont() override { return true; }
  void setPenSize(int) override {}
  void setQuarity(int) override {}

  int prints = 0;

 private:
  rk::math::Vector4 cell_{8, 8, 0, 0};
};

class OverlayGl : public GlRig {
 protected:
  void SetUp() override {
    GlRig::SetUp();
    if (IsSkipped()) return;
    L = luaL_newstate();
    const rk::script::LuaFunctionTable table = rk::script::debugFunctionTable();
    for (int i = 0; i < table.count; ++i) lua_register(L, table.pairs[i].name, table.pairs[i].function);
    font = boost::make_shared<BlockFont>();
    context->font(0)->swapFontAdapter(font);
  }
  void TearDown() override {
    if (L) lua_close(L);
    if (context->font(0)) context->font(0)->swapFontAdapter({});
    GlRig::TearDown();
  }
  lua_State* L = nullptr;
  boost::shared_ptr<BlockFont> font;
};

// Nothing draws the debug font's print list: text a script queues every frame
// without debugCLS stays there (the newest requests, up to the list's bound),
// and must not make each frame draw more.
TEST_F(OverlayGl, DebugPrintfTextIsQueuedButNeverDrawn) {
  ASSERT_EQ(rktest::runLua(L, "for i = 1, 2000 do debugPrintf(8, 4, 255, 255, 0, 0, 'A%d', 7) end"), "");
  const auto pixels = frame();
  EXPECT_EQ(at(pixels, 10, 6), rgba(0, 0, 0));
  EXPECT_EQ(at(pixels, 18, 10), rgba(0, 0, 0));
  EXPECT_EQ(font->prints, 0) << "the adapter printed nothing";
  EXPECT_EQ(context->font(0)->prints().size(), rk::font::RKFont::kMaxPrints) << "the newest kept until debugCLS";
  ASSERT_EQ(rktest::runLua(L, "debugCLS()"), "");
  EXPECT_TRUE(context->font(0)->prints().empty());
}

TEST_F(OverlayGl, AFilledDisplayListRectangleCoversItsPixels) {
  new rk::gfx::command::GfxSetColor(rk::gfx::Color(0.0f, 0.0f, 1.0f, 1.0f));
  new rk::gfx::command::GfxRectFill2D(10, 20, 30, 40);
  const auto pixels = frame();
  EXPECT_EQ(at(pixels, 10, 20), rgba(0, 0, 255));
  EXPECT_EQ(at(pixels, 29, 39), rgba(0, 0, 255));
  EXPECT_EQ(at(pixels, 30, 39), rgba(0, 0, 0));
  EXPECT_EQ(at(pixels, 29, 40), rgba(0, 0, 0));
  EXPECT_EQ(at(pixels, 9, 20), rgba(0, 0, 0));
}

}  // namespace
}  // namespace gfxlisttest
