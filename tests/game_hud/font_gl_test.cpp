// The fonts on the OpenGL back end: a CP932 line of one- and two-byte
// characters lands on the screen cell by cell, each cell showing its own
// glyph in the text colour, and nothing is drawn outside the measured line.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "font/font_glyphs.h"
#include "font/game_font_adapter.h"
#include "font/initial_font_adapter.h"
#include "font_rig.h"
#include "gfx/gfx_model_command/rk_gfx_window.h"
#include "gfx/gfx_model_command/window_items/rk_window_item.h"
#include "gfx/rk_gfx_list_device_context.h"
#include "host/text.h"
#include "math/rk_matrix.h"

namespace fonttest {
namespace {

class FontGl : public FontGlRig {
 protected:
  static constexpr int kScreenW = kW, kScreenH = kH;
  // The pixels of a rectangle, as lit (1) or dark (0), row by row.
  static std::vector<int> pattern(const std::vector<std::uint32_t>& pixels, int x0, int y0, int x1, int y1) {
    std::vector<int> out;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) out.push_back((pixels[y * kW + x] & 0x00FFFFFFu) != 0);
    return out;
  }
};

int lit(const std::vector<int>& cell) {
  int count = 0;
  for (int p : cell) count += p;
  return count;
}

TEST_F(FontGl, TheGameFontDrawsALineOfSingleAndDoubleByteCharacters) {
  font::GameFontAdapter adapter;
  adapter.setFontSizePx(24);  // cells 12 x 24
  adapter.initUpdate("org font");
  ASSERT_TRUE(runUntil([&] { return adapter.isReady(); }));
  // Cells: "A" 0..12, "A" 12..24, "あ" 24..48, the space 48..60, "B" from 60
  // (outside the 64-pixel screen but for four columns).
  const char* line = "AAあ B";
  rk::font::FontRect measured;
  adapter.calcSize(&measured, 0, 0, "AAあ");
  EXPECT_EQ(measured.right, 48);
  EXPECT_EQ(measured.bottom, 24);
  const std::vector<std::uint32_t> pixels = frame([&] { adapter.print(0, 0, line, 0xFFFF0000u, 0, 0); });

  const std::vector<int> a1 = pattern(pixels, 0, 0, 12, 24), a2 = pattern(pixels, 12, 0, 24, 24);
  const std::vector<int> kana = pattern(pixels, 24, 0, 48, 24);
  EXPECT_GT(lit(a1), 20);
  EXPECT_EQ(a1, a2) << "the same glyph in the next cell";
  EXPECT_GT(lit(kana), 40);
  EXPECT_EQ(lit(pattern(pixels, 48, 0, 60, 24)), 0) << "a space draws nothing";
  EXPECT_EQ(lit(pattern(pixels, 0, 24, kScreenW, kScreenH)), 0) << "nothing below the line";
  // Red text on black: only the red channel lights up, fully at the strokes
  // (but for the filtering between the page's levels).
  std::uint32_t brightest = 0;
  for (std::uint32_t p : pixels) {
    EXPECT_EQ(p & 0x00FFFF00u, 0u);
    brightest = std::max(brightest, p & 0xFFu);
  }
  EXPECT_GE(brightest, 0xF0u);
}

TEST_F(FontGl, TheGameFontShowsEachCharactersOwnGlyph) {
  font::GameFontAdapter adapter;
  adapter.setFontSizePx(24);
  adapter.initUpdate("org font");
  ASSERT_TRUE(runUntil([&] { return adapter.isReady(); }));
  const std::vector<std::uint32_t> pixels = frame([&] { adapter.print(0, 0, "AB\nアイ", 0xFFFFFFFFu, 0, 0); });
  const std::vector<int> a = pattern(pixels, 0, 0, 12, 24), b = pattern(pixels, 12, 0, 24, 24);
  const std::vector<int> ka = pattern(pixels, 0, 24, 24, 48), ki = pattern(pixels, 24, 24, 48, 48);
  EXPECT_GT(lit(a), 20);
  EXPECT_GT(lit(b), 20);
  EXPECT_NE(a, b);
  EXPECT_GT(lit(ka), 20);
  EXPECT_GT(lit(ki), 20);
  EXPECT_NE(ka, ki);
}

TEST_F(FontGl, TheInitialFontDrawsItsFullWidthCharacters) {
  font::InitialFontAdapter adapter;
  adapter.initUpdate("initial font");
  ASSERT_TRUE(runUntil([&] { return adapter.isReady(); }));
  const std::vector<std::uint32_t> pixels = frame([&] { adapter.print(0, 0, "Ａ１", 0xFFFFFFFFu, 0, 0); });
  const std::vector<int> a = pattern(pixels, 0, 0, 32, 32), one = pattern(pixels, 32, 0, 64, 32);
  EXPECT_GT(lit(a), 40);
  EXPECT_GT(lit(one), 20);
  EXPECT_NE(a, one);
  EXPECT_EQ(lit(pattern(pixels, 0, 32, kScreenW, kScreenH)), 0);
}

// Every character of the game font's pages, drawn alone in white on black at
// the sizes the game prints (32-pixel cells at 1280 x 720, the chain banner's
// about 48, and a half and a quarter of the menus' 32 in smaller windows):
// each shows a stroke at least half as bright as its colour. Thin strokes
// ("/", "1", "i", "=") once came out dark: the outline was stroked over them
// and the pages had no smaller levels to draw from.
TEST_F(FontGl, EveryGlyphShowsABrightStrokeAtEachSizeTheGameDraws) {
  font::GameFontAdapter adapter;
  adapter.initUpdate("org font");
  ASSERT_TRUE(runUntil([&] { return adapter.isReady(); }));
  std::vector<std::string> characters;
  for (const font::GlyphPage& page : font::gameFontPages())
    for (std::size_t i = 0; page.row[i] != '\0';) {
      const auto lead = static_cast<unsigned char>(page.row[i]);
      const std::size_t length = ((lead >= 0x81 && lead <= 0x9F) || lead >= 0xE0) && page.row[i + 1] ? 2 : 1;
      const std::string character(page.row + i, length);
      i += length;
      // Control bytes and the spaces have no strokes to show.
      if (lead > 0x20 && character != "\x81\x40") characters.push_back(character);
    }
  ASSERT_GT(characters.size(), 380u);
  for (int size : {8, 16, 32, 48}) {
    adapter.setFontSizePx(size);
    std::vector<std::string> dark;
    for (const std::string& character : characters) {
      const std::vector<std::uint32_t> pixels =
          frame([&] { adapter.print(0, 0, character.c_str(), 0xFFFFFFFFu, 0, 0); });
      std::uint32_t brightest = 0;
      for (std::uint32_t p : pixels) brightest = std::max(brightest, std::min({p & 0xFFu, (p >> 8) & 0xFFu, (p >> 16) & 0xFFu}));
      if (brightest < 0x80u) dark.push_back(character);
    }
    std::string list;
    for (const std::string& character : dark) list += host::text::cp932ToUtf8(character) + " ";
    EXPECT_TRUE(dark.empty()) << size << "-pixel cells, " << dark.size() << " without a bright stroke: " << list;
  }
}

// A window's string item drawn through the game font in the device context's
// item slot: the text sits in the window's first row, kept inside the window.
TEST_F(FontGl, AWindowStringIsDrawnThroughTheGameFont) {
  using namespace rk::gfx::gfx_model_command;
  constexpr int kLeft = 8, kTop = 10;
  auto adapter = boost::make_shared<font::GameFontAdapter>();
  adapter->initUpdate("sys org font");
  ASSERT_TRUE(runUntil([&] { return adapter->isReady(); }));
  context->setFontAdapter(0, adapter);
  context->setFontAdapter(2, adapter);
  std::vector<std::uint32_t> pixels;
  {
    GfxWindow window(nullptr);
    window.impl().size_ = rk::math::Vector4{20, 30, 0, 0};  // narrower than the text
    window.setColor(0xFF000000u);                         // black: only the glyphs light up
    window.impl().frame_size_ = 0.0f;
    window.impl().item_font_size_ = 16;  // cells 8 x 16
    WindowItemString* text = window.addString();
    text->record().text = "Aあ";
    pixels = frame([&] {
      // Window units (y up) onto the screen (y down) at (kLeft, kTop).
      context->setWorldMatrix(rk::math::matrixMultiply(rk::math::matrixScaling(1, -1, 1),
                                                       rk::math::matrixTranslation(kLeft, kTop, 0)));
      rk::gfx::GfxDeviceContext batch(nullptr);
      window.execute(batch, 0);
    });
    window.removeString(text);
  }
  context->setFontAdapter(0, nullptr);
  context->setFontAdapter(2, nullptr);
  EXPECT_FLOAT_EQ(adapter->getFontSize()->y, 16.0f);
  EXPECT_GT(lit(pattern(pixels, kLeft, kTop, kLeft + 8, kTop + 16)), 10) << "A";
  EXPECT_GT(lit(pattern(pixels, kLeft + 8, kTop, kLeft + 20, kTop + 16)), 10) << "the left of あ";
  EXPECT_EQ(lit(pattern(pixels, kLeft + 20, 0, kScreenW, kScreenH)), 0) << "cut at the window's right edge";
  EXPECT_EQ(lit(pattern(pixels, 0, kTop + 16, kScreenW, kScreenH)), 0) << "one row only";
  EXPECT_EQ(lit(pattern(pixels, 0, 0, kScreenW, kTop)), 0);
}

}  // namespace
}  // namespace fonttest
