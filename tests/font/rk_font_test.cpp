/*
 * Checks the font object that sits between callers and an exchangeable adapter. Measuring, sizing
 * and immediate drawing go straight to whichever adapter is installed, while printf only stores
 * requests in the font's own queue until clearPrint. A recording adapter shows which calls arrive,
 * in what order and with what text. Swapping hands back the previous adapter, so a caller can
 * borrow the font and restore it, and with no adapter the forwarders log an error and leave their
 * outputs alone. The point and pixel conversions are tested on their own at the end.
 */
#include "font/rk_font.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "recording_adapter.h"
#include "support/error_log_capture.h"

namespace {

using rk::font::RKFont;
using rktest::RecordingAdapter;

TEST(RKFontTest, SwapReturnsPreviousSoInstallThenRestoreLeavesFontUnchanged) {
  RKFont font;
  EXPECT_FALSE(font.adapter());
  auto first = boost::make_shared<RecordingAdapter>();
  auto second = boost::make_shared<RecordingAdapter>();
  // The first swap has nothing to return, so the result is an empty pointer that a caller can pass
  // back in to uninstall.
  EXPECT_FALSE(font.swapFontAdapter(first));
  auto old = font.swapFontAdapter(second);
  EXPECT_EQ(old, first);
  EXPECT_EQ(font.adapter(), second);
  EXPECT_EQ(font.swapFontAdapter(old), second);
  EXPECT_EQ(font.adapter(), first);
}

TEST(RKFontTest, ForwardsToTheInstalledAdapter) {
  RKFont font;
  auto a = boost::make_shared<RecordingAdapter>();
  font.swapFontAdapter(a);
  font.stringPrint(nullptr, 3, 4, "abc");
  font.setFontSizePt(12);
  font.setFontSizePx(20);
  const rk::math::Vector4* size = font.getFontSize();
  // The addresses must match: the font returns the adapter's own size object, not a copy, so later
  // size changes show through it.
  ASSERT_EQ(size, &a->cell);
  EXPECT_FLOAT_EQ(size->y, 20.0f);
  EXPECT_EQ(a->calls, (std::vector<std::string>{"stringPrint null 3 4 [abc] 0", "setFontSizePt 12",
                                                "setFontSizePx 20", "getFontSize"}));
}

TEST(RKFontTest, WithoutAdapterTheForwardersLogAndDoNothing) {
  rktest::ErrorLogCapture log;
  RKFont font;
  font.stringPrint(nullptr, 0, 0, "x");
  const rk::math::Vector4* size = font.getFontSize();
  // Callers may read the size without a null check, because a missing adapter yields a zero
  // vector.
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->x, 0.0f);
  EXPECT_EQ(size->y, 0.0f);
  font.setFontSizePt(10);
  font.setFontSizePx(10);
  for (const char* text : {"rk::font::RKFont::stringPrint", "rk::font::RKFont::getFontSize",
                           "rk::font::RKFont::setFontSizePt", "rk::font::RKFont::setFontSizePx"})
    EXPECT_EQ(log.entries(text), 1u) << text << "\n" << log.text();
  EXPECT_NE(log.text().find("src/font/rk_font"), std::string::npos);

  // The formatting calls have no adapter to measure or draw with either.
  rk::font::FontRect rect{9, 9, 9, 9};
  font.getStringRectFormat(&rect, 0, 0, "%d", 1);
  font.printNow(0, 0, 0xFFFFFFFF, 0, 0, "%d", 1);
  // The nines show that the rectangle is not written to when nothing can measure.
  EXPECT_EQ(rect.left, 9);
}

