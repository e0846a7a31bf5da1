// The screenshot references: pictures reduced to grids of mean colours, kept
// as text and compared cell by cell.
#include "showcase/colour_grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A 4 x 2 picture: its left half black and white in a checker, its right
// half one colour.
showcase::RgbImage checkerAndFill() {
  showcase::RgbImage image;
  image.width = 4;
  image.height = 2;
  image.rgb = {0,   0,   0,   255, 255, 255, 10, 20, 30, 10, 20, 30,  //
               255, 255, 255, 0,   0,   0,   10, 20, 30, 10, 20, 30};
  return image;
}

TEST(ColourGrid, CellsHoldTheirPixelsMeanAndSurviveTheirText) {
  const showcase::ColourGrid grid = showcase::reduceToGrid(checkerAndFill(), 2, 1);
  ASSERT_FALSE(grid.empty());
  EXPECT_EQ(std::vector<int>(grid.rgb.begin(), grid.rgb.end()), (std::vector<int>{128, 128, 128, 10, 20, 30}));
  const std::string text = showcase::gridToText(grid);
  EXPECT_EQ(text, "grid 2 1\n808080 0a141e\n");
  const showcase::ColourGrid back = showcase::gridFromText(text);
  EXPECT_EQ(back.columns, 2);
  EXPECT_EQ(back.rows, 1);
  EXPECT_EQ(back.rgb, grid.rgb);
  // A picture that is not a whole number of cells has no grid.
  EXPECT_TRUE(showcase::reduceToGrid(checkerAndFill(), 3, 1).empty());
}

// A reference that is not a whole grid is refused, not read as far as it goes.
TEST(ColourGrid, TextThatIsNotAWholeGridIsRefused) {
  const char* refused[] = {
      "",
      "grid 2 1\n808080\n",                // a cell short
      "grid 2 1\n808080 0a141e 000000\n",  // a cell more
      "grid 2 1\n808080 0a141g\n",         // not hex
      "grid 2 1\n808080 0a141\n",          // a digit short
      "grid 0 1\n",
      "grid -2 1\n808080 0a141e\n",
      "grad 2 1\n808080 0a141e\n",
  };
  for (const char* text : refused) EXPECT_TRUE(showcase::gridFromText(text).empty()) << text;
}

TEST(ColourGrid, CellsDifferOnlyBeyondTheTolerance) {
  const showcase::ColourGrid reference = showcase::gridFromText("grid 3 1\n102030 102030 102030\n");
  const showcase::ColourGrid actual = showcase::gridFromText("grid 3 1\n182030 102031 10203a\n");
  const std::vector<showcase::CellDifference> off = showcase::differingCells(reference, actual, 8);
  ASSERT_EQ(off.size(), 1u);  // the first by exactly 8 in red, the second by 1
  EXPECT_EQ(off[0].column, 2);
  EXPECT_EQ(off[0].largest, 10);
  // Grids of other sizes differ everywhere.
  EXPECT_EQ(showcase::differingCells(reference, showcase::gridFromText("grid 1 1\n102030\n"), 8).size(), 3u);
}

}  // namespace
