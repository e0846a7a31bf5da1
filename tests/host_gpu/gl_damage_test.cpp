// Redrawing 2-D frames only where they changed, under llvmpipe. A sequence of
// frames over two alternating back buffers, as a swap chain has them, is drawn
// twice: with damage tracking, and by the reference replay onto buffers of
// its own. After every frame both pictures must be the same, pixel for pixel,
// while the frames that may be redrawn in part are: small rectangles moving
// over a translucent panel, a colour that changes, a texture rewritten between
// frames under the same draw, an item clipped by a stencil shape, a frame with
// a draw that cannot be bounded, a draw onto a buffer between its frames, a
// frame the same as two before, and new buffers of another size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gpu_rig.h"
#include "host/gpu/frame_stats.h"
#include "host/gpu/replay_mode.h"

namespace {

using namespace gpurig;

// Two back buffers and the depth-stencil buffer they share.
struct Chain {
  int width = 0, height = 0;
  Ref<Resource> buffers[2];
  Ref<Resource> depth;
  Ref<DescriptorHeap> rtvs, dsv;

  CpuDescriptorHandle rtv(int i) const {
    return {rtvs->getCPUDescriptorHandleForHeapStart().ptr + i * descriptorIncrement(D3D12_DESCRIPTOR_HEAP_TYPE_RTV)};
  }
};

class GlDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    wasReference_ = glReferenceReplay();
    setGlReferenceReplay(false);
    if (!rig.make(Driver::OpenGL)) GTEST_SKIP() << "no OpenGL 3.3 core context can be created here";
    ASSERT_EQ(rig.device->createCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, rig.allocator.get(), nullptr, &draws),
              S_OK);
    draws->close();
    auto blend = [](GraphicsPipelineStateDesc& d) {
      d.blendState.renderTarget[0].blendEnable = true;
      d.blendState.renderTarget[0].srcBlend = D3D12_BLEND_SRC_ALPHA;
      d.blendState.renderTarget[0].destBlend = D3D12_BLEND_INV_SRC_ALPHA;
    };
    colour = rig.colourPipeline(blend);
    textured = rig.pipeline("rk_poly_color_uv_vs.cso", "rk_poly_color_uv_ps.cso", kUvLayout, 3, blend);
    stencilShape = rig.colourPipeline([](GraphicsPipelineStateDesc& d) {
      d.blendState.renderTarget[0].renderTargetWriteMask = 0;
      d.depthStencilState.stencilEnable = true;
      d.depthStencilState.frontFace = d.depthStencilState.backFace = {
          D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_REPLACE, D3D12_COMPARISON_FUNC_ALWAYS};
    });
    clipped = rig.colourPipeline([](GraphicsPipelineStateDesc& d) {
      d.depthStencilState.stencilEnable = true;
      d.depthStencilState.stencilWriteMask = 0;
      d.depthStencilState.frontFace = d.depthStencilState.backFace = {
          D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_COMPARISON_FUNC_EQUAL};
    });
    HeapProperties heap;
    ASSERT_EQ(rig.device->createCommittedResource(heap, 0, ResourceDesc::texture2D(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4),
                                                  D3D12_RESOURCE_STATE_COPY_DEST, nullptr, &texture),
              S_OK);
    rig.device->createShaderResourceView(texture.get(), nullptr, rig.srvHeap->getCPUDescriptorHandleForHeapStart());
  }
  void TearDown() override { setGlReferenceReplay(wasReference_); }

  Chain makeChain(int width, int height) {
    Chain c;
    c.width = width, c.height = height;
    HeapProperties heap;
    EXPECT_EQ(rig.device->createDescriptorHeap({D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2}, &c.rtvs), S_OK);
    EXPECT_EQ(rig.device->createDescriptorHeap({D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1}, &c.dsv), S_OK);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(rig.device->createCommittedResource(
                    heap, 0,
                    ResourceDesc::texture2D(DXGI_FORMAT_R8G8B8A8_UNORM, width, height, 1,
                                            D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                    D3D12_RESOURCE_STATE_RENDER_TARGET, nullptr, &c.buffers[i]),
                S_OK);
      rig.device->createRenderTargetView(c.buffers[i].get(), nullptr, c.rtv(i));
    }
    EXPECT_EQ(rig.device->createCommittedResource(
                  heap, 0,
                  ResourceDesc::texture2D(DXGI_FORMAT_D24_UNORM_S8_UINT, width, height, 1,
                                          D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL),
                  D3D12_RESOURCE_STATE_DEPTH_WRITE, nullptr, &c.depth),
              S_OK);
    rig.device->createDepthStencilView(c.depth.get(), nullptr, c.dsv->getCPUDescriptorHandleForHeapStart());
    return c;
  }

  // Rewrites the 4 x 4 texture in one colour, by a copy of its own.
  void fillTexture(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    PlacedSubresourceFootprint footprint;
    std::uint64_t total = 0;
    rig.device->getCopyableFootprints(texture->getDesc(), 0, 1, 0, &footprint, nullptr, nullptr, &total);
    std::vector<std::uint8_t> bytes(total, 0);
    for (std::uint32_t y = 0; y < 4; ++y)
      for (std::uint32_t x = 0; x < 4; ++x) {
        std::uint8_t* p = &bytes[footprint.offset + y * footprint.footprint.rowPitch + x * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
      }
    Ref<Resource> source = rig.upload(bytes.data(), bytes.size());
    ASSERT_EQ(rig.list->reset(rig.allocator.get(), nullptr), S_OK);
    TextureCopyLocation dst, src;
    dst.resource = texture.get();
    src.resource = source.get();
    src.type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    src.placedFootprint = footprint;
    rig.list->copyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    rig.execute();
  }

  // One frame of the sequence onto buffer `index`, as one batch of two lists
  // (the clears, then the draws), as the renderer hands a frame over.
  void drawFrame(const Chain& c, int index, int frame) {
    const CpuDescriptorHandle rtv = c.rtv(index), dsv = c.dsv->getCPUDescriptorHandleForHeapStart();
    ASSERT_EQ(rig.list->reset(rig.allocator.get(), nullptr), S_OK);
    const float background[4] = {0.1f, 0.1f, 0.3f, 1};
    rig.list->clearRenderTargetView(rtv, background, 0, nullptr);
    rig.list->clearDepthStencilView(dsv, D3D12_CLEAR_FLAG_DEPTH | D3D12_CLEAR_FLAG_STENCIL, 1, 0, 0, nullptr);
    ASSERT_EQ(rig.list->close(), S_OK);

    ASSERT_EQ(draws->reset(rig.allocator.get(), nullptr), S_OK);
    const Ref<GraphicsCommandList> saved = rig.list;
    rig.list = draws;  // the rig's helpers record into the draws' list
    draws->setGraphicsRootSignature(rig.signature.get());
    DescriptorHeap* heaps[] = {rig.srvHeap.get()};
    draws->setDescriptorHeaps(1, heaps);
    rig.setViewport({0, 0, float(c.width), float(c.height), 0, 1});
    rig.setScissor({0, 0, c.width, c.height});
    draws->omSetRenderTargets(1, &rtv, false, &dsv);
    draws->setGraphicsRootConstantBufferView(0, rig.constants(identity()));
    draws->setGraphicsRootConstantBufferView(
        1, rig.constants(orthoOffCenter(0, float(c.width), float(c.height), 0, 0, 1)));
    const auto strip = D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
    const float w = float(c.width), h = float(c.height);
    draws->setPipelineState(colour.get());
    rig.drawVertices(quad(10, 10, w - 10, h - 10, 0.5f, 0.8f, 0.8f, 0.9f, 0.5f), strip);  // the panel
    const float step = float(std::min(frame, 8)) * 3;
    for (int i = 0; i < 3; ++i) {
      const float x = 4 + step + float(i) * 7, y = 6 + float(i) * 5;
      rig.drawVertices(quad(x, y, x + 4.5f, y + 4, 0.5f, 1, 0.2f * float(i), 0, 0.8f), strip);
    }
    const float shade = frame >= 3 ? 1.0f : 0.3f;
    rig.drawVertices(quad(w - 20, 8, w - 8, 20, 0.5f, 0, shade, 0), strip);
    if (frame == 5) {
      // w = z: one corner behind the eye. GL clips it; the CPU cannot bound it.
      Matrix wFromZ = identity();
      wFromZ[11] = 1, wFromZ[15] = 0;
      draws->setGraphicsRootConstantBufferView(0, rig.constants(wFromZ));
      std::vector<ColourVertex> v = quad(20, 20, 60, 50, 1, 1, 1, 0);
      v[3].z = -1;
      rig.drawVertices(v, strip);
      draws->setGraphicsRootConstantBufferView(0, rig.constants(identity()));
    }
    // An item seen only through a stencil shape, sliding under it.
    draws->omSetStencilRef(1);
    draws->setPipelineState(stencilShape.get());
    rig.drawVertices(quad(w - 40, h - 30, w - 20, h - 12, 0.5f, 1, 1, 1), strip);
    draws->setPipelineState(clipped.get());
    const float slide = float(std::min(frame, 8) % 4) * 4;
    rig.drawVertices(quad(w - 48 + slide, h - 26, w - 30 + slide, h - 16, 0.5f, 1, 0, 1), strip);
    // The texture, drawn the same way every frame.
    draws->setPipelineState(textured.get());
    draws->setGraphicsRootDescriptorTable(6, rig.srvHeap->getGPUDescriptorHandleForHeapStart());
    rig.drawVertices(std::vector<UvVertex>{{8, h - 20, 0.5f, 1, 1, 1, 1, 0, 0},
                                           {20, h - 20, 0.5f, 1, 1, 1, 1, 1, 0},
                                           {8, h - 8, 0.5f, 1, 1, 1, 1, 0, 1},
                                           {20, h - 8, 0.5f, 1, 1, 1, 1, 1, 1}},
                     strip);
    rig.list = saved;
    ASSERT_EQ(draws->close(), S_OK);
    GraphicsCommandList* lists[] = {rig.list.get(), draws.get()};
    rig.queue->executeCommandLists(2, lists);
    rig.waitIdle();
  }

  // A draw straight onto a buffer between its frames (no clear first).
  void scribble(const Chain& c, int index) {
    const CpuDescriptorHandle rtv = c.rtv(index);
    rig.begin(false);
    rig.setViewport({0, 0, float(c.width), float(c.height), 0, 1});
    rig.setScissor({0, 0, c.width, c.height});
    rig.list->omSetRenderTargets(1, &rtv, false, nullptr);
    rig.list->setGraphicsRootConstantBufferView(
        1, rig.constants(orthoOffCenter(0, float(c.width), float(c.height), 0, 0, 1)));
    rig.list->setPipelineState(colour.get());
    rig.drawVertices(quad(0, 0, float(c.width), float(c.height) / 2, 0.5f, 1, 0, 0), D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    rig.execute();
  }

  // The buffer's pixels, top row first, one 0xAABBGGRR word each.
  std::vector<std::uint32_t> read(Resource* target) {
    const ResourceDesc& d = target->getDesc();
    PlacedSubresourceFootprint footprint;
    std::uint64_t total = 0;
    rig.device->getCopyableFootprints(d, 0, 1, 0, &footprint, nullptr, nullptr, &total);
    HeapProperties heap;
    heap.type = D3D12_HEAP_TYPE_READBACK;
    Ref<Resource> buffer;
    EXPECT_EQ(rig.device->createCommittedResource(heap, 0, ResourceDesc::buffer(total), D3D12_RESOURCE_STATE_COPY_DEST,
                                                  nullptr, &buffer),
              S_OK);
    EXPECT_EQ(rig.list->reset(rig.allocator.get(), nullptr), S_OK);
    TextureCopyLocation dst, src;
    dst.resource = buffer.get();
    dst.type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    dst.placedFootprint = footprint;
    src.resource = target;
    rig.list->copyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    rig.execute();
    void* mapped = nullptr;
    buffer->map(0, nullptr, &mapped);
    std::vector<std::uint32_t> pixels(d.width * d.height);
    for (std::uint32_t y = 0; y < d.height; ++y)
      std::memcpy(&pixels[y * d.width], static_cast<std::uint8_t*>(mapped) + y * footprint.footprint.rowPitch,
                  d.width * 4);
    return pixels;
  }

  Rig rig;
  Ref<GraphicsCommandList> draws;
  Ref<PipelineState> colour, textured, stencilShape, clipped;
  Ref<Resource> texture;
  bool wasReference_ = false;
};

TEST_F(GlDamage, FramesRedrawnWhereTheyChangedGiveTheReferencePixels) {
  Chain damaged = makeChain(160, 120);
  Chain reference = makeChain(160, 120);
  fillTexture(255, 255, 0);
  std::vector<int> partial;
  for (int frame = 0; frame < 14; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const int index = frame % 2;
    if (frame == 4) fillTexture(0, 255, 255);  // the same draws sample new texels
    if (frame == 11) {
      // New buffers: nothing is known of them.
      damaged = makeChain(200, 140);
      reference = makeChain(200, 140);
    }
    const std::uint64_t before = frameCounters().damageFrames;
    drawFrame(damaged, index, frame);
    if (frameCounters().damageFrames != before) partial.push_back(frame);
    setGlReferenceReplay(true);
    const std::uint64_t beforeReference = frameCounters().damageFrames;
    drawFrame(reference, index, frame);
    EXPECT_EQ(frameCounters().damageFrames, beforeReference) << "the reference replay draws every frame whole";
    setGlReferenceReplay(false);
    if (frame == 6) {
      scribble(damaged, 0);
      scribble(reference, 0);
    }
    const std::vector<std::uint32_t> got = read(damaged.buffers[index].get());
    const std::vector<std::uint32_t> want = read(reference.buffers[index].get());
    ASSERT_EQ(got.size(), want.size());
    int wrong = 0, first = -1;
    for (std::size_t i = 0; i < got.size(); ++i)
      if (got[i] != want[i] && wrong++ == 0) first = static_cast<int>(i);
    EXPECT_EQ(wrong, 0) << "first wrong pixel at x " << first % damaged.width << ", y " << first / damaged.width;
  }
  // Frames 0, 1, 11 and 12 are the first on their buffers; frame 5 cannot be
  // bounded, and frames 7 and 8 follow writes that no tracked frame made.
  // Frame 10 is frame 8 again and 13 is 11 again: redrawn nowhere.
  EXPECT_EQ(partial, (std::vector<int>{2, 3, 4, 6, 9, 10, 13}));
}

}  // namespace
