// The GL back end under llvmpipe: what it draws, read back from the target.
// These tests pin the Direct3D rules the renderer relies on: clears, row-major
// matrices, y downward, depth range and clamping, stencil reference, culling,
// texture row order, and presenting a swap chain buffer.
#include <gtest/gtest.h>

#include <cstdio>

#include "gpu_rig.h"
#include "host/dds.h"
#include "host/gpu/gl/context.h"
#include "host/ui.h"

namespace {

using namespace gpurig;

// Records small scenes through the Direct3D 12 style interface on an OpenGL device, runs them and
// compares single pixels of the target with worked-out colours. The fixture makes the rig before
// the test body runs. A drawing test then builds its pipelines, opens the list with rig.begin,
// records state and draws, calls rig.execute and reads the pixels back. State set on the list
// stays in force for the draws after it, so the order of the calls is part of what is tested. The
// swap chain tests point the rig at a window's buffer instead of its own target.
class GlDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so no test works with a rig that could not
    // be made.
    if (!rig.make(Driver::OpenGL)) GTEST_SKIP() << "no OpenGL 3.3 core context can be created here";
    std::printf("GL context (%s) started in %.1f ms\n", host::gpu::gl::contextKind(),
                host::gpu::gl::contextStartupMs());
  }
  // Rows are stored top first, so y counts downward from the top edge. Nothing checks the range:
  // an x of kWidth or more silently reads from a later row.
  std::uint32_t at(const std::vector<std::uint32_t>& pixels, int x, int y) { return pixels[y * Rig::kWidth + x]; }

  // GoogleTest builds a new fixture object for each test, so a test may replace the rig's target
  // or signature without affecting the next one.
  Rig rig;
};

TEST_F(GlDraw, ClearsIgnoreScissorAndWriteMaskButKeepToTheirRectangles) {
  // A write mask of 0 stops draws from changing colour. It is bound before the clears to show that
  // a clear takes no notice of it.
  Ref<PipelineState> masked = rig.colourPipeline([](GraphicsPipelineStateDesc& d) {
    d.blendState.renderTarget[0].renderTargetWriteMask = 0;
  });
  rig.begin(false);
  rig.list->setPipelineState(masked.get());
  // If the clear kept to this 4 × 4 scissor, as a plain glClear would, the far corner at (63, 47)
  // would not turn red.
  rig.setScissor({0, 0, 4, 4});
  rig.clear(1, 0, 0, 1);
  const float green[4] = {0, 1, 0, 1};
  // Left, top, right, bottom, with right and bottom exclusive: columns 10 to 19 and rows 5 to 14
  // turn green.
  const Rect rect{10, 5, 20, 15};
  rig.list->clearRenderTargetView(rig.rtv(), green, 1, &rect);
  rig.execute();
  const auto pixels = rig.readPixels();
  EXPECT_EQ(at(pixels, 0, 0), kRed);
  EXPECT_EQ(at(pixels, 63, 47), kRed);
  EXPECT_EQ(at(pixels, 10, 5), kGreen);
  EXPECT_EQ(at(pixels, 19, 14), kGreen);
  // One step past the right edge here, and one step past the bottom edge in the next check. With
  // the rectangle flipped vertically the green block would sit in rows 33 to 42 instead.
  EXPECT_EQ(at(pixels, 20, 14), kRed);
  EXPECT_EQ(at(pixels, 15, 15), kRed);
}

