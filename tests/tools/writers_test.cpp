// The sample-data writers: DDS files the texture loader reads back pixel for
// pixel, and model descriptions that build the node tree, meshes and keys they
// say, or are refused with the line at fault.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "dds_writer/lib/dds_file.h"
#include "host/dds.h"
#include "model_writer/lib/model_file.h"

namespace {

TEST(DdsWriter, PatternsEncodeToFilesTheLoaderReadsBack) {
  ddsfile::Image image;
  std::string error;
  ASSERT_TRUE(ddsfile::makePattern("checker FF102030 80FFFFFF 2", 4, 3, image, error)) << error;
  EXPECT_EQ(image.pixels[0], 0xFF102030u);
  EXPECT_EQ(image.pixels[2], 0x80FFFFFFu);      // x 2: the next cell
  EXPECT_EQ(image.pixels[2 * 4], 0x80FFFFFFu);  // y 2: the next cell
  const std::vector<std::uint8_t> file = ddsfile::encode(image);
  host::dds::Image parsed;
  ASSERT_EQ(host::dds::parse(file.data(), file.size(), &parsed), host::S_OK);
  EXPECT_EQ(parsed.format, host::gpu::DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(parsed.width, 4u);
  EXPECT_EQ(parsed.height, 3u);
  ASSERT_EQ(parsed.surfaces.size(), 1u);
  const std::uint8_t* first = file.data() + parsed.surfaces[0].offset;
  EXPECT_EQ(first[0], 0x10);  // red, green, blue, alpha
  EXPECT_EQ(first[1], 0x20);
  EXPECT_EQ(first[2], 0x30);
  EXPECT_EQ(first[3], 0xFF);

  ASSERT_TRUE(ddsfile::makePattern("gradient FF000000 FFFFFFFF", 1, 3, image, error));
  EXPECT_EQ(image.pixels[1], 0xFF808080u);
  for (const char* bad : {"stripes FF000000", "solid XYZ", "checker FF000000 FFFFFFFF 0", "solid"})
    EXPECT_FALSE(ddsfile::makePattern(bad, 4, 4, image, error)) << bad;
  EXPECT_FALSE(ddsfile::makePattern("solid FF000000", 0, 4, image, error));
}

TEST(ModelWriter, ADescriptionBuildsTheTreeMeshesAndKeysItNames) {
  modelfile::ModelFile model;
  std::vector<modelfile::TextureSource> textures;
  std::string error;
  ASSERT_TRUE(modelfile::parseDescription(R"(
    # comment lines and trailing comments are ignored
    texture skin.tga 8 4 solid FF00FF00
    material 1 0.5 0.25 1 specular 0.1 0.2 0.3 1 texture 0
    box 0 2 4 6 at 1 0 0
    sphere 0 1 8 4
    node root mesh 0 1       # the root
    node arm parent root translate 0 1 0 rotate 0 1 0 90
    node hand parent arm scale 2 2 2
    take wave 30
    pos wave arm 0 0 1 0
    quat wave arm 30 0 0 1 180
  )", model, textures, error)) << error;

  ASSERT_EQ(textures.size(), 1u);
  EXPECT_EQ(textures[0].stored, "skin.dds");
  EXPECT_EQ(textures[0].width, 8u);
  EXPECT_EQ(model.textures, std::vector<std::string>{"skin.tga"});
  ASSERT_EQ(model.materials.size(), 1u);
  EXPECT_EQ(model.materials[0].textures[0], 0);
  EXPECT_EQ(model.materials[0].specular[2], 0.3f);
  ASSERT_EQ(model.meshes.size(), 2u);
  const modelfile::ModelFileMesh& box = model.meshes[0];
  EXPECT_EQ(box.vertices.size(), 24u * 11);
  EXPECT_EQ(box.indices.size(), 36u);
  EXPECT_EQ(box.boxMin[0], 0.0f);
  EXPECT_EQ(box.boxMax[0], 2.0f);
  EXPECT_EQ(box.boxMax[2], 3.0f);
  // The sphere: 8 x 4 quads, those at the poles one triangle each, none of them without area.
  const modelfile::ModelFileMesh& sphere = model.meshes[1];
  EXPECT_EQ(sphere.vertices.size(), 9u * 5 * 11);
  ASSERT_EQ(sphere.indices.size(), (8u * 4 * 2 - 2 * 8) * 3);
  for (std::size_t t = 0; t < sphere.indices.size(); t += 3) {
    const float* p[3];
    for (int k = 0; k < 3; ++k) p[k] = &sphere.vertices[sphere.indices[t + k] * 11];
    const float u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const float v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    const float cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    EXPECT_GT(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2], 1e-6f) << "triangle " << t / 3;
  }

  EXPECT_EQ(model.root.name, "root");
  EXPECT_EQ(model.root.meshes, (std::vector<std::uint32_t>{0, 1}));
  ASSERT_EQ(model.root.children.size(), 1u);
  const modelfile::ModelFileNode& arm = model.root.children[0];
  EXPECT_NEAR(arm.rotation[1], 0.70710677f, 1e-6f);
  EXPECT_NEAR(arm.rotation[3], 0.70710677f, 1e-6f);
  ASSERT_EQ(arm.children.size(), 1u);
  EXPECT_EQ(arm.children[0].scale[1], 2.0f);

  ASSERT_EQ(model.takes.size(), 1u);
  ASSERT_EQ(model.takes[0].tracks.size(), 1u);
  const modelfile::ModelFileTrack& track = model.takes[0].tracks[0];
  EXPECT_EQ(track.pos, (std::vector<std::vector<float>>{{0, 1, 0, 0}}));
  ASSERT_EQ(track.quat.size(), 1u);
  EXPECT_NEAR(track.quat[0][2], 1.0f, 1e-6f);
  EXPECT_EQ(track.quat[0][4], 30.0f);

  // The file: header offsets point at the node and animation parts.
  const std::vector<std::uint8_t> bytes = model.bytes();
  std::uint32_t node = 0, anime = 0;
  std::memcpy(&node, bytes.data() + 16, 4);
  std::memcpy(&anime, bytes.data() + 20, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + node)), "NODE");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + anime)), "ANIME-START");
  EXPECT_EQ(node % 16, 0u);
}

