// The pure parts of redrawing only what changed: the pixels a 2-D draw can
// reach through its two matrices and the viewport, points it cannot bound
// (behind the eye, not finite), the in-order match of two frames' records,
// the merging of damaged rectangles, and the position pragma.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gpu_rig.h"
#include "host/gpu/gl/damage.h"
#include "host/gpu/gl/program.h"

namespace {

using namespace host::gpu::gl;
using gpurig::identity;
using gpurig::Matrix;
using gpurig::orthoOffCenter;
using gpurig::translation;

const PixelRect kScreen{0, 0, 640, 480};
const host::gpu::Viewport kViewport{0, 0, 640, 480, 0, 1};

// The bounds hold `inner` and reach at most a pixel further (float rounding
// of the projection may push an edge over a whole number).
void expectBetween(const PixelRect& got, const PixelRect& inner) {
  EXPECT_TRUE(got.left <= inner.left && got.left >= inner.left - 1) << got.left;
  EXPECT_TRUE(got.top <= inner.top && got.top >= inner.top - 1) << got.top;
  EXPECT_TRUE(got.right >= inner.right && got.right <= inner.right + 1) << got.right;
  EXPECT_TRUE(got.bottom >= inner.bottom && got.bottom <= inner.bottom + 1) << got.bottom;
}

TEST(ClipBounds, PointsThroughWorldAndProjectionLandOnTheirPixelsOnePixelWider) {
  const Matrix world = translation(100, 50, 0);
  const Matrix projection = orthoOffCenter(0, 640, 480, 0, 0, 1);
  ClipBounds bounds(world.data(), projection.data(), kViewport);
  EXPECT_TRUE(bounds.add(10, 20, 0.5f));
  EXPECT_TRUE(bounds.add(30.5f, 40, 0.5f));
  // Points at 110..130.5 x 70..90.
  expectBetween(bounds.rect(kScreen), {109, 69, 132, 91});
  // The scissor (the limit) and the viewport both cut it.
  EXPECT_EQ(bounds.rect({0, 0, 120, 80}), (PixelRect{109, 69, 120, 80}));
  ClipBounds inViewport(world.data(), projection.data(), {0, 0, 320, 240, 0, 1});
  EXPECT_TRUE(inViewport.add(0, 0, 0));
  EXPECT_TRUE(inViewport.add(1000, 1000, 0));
  EXPECT_EQ(inViewport.rect(kScreen), (PixelRect{49, 24, 321, 241}));
  ClipBounds none(world.data(), projection.data(), kViewport);
  EXPECT_TRUE(none.rect(kScreen).empty());
}

TEST(ClipBounds, PointsBehindTheEyeOrNotFiniteCannotBeBounded) {
  const Matrix projection = orthoOffCenter(0, 640, 480, 0, 0, 1);
  Matrix wFromZ = identity();  // w = z
  wFromZ[11] = 1;
  wFromZ[15] = 0;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    Matrix world;
    float x, y, z;
  } cases[] = {
      {"w below zero", wFromZ, 10, 10, -1},
      {"w zero", wFromZ, 10, 10, 0},
      {"x not a number", identity(), nan, 10, 0},
      {"y infinite", identity(), 10, inf, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClipBounds bounds(c.world.data(), projection.data(), kViewport);
    EXPECT_TRUE(bounds.add(5, 5, 1));
    EXPECT_FALSE(bounds.add(c.x, c.y, c.z));
    EXPECT_FALSE(bounds.known());
    EXPECT_FALSE(bounds.add(5, 5, 1)) << "once unknown, the bounds stay unknown";
  }
}

std::vector<RecordEntry> entries(const std::vector<std::pair<std::uint64_t, int>>& items) {
  std::vector<RecordEntry> out;
  for (const auto& [signature, x] : items) out.push_back({signature, {x, 0, x + 1, 1}});
  return out;
}

TEST(UnmatchedBounds, OnlyEntriesOutsideTheLongestInOrderMatchAreDamage) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint64_t, int>> before, after;
    std::vector<int> damaged;  // x of each unmatched entry's bounds, before's first
  } cases[] = {
      {"the same frame", {{1, 0}, {2, 1}, {3, 2}}, {{1, 0}, {2, 1}, {3, 2}}, {}},
      {"one draw changed in the middle", {{1, 0}, {2, 1}, {3, 2}}, {{1, 0}, {9, 11}, {3, 2}}, {1, 11}},
      {"a draw added", {{1, 0}, {3, 2}}, {{1, 0}, {2, 1}, {3, 2}}, {1}},
      {"a draw gone", {{1, 0}, {2, 1}, {3, 2}}, {{1, 0}, {3, 2}}, {1}},
      {"two draws swapped: one of them is drawn in another order", {{1, 0}, {2, 1}, {3, 2}},
       {{1, 0}, {3, 2}, {2, 1}}, {1, 1}},
      {"the same signatures moved: their bounds count both times", {{1, 0}, {2, 1}}, {{2, 1}, {1, 0}}, {0, 0}},
      {"everything new", {{1, 0}}, {{5, 5}, {6, 6}}, {0, 5, 6}},
      {"from nothing", {}, {{5, 5}}, {5}},
      {"repeated signatures match in order", {{7, 0}, {7, 1}, {8, 2}}, {{7, 0}, {8, 2}, {7, 3}}, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> got;
    for (const PixelRect& r : unmatchedBounds(entries(c.before), entries(c.after))) got.push_back(r.left);
    EXPECT_EQ(got, c.damaged);
  }
  // Entries that touch nothing damage nothing, changed or not.
  std::vector<RecordEntry> before{{1, {}}, {2, {0, 0, 4, 4}}}, after{{3, {}}, {2, {0, 0, 4, 4}}};
  EXPECT_TRUE(unmatchedBounds(before, after).empty());
}