TEST(RKFontTest, PrintfQueuesEntriesInRequestOrderUntilClearPrint) {
  RKFont font;
  font.clearPrint();  // empty queue: nothing happens
  EXPECT_TRUE(font.prints().empty());
  font.printf(1, 2, 0xFF112233, "hp %d/%s", 7, "9");
  font.printf(-5, 6, 0x80000000, "second");
  ASSERT_EQ(font.prints().size(), 2u);
  // A reference into the queue, good only until clearPrint below empties it.
  const auto& e = *font.prints().front();
  EXPECT_EQ(e.x, 1);
  EXPECT_EQ(e.y, 2);
  EXPECT_EQ(e.text, "hp 7/9");
  EXPECT_EQ(e.color, 0xFF112233u);
  EXPECT_EQ(font.prints().back()->text, "second");
  EXPECT_EQ(font.prints().back()->x, -5);
  font.clearPrint();
  EXPECT_TRUE(font.prints().empty());
}

// A script that prints every frame and never clears keeps only the newest
// requests, in request order.
TEST(RKFontTest, TheQueueKeepsTheNewestRequestsUpToItsLimit) {
  RKFont font;
  // Several times the limit plus a remainder, so the queue overflows repeatedly and does not end
  // on a round multiple. If the limit were 100, 307 requests would leave numbers 207 to 306.
  const int total = int(RKFont::kMaxPrints) * 3 + 7;
  for (int i = 0; i < total; ++i) font.printf(i, 0, 0, "%d", i);
  ASSERT_EQ(font.prints().size(), RKFont::kMaxPrints);
  EXPECT_EQ(font.prints().front()->x, total - int(RKFont::kMaxPrints));
  EXPECT_EQ(font.prints().back()->text, std::to_string(total - 1));
  // Reaching the limit is not permanent: after a clear the queue takes new requests as usual.
  font.clearPrint();
  font.printf(0, 0, 0, "after");
  EXPECT_EQ(font.prints().size(), 1u);
}

TEST(RKFontTest, FormattedTextIsCutToItsBuffer) {
  const std::string longText(3000, 'q');
  RKFont font;
  auto a = boost::make_shared<RecordingAdapter>();
  font.swapFontAdapter(a);

  font.printf(0, 0, 0, "%s", longText.c_str());
  // The queue and the measuring call keep 1023 characters, whereas printNow below keeps 1024.
  EXPECT_EQ(font.prints().front()->text, std::string(1023, 'q'));

  // A null rectangle is passed through to the adapter, which here simply skips the write.
  font.getStringRectFormat(nullptr, 0, 0, "%s", longText.c_str());
  font.printNow(0, 0, 0, 0, 0, "%s", longText.c_str());
  ASSERT_EQ(a->calls.size(), 3u);
  EXPECT_EQ(a->calls[0], "calcSize 0 0 [" + std::string(1023, 'q') + "]");
  // Index 2, because printNow sets the size to 32 first and that call sits at index 1.
  EXPECT_EQ(a->calls[2], "print 0 0 [" + std::string(1024, 'q') + "] 00000000 0 0");
}

TEST(RKFontTest, GetStringRectFormatMeasuresTheFormattedText) {
  RKFont font;
  auto a = boost::make_shared<RecordingAdapter>();
  font.swapFontAdapter(a);
  rk::font::FontRect rect;
  font.getStringRectFormat(&rect, 2, 3, "%s=%03d", "n", 5);
  EXPECT_EQ(a->calls, std::vector<std::string>{"calcSize 2 3 [n=005]"});
  // These are the recorder's fixed numbers, which proves the caller's rectangle itself was handed
  // on.
  EXPECT_EQ(rect.right, 3);
  EXPECT_EQ(rect.bottom, 4);
}

TEST(RKFontTest, PrintNowDrawsAt32PixelsAndLeavesTheAdapterThere) {
  RKFont font;
  auto a = boost::make_shared<RecordingAdapter>();
  font.swapFontAdapter(a);
  font.setFontSizePx(12);
  font.printNow(4, 5, 0xFF00FF00, 6, 7, "t%c", 'x');
  // The size call must precede the print, or the text would be drawn at 12. No call puts 12 back
  // afterwards.
  EXPECT_EQ(a->calls, (std::vector<std::string>{"setFontSizePx 12", "setFontSizePx 32",
                                                "print 4 5 [tx] FF00FF00 6 7"}));
  EXPECT_FLOAT_EQ(font.getFontSize()->y, 32.0f);
  EXPECT_TRUE(font.prints().empty());  // drawing does not queue
}

