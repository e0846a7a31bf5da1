// The GL replay's merging of draws under llvmpipe: a run of draws of one mesh
// that differ only in their world matrix is drawn as one instanced draw, and
// must give the pixels of the same list replayed draw by draw (the reference
// replay), blended, overlapping and depth-tested; a run ends wherever any
// other state differs or something could see the draws held back; a run
// longer than one uniform block holds is drawn whole. The frame counters say
// how many draws were merged. Small non-indexed draws that bind the same
// everything but their vertices, each from a buffer of its own (the
// renderer's immediate 2-D strips), are drawn by one multi-draw, and must
// give the reference's pixels too.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "gpu_rig.h"
#include "host/dds.h"
#include "host/gpu/frame_stats.h"
#include "host/gpu/gl/draw_batch.h"
#include "host/gpu/gl/gl.h"
#include "host/gpu/gl/program.h"
#include "host/gpu/gl/state.h"
#include "host/gpu/replay_mode.h"

namespace {

using namespace gpurig;

Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) m[r * 4 + c] += a[r * 4 + k] * b[k * 4 + c];
  return m;
}

// Scaled, turned about y (which tilts the normal away from the light), then moved.
Matrix placement(float x, float y, float z, float scale, float degrees) {
  const float a = degrees * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
  Matrix turn = identity();
  turn[0] = c, turn[2] = -s, turn[8] = s, turn[10] = c;
  Matrix scaled = identity();
  scaled[0] = scaled[5] = scaled[10] = scale;
  return multiply(multiply(scaled, turn), translation(x, y, z));
}

struct ModelVertex {
  float x, y, z, nx, ny, nz, u, v, tx, ty, tz;
};

// The model pipeline's blocks b2 (material) and b3 (lights), byte for byte.
struct Material {
  float diffuse[4] = {0.9f, 0.7f, 0.5f, 0.6f};
  float specular[4] = {};
  float emissive[4] = {0.05f, 0.0f, 0.1f, 0};
  float shadow[4] = {};
  std::uint32_t flags = 0x100;  // byte 1: no texture to sample
  std::uint32_t pad[3] = {};
};
struct Lights {
  float direction[3] = {0, 0, 1};
  std::uint32_t hasDirectional = 1;
  float colour[4] = {1, 0.8f, 0.6f, 1};
  float eye[4] = {0, 0, -10, 1};
  float studioAmbient[4] = {0.1f, 0.1f, 0.1f, 1};
  std::uint8_t points[768] = {};
  std::uint32_t unlit = 0;
  std::uint32_t pad[3] = {};
};

struct Mesh {
  VertexBufferView vertices;
  IndexBufferView indices;
  std::uint32_t indexCount = 0;
};

// Where one object of a scene lies, and how far it is turned.
struct Object {
  float x, y, z, degrees;
};

// Overlapping objects at three depths (ties among them), turned each its own way.
std::vector<Object> crowd(int count) {
  std::vector<Object> objects;
  for (int i = 0; i < count; ++i)
    objects.push_back({-0.6f + 1.2f * float(i * 7 % 13) / 12.0f, -0.6f + 1.2f * float(i * 5 % 11) / 10.0f,
                       0.3f + 0.2f * float(i % 3), float(i * 23 % 100 - 50)});
  return objects;
}

// "" when the pictures agree, else how many pixels differ and the first one.
std::string difference(const std::vector<std::uint32_t>& expected, const std::vector<std::uint32_t>& actual) {
  if (expected.size() != actual.size()) return "sizes differ";
  int count = 0;
  std::string first;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == actual[i]) continue;
    if (!count++) {
      char text[96];
      std::snprintf(text, sizeof text, " first at (%zu, %zu): %08x, not %08x", i % Rig::kWidth, i / Rig::kWidth,
                    actual[i], expected[i]);
      first = text;
    }
  }
  return count ? std::to_string(count) + " pixels differ;" + first : "";
}

std::size_t colours(const std::vector<std::uint32_t>& pixels) {
  return std::set<std::uint32_t>(pixels.begin(), pixels.end()).size();
}

class GlMergedDraws : public ::testing::Test {
 protected:
  void SetUp() override {
    reference_ = glReferenceReplay();
    if (!rig.make(Driver::OpenGL)) GTEST_SKIP() << "no OpenGL 3.3 core context can be created here";
  }
  void TearDown() override { setGlReferenceReplay(reference_); }

  Ref<PipelineState> model(bool blend, bool depth, ComparisonFunc depthFunc = D3D12_COMPARISON_FUNC_LESS) {
    return rig.pipeline("rk_model_draw_vs.cso", "rk_model_draw_ps.cso", kModelLayout, 4,
                        [&](GraphicsPipelineStateDesc& d) {
                          d.blendState.renderTarget[0].blendEnable = blend;
                          d.blendState.renderTarget[0].srcBlend = D3D12_BLEND_SRC_ALPHA;
                          d.blendState.renderTarget[0].destBlend = D3D12_BLEND_INV_SRC_ALPHA;
                          d.depthStencilState.depthEnable = depth;
                          d.depthStencilState.depthFunc = depthFunc;
                        });
  }

