/*
 * Works out which pixels of a 2-D frame have to be drawn again, as a few whole-pixel rectangles.
 * ClipBounds projects points to the rectangle they can reach, and hashBytes folds bytes into a
 * number; a frame's entries pair such a rectangle with such a number. unmatchedBounds compares the
 * entries of two frames and yields the rectangles of those that differ, which mergeRects then
 * joins into fewer, separate ones. Bounds err on the large side, since a missed pixel would keep
 * its old content.
 */
#include "host/gpu/gl/damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace host::gpu::gl {

PixelRect intersection(const PixelRect& a, const PixelRect& b) {
  PixelRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
  // Disjoint inputs give crossed edges (columns [0, 10) and [20, 30) give left 20, right 10); they
  // become the all-zero rectangle, so that empty results compare equal.
  return r.empty() ? PixelRect{} : r;
}

PixelRect unite(const PixelRect& a, const PixelRect& b) {
  // An empty side is kept out of min and max: a default rectangle lies at the origin and would
  // stretch {50, 50, 60, 60} to {0, 0, 60, 60}.
  if (a.empty()) return b.empty() ? PixelRect{} : b;
  if (b.empty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

bool touches(const PixelRect& a, const PixelRect& b) { return !intersection(a, b).empty(); }

ClipBounds::ClipBounds(const float first[16], const float second[16], const Viewport& viewport)
    : viewport_(viewport) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += first[r * 4 + k] * second[k * 4 + c];
      m_[r * 4 + c] = sum;
    }
}

bool ClipBounds::add(float x, float y, float z) {
  if (!known_) return false;
  const float in[4] = {x, y, z, 1.0f};
  float clip[4] = {};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) clip[c] += in[r] * m_[r * 4 + c];
  // Clipping against w > 0 would cut such a primitive where it crosses the
  // eye plane; its projected points do not bound it.
  if (!(clip[3] > 0.0f) || !std::isfinite(clip[0]) || !std::isfinite(clip[1]) || !std::isfinite(clip[3])) {
    known_ = false;
    return false;
  }
  // x / w and y / w run from -1 to 1 across the viewport, and y is flipped because pixel rows
  // count downward. In a viewport of 800 by 600 at the origin, 0.5 for both gives px 600 and py
  // 150.
  const float px = viewport_.topLeftX + (clip[0] / clip[3] + 1.0f) * 0.5f * viewport_.width;
  const float py = viewport_.topLeftY + (1.0f - clip[1] / clip[3]) * 0.5f * viewport_.height;
  if (!std::isfinite(px) || !std::isfinite(py)) {
    known_ = false;
    return false;
  }
  if (!any_) {
    minX_ = maxX_ = px, minY_ = maxY_ = py;
    any_ = true;
  } else {
    minX_ = std::min(minX_, px), maxX_ = std::max(maxX_, px);
    minY_ = std::min(minY_, py), maxY_ = std::max(maxY_, py);
  }
  return true;
}

// Does not look at known_: after a failed add the result covers just the points before it, so
// known() has to be asked first.
PixelRect ClipBounds::rect(const PixelRect& limit) const {
  if (!any_) return {};
  // Pixels outside the viewport are never drawn; the viewport's own edges are
  // rounded outward, as the layer rounds them to whole pixels.
  auto clamp = [](double v) {
    // Converting a double outside int's range is undefined, and a point close to the eye plane can
    // project that far.
    return static_cast<int>(std::clamp(v, -1.0e9, 1.0e9));
  };
  const PixelRect viewport{clamp(std::floor(viewport_.topLeftX) - 1), clamp(std::floor(viewport_.topLeftY) - 1),
                           clamp(std::ceil(double{viewport_.topLeftX} + viewport_.width) + 1),
                           clamp(std::ceil(double{viewport_.topLeftY} + viewport_.height) + 1)};
  const PixelRect points{clamp(std::floor(minX_) - 1), clamp(std::floor(minY_) - 1), clamp(std::ceil(maxX_) + 1),
                         clamp(std::ceil(maxY_) + 1)};
  return intersection(intersection(points, viewport), limit);
}

std::uint64_t hashBytes(std::uint64_t seed, const void* bytes, std::size_t size) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  // The length sets the starting state, so that inputs differing just in trailing zero bytes start
  // apart.
  std::uint64_t h = seed ^ (size * kMul);
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  auto mix = [&](std::uint64_t v) {
    h ^= v * 0xC2B2AE3D27D4EB4Full;
    h = (h << 31 | h >> 33) * kMul;
  };
  for (; size >= 8; size -= 8, p += 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    mix(v);
  }
  if (size) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, size);
    mix(v ^ (std::uint64_t{size} << 56));
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}