TEST(RKFontTest, DestructionReleasesTheAdapterReference) {
  int destroyed = 0;
  {
    auto a = boost::make_shared<RecordingAdapter>();
    a->destroyed = &destroyed;
    auto font = boost::make_shared<RKFont>();
    font->swapFontAdapter(a);
    font->printf(0, 0, 0, "queued");
    // One reference is the test's and one the font's; the queued print holds none.
    EXPECT_EQ(a.use_count(), 2);
    font.reset();
    EXPECT_EQ(a.use_count(), 1);
    // The font gave up its share only. The adapter lives until the test's own pointer leaves the
    // inner scope.
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

// A caller draws with another adapter by swapping it in and putting the old
// one back: while it is in, every call the font makes reaches it alone, and
// the font's own queue of prints is not the adapter's to keep.
TEST(RKFontTest, ASwappedInAdapterTakesEveryCallUntilTheOldOneIsBack) {
  RKFont font;
  auto own = boost::make_shared<RecordingAdapter>();
  auto borrowed = boost::make_shared<RecordingAdapter>();
  // Differs from the default cell of the other recorder, so the two adapters do not look alike.
  borrowed->cell = {8, 16, 0, 0};
  font.swapFontAdapter(own);
  font.printf(1, 1, 0, "queued");

  // The caller has to keep this pointer: the font no longer holds the old adapter and could not
  // restore it alone.
  boost::shared_ptr<rk::font::FontAdapter> previous = font.swapFontAdapter(borrowed);
  font.stringPrint(nullptr, 5, 6, "drawn");
  rk::font::FontRect rect;
  font.getStringRectFormat(&rect, 0, 0, "%d", 42);
  EXPECT_EQ(font.getFontSize(), &borrowed->cell);
  font.printNow(7, 8, 0xFF000000, 0, 0, "now");
  EXPECT_EQ(font.swapFontAdapter(previous), borrowed);

  font.setFontSizePx(20);
  EXPECT_EQ(font.getFontSize(), &own->cell);
  EXPECT_EQ(borrowed->calls, (std::vector<std::string>{"stringPrint null 5 6 [drawn] 0", "calcSize 0 0 [42]",
                                                       "getFontSize", "setFontSizePx 32",
                                                       "print 7 8 [now] FF000000 0 0"}));
  // Only the calls made after the restore appear, so nothing reached this adapter while it was
  // swapped out.
  EXPECT_EQ(own->calls, (std::vector<std::string>{"setFontSizePx 20", "getFontSize"}));
  EXPECT_FLOAT_EQ(borrowed->cell.y, 32.0f) << "the borrowed adapter keeps the size printNow gave it";
  ASSERT_EQ(font.prints().size(), 1u);
  EXPECT_EQ(font.prints().front()->text, "queued");
}

TEST(FontSizeConversionTest, NinetySixPixelsPerSeventyTwoPoints) {
  struct Case { int points, pixels; };
  // pixels are negative (a character height); halves round away from zero.
  for (Case c : {Case{0, 0}, Case{9, -12}, Case{10, -13}, Case{12, -16}, Case{15, -20}, Case{-3, 4}})
    EXPECT_EQ(rk::font::pointsToPixels(c.points), c.pixels) << c.points;
  struct Back { int pixels, points; };
  // The way back keeps the sign, so 12 points become -16 pixels and then -12 points. Two pixels
  // are 2 * 72 / 96 = 1.5 points, which rounds to 2.
  for (Back c : {Back{0, 0}, Back{16, 12}, Back{13, 10}, Back{32, 24}, Back{2, 2}, Back{-16, -12}})
    EXPECT_EQ(rk::font::pixelsToPoints(c.pixels), c.points) << c.pixels;
}

}  // namespace