TEST_F(GlDraw, RowMajorMatricesMoveGeometryInPixelsWithYDownward) {
  Ref<PipelineState> colour = rig.colourPipeline();
  rig.begin(false);
  rig.clear(0, 0, 0, 1);
  rig.list->setPipelineState(colour.get());
  // The background list's projection: one unit per pixel, origin top-left.
  rig.list->setGraphicsRootConstantBufferView(1, rig.constants(orthoOffCenter(0, Rig::kWidth, Rig::kHeight, 0, 0.01f, 1)));
  // Moves the 10 × 8 quad to columns 30 to 39 and rows 4 to 11. The checks below take its first
  // and last pixels and the first ones beyond.
  rig.list->setGraphicsRootConstantBufferView(0, rig.constants(translation(30, 4, 0)));
  rig.drawVertices(quad(0, 0, 10, 8, 0.5f, 0, 1, 0), D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  rig.execute();
  const auto pixels = rig.readPixels();
  EXPECT_EQ(at(pixels, 30, 4), kGreen);
  EXPECT_EQ(at(pixels, 39, 11), kGreen);
  EXPECT_EQ(at(pixels, 40, 11), kBlack);
  EXPECT_EQ(at(pixels, 30, 12), kBlack);
  // Without the translation the quad would cover columns 0 to 9 and rows 0 to 7, and so this
  // pixel.
  EXPECT_EQ(at(pixels, 5, 4), kBlack) << "the translation in the fourth row was not applied";
  // This is row 40. With y upward the quad would fill rows 36 to 43 and turn it green.
  EXPECT_EQ(at(pixels, 35, Rig::kHeight - 1 - 7), kBlack) << "y points up";
}

TEST_F(GlDraw, DepthFollowsTheViewportRangeAndClampsWhenClipIsOff) {
  // The inner lambda captures clip by value because it runs after the outer call has returned,
  // when the parameter no longer exists.
  auto depthLess = [](bool clip) {
    return [clip](GraphicsPipelineStateDesc& d) {
      d.depthStencilState.depthEnable = true;
      d.depthStencilState.depthFunc = D3D12_COMPARISON_FUNC_LESS;
      d.rasterizerState.depthClipEnable = clip;
    };
  };
  Ref<PipelineState> clamped = rig.colourPipeline(depthLess(false));
  Ref<PipelineState> clipped = rig.colourPipeline(depthLess(true));
  rig.begin(true);
  rig.clear(0, 0, 0, 1);
  rig.clearDepth(1.0f, 0);
  rig.list->setPipelineState(clamped.get());
  // Lays down green at depth 0.6 over the whole target. The three draws that follow are judged by
  // whether they get in front of it.
  rig.drawVertices(quad(-1, -1, 1, 1, 0.6f, 0, 1, 0), D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  // Left: z 0.8 through a viewport of depth 0..0.5 lands at 0.4, in front of 0.6.
  rig.setViewport({0, 0, float(Rig::kWidth), float(Rig::kHeight), 0, 0.5f});
  // Covers columns 0 to about 18. If the viewport's depth range were ignored, 0.8 would fail the
  // LESS test against 0.6 and the area would stay green.
  rig.drawVertices(quad(-1, -1, -0.4f, 1, 0.8f, 1, 0, 0), D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  // The full depth range has to come back before the next draws, or their depths would be scaled
  // by half as well.
  rig.setViewport({0, 0, float(Rig::kWidth), float(Rig::kHeight), 0, 1});
  // Middle: z -0.5 is clamped to 0 and passes.
  rig.drawVertices(quad(-0.3f, -1, 0.3f, 1, -0.5f, 0, 0, 1), D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  // Right: the same depth is clipped away when depth clip is on; with GL's
  // -1..1 clip space it would have been drawn.
  rig.list->setPipelineState(clipped.get());
  // Under a -1..1 clip space, -0.5 would become depth 0.25, pass against 0.6 and show white. Green
  // at (58, 24) therefore proves that the quad was clipped.
  rig.drawVertices(quad(0.4f, -1, 1, 1, -0.5f, 1, 1, 1), D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  rig.execute();
  const auto pixels = rig.readPixels();
  EXPECT_EQ(at(pixels, 5, 24), kRed);
  EXPECT_EQ(at(pixels, 32, 24), kBlue);
  EXPECT_EQ(at(pixels, 58, 24), kGreen);
}

TEST_F(GlDraw, ScissorAndViewportAreMeasuredFromTheTop) {
  Ref<PipelineState> colour = rig.colourPipeline();
  rig.begin(false);
  rig.clear(0, 0, 0, 1);
  rig.list->setPipelineState(colour.get());
  // Leaves the 32 × 12 block at the top left open. Measured from the bottom it would be rows 36 to
  // 47, and the red check at (5, 2) would find black.
  rig.setScissor({0, 0, 32, 12});
  rig.drawVertices(quad(-1, -1, 1, 1, 0.5f, 1, 0, 0), D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  // The scissor stays in force between draws, so it must be widened first or it would cut away the
  // whole lower half drawn next.
  rig.setScissor({0, 0, 64, 48});
  // Top edge 24 and height 24 give rows 24 to 47. Measured from the bottom, the same numbers would
  // fill the upper half and turn (5, 15) green.
  rig.setViewport({0, 24, 64, 24, 0, 1});
  rig.drawVertices(quad(-1, -1, 1, 1, 0.5f, 0, 1, 0), D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  // Positive y in clip space is the top of the viewport.
  rig.setViewport({0, 0, 64, 48, 0, 1});
  // Clip space 0.5 to 1 on both axes gives columns 48 to 63 and rows 0 to 11, so (60, 3) is blue
  // while (60, 20) lies between this quad and the green half.
  rig.drawVertices(quad(0.5f, 0.5f, 1, 1, 0.5f, 0, 0, 1), D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  rig.execute();
  const auto pixels = rig.readPixels();
  EXPECT_EQ(at(pixels, 5, 2), kRed);
  EXPECT_EQ(at(pixels, 40, 2), kBlack);
  EXPECT_EQ(at(pixels, 5, 15), kBlack);
  EXPECT_EQ(at(pixels, 5, 30), kGreen);
  EXPECT_EQ(at(pixels, 60, 3), kBlue);
  EXPECT_EQ(at(pixels, 60, 20), kBlack);
}

TEST_F(GlDraw, StencilReferenceSelectsInsideOrOutsideAClipShape) {
  // The stencil clip and mask pipelines of the renderer.
  Ref<PipelineState> clip = rig.colourPipeline([](GraphicsPipelineStateDesc& d) {
    d.blendState.renderTarget[0].renderTargetWriteMask = 0;
    d.depthStencilState.depthEnable = false;
    d.depthStencilState.depthWriteMask = D3D12_DEPTH_WRITE_MASK_ZERO;
    // NEVER has no effect while the depth test is disabled. The three REPLACE operations below
    // also store the reference whatever the outcome of the tests.
    d.depthStencilState.depthFunc = D3D12_COMPARISON_FUNC_NEVER;
    d.depthStencilState.stencilEnable = true;
    d.depthStencilState.frontFace = d.depthStencilState.backFace = {
        D3D12_STENCIL_OP_REPLACE, D3D12_STENCIL_OP_REPLACE, D3D12_STENCIL_OP_REPLACE, D3D12_COMPARISON_FUNC_ALWAYS};
  });
  Ref<PipelineState> mask = rig.colourPipeline([](GraphicsPipelineStateDesc& d) {
    d.depthStencilState.depthEnable = true;
    d.depthStencilState.depthWriteMask = D3D12_DEPTH_WRITE_MASK_ZERO;
    d.depthStencilState.depthFunc = D3D12_COMPARISON_FUNC_LESS_EQUAL;
    d.depthStencilState.stencilEnable = true;
    // The mask pipeline only reads the stencil, so the two draws made with it see the same shape.
    d.depthStencilState.stencilWriteMask = 0;
    // A pixel is drawn where the reference differs from the stored stencil value. Changing the
    // reference alone thus switches between outside and inside.
    d.depthStencilState.frontFace = d.depthStencilState.backFace = {
        D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_COMPARISON_FUNC_NOT_EQUAL};
  });
  rig.begin(true);
  rig.clear(0, 0, 0, 1);
  rig.clearDepth(1.0f, 0);
  rig.list->setPipelineState(clip.get());
  rig.list->omSetStencilRef(1);
  // Writes stencil 1 into columns 16 to 47 and rows 12 to 35 and leaves the colour black.
  rig.drawVertices(quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 1), D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  rig.list->setPipelineState(mask.get());
  rig.drawVertices(quad(-1, -1, 1, 1, 0.5f, 1, 0, 0), D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);  // not 1: outside
  rig.list->omSetStencilRef(0);
  rig.drawVertices(quad(-1, -1, 1, 1, 0.5f, 0, 1, 0), D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);  // not 0: inside
  rig.execute();
  auto pixels = rig.readPixels();
  EXPECT_EQ(at(pixels, 2, 2), kRed);
  EXPECT_EQ(at(pixels, 32, 24), kGreen);

  // Without a depth-stencil view the same pipeline tests nothing.
  rig.begin(false);
  rig.list->setPipelineState(mask.get());
  // With the stencil still tested, reference 0 would be refused at (2, 2), where the stored value
  // is 0, and the pixel would stay red.
  rig.list->omSetStencilRef(0);
  rig.drawVertices(quad(-1, -1, 1, 1, 0.5f, 0, 0, 1), D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  rig.execute();
  pixels = rig.readPixels();
  EXPECT_EQ(at(pixels, 2, 2), kBlue);
  EXPECT_EQ(at(pixels, 32, 24), kBlue);
}

TEST_F(GlDraw, ModelPipelineCullsClockwiseFacesAndLightsWithTheAmbientColour) {
  // Eleven tightly packed floats that have to match kModelLayout. The vertices below give only the
  // first six, and the language sets the rest to zero.
  struct ModelVertex {
    float x, y, z, nx, ny, nz, u, v, tx, ty, tz;
  };
  Ref<PipelineState> model = rig.pipeline("rk_model_draw_vs.cso", "rk_model_draw_ps.cso", kModelLayout, 4,
                                          [](GraphicsPipelineStateDesc& d) {
                                            d.rasterizerState.cullMode = D3D12_CULL_MODE_FRONT;
                                            d.depthStencilState.depthEnable = true;
                                            d.depthStencilState.depthFunc = D3D12_COMPARISON_FUNC_LESS_EQUAL;
                                          });
  const float material[12] = {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  // With white diffuse and no light switched on, the ambient colour is all that shows: 0.5 × 255
  // is 127.5, hence 128 with a tolerance of 2.
  const float ambient[4] = {0.5f, 0.5f, 0.5f, 1};
  // Serves as both the light block and the fog block. Zero bytes leave their switches off.
  const std::vector<std::uint8_t> zeros(1024, 0);
  rig.begin(true);
  rig.clear(0, 0, 0, 1);
  rig.clearDepth(1.0f, 0);
  rig.list->setPipelineState(model.get());
  rig.list->setGraphicsRootConstantBufferView(2, rig.upload(material, sizeof(material))->getGPUVirtualAddress());
  rig.list->setGraphicsRootConstantBufferView(3, rig.upload(zeros.data(), zeros.size())->getGPUVirtualAddress());
  rig.list->setGraphicsRootConstantBufferView(4, rig.upload(ambient, sizeof(ambient))->getGPUVirtualAddress());
  rig.list->setGraphicsRootConstantBufferView(5, rig.upload(zeros.data(), zeros.size())->getGPUVirtualAddress());
  // Left triangle clockwise on screen (a front face: culled), right one counter-clockwise.
  rig.drawVertices(std::vector<ModelVertex>{{-1, 1, 0.5f, 0, 0, -1},
                                            {-0.2f, -1, 0.5f, 0, 0, -1},
                                            {-1, -1, 0.5f, 0, 0, -1},
                                            {0.2f, 1, 0.5f, 0, 0, -1},
                                            {0.2f, -1, 0.5f, 0, 0, -1},
                                            {1, -1, 0.5f, 0, 0, -1}},
                   D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  rig.execute();
  const auto pixels = rig.readPixels();
  // Both samples lie well inside their triangles. At row 40 the left one reaches to about column
  // 21 and the right one spans columns 38 to 59, so black here means culled and not missed.
  EXPECT_EQ(at(pixels, 4, 40), kBlack);
  const std::uint32_t lit = at(pixels, 40, 40);
  EXPECT_NEAR(int(lit & 0xff), 128, 2);
  EXPECT_NEAR(int(lit >> 8 & 0xff), 128, 2);
  EXPECT_EQ(lit >> 24, 255u);
}

TEST_F(GlDraw, DdsTexturesSampleWithTheirTopRowAtTheTop) {
  // Point filtering keeps the 2 × 2 texture in flat fields, so the samples are pure texel colours
  // and not blends.
  rig.signature = frameworkRootSignature(rig.device.get(), D3D12_FILTER_MIN_MAG_MIP_POINT);
  Ref<PipelineState> textured = rig.pipeline("rk_poly_color_uv_vs.cso", "rk_poly_color_uv_ps.cso", kUvLayout, 3);
  // BGRA bytes: red, green / blue, white.
  const auto bgra = ddsFile(2, 2, 0x41, 0, {32, 0xff0000, 0xff00, 0xff, 0xff000000},
                            {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255});
  // One BC1 block whose two end colours are both pure green.
  const auto bc1 = ddsFile(4, 4, 0x4, 0x31545844, {}, {0xe0, 0x07, 0xe0, 0x07, 0, 0, 0, 0});
  // The uploads are recorded between begin and end, and the textures are created while the batch
  // is open.
  host::dds::UploadBatch batch(rig.device.get());
  ASSERT_EQ(batch.begin(), S_OK);
  Ref<Resource> quadrants, block;
  ASSERT_EQ(host::dds::createTextureFromMemory(rig.device.get(), batch, bgra.data(), bgra.size(), &quadrants), S_OK);
  ASSERT_EQ(host::dds::createTextureFromMemory(rig.device.get(), batch, bc1.data(), bc1.size(), &block), S_OK);
  // Waits until the queue has carried out the uploads, so the draws cannot sample textures that
  // are still being filled.
  batch.end(rig.queue.get()).wait();
  const std::uint32_t step = rig.device->getDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  rig.device->createShaderResourceView(quadrants.get(), nullptr, rig.srvHeap->getCPUDescriptorHandleForHeapStart());
  // The second view goes one descriptor step after the first. The GPU handle used for the second
  // draw is offset by the same step, and the two must agree.
  rig.device->createShaderResourceView(block.get(), nullptr,
                                       rig.srvHeap->getCPUDescriptorHandleForHeapStart().offset(1, step));

  // Gives v = 0 to the upper edge y1, so the first row of the file should appear at the top. The
  // vertex colours are white so that they do not tint the texels.
  auto uvQuad = [](float x0, float y0, float x1, float y1) {
    return std::vector<UvVertex>{{x0, y1, 0.5f, 1, 1, 1, 1, 0, 0},
                                 {x1, y1, 0.5f, 1, 1, 1, 1, 1, 0},
                                 {x0, y0, 0.5f, 1, 1, 1, 1, 0, 1},
                                 {x1, y0, 0.5f, 1, 1, 1, 1, 1, 1}};
  };
  rig.begin(false);
  rig.clear(0, 0, 0, 1);
  rig.list->setPipelineState(textured.get());
  rig.list->setGraphicsRootDescriptorTable(6, rig.srvHeap->getGPUDescriptorHandleForHeapStart());
  // Fills the left half, where each texel of the 2 × 2 image covers 16 × 24 pixels. Red and green
  // on top and blue and white below rule out both a vertical flip and swapped red and blue bytes.
  rig.drawVertices(uvQuad(-1, -1, 0, 1), D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  rig.list->setGraphicsRootDescriptorTable(6, rig.srvHeap->getGPUDescriptorHandleForHeapStart().offset(1, step));
  rig.drawVertices(uvQuad(0, -1, 1, 1), D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  rig.execute();
  const auto pixels = rig.readPixels();
  EXPECT_EQ(at(pixels, 8, 8), kRed);
  EXPECT_EQ(at(pixels, 24, 8), kGreen);
  EXPECT_EQ(at(pixels, 8, 40), kBlue);
  EXPECT_EQ(at(pixels, 24, 40), kWhite);
  EXPECT_EQ(at(pixels, 48, 24), kGreen);
}

TEST_F(GlDraw, EveryShaderPairLinksWithItsLayoutAndBrokenSourceFails) {
  EXPECT_TRUE(rig.pipeline("rk_easy_poly_vs.cso", "rk_easy_poly_ps.cso", kColourLayout, 2));
  EXPECT_TRUE(rig.pipeline("rk_poly_color_uv_vs.cso", "rk_poly_color_uv_ps.cso", kUvLayout, 3));
  EXPECT_TRUE(rig.pipeline("rk_model_draw_vs.cso", "rk_model_draw_ps.cso", kModelLayout, 4));
  // Calling a function that is nowhere declared is a compile error in GLSL, so the failure comes
  // from the shader text itself.
  const std::string broken = "#version 330 core\nvoid main() { undefined_call(); }\n";
  GraphicsPipelineStateDesc d;
  d.rootSignature = rig.signature.get();
  d.vs = {broken.data(), broken.size()};
  Ref<PipelineState> p;
  // The error has to surface when the pipeline is created, not at the first draw, and the output
  // reference must stay empty.
  EXPECT_EQ(rig.device->createGraphicsPipelineState(d, &p), E_INVALIDARG);
  EXPECT_FALSE(p);
}

// A 64 × 48 window and a swap chain on the rig's queue; the rig draws into
// the chain's first buffer.
host::ui::Window* windowWithChain(Rig& rig, Ref<SwapChain>* chain) {
  host::ui::Window* window =
      host::ui::createWindow("GpuTest", "gpu", host::ui::WS_CAPTION, 64, 48, [](host::ui::Window*, unsigned, host::ui::WParam, host::ui::LParam) { return host::ui::LResult{0}; });
  Ref<Factory> factory;
  // EXPECT is used because GoogleTest's ASSERT macros return without a value and so do not compile
  // in a function that returns a pointer.
  EXPECT_EQ(createFactory(0, &factory), S_OK);
  // The window is returned even when no chain was made. Callers must check the chain before
  // drawing, as both tests do.
  if (!factory || factory->createSwapChainForWindow(rig.queue.get(), window, SwapChainDesc1{}, chain) != S_OK) return window;
  Ref<Resource> buffer;
  EXPECT_EQ((*chain)->getBuffer(0, &buffer), S_OK);
  // The target and the view in the rig's slot are switched together, so that clears through
  // rig.rtv() land in the chain's buffer.
  rig.target = buffer;
  rig.device->createRenderTargetView(buffer.get(), nullptr, rig.rtv());
  return window;
}

TEST_F(GlDraw, SwapChainBuffersAreDrawnPresentedAndFlipped) {
  Ref<SwapChain> chain;
  host::ui::Window* window = windowWithChain(rig, &chain);
  ASSERT_TRUE(chain);
  // The swap chain description was left at its defaults, so this width comes from the window.
  EXPECT_EQ(rig.target->getDesc().width, 64u);
  rig.begin(false);
  rig.clear(0, 0, 1, 1);
  rig.execute();
  EXPECT_EQ(chain->present(1, 0), S_OK);
  // Drawing went into buffer 0, and presenting moves the current index on to 1.
  EXPECT_EQ(chain->getCurrentBackBufferIndex(), 1u);
  rig.waitIdle();
  // The rig still holds buffer 0, so this reads the buffer that was presented and not the new back
  // buffer. Its contents must have survived the present.
  EXPECT_EQ(rig.readPixels()[0], kBlue);
  host::ui::destroyWindow(window);
}

// Presenting copies into the window and leaves the GL context where it is:
// once the presented window has gone, drawing goes on.
TEST_F(GlDraw, DrawingGoesOnAfterThePresentedWindowGoes) {
  // Holds a reference to the rig's own target, because windowWithChain overwrites rig.target.
  const Ref<Resource> own = rig.target;
  Ref<SwapChain> chain;
  host::ui::Window* window = windowWithChain(rig, &chain);
  ASSERT_TRUE(chain);
  rig.begin(false);
  rig.clear(0, 0, 1, 1);
  rig.execute();
  ASSERT_EQ(chain->present(1, 0), S_OK);
  // Lets the queued present finish before its window is destroyed.
  rig.waitIdle();
  host::ui::destroyWindow(window);

  // The view slot still describes the chain's buffer, so restoring the target alone would send the
  // next clear to the wrong place.
  rig.target = own;
  rig.device->createRenderTargetView(own.get(), nullptr, rig.rtv());
  rig.begin(false);
  rig.clear(1, 0, 0, 1);
  rig.execute();
  rig.waitIdle();
  EXPECT_EQ(rig.readPixels()[0], kRed);
}

}  // namespace