  // Bytes uploaded and unmapped: the CPU no longer writes them, so they are
  // drawn from a GL copy.
  GpuVirtualAddress settled(const void* data, std::size_t size) {
    Ref<Resource> buffer = rig.upload(data, size);
    buffer->unmap(0, nullptr);
    return buffer->getGPUVirtualAddress();
  }

  // A square of two triangles facing the viewer, `half` across from its centre.
  Mesh square(float half) {
    const std::vector<ModelVertex> vertices{{-half, -half, 0, 0, 0, -1, 0, 1},
                                            {half, -half, 0, 0, 0, -1, 1, 1},
                                            {-half, half, 0, 0, 0, -1, 0, 0},
                                            {half, half, 0, 0, 0, -1, 1, 0}};
    const std::uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
    Mesh m;
    m.vertices = {settled(vertices.data(), vertices.size() * sizeof(ModelVertex)),
                  std::uint32_t(vertices.size() * sizeof(ModelVertex)), sizeof(ModelVertex)};
    m.indices = {settled(indices, sizeof indices), sizeof indices, DXGI_FORMAT_R16_UINT};
    m.indexCount = 6;
    return m;
  }

  // One model draw; like the renderer, it gives the draw its own world and material blocks.
  void drawObject(const Mesh& mesh, const Object& o, const Material& material, std::uint32_t instances = 1) {
    rig.list->setGraphicsRootConstantBufferView(0, rig.constants(placement(o.x, o.y, o.z, 0.3f, o.degrees)));
    rig.list->setGraphicsRootConstantBufferView(2, rig.upload(&material, sizeof material)->getGPUVirtualAddress());
    rig.list->iaSetVertexBuffers(0, 1, &mesh.vertices);
    rig.list->iaSetIndexBuffer(&mesh.indices);
    rig.list->iaSetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    rig.list->drawIndexedInstanced(mesh.indexCount, instances, 0, 0, 0);
  }
  void bindLights(const Lights& lights = {}) {
    rig.list->setGraphicsRootConstantBufferView(3, rig.upload(&lights, sizeof lights)->getGPUVirtualAddress());
    const float ambient[4] = {0.05f, 0.05f, 0.05f, 1};
    rig.list->setGraphicsRootConstantBufferView(4, rig.upload(ambient, sizeof ambient)->getGPUVirtualAddress());
  }

  struct Frame {
    std::vector<std::uint32_t> pixels;
    std::uint64_t draws = 0, merged = 0;
  };
  // Records a list with `record` after clearing colour and depth, replays it
  // merging draws or not, and reads the target and the counters back.
  Frame render(bool merge, const std::function<void()>& record) {
    setGlReferenceReplay(!merge);
    rig.begin(true);
    rig.clear(0.1f, 0.1f, 0.2f, 1);
    rig.clearDepth(1.0f, 0);
    record();
    const FrameCounters before = frameCounters();
    rig.execute();
    Frame frame;
    frame.draws = frameCounters().draws - before.draws;
    frame.merged = frameCounters().mergedDraws - before.mergedDraws;
    frame.pixels = rig.readPixels();
    return frame;
  }
  // Both ways: the pictures must agree. Returns the merged replay's frame.
  Frame renderBothWays(const std::function<void()>& record) {
    const Frame plain = render(false, record);
    const Frame merged = render(true, record);
    EXPECT_EQ(plain.merged, 0u);
    EXPECT_EQ(difference(plain.pixels, merged.pixels), "");
    return merged;
  }

  Rig rig;

 private:
  bool reference_ = false;
};

TEST_F(GlMergedDraws, ARunOfOneMeshGivesThePixelsOfItsDrawsOneByOne) {
  struct Case {
    const char* name;
    bool blend, depth;
  };
  const Mesh mesh = square(0.5f);
  const std::vector<Object> objects = crowd(60);
  for (const Case& c : {Case{"blended and overlapping", true, false}, Case{"depth-tested, with ties", false, true},
                        Case{"blended and depth-tested", true, true}}) {
    SCOPED_TRACE(c.name);
    Ref<PipelineState> pipeline = model(c.blend, c.depth);
    const Frame frame = renderBothWays([&] {
      rig.list->setPipelineState(pipeline.get());
      bindLights();
      for (const Object& o : objects) drawObject(mesh, o, Material{});
    });
    EXPECT_EQ(frame.draws, 1u);
    EXPECT_EQ(frame.merged, objects.size() - 1);
    EXPECT_GT(colours(frame.pixels), 20u) << "the objects should show in many shades";
  }
}

