// Each screenshot against its reference: tests/showcase/references/<name>.grid
// holds the picture as a grid of mean colours (colour_grid.h), made from the
// game as it looked when the reference was taken. The pictures are the same
// pixels from run to run (the hooks hold the game at a fixed frame of a
// fixed-step game, nothing of the machine's pace gets in), so the tolerance
// is only for drawing that reaches the same look by another path: a cell's
// mean may move by a few levels where an edge lands a pixel apart. What a
// player would see as different (a missing model, another colour, a moved
// panel) moves whole cells by far more.
//
// RK_UPDATE_SCREENSHOT_REFERENCES=1 in the environment rewrites the reference
// files from this run's pictures instead of comparing (for a change of the
// look that is meant; commit the files with it). A picture unlike its
// reference leaves the grid it was reduced to beside the screenshot, as
// <name>.grid, and the reference drawn as <name>-reference.png, to be looked at.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "showcase/colour_grid.h"
#include "showcase/png_file.h"
#include "support/temp_dir.h"

namespace showcase {

// 20 x 20 pixel cells at 1280 x 720 (5 x 5 at 320 x 180).
constexpr int kGridColumns = 64, kGridRows = 36;
// A cell's channels may differ from the reference by this much; a few cells
// (edges a pixel apart across a cell) by up to the loose tolerance. Seen:
// the whole 3D scene drawn up to 0.6 pixels apart moved at most three cells
// beyond 6 and none beyond 9; enemy bullets left out moved 16 cells beyond 8
// (by up to 143), models drawn without their highlights 10 (by up to 27), the
// 2D fills drawn at 60 % alpha 22 of the results' cells beyond 6 and 95 of
// the title's beyond 8.
constexpr int kCellTolerance = 6;
constexpr int kLooseCellTolerance = 24;
constexpr int kLooseCellsAllowed = 6;

inline bool updatingScreenshotReferences() {
  const char* value = std::getenv("RK_UPDATE_SCREENSHOT_REFERENCES");
  return value && std::string(value) == "1";
}

inline std::string screenshotReferencePath(const std::string& name) {
  return std::string(RK_TEST_SOURCE_DIR) + "/references/" + name + ".grid";
}

// Compares `image` with the reference called `name` (or rewrites the
// reference); `keep` is the folder for what a failure leaves to look at.
inline void expectLikeItsReference(const std::string& name, const RgbImage& image, const std::string& keep) {
  SCOPED_TRACE("reference " + name);
  const ColourGrid grid = reduceToGrid(image, kGridColumns, kGridRows);
  ASSERT_FALSE(grid.empty()) << image.width << " x " << image.height << " is not a whole number of cells";
  const std::string path = screenshotReferencePath(name);
  if (updatingScreenshotReferences()) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    rktest::writeBytes(path, gridToText(grid));
    std::cout << "rewrote " << path << "\n";
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(path))
      << path << " is missing; RK_UPDATE_SCREENSHOT_REFERENCES=1 writes it from this run's picture";
  const ColourGrid reference = gridFromText(rktest::readBytes(path));
  ASSERT_FALSE(reference.empty()) << path << " is not a whole grid";
  ASSERT_EQ(reference.columns, grid.columns);
  ASSERT_EQ(reference.rows, grid.rows);

  std::vector<CellDifference> off = differingCells(reference, grid, kCellTolerance);
  std::sort(off.begin(), off.end(), [](const CellDifference& a, const CellDifference& b) { return a.largest > b.largest; });
  const bool like = off.size() <= std::size_t(kLooseCellsAllowed) &&
                    (off.empty() || off.front().largest <= kLooseCellTolerance);
  if (like) return;
  rktest::writeBytes(keep + "/" + name + ".grid", gridToText(grid));
  writePng(keep + "/" + name + "-reference.png",
           gridToImage(reference, image.width / kGridColumns, image.height / kGridRows));
  const int cellWidth = image.width / kGridColumns, cellHeight = image.height / kGridRows;
  std::ostringstream where;
  for (std::size_t i = 0; i < off.size() && i < 12; ++i) {
    const CellDifference& d = off[i];
    char line[160];
    std::snprintf(line, sizeof line, "\n  pixels %4d..%4d x %3d..%3d: %02x%02x%02x, reference %02x%02x%02x (by %d)",
                  d.column * cellWidth, (d.column + 1) * cellWidth - 1, d.row * cellHeight,
                  (d.row + 1) * cellHeight - 1, d.actual[0], d.actual[1], d.actual[2], d.expected[0], d.expected[1],
                  d.expected[2], d.largest);
    where << line;
  }
  ADD_FAILURE() << off.size() << " of " << kGridColumns * kGridRows << " cells differ from " << path << " by more than "
                << kCellTolerance << " (up to " << kLooseCellsAllowed << " may, by up to " << kLooseCellTolerance
                << "), the largest by " << off.front().largest << ":" << where.str()
                << "\n  (this run's grid and the reference's picture are in " << keep << ")";
}

}  // namespace showcase