TEST(MergeRects, NearRectanglesJoinFarOnesStayAndTheCountIsCapped) {
  // Two overlapping, one just within the gap of them, one far away, one empty.
  std::vector<PixelRect> rects{{0, 0, 10, 10}, {5, 5, 15, 15}, {20, 0, 25, 5}, {200, 200, 210, 210}, {3, 3, 3, 9}};
  EXPECT_EQ(mergeRects(rects, 8, 16), (std::vector<PixelRect>{{0, 0, 25, 15}, {200, 200, 210, 210}}));
  EXPECT_EQ(mergeRects(rects, 2, 16),
            (std::vector<PixelRect>{{0, 0, 15, 15}, {20, 0, 25, 5}, {200, 200, 210, 210}}));
  // Capped at two: the pair whose union adds the least area joins.
  EXPECT_EQ(mergeRects(rects, 2, 2), (std::vector<PixelRect>{{0, 0, 25, 15}, {200, 200, 210, 210}}));
  EXPECT_EQ(mergeRects(rects, 2, 1), (std::vector<PixelRect>{{0, 0, 210, 210}}));
  // A union that reaches a rectangle an earlier pass had left alone takes it in.
  EXPECT_EQ(mergeRects({{100, 0, 110, 10}, {0, 0, 10, 10}, {10, 0, 100, 2}}, 0, 16),
            (std::vector<PixelRect>{{0, 0, 110, 10}}));
  EXPECT_TRUE(mergeRects({{5, 5, 5, 5}}, 8, 4).empty());
}

// A frame is drawn once in each merged rectangle: however many are joined to
// keep to the cap, the results cover every input and never share a pixel.
TEST(MergeRects, CappedResultsCoverEverythingAndStayApart) {
  std::vector<PixelRect> scattered;
  for (int i = 0; i < 40; ++i) {
    const int x = (i * 157) % 1200, y = (i * 83) % 680;
    scattered.push_back({x, y, x + 6 + i % 5, y + 5 + i % 3});
  }
  for (std::size_t cap : {1u, 3u, 7u, 16u, 64u}) {
    SCOPED_TRACE("at most " + std::to_string(cap));
    const std::vector<PixelRect> merged = mergeRects(scattered, 4, cap);
    EXPECT_LE(merged.size(), cap);
    for (std::size_t i = 0; i < merged.size(); ++i)
      for (std::size_t j = i + 1; j < merged.size(); ++j) EXPECT_FALSE(touches(merged[i], merged[j]));
    for (const PixelRect& r : scattered)
      EXPECT_TRUE(std::any_of(merged.begin(), merged.end(), [&](const PixelRect& m) { return unite(m, r) == m; }));
  }
}

TEST(PositionPragma, IsReadOnceAndMalformedOrRepeatedOnesRefused) {
  PositionTransform p;
  std::string log;
  ASSERT_TRUE(parsePositionTransform("#version 330 core\nvoid main() {}\n", &p, &log));
  EXPECT_EQ(p.first, -1);
  ASSERT_TRUE(parsePositionTransform("#version 330 core\n #pragma  rk_position POSITION b0 b15\n", &p, &log));
  EXPECT_EQ(p.attribute, "POSITION");
  EXPECT_EQ(p.first, 0);
  EXPECT_EQ(p.second, 15);
  for (const char* bad : {"#pragma rk_position", "#pragma rk_position POSITION b0", "#pragma rk_position POSITION b0 c1",
                          "#pragma rk_position POSITION b0 b16", "#pragma rk_position POSITION b0 b1 b2",
                          "#pragma rk_position POSITION b0 b1\n#pragma rk_position POSITION b0 b1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parsePositionTransform(bad, &p, &log));
    EXPECT_EQ(p.first, -1);
    EXPECT_NE(log.find("position pragma"), std::string::npos);
  }
}

}  // namespace
