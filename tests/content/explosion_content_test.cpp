// The sample game's explosion ("effect/bomb01") as a boss's death plays it:
// a blast over the hull every 0.18 s while it sinks for 2.5 s, then one at
// three times the size. Each frame's sprites are laid on a coarse grid of the
// 1280 x 720 screen, seen through the stage's camera, with the blending the
// effect renderer uses. The explosion must stay big without hiding the play
// under it, and its overdraw (the pixels its quads cover) must stay within
// what the software renderer can afford.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/effect.h"

namespace {

using namespace host::effect;

constexpr int kWidth = 1280, kHeight = 720, kCell = 8;
constexpr int kColumns = kWidth / kCell, kRows = kHeight / kCell;

// The stage's actor camera: 20 up and 14 behind the play area's centre,
// looking at it with a 45 degree field of view.
struct Camera {
  float eye[3] = {0.0f, 20.0f, -14.0f};
  float right[3], up[3], forward[3];
  float focal = (kHeight / 2.0f) / std::tan(0.5f * 0.785398f);
  Camera() {
    const float length = std::sqrt(eye[1] * eye[1] + eye[2] * eye[2]);
    forward[0] = 0.0f, forward[1] = -eye[1] / length, forward[2] = -eye[2] / length;
    right[0] = 1.0f, right[1] = 0.0f, right[2] = 0.0f;
    // up = forward x right
    up[0] = 0.0f, up[1] = forward[2], up[2] = -forward[1];
  }
  // Screen x, y and the pixels per world unit there; false behind the eye.
  bool project(const float p[3], float& x, float& y, float& scale) const {
    const float v[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
    const float depth = v[0] * forward[0] + v[1] * forward[1] + v[2] * forward[2];
    if (depth < 0.1f) return false;
    scale = focal / depth;
    x = kWidth / 2.0f + (v[0] * right[0] + v[1] * right[1] + v[2] * right[2]) * scale;
    y = kHeight / 2.0f - (v[0] * up[0] + v[1] * up[1] + v[2] * up[2]) * scale;
    return true;
  }
};

// What one frame's sprites leave on each cell of the screen.
struct Frame {
  std::vector<float> light = std::vector<float>(kColumns * kRows * 3, 0.0f);  // additive, per channel
  std::vector<float> smoke = std::vector<float>(kColumns * kRows, 0.0f);      // alpha-blended cover
  double overdraw = 0;  // screen pixels under the quads
};

// The sprite's alpha at a distance r (0 centre, 1 edge) from its centre: the
// soft disc of the renderer's sprites (the only sprite the explosion uses).
float discAlpha(float r) { return std::min(1.0f, std::max(0.0f, 1.0f - r) * 1.6f); }

Frame lay(const Manager& manager, const Camera& camera) {
  Frame frame;
  std::vector<SpriteBatch> batches;
  manager.collectSprites(batches);
  for (const SpriteBatch& batch : batches) {
    for (const Sprite& s : batch.sprites) {
      float cx, cy, scale;
      if (!camera.project(s.position, cx, cy, scale)) continue;
      const float half = s.size * 0.5f * scale;
      frame.overdraw += 4.0 * half * half;
      const int left = std::max(0, int((cx - half) / kCell)), right = std::min(kColumns - 1, int((cx + half) / kCell));
      const int top = std::max(0, int((cy - half) / kCell)), bottom = std::min(kRows - 1, int((cy + half) / kCell));
      for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column) {
          const float dx = (column + 0.5f) * kCell - cx, dy = (row + 0.5f) * kCell - cy;
          const float alpha = s.colour[3] * discAlpha(std::sqrt(dx * dx + dy * dy) / half);
          const int cell = row * kColumns + column;
          if (batch.additive) {
            for (int c = 0; c < 3; ++c) frame.light[cell * 3 + c] += s.colour[c] * alpha;
          } else {
            frame.smoke[cell] += (1.0f - frame.smoke[cell]) * alpha;
          }
        }
    }
  }
  return frame;
}

// Shares of the screen: washed out (white light or thick smoke hide what is
// under them) and lit by the blast's light.
struct Cover {
  double hidden = 0, lit = 0;
};

Cover cover(const Frame& frame) {
  int hidden = 0, lit = 0;
  for (int cell = 0; cell < kColumns * kRows; ++cell) {
    const float* l = &frame.light[cell * 3];
    const float least = std::min({l[0], l[1], l[2]}), most = std::max({l[0], l[1], l[2]});
    hidden += least >= 0.9f || frame.smoke[cell] >= 0.6f;
    lit += most >= 0.25f;
  }
  const double cells = kColumns * kRows;
  return {hidden / cells, lit / cells};
}

std::shared_ptr<const Effect> loadExplosion() {
  std::ifstream in(RK_SOURCE_DIR "/data/effect/bomb01.txt");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EffectDesc desc;
  std::string error;
  EXPECT_TRUE(parseEffectText(text, &desc, &error)) << error;
  return std::make_shared<Effect>(desc);
}

TEST(ExplosionContent, ABossDeathStaysBigLeavesThePlayVisibleAndKeepsItsOverdrawDown) {
  const std::shared_ptr<const Effect> explosion = loadExplosion();
  ASSERT_FALSE(explosion->desc().emitters.empty());
  Manager manager(64);
  const Camera camera;
  // The mid-boss sinks at z 10; the blasts land within 4 of it across and 2
  // along (a fixed sequence in place of the stage's random one).
  constexpr float kBossZ = 10.0f;
  constexpr int kSinkingFrames = 150, kBlastEvery = 11, kAfterFrames = 90;
  std::uint32_t seed = 12345;
  const auto random = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / 16777216.0f;
  };
  double worstHidden = 0, widestLit = 0, mostOverdraw = 0;
  for (int frame = 0; frame < kSinkingFrames + kAfterFrames; ++frame) {
    if (frame < kSinkingFrames && frame % kBlastEvery == 0)
      manager.play(explosion, random() * 8.0f - 4.0f, 0.0f, kBossZ + random() * 4.0f - 2.0f);
    if (frame == kSinkingFrames) {
      const Handle big = manager.play(explosion, 0.0f, 0.0f, kBossZ);
      manager.setScale(big, 3.0f, 3.0f, 3.0f);
    }
    manager.update(1.0f);
    const Frame laid = lay(manager, camera);
    const Cover c = cover(laid);
    worstHidden = std::max(worstHidden, c.hidden);
    widestLit = std::max(widestLit, c.lit);
    mostOverdraw = std::max(mostOverdraw, laid.overdraw);
  }
  const double screen = double(kWidth) * kHeight;
  EXPECT_LT(worstHidden, 0.02) << "share of the screen washed out white or under thick smoke";
  EXPECT_GT(widestLit, 0.045) << "share of the screen the big blast lights";
  EXPECT_LT(mostOverdraw / screen, 0.75) << "screens of quads in the worst frame";
}

}  // namespace