TEST_F(GlMergedDraws, TwoDimensionalStripsMergeFromGlCopiesButNotFromMappedBuffers) {
  Ref<PipelineState> colour = rig.colourPipeline([](GraphicsPipelineStateDesc& d) {
    d.blendState.renderTarget[0].blendEnable = true;
    d.blendState.renderTarget[0].srcBlend = D3D12_BLEND_SRC_ALPHA;
    d.blendState.renderTarget[0].destBlend = D3D12_BLEND_INV_SRC_ALPHA;
  });
  const auto strip = quad(-0.2f, -0.2f, 0.2f, 0.2f, 0.5f, 1, 0.5f, 0, 0.5f);
  const std::uint32_t bytes = std::uint32_t(strip.size() * sizeof(ColourVertex));
  for (bool mapped : {false, true}) {
    SCOPED_TRACE(mapped ? "vertices still mapped" : "vertices unmapped");
    Ref<Resource> buffer = rig.upload(strip.data(), bytes);
    if (!mapped) buffer->unmap(0, nullptr);
    const VertexBufferView view{buffer->getGPUVirtualAddress(), bytes, sizeof(ColourVertex)};
    const Frame frame = renderBothWays([&] {
      rig.list->setPipelineState(colour.get());
      rig.list->iaSetVertexBuffers(0, 1, &view);
      rig.list->iaSetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
      for (const Object& o : crowd(30)) {
        rig.list->setGraphicsRootConstantBufferView(0, rig.constants(translation(o.x, o.y, 0)));
        rig.list->drawInstanced(4, 1, 0, 0);
      }
    });
    EXPECT_EQ(frame.draws, mapped ? 30u : 1u);
    EXPECT_EQ(frame.merged, mapped ? 0u : 29u);
  }
}

// Twenty draws, something between them and the next twenty: the run must end
// there (or not, where nothing that is drawn changes) and the picture must be
// the reference's.
TEST_F(GlMergedDraws, ARunEndsWhereAnythingButTheWorldMatrixChanges) {
  Ref<PipelineState> pipeline = model(true, true);
  Ref<PipelineState> sameKind = model(true, true, D3D12_COMPARISON_FUNC_LESS_EQUAL);
  // Two textures, orange and blue, at descriptors 0 and 1.
  host::dds::UploadBatch upload(rig.device.get());
  ASSERT_EQ(upload.begin(), S_OK);
  Ref<Resource> textures[2];
  const std::uint8_t texels[2][4] = {{0, 128, 255, 255}, {255, 64, 0, 255}};  // BGRA
  const std::uint32_t step = rig.device->getDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  for (int i = 0; i < 2; ++i) {
    const auto file = ddsFile(1, 1, 0x41, 0, {32, 0xff0000, 0xff00, 0xff, 0xff000000},
                              std::vector<std::uint8_t>(texels[i], texels[i] + 4));
    ASSERT_EQ(host::dds::createTextureFromMemory(rig.device.get(), upload, file.data(), file.size(), &textures[i]),
              S_OK);
    rig.device->createShaderResourceView(textures[i].get(), nullptr,
                                         rig.srvHeap->getCPUDescriptorHandleForHeapStart().offset(i, step));
  }
  upload.end(rig.queue.get()).wait();
  const GpuDescriptorHandle firstTexture = rig.srvHeap->getGPUDescriptorHandleForHeapStart();

  // The mesh's vertices live in a buffer that the list itself fills by copies.
  const Mesh square = this->square(0.5f), kite = this->square(0.35f);
  HeapProperties heap;
  heap.type = D3D12_HEAP_TYPE_DEFAULT;
  Ref<Resource> copied;
  ASSERT_EQ(rig.device->createCommittedResource(heap, 0, ResourceDesc::buffer(256), D3D12_RESOURCE_STATE_COPY_DEST,
                                                nullptr, &copied),
            S_OK);
  Resource* squareSource = findBufferByAddress(square.vertices.bufferLocation, nullptr);
  Resource* kiteSource = findBufferByAddress(kite.vertices.bufferLocation, nullptr);
  Mesh fromCopies = square;
  fromCopies.vertices.bufferLocation = copied->getGPUVirtualAddress();

  // What the second twenty draw with; a change may alter it.
  struct Scene {
    PipelineState* pipeline;
    Mesh mesh;
    Material material;
    std::uint32_t firstIndex = 0;
  };
  struct Change {
    const char* name;
    std::function<void(Scene&)> apply;
    std::uint64_t draws;  // what the merged replay issues
  };
  const Change changes[] = {
      {"nothing", [](Scene&) {}, 1},
      {"the lights bound anew with the same bytes", [&](Scene&) { bindLights(); }, 1},
      {"another pipeline state", [&](Scene& s) { s.pipeline = sameKind.get(); }, 2},
      {"another texture",
       [&](Scene&) { rig.list->setGraphicsRootDescriptorTable(6, firstTexture.offset(1, step)); }, 2},
      {"a material of other bytes", [](Scene& s) { s.material.diffuse[1] = 0.2f; }, 2},
      {"other lights", [&](Scene&) { Lights l; l.colour[0] = 0.3f; bindLights(l); }, 2},
      {"a clear of the target", [&](Scene&) { rig.clear(0, 0.3f, 0, 1); }, 2},
      {"a clear of the depth buffer", [&](Scene&) { rig.clearDepth(1.0f, 0); }, 2},
      {"a scissor rectangle", [&](Scene&) { rig.setScissor({8, 8, 40, 30}); }, 2},
      {"a viewport", [&](Scene&) { rig.setViewport({4, 2, float(Rig::kWidth), float(Rig::kHeight), 0, 1}); }, 2},
      {"a stencil reference", [&](Scene&) { rig.list->omSetStencilRef(3); }, 2},
      {"a blend factor", [&](Scene&) { const float f[4] = {0.5f, 0.5f, 0.5f, 1}; rig.list->omSetBlendFactor(f); }, 2},
      {"another mesh", [&](Scene& s) { s.mesh = kite; }, 2},
      {"other vertices copied into the mesh's buffer",
       [&](Scene&) { rig.list->copyBufferRegion(copied.get(), 0, kiteSource, 0, square.vertices.sizeInBytes); }, 2},
      {"another index range", [](Scene& s) { s.firstIndex = 3; }, 2},
      {"a draw of two instances between",
       [&](Scene& s) { drawObject(s.mesh, {0.1f, 0.1f, 0.25f, 10}, s.material, 2); }, 3},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const std::vector<Object> objects = crowd(40);
    const Frame frame = renderBothWays([&] {
      rig.list->copyBufferRegion(copied.get(), 0, squareSource, 0, square.vertices.sizeInBytes);
      bindLights();
      rig.list->setGraphicsRootDescriptorTable(6, firstTexture);
      Scene scene{pipeline.get(), fromCopies, Material{}};
      scene.material.flags = 0;  // textured
      for (std::size_t i = 0; i < objects.size(); ++i) {
        if (i == objects.size() / 2) change.apply(scene);
        const Object& o = objects[i];
        rig.list->setPipelineState(scene.pipeline);
        rig.list->setGraphicsRootConstantBufferView(0, rig.constants(placement(o.x, o.y, o.z, 0.3f, o.degrees)));
        const GpuVirtualAddress material = rig.upload(&scene.material, sizeof scene.material)->getGPUVirtualAddress();
        rig.list->setGraphicsRootConstantBufferView(2, material);
        rig.list->iaSetVertexBuffers(0, 1, &scene.mesh.vertices);
        rig.list->iaSetIndexBuffer(&scene.mesh.indices);
        rig.list->iaSetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        rig.list->drawIndexedInstanced(scene.mesh.indexCount - scene.firstIndex, 1, scene.firstIndex, 0, 0);
      }
    });
    EXPECT_EQ(frame.draws, change.draws);
    const std::uint64_t recorded = objects.size() + (change.draws == 3 ? 1 : 0);
    EXPECT_EQ(frame.merged, recorded - change.draws);
  }
}

