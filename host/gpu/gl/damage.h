// Inside the GPU layer only: the pure parts of redrawing only what changed in
// a 2-D frame. A frame's record lists its clears and draws in order, each with
// a signature (a hash of everything that decides its pixels) and the pixel
// rectangle it can touch. Between two records of one target, the entries that
// do not match in order mark where the pictures may differ: the damage, which
// is merged into a few rectangles to redraw (or to copy to the window).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/gpu/descs.h"

namespace host::gpu::gl {

// Pixels [left, right) x [top, bottom), y downward.
struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  std::int64_t area() const { return empty() ? 0 : std::int64_t{right - left} * (bottom - top); }
  friend bool operator==(const PixelRect& a, const PixelRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
};
PixelRect intersection(const PixelRect& a, const PixelRect& b);
// The smallest rectangle holding both (an empty one adds nothing).
PixelRect unite(const PixelRect& a, const PixelRect& b);
bool touches(const PixelRect& a, const PixelRect& b);

// The pixels points reach through clip = (x, y, z, 1) * first * second
// (row-major matrices for row vectors) and the viewport, one pixel wider on
// every side for rasterisation rules and lines. A point behind the eye (w <= 0)
// or with a value that is not finite leaves the bounds unknown.
class ClipBounds {
 public:
  ClipBounds(const float first[16], const float second[16], const Viewport& viewport);
  // False (and the bounds unknown from then on) for a point that cannot be bounded.
  bool add(float x, float y, float z);
  bool known() const { return known_; }
  // The pixels touched, within `limit`; empty when no point was added.
  PixelRect rect(const PixelRect& limit) const;

 private:
  float m_[16];  // first * second
  Viewport viewport_;
  bool known_ = true, any_ = false;
  float minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
};

// 64-bit hash of bytes, chained through `seed`.
std::uint64_t hashBytes(std::uint64_t seed, const void* bytes, std::size_t size);
template <class T>
std::uint64_t hashValue(std::uint64_t seed, const T& value) {
  return hashBytes(seed, &value, sizeof value);
}

struct RecordEntry {
  std::uint64_t signature = 0;
  PixelRect bounds;
};

// What one frame drew onto its target, and the target as it was left.
struct FrameRecord {
  std::vector<RecordEntry> entries;
  std::uint64_t target = 0;         // resource id
  std::uint64_t targetVersion = 0;  // its content version after the frame
  int width = 0, height = 0;
};

// The bounds of the entries of either record that are not part of the
// longest in-order match of signatures between them.
std::vector<PixelRect> unmatchedBounds(const std::vector<RecordEntry>& before, const std::vector<RecordEntry>& after);

// Merges rectangles that overlap or lie within `gap` pixels of each other,
// and, while there are more than `maxRects`, the two whose union adds the
// least area. The result's rectangles do not touch each other (a frame is
// drawn once in each); empty rectangles are dropped.
std::vector<PixelRect> mergeRects(std::vector<PixelRect> rects, int gap, std::size_t maxRects);

}  // namespace host::gpu::gl