std::vector<PixelRect> unmatchedBounds(const std::vector<RecordEntry>& before, const std::vector<RecordEntry>& after) {
  // Common head and tail first: between frames of a quiet screen nearly
  // everything matches there, and the table below covers the middle only.
  std::size_t head = 0;
  while (head < before.size() && head < after.size() && before[head].signature == after[head].signature) ++head;
  // Stops short of the head, so that no entry is matched twice: for A A A against A A the head
  // takes 2 and the tail stays 0.
  std::size_t tail = 0;
  while (tail < before.size() - head && tail < after.size() - head &&
         before[before.size() - 1 - tail].signature == after[after.size() - 1 - tail].signature)
    ++tail;
  const std::size_t n = before.size() - head - tail, m = after.size() - head - tail;
  std::vector<PixelRect> out;
  std::vector<bool> matchedBefore(n, false), matchedAfter(m, false);
  // Past about two million pairs (1448 by 1448 still fits) the whole middle counts as unmatched,
  // which enlarges the damage but misses none of it.
  constexpr std::size_t kMaxCells = std::size_t{1} << 21;
  if (n && m && n * m <= kMaxCells) {
    // Longest common subsequence: lengths of the suffixes' matches.
    std::vector<std::uint32_t> table((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;)
      for (std::size_t j = m; j-- > 0;)
        at(i, j) = before[head + i].signature == after[head + j].signature ? at(i + 1, j + 1) + 1
                                                                           : std::max(at(i + 1, j), at(i, j + 1));
    // Equal signatures can be paired at once without shortening the longest match; otherwise the
    // step taken is the one that keeps the longer match ahead.
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
      if (before[head + i].signature == after[head + j].signature) {
        matchedBefore[i++] = true;
        matchedAfter[j++] = true;
      } else if (at(i + 1, j) >= at(i, j + 1)) {
        ++i;
      } else {
        ++j;
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i)
    if (!matchedBefore[i] && !before[head + i].bounds.empty()) out.push_back(before[head + i].bounds);
  for (std::size_t j = 0; j < m; ++j)
    if (!matchedAfter[j] && !after[head + j].bounds.empty()) out.push_back(after[head + j].bounds);
  return out;
}

namespace {

// Inclusive, unlike touches: with gap 0, rectangles that merely share an edge are near; with gap
// 8, [0, 10) reaches one starting at 18 but not at 19.
bool near(const PixelRect& a, const PixelRect& b, int gap) {
  return a.left <= b.right + gap && b.left <= a.right + gap && a.top <= b.bottom + gap && b.top <= a.bottom + gap;
}

}  // namespace

std::vector<PixelRect> mergeRects(std::vector<PixelRect> rects, int gap, std::size_t maxRects) {
  rects.erase(std::remove_if(rects.begin(), rects.end(), [](const PixelRect& r) { return r.empty(); }), rects.end());
  // With 0, a single remaining rectangle would still go on to the pair search, where bestJ = 1
  // lies past the end.
  maxRects = std::max<std::size_t>(maxRects, 1);
  for (;;) {
    // Unite near pairs until none is left: a union may reach new neighbours.
    for (bool merged = true; merged;) {
      merged = false;
      for (std::size_t i = 0; i < rects.size(); ++i)
        for (std::size_t j = i + 1; j < rects.size();) {
          if (near(rects[i], rects[j], gap)) {
            rects[i] = unite(rects[i], rects[j]);
            rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
            merged = true;
          } else {
            ++j;
          }
        }
    }
    if (rects.size() <= maxRects) return rects;
    // Too many: the pair whose union adds the least area joins, and the
    // union may overlap others, which the next round takes in.
    std::size_t bestI = 0, bestJ = 1;
    std::int64_t bestCost = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < rects.size(); ++i)
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        // The area gained by joining: two 10 by 10 squares with 10 columns between them cost 300 -
        // 100 - 100 = 100.
        const std::int64_t cost = unite(rects[i], rects[j]).area() - rects[i].area() - rects[j].area();
        if (cost < bestCost) bestCost = cost, bestI = i, bestJ = j;
      }
    rects[bestI] = unite(rects[bestI], rects[bestJ]);
    // bestJ is greater than bestI, so erasing it does not move the union just stored.
    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bestJ));
  }
}

}  // namespace host::gpu::gl