TEST_F(GlMergedDraws, ARunLongerThanOneUniformBlockHoldsIsDrawnWhole) {
  GLint blockBytes = 0;
  glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &blockBytes);
  const std::uint32_t perBlock = std::uint32_t(blockBytes) / sizeof(Matrix);
  ASSERT_GT(perBlock, 1u);
  const std::uint32_t count = 2 * perBlock + 5;
  ASSERT_LT(count, Rig::kWidth * Rig::kHeight) << "every draw should have a pixel of its own";
  Ref<PipelineState> colour = rig.colourPipeline([](GraphicsPipelineStateDesc& d) {
    d.blendState.renderTarget[0].blendEnable = true;
    d.blendState.renderTarget[0].destBlend = D3D12_BLEND_ONE;  // additive: every draw shows
  });
  // A one-pixel square, moved pixel by pixel, row after row, over the target.
  const auto pixel = quad(0, 0, 1, 1, 0.5f, 0.25f, 0.5f, 0.125f);
  Ref<Resource> buffer = rig.upload(pixel.data(), pixel.size() * sizeof(ColourVertex));
  buffer->unmap(0, nullptr);
  const VertexBufferView view{buffer->getGPUVirtualAddress(), std::uint32_t(pixel.size() * sizeof(ColourVertex)),
                              sizeof(ColourVertex)};
  // Every world matrix 256 bytes apart in one buffer.
  std::vector<std::uint8_t> worlds(std::size_t{count} * 256);
  for (std::uint32_t i = 0; i < count; ++i) {
    const Matrix m = translation(float(i % Rig::kWidth), float(i / Rig::kWidth), 0);
    std::memcpy(&worlds[std::size_t{i} * 256], m.data(), sizeof m);
  }
  const GpuVirtualAddress world = rig.upload(worlds.data(), worlds.size())->getGPUVirtualAddress();
  const Frame frame = renderBothWays([&] {
    rig.list->setPipelineState(colour.get());
    rig.list->setGraphicsRootConstantBufferView(
        1, rig.constants(orthoOffCenter(0, float(Rig::kWidth), float(Rig::kHeight), 0, 0, 1)));
    rig.list->iaSetVertexBuffers(0, 1, &view);
    rig.list->iaSetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    for (std::uint32_t i = 0; i < count; ++i) {
      rig.list->setGraphicsRootConstantBufferView(0, world + std::uint64_t{i} * 256);
      rig.list->drawInstanced(4, 1, 0, 0);
    }
  });
  EXPECT_EQ(frame.draws, 3u);
  EXPECT_EQ(frame.merged, count - 3);
  EXPECT_NE(frame.pixels[count - 1], frame.pixels[count]) << "the last draw should show";
}

