// The sample game's explosion ("effect/bomb01") as a boss's death plays it in
// the game: the stage's boss script runs its dying frames over real enemy
// bodies, one of which holds the explosion the killing shot queued (scaled by
// that body's size), and its blasts over the hull go through the game's
// explosion call, which carries each place over to the scrolled map-effect
// camera. Each frame's sprites of effect unit 4 are laid on a coarse grid of
// the 1280 x 720 screen through that camera's own view and projection, with
// the blending the effect renderer uses. The explosion must stay big without
// hiding the play under it, and its overdraw (the pixels its quads cover)
// must stay within what the software renderer can afford.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "effect/effect_map_misc.h"
#include "enemy/enemy_rigid_body_capsule.h"
#include "enemy/enemy_rigid_body_obb.h"
#include "game_enemy/effect_rig_fixture.h"
#include "support/temp_dir.h"

namespace {

using rk::math::Matrix;
using rk::math::Vector4;

constexpr int kScreenWidth = 1280, kScreenHeight = 720, kCell = 8;
constexpr int kColumns = kScreenWidth / kCell, kRows = kScreenHeight / kCell;
constexpr float kFrameSeconds = 1.0f / 60.0f;

// The stage's cameras (stage_view.lua): the actors' camera 20 up and 14
// behind the play area's centre; the map-effect camera the same over the
// ground, which scrolls 12 units a second (scene_stage.lua).
constexpr float kEyeHeight = 20.0f, kEyeBack = 14.0f, kFovy = 0.785398f, kScrollPerFrame = 12.0f / 60.0f;

// What one frame's sprites leave on each cell of the screen.
struct Frame {
  std::vector<float> light = std::vector<float>(kColumns * kRows * 3, 0.0f);  // additive, per channel
  std::vector<float> smoke = std::vector<float>(kColumns * kRows, 0.0f);      // alpha-blended cover
  double overdraw = 0;  // screen pixels under the quads
};

// The sprite's alpha at a distance r (0 centre, 1 edge) from its centre: the
// soft disc of the renderer's sprites (the only sprite the explosion uses).
float discAlpha(float r) { return std::min(1.0f, std::max(0.0f, 1.0f - r) * 1.6f); }

// The sprite's centre in clip space (row vector times the matrix).
Vector4 clipOf(const host::effect::Sprite& s, const Matrix& m) {
  float out[4];
  for (int c = 0; c < 4; ++c)
    out[c] = s.position[0] * m.m[0][c] + s.position[1] * m.m[1][c] + s.position[2] * m.m[2][c] + m.m[3][c];
  return {out[0], out[1], out[2], out[3]};
}

// A camera's view-projection and its projection's vertical scale.
struct View {
  Matrix viewProjection;
  float focal;  // pixels across half the screen's height for a unit at depth 1
};

// The quads' pixels only: cheap, and enough to see a frame over the budget.
double overdrawOf(const std::vector<host::effect::SpriteBatch>& batches, const View& view) {
  double pixels = 0;
  for (const host::effect::SpriteBatch& batch : batches)
    for (const host::effect::Sprite& s : batch.sprites) {
      const Vector4 clip = clipOf(s, view.viewProjection);
      if (clip.w < 0.1f) continue;
      const double half = s.size * 0.5 * view.focal / clip.w;
      pixels += 4.0 * half * half;
    }
  return pixels;
}

// The renderer's quads face the camera, so each stays at one depth: its
// centre and half edge in pixels follow from the view-projection.
Frame lay(const std::vector<host::effect::SpriteBatch>& batches, const View& view) {
  Frame frame;
  frame.overdraw = overdrawOf(batches, view);
  for (const host::effect::SpriteBatch& batch : batches) {
    for (const host::effect::Sprite& s : batch.sprites) {
      const Vector4 clip = clipOf(s, view.viewProjection);
      if (clip.w < 0.1f) continue;
      const float cx = (clip.x / clip.w + 1.0f) * 0.5f * kScreenWidth, cy = (1.0f - clip.y / clip.w) * 0.5f * kScreenHeight;
      const float half = s.size * 0.5f * view.focal / clip.w;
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

std::string explosionBytes() {
  const std::string text = rktest::readBytes(RK_SOURCE_DIR "/data/effect/bomb01.txt");
  host::effect::EffectDesc desc;
  std::string error;
  EXPECT_TRUE(host::effect::parseEffectText(text, &desc, &error)) << error;
  const std::vector<std::uint8_t> bytes = host::effect::writeEffect(desc);
  return std::string(bytes.begin(), bytes.end());
}

std::string script(const char* name) {
  return rktest::readBytes(std::string(RK_SOURCE_DIR) + "/data/script/" + name + ".lua");
}

// The worst of a death's frames.
struct Outcome {
  double hidden = 0, lit = 0, screens = 0;
  int overFrame = -1;  // the first frame over the overdraw budget
};

constexpr double kScreenPixels = double(kScreenWidth) * kScreenHeight;
constexpr double kMostScreens = 0.75;

class ExplosionContent : public enemytest::GameEffects {
 protected:
  void SetUp() override {
    GameEffects::SetUp();
    writeEffectFile("effect/bomb01", explosionBytes());
    makeUnits({2, 4});
    rk::gfx::CameraManager* cameras = rk::gfx::CameraManager::getInstance();
    actor = cameras->getCamera(2);
    mapEffect = cameras->getCamera(4);
    for (rk::gfx::Camera* camera : {actor, mapEffect}) {
      camera->setFovy(kFovy);
      camera->setUp({0, 1, 0, 0});
    }
    scrollTo(0.0f);
    lua_register(L, "createEnemyRigidBodyCapsule", lua_createEnemyRigidBodyCapsule);
    lua_register(L, "createEnemyRigidBodyOBB", lua_createEnemyRigidBodyOBB);
    lua_register(L, "runBomb01Effect", effect_misc::lua_runBomb01Effect);
    for (const char* module : {"global_lib", "modules/instance", "game/guard", "game/stage_boss"})
      ASSERT_EQ(run(script(module)), "") << module;
  }

  // The actors' camera stays over the play area; the map-effect camera flies
  // `distance` on over the ground.
  void scrollTo(float distance) {
    actor->setEye({0, kEyeHeight, -kEyeBack, 0});
    actor->setAt({0, 0, 0, 0});
    mapEffect->setEye({0, kEyeHeight, distance - kEyeBack, 0});
    mapEffect->setAt({0, 0, distance, 0});
  }

  View mapEffectView() {
    mapEffect->updateMatrices();
    return {rk::math::matrixMultiply(mapEffect->viewMatrix(), mapEffect->projectionMatrix()),
            mapEffect->projectionMatrix().m[1][1] * (kScreenHeight / 2.0f)};
  }

  Outcome playDeath(const std::string& kind, const std::string& killed);

  rk::gfx::Camera* actor = nullptr;
  rk::gfx::Camera* mapEffect = nullptr;
};

// A boss of KIND destroyed by a shot into its body KILLED ("core", "hull" or
// "box"), about to sink at its place: the boss script's own bodies and
// update, with only its model, sounds and the rest of the stage left out.
constexpr char kDyingBoss[] = R"(
  SE = { EXPLOSION = "explosion" }
  playOneShotSoundEffect3D = function() end
  local kind = StageBoss.KINDS[KIND]
  local x, z = kind.at.x, kind.at.z
  local core = createEnemyRigidBodySphere()
  core:setRadius(kind.core.radius)
  core:setPos(x, 0, z)
  local hull = createEnemyRigidBodyCapsule()
  hull:setRadius(kind.hull.radius)
  hull:setHeight(kind.hull.height)
  hull:setBaseAxis(1, 0, 0)
  hull:setPos(x, 0, z)
  local boxes = {}
  for i, b in ipairs(kind.boxes) do
    boxes[i] = createEnemyRigidBodyOBB()
    boxes[i]:setSize(b.size[1], b.size[2], b.size[3])
    boxes[i]:setPos(x + b.offset[1], b.offset[2], z + b.offset[3])
  end
  local bodies = { core = core, hull = hull, box = boxes[1] }
  -- The killing shot's explosion, queued as the hit rules queue it.
  bodies[KILLED]:pushDeadInfo()
  local model = { isReady = function() return true end, isVisible = function() return true end,
                  setVisible = function() end, setPosition = function() end }
  boss = setmetatable({ kind = kind, x = x, z = z, time = 0, state = "dying", core = core, hull = hull,
                        boxBodies = boxes, beams = {}, model = model, takeOut = function() end },
                      { __index = StageBoss })
)";

// Plays the boss's dying frames and the explosions' afterglow over a map
// scrolled far on; a frame over the budget ends the play (laying the rest
// would only be slow).
Outcome ExplosionContent::playDeath(const std::string& kind, const std::string& killed) {
  constexpr int kDyingFrames = 180, kAfterFrames = 90;
  constexpr float kScrolled = 900.0f;
  Outcome worst;
  unit(4)->manager().stopAll();
  float distance = kScrolled;
  scrollTo(distance);
  const std::string error = run("KIND, KILLED = '" + kind + "', '" + killed + "'" + kDyingBoss);
  EXPECT_EQ(error, "");
  for (int frame = 0; error.empty() && frame < kDyingFrames + kAfterFrames; ++frame) {
    EXPECT_EQ(run("boss:update(1 / 60)"), "");
    unit(4)->update(kFrameSeconds);
    std::vector<host::effect::SpriteBatch> batches;
    unit(4)->manager().collectSprites(batches);
    const View view = mapEffectView();
    const double screens = overdrawOf(batches, view) / kScreenPixels;
    worst.screens = std::max(worst.screens, screens);
    if (screens >= kMostScreens) {
      worst.overFrame = frame;
      break;
    }
    const Cover c = cover(lay(batches, view));
    worst.hidden = std::max(worst.hidden, c.hidden);
    worst.lit = std::max(worst.lit, c.lit);
    distance += kScrollPerFrame;
    scrollTo(distance);
  }
  lua_gc(L, LUA_GCCOLLECT, 0);
  return worst;
}

TEST_F(ExplosionContent, ABossDeathStaysBigLeavesThePlayVisibleAndKeepsItsOverdrawDown) {
  for (const char* kind : {"midboss", "boss"})
    for (const char* killed : {"core", "hull", "box"}) {
      SCOPED_TRACE(std::string(kind) + ", killed through the " + killed);
      const Outcome worst = playDeath(kind, killed);
      EXPECT_LT(worst.screens, kMostScreens) << "screens of quads, first over in frame " << worst.overFrame;
      if (worst.overFrame >= 0) continue;
      EXPECT_LT(worst.hidden, 0.02) << "share of the screen washed out white or under thick smoke";
      EXPECT_GT(worst.lit, 0.045) << "share of the screen the explosion lights";
    }
}

// The body keeps what was queued on it until it is cleared, and the boss's
// bodies stay with it while it sinks: the killing shot's explosion must
// still play only once.
TEST_F(ExplosionContent, TheKillingShotsExplosionPlaysOnceWhileTheBossSinks) {
  for (const char* killed : {"core", "hull", "box"}) {
    SCOPED_TRACE(killed);
    unit(4)->manager().stopAll();
    audio->clearEntrySE();
    // Without the blasts over the hull, only the killing shot's explosion plays.
    ASSERT_EQ(run(std::string("KIND, KILLED = 'boss', '") + killed + "'" + kDyingBoss +
                  "boss.explode = function() end"),
              "");
    for (int frame = 0; frame < 30; ++frame) ASSERT_EQ(run("boss:update(1 / 60)"), "");
    EXPECT_EQ(unit(4)->manager().instanceCount(), 1);
    EXPECT_EQ(audio->entrySE().size(), 1u);
  }
}

}  // namespace
