// The GL replay's shortcuts under llvmpipe, read back from the target: buffers
// drawn from GL copies must follow every change of their bytes, clears left out
// as redundant must be only those, and the model shading programs built for
// each combination of switches must light as the one formula says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "gpu_rig.h"
#include "host/gpu/gl/program.h"

namespace {

using namespace gpurig;

class GlReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!rig.make(Driver::OpenGL)) GTEST_SKIP() << "no OpenGL 3.3 core context can be created here";
  }
  std::uint32_t at(const std::vector<std::uint32_t>& pixels, int x, int y) { return pixels[y * Rig::kWidth + x]; }

  // Draws the first count vertices of the buffer as one strip. The list must be open with a
  // pipeline already set, and the buffer must hold at least count ColourVertex records, as the
  // view's size is computed from count and not from the buffer.
  void drawFrom(Resource& buffer, std::uint32_t count) {
    VertexBufferView view{buffer.getGPUVirtualAddress(), count * std::uint32_t(sizeof(ColourVertex)),
                          sizeof(ColourVertex)};
    rig.list->iaSetVertexBuffers(0, 1, &view);
    rig.list->iaSetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    rig.list->drawInstanced(count, 1, 0, 0);
  }

  Rig rig;
};

TEST_F(GlReplay, BuffersAreDrawnWithTheBytesTheyHoldAtEachExecute) {
  // One pipeline and one vertex count serve all the draws, so only the bytes in the buffer can
  // change the colour.
  Ref<PipelineState> colour = rig.colourPipeline();
  const auto red = quad(-1, -1, 1, 1, 0.5f, 1, 0, 0), green = quad(-1, -1, 1, 1, 0.5f, 0, 1, 0);
  const std::size_t bytes = red.size() * sizeof(ColourVertex);
  struct Case {
    const char* name;
    bool keepMapped;  // written through the pointer of the first map, never unmapped
  };
  for (const Case& c : {Case{"map, write, unmap", false}, Case{"written while kept mapped", true}}) {
    SCOPED_TRACE(c.name);
    HeapProperties heap;
    // Upload memory can be written by the CPU at any time. In the kept-mapped case the memcpy is
    // the only sign of a change, as no map or unmap call accompanies it.
    heap.type = D3D12_HEAP_TYPE_UPLOAD;
    Ref<Resource> buffer;
    ASSERT_EQ(rig.device->createCommittedResource(heap, 0, ResourceDesc::buffer(256), D3D12_RESOURCE_STATE_GENERIC_READ,
                                                  nullptr, &buffer),
              S_OK);
    void* mapped = nullptr;
    ASSERT_EQ(buffer->map(0, nullptr, &mapped), S_OK);
    std::memcpy(mapped, red.data(), bytes);
    if (!c.keepMapped) buffer->unmap(0, nullptr);
    // The first round draws red as stored above. The second overwrites the same buffer with green,
    // so a GL copy kept from the first round would show red again.
    for (const auto* colours : {&red, &green}) {
      if (colours == &green) {
        // Mapping again refreshes the pointer, since the one from before the unmap must not be
        // used. The kept-mapped case goes on writing through its first pointer.
        if (!c.keepMapped) buffer->map(0, nullptr, &mapped);
        std::memcpy(mapped, green.data(), bytes);
        if (!c.keepMapped) buffer->unmap(0, nullptr);
      }
      rig.begin(false);
      rig.list->setPipelineState(colour.get());
      drawFrom(*buffer, 4);
      rig.execute();
      EXPECT_EQ(at(rig.readPixels(), 32, 24), colours == &red ? kRed : kGreen);
    }
  }
}

TEST_F(GlReplay, ABufferCopiedIntoBetweenTwoDrawsOfOneListFeedsEachDrawItsOwnBytes) {
  Ref<PipelineState> colour = rig.colourPipeline();
  // Red covers columns 0 to 31 and green columns 32 to 63, so each draw leaves its trace in a
  // place the other does not touch.
  const auto left = quad(-1, -1, 0, 1, 0.5f, 1, 0, 0), right = quad(0, -1, 1, 1, 0.5f, 0, 1, 0);
  const std::uint32_t bytes = std::uint32_t(left.size() * sizeof(ColourVertex));
  Ref<Resource> leftSource = rig.upload(left.data(), bytes), rightSource = rig.upload(right.data(), bytes);
  // Unmapped before recording, so the source bytes are settled and the copies in the list are what
  // changes the vertex buffer.
  leftSource->unmap(0, nullptr);
  rightSource->unmap(0, nullptr);
  HeapProperties heap;
  // The CPU cannot map default heap memory, so the vertices arrive only through copyBufferRegion.
  heap.type = D3D12_HEAP_TYPE_DEFAULT;
  Ref<Resource> vertices;
  ASSERT_EQ(rig.device->createCommittedResource(heap, 0, ResourceDesc::buffer(256), D3D12_RESOURCE_STATE_COPY_DEST,
                                                nullptr, &vertices),
            S_OK);
  rig.begin(false);
  rig.clear(0, 0, 0, 1);
  rig.list->setPipelineState(colour.get());
  rig.list->copyBufferRegion(vertices.get(), 0, leftSource.get(), 0, bytes);
  drawFrom(*vertices, 4);
  // Replaces the bytes the first draw used while both draws are still only recorded. If both were
  // fed the final bytes, (8, 24) would stay black; if both were fed the first bytes, (56, 24)
  // would.
  rig.list->copyBufferRegion(vertices.get(), 0, rightSource.get(), 0, bytes);
  drawFrom(*vertices, 4);
  rig.execute();
  const auto pixels = rig.readPixels();
  EXPECT_EQ(at(pixels, 8, 24), kRed);
  EXPECT_EQ(at(pixels, 56, 24), kGreen);
}