// A vertex shader that names an instanced block but does not declare it as
// the records asked for: its runs are drawn one by one, still right.
TEST_F(GlMergedDraws, AnInstancedBlockDeclaredWronglyDrawsItsRunOneByOne) {
  std::string vs = shaderSource("rk_easy_poly_vs.cso");
  const std::string array = "mat4 worlds[RK_INSTANCES];";
  ASSERT_NE(vs.find(array), std::string::npos);
  vs.replace(vs.find(array), array.size(), "mat4 worlds[3];");
  const std::string ps = shaderSource("rk_easy_poly_ps.cso");
  GraphicsPipelineStateDesc d;
  d.rootSignature = rig.signature.get();
  d.vs = {vs.data(), vs.size()};
  d.ps = {ps.data(), ps.size()};
  d.inputLayout = {kColourLayout, 2};
  d.rasterizerState.cullMode = D3D12_CULL_MODE_NONE;
  d.depthStencilState.depthEnable = false;
  d.rtvFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
  Ref<PipelineState> pipeline;
  ASSERT_EQ(rig.device->createGraphicsPipelineState(d, &pipeline), S_OK);
  const auto strip = quad(-0.1f, -0.1f, 0.1f, 0.1f, 0.5f, 0, 1, 0);
  Ref<Resource> buffer = rig.upload(strip.data(), strip.size() * sizeof(ColourVertex));
  buffer->unmap(0, nullptr);
  const VertexBufferView view{buffer->getGPUVirtualAddress(), std::uint32_t(strip.size() * sizeof(ColourVertex)),
                              sizeof(ColourVertex)};
  const Frame frame = renderBothWays([&] {
    rig.list->setPipelineState(pipeline.get());
    rig.list->iaSetVertexBuffers(0, 1, &view);
    rig.list->iaSetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    for (const Object& o : crowd(5)) {
      rig.list->setGraphicsRootConstantBufferView(0, rig.constants(translation(o.x, o.y, 0)));
      rig.list->drawInstanced(4, 1, 0, 0);
    }
  });
  EXPECT_EQ(frame.draws, 5u);
  EXPECT_EQ(frame.merged, 0u);
  EXPECT_GT(colours(frame.pixels), 1u);
}

// Blocks streamed early in a list stay bound with their bytes after the
// constant stream has filled up and moved on to fresh storage.
TEST_F(GlMergedDraws, ConstantsStreamedBeforeTheStreamFillsUpKeepTheirBytes) {
  Ref<PipelineState> pipeline = model(false, false);
  const Mesh pixel = square(0.5f);
  // More than a megabyte of lights, each draw its own, all drawn with the
  // view-projection block bound once at the start.
  const int count = 1400;
  Lights lights;
  lights.unlit = 1;
  std::vector<std::uint8_t> blocks(std::size_t{count} * 1024);
  for (int i = 0; i < count; ++i) {
    lights.studioAmbient[3] = float(i);  // unread, but makes every block its own
    std::memcpy(&blocks[std::size_t(i) * 1024], &lights, sizeof lights);
  }
  const GpuVirtualAddress lightsAt = rig.upload(blocks.data(), blocks.size())->getGPUVirtualAddress();
  Material material;
  material.diffuse[3] = 1;
  for (bool merge : {false, true}) {
    SCOPED_TRACE(merge ? "merging" : "reference");
    const Frame frame = render(merge, [&] {
      rig.list->setPipelineState(pipeline.get());
      rig.list->setGraphicsRootConstantBufferView(
          1, rig.constants(orthoOffCenter(0, float(Rig::kWidth), float(Rig::kHeight), 0, 0, 1)));
      rig.list->setGraphicsRootConstantBufferView(2, rig.upload(&material, sizeof material)->getGPUVirtualAddress());
      bindLights();
      for (int i = 0; i < count; ++i) {
        rig.list->setGraphicsRootConstantBufferView(3, lightsAt + std::uint64_t(i) * 1024);
        rig.list->setGraphicsRootConstantBufferView(
            0, rig.constants(translation(float(i % Rig::kWidth) + 0.5f, float(i / Rig::kWidth) + 0.5f, 0.5f)));
        rig.list->iaSetVertexBuffers(0, 1, &pixel.vertices);
        rig.list->iaSetIndexBuffer(&pixel.indices);
        rig.list->iaSetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        rig.list->drawIndexedInstanced(pixel.indexCount, 1, 0, 0, 0);
      }
    });
    int wrong = 0;
    for (int i = 0; i < count; ++i) wrong += frame.pixels[i] != frame.pixels[0];
    EXPECT_EQ(wrong, 0);
    EXPECT_NE(frame.pixels[0], frame.pixels[count]) << "the draws should show";
  }
}