// A box whose top face leaves out a rectangle: the rest of the face is
// covered once, nothing inside the hole is, and every vertex carries the
// texture coordinates the whole face has at its place, so what is drawn of it
// looks as the whole box does there.
TEST(ModelWriter, AHoleInTheTopFaceKeepsTheRestOfTheFaceAndItsTextureCoordinates) {
  const float at[3] = {0, 0, 0};
  const float hole[4] = {-2, -1, 3, 4};  // x0 z0 x1 z1
  const modelfile::ModelFileMesh whole = modelfile::box(0, 10, 1, 20, at);
  const modelfile::ModelFileMesh holed = modelfile::boxWithHole(0, 10, 1, 20, at, hole);
  auto topArea = [](const modelfile::ModelFileMesh& m, const float* hole, bool* inside) {
    double area = 0;
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
      const float* p[3];
      for (int k = 0; k < 3; ++k) p[k] = &m.vertices[m.indices[i + k] * 11];
      if (!(p[0][4] > 0.5f)) continue;  // normal y: the top face only
      area += std::fabs((p[1][0] - p[0][0]) * (p[2][2] - p[0][2]) - (p[2][0] - p[0][0]) * (p[1][2] - p[0][2])) / 2;
      const float cx = (p[0][0] + p[1][0] + p[2][0]) / 3, cz = (p[0][2] + p[1][2] + p[2][2]) / 3;
      if (hole && cx > hole[0] && cx < hole[2] && cz > hole[1] && cz < hole[3]) *inside = true;
    }
    return area;
  };
  bool inside = false;
  EXPECT_DOUBLE_EQ(topArea(whole, nullptr, &inside), 200.0);
  EXPECT_NEAR(topArea(holed, hole, &inside), 200.0 - 5 * 5, 1e-3);
  EXPECT_FALSE(inside);
  // The whole face maps u along z and v against x: (z/10 + 1)/2, (1 - x/5)/2.
  for (std::size_t v = 0; v < holed.vertices.size() / 11; ++v) {
    const float* f = &holed.vertices[v * 11];
    if (!(f[4] > 0.5f)) continue;
    EXPECT_FLOAT_EQ(f[6], (f[2] / 10 + 1) / 2) << "vertex " << v;
    EXPECT_FLOAT_EQ(f[7], (1 - f[0] / 5) / 2) << "vertex " << v;
  }
  // The other five faces are the whole box's.
  EXPECT_EQ(holed.indices.size(), whole.indices.size() - 6 + 4 * 6);
  // A hole reaching past the face leaves only what lies beside it.
  const float wide[4] = {-100, -1, 100, 4};
  EXPECT_NEAR(topArea(modelfile::boxWithHole(0, 10, 1, 20, at, wide), nullptr, &inside), 200.0 - 10 * 5, 1e-3);
}

TEST(ModelWriter, MistakesAreRefusedWithTheirLine) {
  struct Case {
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {"node a\nwobble 1", "line 2"},
      {"material 1 1 1 1 texture 0\nnode a", "line 1"},  // no such texture
      {"box 0 1 1 1\nnode a", "line 1"},                  // no such material
      {"node a\nnode b parent c", "line 2"},
      {"node a parent b", "line 1"},  // the root has no parent
      {"material 1 1 1 1\nbox 0 1 1 1\nnode a mesh 1", "line 3"},
      {"node a\nquat walk a 0 0 1 0 90", "line 2"},  // no such take
      {"node a\ntake walk 0", "line 2"},
      {"material 1 1 1 1\nbox 0 1 1 1 hole 1 0 0 1\nnode a", "line 2"},  // x0 > x1
      {"material 1 1 1 1\nsphere 0 1 8 4 hole 0 0 1 1\nnode a", "line 2"},
      {"material 1 1 1 1\nbox 0 1 1 1 hole 0 0 1\nnode a", "line 2"},
      {"", "no node"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    modelfile::ModelFile model;
    std::vector<modelfile::TextureSource> textures;
    std::string error;
    EXPECT_FALSE(modelfile::parseDescription(c.text, model, textures, error));
    EXPECT_EQ(error.rfind(c.line, 0), 0u) << error;
  }
}

}  // namespace
