// A picture reduced to a coarse grid of mean colours, kept as a small text
// file, and compared cell by cell with a tolerance. The screenshot test keeps
// one such grid per scene as its reference: drawing that changes how a scene
// looks (a missing model, a shader's colour, a misplaced panel) moves the
// means of the cells it touches; a pixel or two of rasterisation moves them
// by little.
//
// The text: a line "grid <columns> <rows>", then one line per row of cells,
// top to bottom, each cell "rrggbb" in hex, separated by spaces.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "showcase/png_file.h"

namespace showcase {

struct ColourGrid {
  int columns = 0, rows = 0;
  std::vector<std::uint8_t> rgb;  // rows top to bottom, three bytes a cell
  const std::uint8_t* at(int column, int row) const { return rgb.data() + (std::size_t(row) * columns + column) * 3; }
  bool empty() const { return columns <= 0 || rows <= 0; }
};

// The mean colour of each cell, rounded; the picture's size must be a
// multiple of the grid's (an empty grid when it is not).
inline ColourGrid reduceToGrid(const RgbImage& image, int columns, int rows) {
  ColourGrid grid;
  if (columns <= 0 || rows <= 0 || image.width % columns || image.height % rows) return grid;
  grid.columns = columns;
  grid.rows = rows;
  grid.rgb.resize(std::size_t(columns) * rows * 3);
  const int cellWidth = image.width / columns, cellHeight = image.height / rows;
  const int area = cellWidth * cellHeight;
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      int sum[3] = {0, 0, 0};
      for (int y = row * cellHeight; y < (row + 1) * cellHeight; ++y)
        for (int x = column * cellWidth; x < (column + 1) * cellWidth; ++x)
          for (int c = 0; c < 3; ++c) sum[c] += image.at(x, y)[c];
      std::uint8_t* cell = grid.rgb.data() + (std::size_t(row) * columns + column) * 3;
      for (int c = 0; c < 3; ++c) cell[c] = static_cast<std::uint8_t>((sum[c] + area / 2) / area);
    }
  return grid;
}

inline std::string gridToText(const ColourGrid& grid) {
  std::string text = "grid " + std::to_string(grid.columns) + " " + std::to_string(grid.rows) + "\n";
  for (int row = 0; row < grid.rows; ++row) {
    for (int column = 0; column < grid.columns; ++column) {
      char cell[8];
      const std::uint8_t* p = grid.at(column, row);
      std::snprintf(cell, sizeof cell, "%02x%02x%02x", p[0], p[1], p[2]);
      if (column) text += ' ';
      text += cell;
    }
    text += '\n';
  }
  return text;
}

// The grid the text holds; an empty grid when the text is not a whole,
// well-formed grid (a reference cut short or edited by hand is not trusted).
inline ColourGrid gridFromText(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  int columns = 0, rows = 0;
  if (!(in >> word) || word != "grid" || !(in >> columns >> rows) || columns <= 0 || rows <= 0 ||
      columns > 1024 || rows > 1024)
    return {};
  ColourGrid grid;
  grid.columns = columns;
  grid.rows = rows;
  grid.rgb.reserve(std::size_t(columns) * rows * 3);
  for (int i = 0; i < columns * rows; ++i) {
    if (!(in >> word) || word.size() != 6 || word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return {};
    const unsigned long value = std::strtoul(word.c_str(), nullptr, 16);
    grid.rgb.push_back(static_cast<std::uint8_t>(value >> 16));
    grid.rgb.push_back(static_cast<std::uint8_t>(value >> 8));
    grid.rgb.push_back(static_cast<std::uint8_t>(value));
  }
  if (in >> word) return {};  // more cells than the header says
  return grid;
}

struct CellDifference {
  int column, row;
  int largest;  // the largest difference of a channel
  std::uint8_t expected[3], actual[3];
};

// The cells of `actual` whose channels differ from `expected`'s by more
// than `tolerance`. Grids of different sizes differ in every cell.
inline std::vector<CellDifference> differingCells(const ColourGrid& expected, const ColourGrid& actual,
                                                  int tolerance) {
  std::vector<CellDifference> out;
  if (expected.columns != actual.columns || expected.rows != actual.rows) {
    for (int row = 0; row < expected.rows; ++row)
      for (int column = 0; column < expected.columns; ++column) out.push_back({column, row, 255, {}, {}});
    return out;
  }
  for (int row = 0; row < expected.rows; ++row)
    for (int column = 0; column < expected.columns; ++column) {
      const std::uint8_t* e = expected.at(column, row);
      const std::uint8_t* a = actual.at(column, row);
      int largest = 0;
      for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(int(e[c]) - int(a[c])));
      if (largest > tolerance)
        out.push_back({column, row, largest, {e[0], e[1], e[2]}, {a[0], a[1], a[2]}});
    }
  return out;
}

// The grid drawn back as a picture, each cell a block of its colour, so that
// a reference can be looked at beside the screenshot.
inline RgbImage gridToImage(const ColourGrid& grid, int cellWidth, int cellHeight) {
  RgbImage image;
  image.width = grid.columns * cellWidth;
  image.height = grid.rows * cellHeight;
  image.rgb.resize(std::size_t(image.width) * image.height * 3);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* cell = grid.at(x / cellWidth, y / cellHeight);
      std::uint8_t* p = image.rgb.data() + (std::size_t(y) * image.width + x) * 3;
      p[0] = cell[0];
      p[1] = cell[1];
      p[2] = cell[2];
    }
  return image;
}

}  // namespace showcase