TEST_F(GlReplay, ClearsAfterDrawsThatWroteDepthOrStencilAreCarriedOut) {
  // Writes depth 0.3 and stencil 1 everywhere, showing nothing.
  Ref<PipelineState> writer = rig.colourPipeline([](GraphicsPipelineStateDesc& d) {
    d.blendState.renderTarget[0].renderTargetWriteMask = 0;
    d.depthStencilState.depthEnable = true;
    // ALWAYS lets the writer replace the cleared depth of 1.0 without regard to what is stored.
    d.depthStencilState.depthFunc = D3D12_COMPARISON_FUNC_ALWAYS;
    d.depthStencilState.stencilEnable = true;
    d.depthStencilState.frontFace = d.depthStencilState.backFace = {
        D3D12_STENCIL_OP_REPLACE, D3D12_STENCIL_OP_REPLACE, D3D12_STENCIL_OP_REPLACE, D3D12_COMPARISON_FUNC_ALWAYS};
  });
  // Shows where depth is beyond 0.5 and stencil is 0.
  Ref<PipelineState> reader = rig.colourPipeline([](GraphicsPipelineStateDesc& d) {
    d.depthStencilState.depthEnable = true;
    // The reader changes neither depth nor stencil, so it only reports what the second clear left
    // behind.
    d.depthStencilState.depthWriteMask = D3D12_DEPTH_WRITE_MASK_ZERO;
    d.depthStencilState.depthFunc = D3D12_COMPARISON_FUNC_LESS;
    d.depthStencilState.stencilEnable = true;
    d.depthStencilState.stencilWriteMask = 0;
    d.depthStencilState.frontFace = d.depthStencilState.backFace = {
        D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_COMPARISON_FUNC_EQUAL};
  });
  struct Case {
    const char* name;
    ClearFlags secondClear;
    std::uint32_t expected;
  };
  // With both cleared, depth is 1.0 and stencil 0, so the reader's 0.5 passes and shows green.
  // With only depth cleared, stencil 1 differs from reference 0. With only stencil cleared, 0.5 is
  // not less than 0.3. A clear that did too much would turn these last two green.
  for (const Case& c : {Case{"both cleared again", D3D12_CLEAR_FLAG_DEPTH | D3D12_CLEAR_FLAG_STENCIL, kGreen},
                        Case{"only depth cleared again", D3D12_CLEAR_FLAG_DEPTH, kBlack},
                        Case{"only stencil cleared again", D3D12_CLEAR_FLAG_STENCIL, kBlack}}) {
    SCOPED_TRACE(c.name);
    rig.begin(true);
    rig.clear(0, 0, 0, 1);
    rig.clearDepth(1.0f, 0);
    rig.clearDepth(1.0f, 0);  // the same again: may be left out
    rig.list->setPipelineState(writer.get());
    rig.list->omSetStencilRef(1);
    rig.drawVertices(quad(-1, -1, 1, 1, 0.3f, 1, 1, 1), D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // Uses the same values as the clears before the draw. It looks redundant unless the writer's
    // draw is counted as having changed depth and stencil, and leaving it out would make the first
    // case black.
    rig.list->clearDepthStencilView(rig.dsv(), c.secondClear, 1.0f, 0, 0, nullptr);
    rig.list->setPipelineState(reader.get());
    rig.list->omSetStencilRef(0);
    rig.drawVertices(quad(-1, -1, 1, 1, 0.5f, 0, 1, 0), D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    rig.execute();
    EXPECT_EQ(at(rig.readPixels(), 32, 24), c.expected);
  }
}

// The constant blocks of the model pipeline, byte for byte.
struct ModelConstants {
  // Four floats for each colour: specular starts at index 4, emissive at 8 and the shadow colour
  // at 12. The flag word is at index 16, which is byte 64.
  float material[20] = {1, 1, 1, 1};  // diffuse, specular, emissive, shadow colour; then the flag word
  // Kept as bytes because float vectors and switches are mixed, with offsets counted in bytes.
  // Point light records start at 64 and are 48 bytes apart; sixteen of them end at 832, where the
  // unlit switch lies.
  std::uint8_t lights[1024] = {};
  float ambient[4] = {0, 0, 0, 1};
  std::uint8_t fog[256] = {};

  // The offset is in bytes and is not checked: offset plus four bytes for each value must stay
  // within the 1024 of the block.
  void lightFloats(std::size_t offset, std::initializer_list<float> values) {
    std::memcpy(lights + offset, values.begin(), values.size() * sizeof(float));
  }
  void fogFloats(std::size_t offset, std::initializer_list<float> values) {
    std::memcpy(fog + offset, values.begin(), values.size() * sizeof(float));
  }
};

TEST_F(GlReplay, ModelShadingFollowsTheLightingFormulaForEachCombinationOfSwitches) {
  struct ModelVertex {
    float x, y, z, nx, ny, nz, u, v, tx, ty, tz;
  };
  // The same pipeline draws all the cases, so the shading variant has to follow the constants
  // bound at each draw.
  Ref<PipelineState> model = rig.pipeline("rk_model_draw_vs.cso", "rk_model_draw_ps.cso", kModelLayout, 4);
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*set)(ModelConstants&);
    int r, g, b;
  };
  const Case cases[] = {
      // l = n, the eye straight ahead: diffuse 1 and a full highlight of specular x light.
      {"directional light with its highlight",
       [](ModelConstants& k) {
         // The light travels along +z towards a surface whose normal is (0, 0, -1), so the
         // direction to the light equals the normal.
         k.lightFloats(0, {0, 0, 1});
         k.lights[12] = 1;
         k.lightFloats(16, {0.5f, 0.25f, 0.25f, 1});
         k.lightFloats(32, {0, 0, -100, 1});
         // Blue gets 0.25 from diffuse plus 0.5 × 0.25 from the highlight, 0.375 in all, which is
         // 96. Red and green have no specular part and stay at 128 and 64.
         k.material[6] = 0.5f;  // specular blue
       },
       128, 64, 96},
      // Only record 5 is on; 1.5 from a light of range 2 reaches a quarter.
      {"the sixth point light alone, with the studio ambient",
       [](ModelConstants& k) {
         // Record 5 starts at byte 304. The five records before it stay off, so a loop that
         // stopped at the number of lights switched on would miss this one.
         const std::size_t light = 64 + 5 * 48;
         k.lightFloats(light, {0, 0, -1});
         k.lights[light + 12] = 1;
         // Green light with range 2. The surface at z 0.5 is 1.5 away from the light at z -1, so 1
         // - 1.5 / 2 leaves 0.25, which is 64.
         k.lightFloats(light + 16, {0, 1, 0, 2});
         // The light's own ambient red fades with distance too: 0.25 × 0.25 is 0.0625, or 16. The
         // studio ambient on the next line does not fade and gives blue 64.
         k.lightFloats(light + 32, {0.25f, 0, 0, 0});
         k.lightFloats(48, {0, 0, 0.25f, 1});
       },
       16, 64, 64},
      {"unlit: diffuse plus emissive, the lights ignored",
       [](ModelConstants& k) {
         // A white light is switched on to show that the unlit switch at byte 832 overrides it.
         // Red is 0.5 + 0.25, or 191, and the other channels stay at 128.
         k.lights[12] = 1;
         k.lightFloats(16, {1, 1, 1, 1});
         k.lights[832] = 1;
         for (int i = 0; i < 3; ++i) k.material[i] = 0.5f;
         k.material[8] = 0.25f;
       },
       191, 128, 128},
      {"shadow pass: the shadow colour alone",
       [](ModelConstants& k) {
         k.lights[832] = 1;
         k.material[14] = 1;
         k.material[15] = 1;
         std::uint32_t flags = 1;
         // The flag is an integer, so its bits are copied in; assigning 1 to the float would store
         // a different bit pattern.
         std::memcpy(&k.material[16], &flags, 4);
       },
       0, 0, 255},
      // Black unlit under fog from 0 to 2, seen from 1 away: half the fog colour.
      {"fog halfway",
       [](ModelConstants& k) {
         k.lights[832] = 1;
         for (int i = 0; i < 3; ++i) k.material[i] = 0;
         // The viewer stands at z -0.5 and the surface at z 0.5, a distance of 1. Between 0 and 2
         // that is half way, so black turns to half of the red fog, 128.
         k.fogFloats(0, {0, 0, -0.5f});
         k.fog[12] = 1;
         k.fogFloats(16, {1, 0, 0, 1});
         k.fogFloats(32, {0, 2});
       },
       128, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh constants for each case, so switches set by one case do not carry over into the next.
    ModelConstants k;
    c.set(k);
    rig.begin(false);
    rig.clear(0, 0, 0, 1);
    rig.list->setPipelineState(model.get());
    rig.list->setGraphicsRootConstantBufferView(2, rig.upload(k.material, sizeof k.material)->getGPUVirtualAddress());
    rig.list->setGraphicsRootConstantBufferView(3, rig.upload(k.lights, sizeof k.lights)->getGPUVirtualAddress());
    rig.list->setGraphicsRootConstantBufferView(4, rig.upload(k.ambient, sizeof k.ambient)->getGPUVirtualAddress());
    rig.list->setGraphicsRootConstantBufferView(5, rig.upload(k.fog, sizeof k.fog)->getGPUVirtualAddress());
    rig.drawVertices(std::vector<ModelVertex>{{-1, -1, 0.5f, 0, 0, -1},
                                              {1, -1, 0.5f, 0, 0, -1},
                                              {-1, 1, 0.5f, 0, 0, -1},
                                              {1, 1, 0.5f, 0, 0, -1}},
                     D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    rig.execute();
    const std::uint32_t pixel = at(rig.readPixels(), 32, 24);
    // Red is in the lowest byte, then green, then blue. The tolerance of 2 leaves room for
    // rounding in the shader and the target.
    EXPECT_NEAR(int(pixel & 0xff), c.r, 2);
    EXPECT_NEAR(int(pixel >> 8 & 0xff), c.g, 2);
    EXPECT_NEAR(int(pixel >> 16 & 0xff), c.b, 2);
  }
}

TEST(VariantPragmas, AreReadInOrderAndMalformedOnesRefused) {
  using host::gpu::gl::parseVariantSwitches;
  using host::gpu::gl::VariantSwitch;
  std::vector<VariantSwitch> switches;
  std::string log;
  ASSERT_TRUE(parseVariantSwitches("#version 330 core\n#pragma rk_variant SHADOW b2 64\n"
                                   "  #pragma   rk_variant_count LIGHTS b3 76 48 16\n#pragma optimize(on)\n"
                                   "#pragma rk_variant SPECULAR b2 16 12\n",
                                   &switches, &log));
  ASSERT_EQ(switches.size(), 3u);
  // The first switch gives no length, so it gets the default of 1; the third one states 12.
  EXPECT_EQ(switches[0].length, 1u);
  EXPECT_EQ(switches[2].offset, 16u);
  EXPECT_EQ(switches[2].length, 12u);
  EXPECT_EQ(switches[0].name, "SHADOW");
  EXPECT_EQ(switches[0].block, 2);
  EXPECT_EQ(switches[0].offset, 64u);
  // A maximum of 0 marks a plain switch, which needs one key bit for on or off.
  EXPECT_EQ(switches[0].max, 0u);
  EXPECT_EQ(switches[0].bits, 1u);
  EXPECT_EQ(switches[1].stride, 48u);
  // The count form takes offset, stride and maximum. Seventeen possible values, 0 to 16, do not
  // fit in four bits, hence five.
  EXPECT_EQ(switches[1].max, 16u);
  EXPECT_EQ(switches[1].bits, 5u);  // 0..16

  // Among these are a wrong register letter, missing numbers, a block number of 16, a maximum of
  // 0, lengths of 0 and 65, and one number too many.
  for (const char* bad : {"#pragma rk_variant NAME c2 4", "#pragma rk_variant NAME b2", "#pragma rk_variant NAME b16 0",
                          "#pragma rk_variant_count NAME b3 0 48", "#pragma rk_variant_count NAME b3 0 48 0",
                          "#pragma rk_variant NAME bx 4", "#pragma rk_variant NAME b2 4 0",
                          "#pragma rk_variant NAME b2 4 65", "#pragma rk_variant NAME b2 4 4 4",
                          "#pragma rk_variant_count NAME b3 0 48 16 2"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseVariantSwitches(bad, &switches, &log));
    EXPECT_NE(log.find("malformed"), std::string::npos);
  }
  // Thirty-three flags need more key bits than there are.
  std::string many;
  // Each of these lines is well formed by itself and takes one bit, so it is their total that has
  // to be refused.
  for (int i = 0; i < 33; ++i) many += "#pragma rk_variant F" + std::to_string(i) + " b0 0\n";
  EXPECT_FALSE(parseVariantSwitches(many, &switches, &log));
}

}  // namespace
