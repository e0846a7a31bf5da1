// Frame matrices of scene models over loaded model files: a free model, a
// model hung on a rotated child frame of another (with its own placement and
// the parent moving), and the same model detached again. Every position is
// worked out by hand from the file's frames.
#include <gtest/gtest.h>

#include "gfx/rk_model.h"
#include "model/model_rig.h"

namespace modeltest {
namespace {

using rk::math::Matrix;

// "mount" sits 2 ahead of the hull (+z), turned 90 degrees about y, so that a
// point 1 along its x lies 1 behind it (-z) in the hull's space.
constexpr char kRig[] = R"(
material 1 1 1 1
box 0 1 1 1
node hull mesh 0
node mount parent hull mesh 0 rotate 0 1 0 90 translate 0 0 2
)";

struct Position {
  float x, y, z;
};

class AttachedFrames : public ModelRig {
 protected:
  void SetUp() override {
    ModelRig::SetUp();
    start(false);
    describeModel("model/rig/rig.mdl", kRig);
    rk::gfx::CameraManager::getInstance()->createCamera(0);
  }

  // A scene model showing the rig file, loaded and placed at `at`.
  std::unique_ptr<rk::gfx::Model> loadedModel(Position at) {
    auto model = std::make_unique<rk::gfx::Model>();
    DxModelRoot12* root = context->createModelRoot("model/rig/rig.mdl");
    model->setRoot(root);
    EXPECT_TRUE(loadUntilReady(root));
    place(*model, at);
    return model;
  }
  static void place(rk::gfx::Model& model, Position at) {
    model.setPos({at.x, at.y, at.z, 0.0f});
    model.buildMatrix();
  }

  // The frame matrix's translation, and whether the frame was found.
  struct FramePlace {
    bool found;
    Position at;
  };
  static FramePlace framePlace(rk::gfx::Model& model, const char* frame) {
    Matrix m{};
    const bool found = model.calcFrameMtx(m, frame);
    return {found, {m.m[3][0], m.m[3][1], m.m[3][2]}};
  }
  static void expectAt(const FramePlace& got, Position want) {
    EXPECT_TRUE(got.found);
    EXPECT_NEAR(got.at.x, want.x, 1e-5f);
    EXPECT_NEAR(got.at.y, want.y, 1e-5f);
    EXPECT_NEAR(got.at.z, want.z, 1e-5f);
  }
};

TEST_F(AttachedFrames, FreeAttachedMovedAndDetachedModelsAnswerTheirFramePositions) {
  auto parent = loadedModel({10, 0, 0});
  auto child = loadedModel({0, 0, 0});

  // Free: no name is the model itself; "mount" is 2 ahead of it.
  expectAt(framePlace(*parent, nullptr), {10, 0, 0});
  expectAt(framePlace(*parent, ""), {10, 0, 0});
  expectAt(framePlace(*parent, "mount"), {10, 0, 2});

  child->attach(parent.get(), "mount", rk::math::matrixIdentity());
  ASSERT_EQ(child->getParent(), parent.get());
  // Hung on the mount with an identity offset: exactly the mount.
  expectAt(framePlace(*child, nullptr), {10, 0, 2});
  // Its own placement acts inside the mount's turned space: +x becomes -z.
  place(*child, {1, 0, 0});
  expectAt(framePlace(*child, nullptr), {10, 0, 1});
  // The child's own mount: (0, 0, 2) + (1, 0, 0) = (1, 0, 2), turned to (2, 0, -1),
  // then 2 ahead and at the moved parent (10, 5, 0).
  place(*parent, {10, 5, 0});
  expectAt(framePlace(*child, nullptr), {10, 5, 1});
  expectAt(framePlace(*child, "mount"), {12, 5, 1});
  // An unknown frame is reported and stands as the identity.
  const FramePlace unknown = framePlace(*child, "tail");
  EXPECT_FALSE(unknown.found);
  EXPECT_NEAR(unknown.at.z, 1.0f, 1e-5f);
  EXPECT_EQ(log.entries("rk::gfx::GModel::calcFrameMtx"), 1u);
  // Asked again every frame, a name is reported once per model; another name is news.
  framePlace(*child, "tail");
  EXPECT_EQ(log.entries("rk::gfx::GModel::calcFrameMtx"), 1u);
  EXPECT_FALSE(framePlace(*child, "fin").found);
  EXPECT_EQ(log.entries("rk::gfx::GModel::calcFrameMtx"), 2u);
  log.clear();

  // The drawn child sits where its frame matrix says.
  child->setVisible(true);
  std::vector<Matrix> drawn;
  trace()->clear();
  drawFrame([&](rk::gfx::Camera&, Directx12ModelDrawContext&) { child->draw(0, false); });
  for (const gpu::TraceDraw& d : trace()->draws) {
    Matrix m{};
    if (d.indexed && d.constant(0, 0, &m)) drawn.push_back(m);
  }
  ASSERT_FALSE(drawn.empty());
  EXPECT_NEAR(drawn.front().m[3][0], 10.0f, 1e-5f);
  EXPECT_NEAR(drawn.front().m[3][1], 5.0f, 1e-5f);
  EXPECT_NEAR(drawn.front().m[3][2], 1.0f, 1e-5f);

  child->attach(nullptr, "", rk::math::matrixIdentity());
  expectAt(framePlace(*child, nullptr), {1, 0, 0});
  expectAt(framePlace(*child, "mount"), {1, 0, 2});
  EXPECT_TRUE(log.empty()) << log.text();
}

}  // namespace
}  // namespace modeltest
