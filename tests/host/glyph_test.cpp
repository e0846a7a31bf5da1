/*
 * Checks font lookup, text and glyph metrics, and the drawing of single glyphs with the fonts
 * installed on the machine. Each test gets its font from make(), then either asks for metrics or
 * sets the size of a Bitmap24 and has a glyph drawn into it. The drawing tests use pure blue,
 * green and red for background, stroke and fill, so that a pixel's bytes tell which part of the
 * drawing put it there. The last test joins the two halves: it predicts from the metrics which
 * rows the drawing covers.
 */
#include "host/glyph.h"

#include <gtest/gtest.h>

namespace {

using namespace host::glyph;

// Sets only the face and the height; the other fields keep FontDesc's defaults. The result may be
// null, so callers assert on it before they dereference it.
std::shared_ptr<Font> make(const char* face, int height) {
  FontDesc desc;
  desc.faceName = face;
  desc.height = height;
  return createFont(desc);
}

TEST(GlyphTest, FaceNamesAreLookedUpFromTheirCp932Spelling) {
  struct Case { const char* face; const char* family; };
  // The last case is a face that does not exist: it still yields a font, the IPAGothic fallback,
  // rather than null.
  for (Case c : {Case{"IPAGothic", "IPAGothic"}, Case{"IPAゴシック", "IPAGothic"},
                 Case{"DejaVu Sans", "DejaVu Sans"}, Case{"NoSuchFaceAnywhere", "IPAGothic"}}) {
    auto font = make(c.face, -16);
    ASSERT_TRUE(font) << c.face;
    EXPECT_EQ(familyName(*font), c.family) << c.face;
    EXPECT_FALSE(fileName(*font).empty());
  }
}

TEST(GlyphTest, NegativeHeightIsTheEmPositiveHeightTheCell) {
  for (const char* face : {"IPAGothic", "DejaVu Sans"}) {
    auto em = make(face, -32);
    ASSERT_TRUE(em);
    TextMetrics t = textMetrics(*em);
    EXPECT_EQ(t.height, t.ascent + t.descent);
    // Internal leading is the part of the cell beyond the em, so taking it off must give back
    // exactly the 32 asked for.
    EXPECT_EQ(t.height - t.internalLeading, 32) << face;
    EXPECT_GT(t.aveCharWidth, 0);
    EXPECT_GE(t.maxCharWidth, t.aveCharWidth);

    auto cell = make(face, 40);
    ASSERT_TRUE(cell);
    EXPECT_NEAR(textMetrics(*cell).height, 40, 1) << face;
  }
}

TEST(GlyphTest, GlyphMetricsFollowTheOutline) {
  auto font = make("IPAGothic", -32);
  ASSERT_TRUE(font);
  GlyphMetrics wide, narrow, blank;
  ASSERT_TRUE(glyphMetrics(*font, u'あ', &wide));
  ASSERT_TRUE(glyphMetrics(*font, u'i', &narrow));
  ASSERT_TRUE(glyphMetrics(*font, u' ', &blank));
  EXPECT_EQ(wide.cellIncX, 32);  // full width
  EXPECT_EQ(narrow.cellIncX, 16);  // half width
  EXPECT_GT(wide.blackBoxX, narrow.blackBoxX);
  EXPECT_GT(wide.originY, 0);
  EXPECT_LE(static_cast<int>(wide.blackBoxY), 32);
  // A space has no outline, yet it succeeds with a 1 × 1 box instead of an empty one, and still
  // advances by half the em.
  EXPECT_EQ(blank.blackBoxX, 1u);
  EXPECT_EQ(blank.blackBoxY, 1u);
  EXPECT_EQ(blank.cellIncX, 16);
  EXPECT_FALSE(glyphMetrics(*font, char16_t(0xE123), &blank));  // private use: no glyph
}

// `other` catches blended or stray colours; where a test expects 0 of them, the edges must not be
// smoothed.
struct Counts { int background = 0, stroke = 0, fill = 0, other = 0; };

Counts count(const Bitmap24& b) {
  Counts c;
  for (int row = 0; row < b.height; ++row)
    for (int col = 0; col < b.width; ++col) {
      // Rows are stepped by pitch, not by width * 3, because of the padding: at 70 pixels wide,
      // row 1 starts at byte 212, not 210. A colour's low byte lands at offset 2, so 0x0000FF
      // reads as 0, 0, 0xFF.
      const std::uint8_t* p = &b.pixels[row * b.pitch + col * 3];
      if (p[0] == 0xFF && p[1] == 0 && p[2] == 0) ++c.background;
      else if (p[0] == 0 && p[1] == 0xFF && p[2] == 0) ++c.stroke;
      else if (p[0] == 0 && p[1] == 0 && p[2] == 0xFF) ++c.fill;
      else ++c.other;
    }
  return c;
}

TEST(GlyphTest, OutlineGlyphIsStrokedInGreenAndFilledInRedOnBlue) {
  auto font = make("IPAGothic", -64);
  ASSERT_TRUE(font);
  Bitmap24 thin, thick;
  // Only the size is set here; the pitch and the pixel buffer checked below come from the draw
  // call.
  thin.width = thick.width = 70;
  thin.height = thick.height = 70;
  ASSERT_TRUE(drawOutlineGlyph(*font, u'■', 1, 0, 0, 0xFF0000, 0x00FF00, 0x0000FF, &thin));
  ASSERT_TRUE(drawOutlineGlyph(*font, u'■', 6, 0, 0, 0xFF0000, 0x00FF00, 0x0000FF, &thick));
  EXPECT_EQ(thin.pitch, 212);  // 70 × 3 rounded up to four bytes
  ASSERT_EQ(thin.pixels.size(), 212u * 70u);
  Counts a = count(thin), b = count(thick);
  EXPECT_EQ(a.other, 0);
  EXPECT_GT(a.fill, 1000);
  EXPECT_GT(a.stroke, 0);
  EXPECT_GT(b.stroke, 2 * a.stroke);  // a wider pen covers more
  // The pen also reaches inwards from the outline, so a wider one eats into the fill.
  EXPECT_LT(b.fill, a.fill);
  // Top-left corner stays background; the square's centre is filled.
  const std::uint8_t* corner = &thin.pixels[0];
  EXPECT_EQ(corner[0], 0xFF);
  int centre = 0;
  // A block of 20 × 20 is 400 pixels; more than 300 must be fill, which leaves room for the
  // square's exact place in its cell.
  for (int row = 20; row < 40; ++row)
    for (int col = 20; col < 40; ++col) centre += thin.pixels[row * thin.pitch + col * 3 + 2] == 0xFF;
  EXPECT_GT(centre, 300);
}

TEST(GlyphTest, TheCellPositionMovesTheGlyphAndAMissingGlyphLeavesBackground) {
  auto font = make("IPAGothic", -32);
  ASSERT_TRUE(font);
  Bitmap24 left, right;
  left.width = right.width = 80;
  left.height = right.height = 40;
  ASSERT_TRUE(drawOutlineGlyph(*font, u'■', 1, 0, 0, 0xFF0000, 0x00FF00, 0x0000FF, &left));
  ASSERT_TRUE(drawOutlineGlyph(*font, u'■', 1, 40, 0, 0xFF0000, 0x00FF00, 0x0000FF, &right));
  // Counts fill pixels in columns from `from` up to but not including `to`. Byte 2 alone is
  // enough, as it is 0 in both the background and the stroke colour.
  auto redIn = [](const Bitmap24& b, int from, int to) {
    int n = 0;
    for (int row = 0; row < b.height; ++row)
      for (int col = from; col < to; ++col) n += b.pixels[row * b.pitch + col * 3 + 2] == 0xFF;
    return n;
  };
  EXPECT_GT(redIn(left, 0, 40), 0);
  EXPECT_EQ(redIn(left, 40, 80), 0);
  EXPECT_EQ(redIn(right, 0, 40), 0);
  EXPECT_GT(redIn(right, 40, 80), 0);

  Bitmap24 none;
  none.width = none.height = 8;
  EXPECT_FALSE(drawOutlineGlyph(*font, char16_t(0xE123), 1, 0, 0, 0xFF0000, 0x00FF00, 0x0000FF, &none));
  // Although the call fails, the bitmap is still allocated and painted: all 8 × 8 pixels are
  // background.
  EXPECT_EQ(count(none).background, 64);
}

// A halo lies under the fill: however wide the pen, a thin stroke ("l" at a
// small size, a few pixels wide) keeps all its fill, where an outline stroked
// over it covers it.
TEST(GlyphTest, AHaloLeavesThinStrokesTheirWholeFill) {
  auto font = make("IPAGothic", -24);
  ASSERT_TRUE(font);
  Bitmap24 plain, halo, outline;
  plain.width = halo.width = outline.width = plain.height = halo.height = outline.height = 30;
  ASSERT_TRUE(drawHaloGlyph(*font, u'l', 1, 0, 0, 0xFF0000, 0x00FF00, 0x0000FF, &plain));
  ASSERT_TRUE(drawHaloGlyph(*font, u'l', 6, 0, 0, 0xFF0000, 0x00FF00, 0x0000FF, &halo));
  ASSERT_TRUE(drawOutlineGlyph(*font, u'l', 6, 0, 0, 0xFF0000, 0x00FF00, 0x0000FF, &outline));
  const Counts p = count(plain), h = count(halo), o = count(outline);
  // Guards the comparisons below, which would mean little if the plain glyph had hardly any fill.
  EXPECT_GT(p.fill, 20);
  EXPECT_EQ(h.fill, p.fill) << "the pen takes nothing of the fill";
  EXPECT_GT(h.stroke, p.stroke) << "a wider pen, a wider halo";
  EXPECT_LT(o.fill, p.fill / 4) << "stroked over it, the outline covers the thin stroke";
  EXPECT_EQ(h.other, 0);
}

TEST(GlyphTest, RowsRunTopDownWithTheBaselineOneAscentBelowTheCellTop) {
  auto font = make("IPAGothic", -48);
  ASSERT_TRUE(font);
  const TextMetrics t = textMetrics(*font);
  for (char16_t unit : {u'▲', u'g', u'ー'}) {
    GlyphMetrics g;
    ASSERT_TRUE(glyphMetrics(*font, unit, &g));
    Bitmap24 b;
    b.width = 60;
    b.height = 60;
    // Stroke and fill share one colour here, so byte 2 marks all the ink, whichever of the two
    // drew it.
    ASSERT_TRUE(drawOutlineGlyph(*font, unit, 1, 0, 0, 0xFF0000, 0x0000FF, 0x0000FF, &b));
    int first = -1, last = -1;
    for (int row = 0; row < b.height; ++row)
      for (int col = 0; col < b.width; ++col)
        if (b.pixels[row * b.pitch + col * 3 + 2] == 0xFF) {
          if (first < 0) first = row;
          last = row;
        }
    // originY is the height of the box's top above the baseline, and the baseline lies t.ascent
    // rows down. With an ascent of 42 and an originY of 36, for example, ink starts at row 6. The
    // tolerance of 1 allows for the pen's own width.
    EXPECT_NEAR(first, t.ascent - g.originY, 1) << int(unit);
    // `last` is the final inked row itself, hence the + 1 to compare it with the box's exclusive
    // lower edge.
    EXPECT_NEAR(last + 1, t.ascent - g.originY + static_cast<int>(g.blackBoxY), 1) << int(unit);
  }
}

}  // namespace