// Vertices in a buffer of their own, as the renderer's immediate draws have
// them: unmapped (drawn from a GL copy without range runs) or still mapped.
VertexBufferView ownBuffer(Rig& rig, const std::vector<ColourVertex>& vertices, bool mapped) {
  const std::uint32_t bytes = std::uint32_t(vertices.size() * sizeof(ColourVertex));
  Ref<Resource> buffer = rig.upload(vertices.data(), bytes);
  if (!mapped) buffer->unmap(0, nullptr);
  return {buffer->getGPUVirtualAddress(), bytes, sizeof(ColourVertex)};
}

// Overlapping translucent shapes, each its own buffer and vertex count: quads,
// a lone triangle, a strip of three triangles and a degenerate strip.
std::vector<std::vector<ColourVertex>> shapes(int count) {
  std::vector<std::vector<ColourVertex>> out;
  for (const Object& o : crowd(count)) {
    const float r = 0.2f + 0.6f * std::fabs(o.x), g = 0.3f + 0.5f * std::fabs(o.y), b = o.z, a = 0.35f + o.z / 2;
    std::vector<ColourVertex> v = quad(o.x - 0.3f, o.y - 0.2f, o.x + 0.25f, o.y + 0.3f, 0.5f, r, g, b, a);
    switch (out.size() % 5) {
      case 1: v.pop_back(); break;                                  // a triangle
      case 2: v.push_back({o.x + 0.5f, o.y - 0.1f, 0.5f, b, r, g, a}); break;  // three triangles
      case 3: v[3] = v[2]; break;                                   // a degenerate second triangle
      default: break;
    }
    out.push_back(v);
  }
  return out;
}

TEST_F(GlMergedDraws, StripsOfBuffersOfTheirOwnAreDrawnByOneMultiDraw) {
  Ref<PipelineState> colour = rig.colourPipeline([](GraphicsPipelineStateDesc& d) {
    d.blendState.renderTarget[0].blendEnable = true;
    d.blendState.renderTarget[0].srcBlend = D3D12_BLEND_SRC_ALPHA;
    d.blendState.renderTarget[0].destBlend = D3D12_BLEND_INV_SRC_ALPHA;
  });
  const auto drawn = shapes(40);
  for (bool mapped : {false, true}) {
    SCOPED_TRACE(mapped ? "vertices still mapped" : "vertices unmapped");
    std::vector<VertexBufferView> views;
    for (const auto& v : drawn) views.push_back(ownBuffer(rig, v, mapped));
    const Frame frame = renderBothWays([&] {
      rig.list->setPipelineState(colour.get());
      rig.list->iaSetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
      for (std::size_t i = 0; i < views.size(); ++i) {
        // Like the renderer: the world matrix bound anew for every draw, with the same bytes.
        rig.list->setGraphicsRootConstantBufferView(0, rig.constants(identity()));
        rig.list->iaSetVertexBuffers(0, 1, &views[i]);
        rig.list->drawInstanced(std::uint32_t(drawn[i].size()), 1, 0, 0);
      }
    });
    EXPECT_EQ(frame.draws, 1u);
    EXPECT_EQ(frame.merged, drawn.size() - 1);
    EXPECT_GT(colours(frame.pixels), 20u) << "the shapes should show in many shades";
  }
}

// Text as the renderer draws it: one textured quad a letter, each its own
// buffer, all sampling one page at their own place in it.
TEST_F(GlMergedDraws, TexturedStripsOfBuffersOfTheirOwnGiveTheReferencePixels) {
  host::dds::UploadBatch upload(rig.device.get());
  ASSERT_EQ(upload.begin(), S_OK);
  // A page of 8 x 8 texels, every one its own colour and opacity (BGRA).
  std::vector<std::uint8_t> texels;
  for (int i = 0; i < 64; ++i)
    for (std::uint8_t c : {std::uint8_t(i * 4), std::uint8_t(255 - i * 3), std::uint8_t(i * 37 % 256),
                           std::uint8_t(64 + i * 3)})
      texels.push_back(c);
  const auto file = ddsFile(8, 8, 0x41, 0, {32, 0xff0000, 0xff00, 0xff, 0xff000000}, texels);
  Ref<Resource> page;
  ASSERT_EQ(host::dds::createTextureFromMemory(rig.device.get(), upload, file.data(), file.size(), &page), S_OK);
  rig.device->createShaderResourceView(page.get(), nullptr, rig.srvHeap->getCPUDescriptorHandleForHeapStart());
  upload.end(rig.queue.get()).wait();
  Ref<PipelineState> text =
      rig.pipeline("rk_poly_color_uv_vs.cso", "rk_poly_color_uv_ps.cso", kUvLayout, 3, [](GraphicsPipelineStateDesc& d) {
        d.blendState.renderTarget[0].blendEnable = true;
        d.blendState.renderTarget[0].srcBlend = D3D12_BLEND_SRC_ALPHA;
        d.blendState.renderTarget[0].destBlend = D3D12_BLEND_INV_SRC_ALPHA;
      });
  // Letters of 5 x 7 pixels at fractional places, in rows, overlapping a little.
  std::vector<VertexBufferView> views;
  for (int i = 0; i < 30; ++i) {
    const float x = 1.3f + float(i % 10) * 6.1f, y = 2.6f + float(i / 10) * 14.7f;
    const float u = float(i % 4) / 4, v = float(i % 3) / 3;
    const float r = 1, g = 0.5f + float(i % 2) / 2, b = 0.75f, a = 1;
    const std::vector<UvVertex> letter{{x, y, 0.5f, r, g, b, a, u, v},
                                       {x + 5, y, 0.5f, r, g, b, a, u + 0.3f, v},
                                       {x, y + 7.3f, 0.5f, r, g, b, a, u, v + 0.45f},
                                       {x + 5, y + 7.3f, 0.5f, r, g, b, a, u + 0.3f, v + 0.45f}};
    const std::uint32_t bytes = std::uint32_t(letter.size() * sizeof(UvVertex));
    Ref<Resource> buffer = rig.upload(letter.data(), bytes);
    buffer->unmap(0, nullptr);
    views.push_back({buffer->getGPUVirtualAddress(), bytes, sizeof(UvVertex)});
  }
  const Frame frame = renderBothWays([&] {
    rig.list->setPipelineState(text.get());
    rig.list->setGraphicsRootConstantBufferView(
        1, rig.constants(orthoOffCenter(0, float(Rig::kWidth), float(Rig::kHeight), 0, 0, 1)));
    rig.list->setGraphicsRootDescriptorTable(6, rig.srvHeap->getGPUDescriptorHandleForHeapStart());
    rig.list->iaSetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    for (const VertexBufferView& view : views) {
      rig.list->setGraphicsRootConstantBufferView(0, rig.constants(identity()));
      rig.list->iaSetVertexBuffers(0, 1, &view);
      rig.list->drawInstanced(4, 1, 0, 0);
    }
  });
  EXPECT_EQ(frame.draws, 1u);
  EXPECT_EQ(frame.merged, views.size() - 1);
  EXPECT_GT(colours(frame.pixels), 40u) << "the letters should show the page's many texels";
}

// Twenty strips, something between them and the next twenty: the run must end
// there (or not, where nothing that is drawn changes) and the picture must be
// the reference's.
TEST_F(GlMergedDraws, ARangeRunEndsWhereAnythingButTheVerticesChanges) {
  auto blended = [](GraphicsPipelineStateDesc& d) {
    d.blendState.renderTarget[0].blendEnable = true;
    d.blendState.renderTarget[0].srcBlend = D3D12_BLEND_SRC_ALPHA;
    d.blendState.renderTarget[0].destBlend = D3D12_BLEND_INV_SRC_ALPHA;
  };
  Ref<PipelineState> colour = rig.colourPipeline(blended);
  Ref<PipelineState> additive = rig.colourPipeline([&](GraphicsPipelineStateDesc& d) {
    blended(d);
    d.blendState.renderTarget[0].destBlend = D3D12_BLEND_ONE;
  });
  const auto drawn = shapes(40);
  std::vector<VertexBufferView> views;
  for (const auto& v : drawn) views.push_back(ownBuffer(rig, v, false));
  // The colour state (b4): a tint, enabled.
  struct ColourState {
    float colour[4];
    std::uint32_t enabled;
    std::uint32_t pad[3];
  };
  const ColourState plain{{1, 1, 1, 1}, 0, {}}, tinted{{1, 0.5f, 0.25f, 0.75f}, 1, {}};
  const std::uint32_t step = rig.device->getDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  const GpuDescriptorHandle table = rig.srvHeap->getGPUDescriptorHandleForHeapStart();
  struct Change {
    const char* name;
    std::function<void()> apply;
    std::uint64_t draws;  // what the merged replay issues
  };
  const Change changes[] = {
      {"nothing", [] {}, 1},
      {"the colour state bound anew with the same bytes",
       [&] { rig.list->setGraphicsRootConstantBufferView(4, rig.upload(&plain, sizeof plain)->getGPUVirtualAddress()); },
       1},
      {"another colour state",
       [&] { rig.list->setGraphicsRootConstantBufferView(4, rig.upload(&tinted, sizeof tinted)->getGPUVirtualAddress()); },
       2},
      {"another world matrix", [&] { rig.list->setGraphicsRootConstantBufferView(0, rig.constants(translation(0.1f, 0, 0))); }, 2},
      {"another pipeline state", [&] { rig.list->setPipelineState(additive.get()); }, 2},
      {"another texture table", [&] { rig.list->setGraphicsRootDescriptorTable(6, table.offset(1, step)); }, 2},
      {"a clear of the target", [&] { rig.clear(0, 0.3f, 0, 1); }, 2},
      {"a scissor rectangle", [&] { rig.setScissor({8, 8, 40, 30}); }, 2},
      {"a viewport", [&] { rig.setViewport({4, 2, float(Rig::kWidth), float(Rig::kHeight), 0, 1}); }, 2},
      {"a blend factor", [&] { const float f[4] = {0.5f, 0.5f, 0.5f, 1}; rig.list->omSetBlendFactor(f); }, 2},
      {"lines", [&] { rig.list->iaSetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_LINESTRIP); }, 2},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const Frame frame = renderBothWays([&] {
      rig.list->setPipelineState(colour.get());
      rig.list->setGraphicsRootConstantBufferView(4, rig.upload(&plain, sizeof plain)->getGPUVirtualAddress());
      rig.list->setGraphicsRootDescriptorTable(6, table);
      rig.list->iaSetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
      for (std::size_t i = 0; i < views.size(); ++i) {
        if (i == views.size() / 2) change.apply();
        rig.list->iaSetVertexBuffers(0, 1, &views[i]);
        rig.list->drawInstanced(std::uint32_t(drawn[i].size()), 1, 0, 0);
      }
    });
    EXPECT_EQ(frame.draws, change.draws);
    EXPECT_EQ(frame.merged, views.size() - change.draws);
  }
}

// A draw of many vertices is drawn as it was; a run longer than its byte limit
// is drawn in parts, each a multi-draw.
TEST_F(GlMergedDraws, LargeDrawsAndLongRangeRunsStayWhole) {
  Ref<PipelineState> colour = rig.colourPipeline([](GraphicsPipelineStateDesc& d) {
    d.blendState.renderTarget[0].blendEnable = true;
    d.blendState.renderTarget[0].destBlend = D3D12_BLEND_ONE;  // additive: every draw shows
  });
  // One-pixel squares, pixel by pixel, row after row, each its own buffer.
  const std::uint32_t perRun = std::uint32_t(host::gpu::gl::RangeRun::kRunBytes / (4 * sizeof(ColourVertex)));
  const std::uint32_t count = perRun + 5;
  std::vector<VertexBufferView> views;
  for (std::uint32_t i = 0; i < count; ++i) {
    const float x = float(i % Rig::kWidth), y = float(i / Rig::kWidth % Rig::kHeight);
    views.push_back(ownBuffer(rig, quad(x, y, x + 1, y + 1, 0.5f, 0.002f, 0.001f, 0.003f, 1), false));
  }
  // A strip of more vertices than a range run takes from one draw.
  std::vector<ColourVertex> zigzag;
  const std::uint32_t long_ = std::uint32_t(host::gpu::gl::RangeRun::kDrawBytes / sizeof(ColourVertex)) + 2;
  for (std::uint32_t i = 0; i < long_; ++i)
    zigzag.push_back({float(i % 2 ? 60 : 4), 4 + 40.0f * float(i) / float(long_), 0.5f, 0.0f, 0.1f, 0.0f, 1});
  const VertexBufferView zigzagView = ownBuffer(rig, zigzag, false);
  const Frame frame = renderBothWays([&] {
    rig.list->setPipelineState(colour.get());
    rig.list->setGraphicsRootConstantBufferView(
        1, rig.constants(orthoOffCenter(0, float(Rig::kWidth), float(Rig::kHeight), 0, 0, 1)));
    rig.list->iaSetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    for (const VertexBufferView& view : views) {
      rig.list->iaSetVertexBuffers(0, 1, &view);
      rig.list->drawInstanced(4, 1, 0, 0);
    }
    rig.list->iaSetVertexBuffers(0, 1, &zigzagView);
    rig.list->drawInstanced(long_, 1, 0, 0);
  });
  EXPECT_EQ(frame.draws, 3u);
  EXPECT_EQ(frame.merged, count - 2);
  EXPECT_NE(frame.pixels[count - 1], frame.pixels[count]) << "the last square should show";
  EXPECT_NE(frame.pixels[0], frame.pixels[Rig::kWidth * Rig::kHeight - 1]) << "the zigzag should show";
}

TEST(InstancedBlockPragma, IsReadOnceAndMalformedOrRepeatedOnesRefused) {
  using host::gpu::gl::parseInstancedBlock;
  int block = 7;
  std::string log;
  ASSERT_TRUE(parseInstancedBlock("#version 330 core\nvoid main() {}\n", &block, &log));
  EXPECT_EQ(block, -1);
  ASSERT_TRUE(
      parseInstancedBlock("#version 330 core\n  #pragma  rk_instanced b12\n#pragma optimize(on)\n", &block, &log));
  EXPECT_EQ(block, 12);
  for (const char* bad : {"#pragma rk_instanced", "#pragma rk_instanced c0", "#pragma rk_instanced b16",
                          "#pragma rk_instanced b99999999999", "#pragma rk_instanced b0 b1",
                          "#pragma rk_instanced b0\n#pragma rk_instanced b1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseInstancedBlock(bad, &block, &log));
    EXPECT_EQ(block, -1);
    EXPECT_NE(log.find("instanced-block pragma"), std::string::npos);
  }
}

}  // namespace
