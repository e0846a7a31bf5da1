// Test helpers for the GPU layer: a device with a queue, one command list, a
// colour target and a depth buffer, the framework's root signature, pipelines
// from the shader sources in data/shaders, constant and vertex uploads, and a
// read-back of the colour target (pixels top row first, RGBA bytes).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/gpu.h"

namespace gpurig {

using namespace host::gpu;
using host::E_FAIL;
using host::E_INVALIDARG;
using host::E_NOTIMPL;
using host::E_UNEXPECTED;
using host::HResult;
using host::S_FALSE;
using host::S_OK;
using host::failed;
using Matrix = std::array<float, 16>;

inline Matrix identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Applied to a row vector, (0, 0, 0, 1) becomes (x, y, z, 1). The drawing test relies on this form
// when it compares the whole matrix read back from a draw.
inline Matrix translation(float x, float y, float z) {
  Matrix m = identity();
  m[12] = x;  // row-major, row vectors: the translation is the fourth row
  m[13] = y;
  m[14] = z;
  return m;
}

// Left-handed off-centre orthographic projection, row-major for row vectors.
inline Matrix orthoOffCenter(float l, float r, float b, float t, float n, float f) {
  // Maps x from l..r and y from b..t to -1..1, and z from n..f to 0..1. With l = 0 and r = 64,
  // m[0] is 2/64 and m[12] is -1, so x = 0 lands on -1 and x = 64 on 1. Passing b = 48 and t = 0
  // turns y over, putting y = 0 at the top. Each pair must differ, as its difference is a divisor.
  Matrix m{};
  m[0] = 2 / (r - l);
  m[5] = 2 / (t - b);
  m[10] = 1 / (f - n);
  m[12] = -(l + r) / (r - l);
  m[13] = -(t + b) / (t - b);
  m[14] = -n / (f - n);
  m[15] = 1;
  return m;
}

// Reads the whole file as raw bytes; binary mode keeps line ends as they are on disk. A file that
// cannot be opened gives an empty string and no error here.
inline std::string shaderSource(const std::string& file) {
  std::ifstream in(std::string(RK_SOURCE_DIR) + "/data/shaders/" + file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Vertex layouts of the three pipeline families.
struct ColourVertex {
  // Seven packed floats, 28 bytes: the position at byte 0 and the colour at byte 12. The order
  // must stay in step with kColourLayout.
  float x, y, z;
  float r, g, b, a;
};
// ColourVertex with texture coordinates added at byte 28, 36 bytes in all, in the order of
// kUvLayout.
struct UvVertex {
  float x, y, z;
  float r, g, b, a;
  float u, v;
};
inline const InputElementDesc kColourLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT},
    {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT},
};
inline const InputElementDesc kUvLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT},
    {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT},
};
// Twelve bytes each of position, normal and tangent and eight of texture coordinates make 44 bytes
// a vertex.
inline const InputElementDesc kModelLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT},
    {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT},
    {"TANGENT", 0, DXGI_FORMAT_R32G32B32_FLOAT},
};

// Six root constant-buffer views b0..b5 and a table with one texture at t0,
// with one static sampler, as the renderer builds it.
inline Ref<RootSignature> frameworkRootSignature(Device* device, Filter filter = D3D12_FILTER_MIN_MAG_MIP_LINEAR) {
  // The description is a chain of pointers to locals: desc points to params and sampler, and
  // params[6] to range. All of them must live until serializeRootSignature has returned.
  DescriptorRange range;
  range.rangeType = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
  RootParameter params[7];
  // The loop index serves as both root parameter and register, so binding root parameter i feeds
  // register b<i>. Callers count on this, and on the texture table being parameter 6.
  for (std::uint32_t i = 0; i < 6; ++i) {
    params[i].parameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
    params[i].descriptor.shaderRegister = i;
  }
  params[6].parameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  params[6].descriptorTable = {1, &range};
  params[6].shaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
  StaticSamplerDesc sampler;
  sampler.filter = filter;
  sampler.addressU = sampler.addressV = D3D12_TEXTURE_ADDRESS_MODE_MIRROR;
  RootSignatureDesc desc{7, params, 1, &sampler, 0x1D};
  Ref<Blob> blob, error;
  EXPECT_EQ(serializeRootSignature(desc, D3D_ROOT_SIGNATURE_VERSION_1, &blob, &error), S_OK);
  Ref<RootSignature> signature;
  EXPECT_EQ(device->createRootSignature(0, blob->getBufferPointer(), blob->getBufferSize(), &signature), S_OK);
  return signature;
}

// Owns what a test needs to draw. Call make first, then begin, record on `list`, and finish with
// execute; readPixels may follow, as it records and submits a copy of its own on the same list.
// One list and one allocator serve everything, so only one recording can be open at a time.
class Rig {
 public:
  // A row of the target is 64 * 4 = 256 bytes of pixels.
  static constexpr std::uint32_t kWidth = 64;
  static constexpr std::uint32_t kHeight = 48;

  // False (the test should skip) when the driver cannot make a device.
  bool make(Driver driver) {
    // The adapter list is shared by the process and outlives the rig, so it is set on both paths:
    // a trace list left by an earlier test must not decide which device this one gets.
    if (driver == Driver::Trace)
      setAdapterList(traceAdapterList());
    else
      resetAdapterList();
    // Only a missing device gives false. Later failures are recorded as test failures, and make
    // still returns true.
    if (failed(createDevice(nullptr, D3D_FEATURE_LEVEL_11_0, &device))) return false;
    EXPECT_EQ(device->createCommandQueue(CommandQueueDesc{}, &queue), S_OK);
    EXPECT_EQ(device->createCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, &allocator), S_OK);
    EXPECT_EQ(device->createCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.get(), nullptr, &list), S_OK);
    // A new list is already recording, and reset fails on a recording list, so it is closed here
    // for the first begin to open.
    list->close();
    // The trace copies this name into its entries, and a test compares it.
    list->setName("rig list");
    EXPECT_EQ(device->createFence(0, D3D12_FENCE_FLAG_NONE, &fence), S_OK);
    // Slot 0 holds the rig's own view, which rtv() returns; the second slot is free for a test.
    EXPECT_EQ(device->createDescriptorHeap({D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2}, &rtvHeap), S_OK);
    EXPECT_EQ(device->createDescriptorHeap({D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1}, &dsvHeap), S_OK);
    EXPECT_EQ(device->createDescriptorHeap(
                  {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 16, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE}, &srvHeap),
              S_OK);
    HeapProperties heap;
    // The target starts in the render target state, so clears and draws need no barrier first. A
    // test's own transition has to name this as the state before.
    EXPECT_EQ(device->createCommittedResource(heap, 0,
                                              ResourceDesc::texture2D(DXGI_FORMAT_R8G8B8A8_UNORM, kWidth, kHeight, 1,
                                                                      D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                                              D3D12_RESOURCE_STATE_RENDER_TARGET, nullptr, &target),
              S_OK);
    target->setName("target");
    EXPECT_EQ(device->createCommittedResource(heap, 0,
                                              ResourceDesc::texture2D(DXGI_FORMAT_D24_UNORM_S8_UINT, kWidth, kHeight, 1,
                                                                      D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL),
                                              D3D12_RESOURCE_STATE_DEPTH_WRITE, nullptr, &depth),
              S_OK);
    // The views are written once, into slot 0 of each heap. A test that overwrites a slot changes
    // what every later begin binds.
    device->createRenderTargetView(target.get(), nullptr, rtv());
    device->createDepthStencilView(depth.get(), nullptr, dsv());
    signature = frameworkRootSignature(device.get());
    return true;
  }

  CpuDescriptorHandle rtv() const { return rtvHeap->getCPUDescriptorHandleForHeapStart(); }
  CpuDescriptorHandle dsv() const { return dsvHeap->getCPUDescriptorHandleForHeapStart(); }

  // A pipeline from two shader files; `tweak` adjusts the description first.
  Ref<PipelineState> pipeline(const std::string& vs, const std::string& ps, const InputElementDesc* layout,
                              std::uint32_t count, const std::function<void(GraphicsPipelineStateDesc&)>& tweak = {},
                              const std::string& name = "test pipeline") {
    // The description holds only pointers to these texts, so they must outlive the
    // createGraphicsPipelineState call.
    const std::string vsText = shaderSource(vs), psText = shaderSource(ps);
    GraphicsPipelineStateDesc d;
    d.rootSignature = signature.get();
    d.vs = {vsText.data(), vsText.size()};
    d.ps = {psText.data(), psText.size()};
    d.inputLayout = {layout, count};
    // With culling, depth clipping and the depth test off, a shape is not dropped for its winding
    // or its z. Tests that want any of these turn them on in `tweak`.
    d.rasterizerState.cullMode = D3D12_CULL_MODE_NONE;
    d.rasterizerState.depthClipEnable = false;
    d.depthStencilState.depthEnable = false;
    // Both formats must match the target and depth buffer created in make.
    d.rtvFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.dsvFormat = DXGI_FORMAT_D24_UNORM_S8_UINT;
    // Runs after the defaults are in place, so it can override any of them. An empty function
    // counts as false and is skipped.
    if (tweak) tweak(d);
    Ref<PipelineState> p;
    EXPECT_EQ(device->createGraphicsPipelineState(d, &p), S_OK);
    // The pointer may be null after a failed creation, which the line above has already reported.
    if (p) p->setName(name);
    return p;
  }
  Ref<PipelineState> colourPipeline(const std::function<void(GraphicsPipelineStateDesc&)>& tweak = {},
                                    const std::string& name = "colour") {
    return pipeline("rk_easy_poly_vs.cso", "rk_easy_poly_ps.cso", kColourLayout, 2, tweak, name);
  }

  // An upload buffer holding the bytes (kept alive by the rig).
  Ref<Resource> upload(const void* data, std::size_t size) {
    HeapProperties heap;
    heap.type = D3D12_HEAP_TYPE_UPLOAD;
    Ref<Resource> buffer;
    // Rounds up to a multiple of 256, the granularity of constant buffers: 64 bytes take 256, and
    // 257 take 512. Only `size` bytes are copied, so the source need not be padded.
    const std::size_t rounded = (size + 255) / 256 * 256;
    EXPECT_EQ(device->createCommittedResource(heap, 0, ResourceDesc::buffer(rounded), D3D12_RESOURCE_STATE_GENERIC_READ,
                                              nullptr, &buffer),
              S_OK);
    void* mapped = nullptr;
    buffer->map(0, nullptr, &mapped);
    std::memcpy(mapped, data, size);
    // Command lists refer to buffers by address alone and do not keep them alive. The list of kept
    // buffers only grows, until the rig is destroyed.
    keep.push_back(buffer);
    return buffer;
  }
  // The reference from upload is gone when this returns; the address stays good because `keep`
  // holds the buffer.
  GpuVirtualAddress constants(const Matrix& m) { return upload(m.data(), sizeof(m))->getGPUVirtualAddress(); }

  template <class V>
  void drawVertices(const std::vector<V>& vertices, PrimitiveTopology topology) {
    // Each call gets a buffer of its own, so several draws in one list do not overwrite each
    // other's vertices. The view covers the exact vertex bytes, not the rounded size: a quad's
    // view is 112 bytes in a buffer of 256.
    Ref<Resource> buffer = upload(vertices.data(), vertices.size() * sizeof(V));
    VertexBufferView view{buffer->getGPUVirtualAddress(), static_cast<std::uint32_t>(vertices.size() * sizeof(V)),
                          sizeof(V)};
    list->iaSetVertexBuffers(0, 1, &view);
    list->iaSetPrimitiveTopology(topology);
    // The vertex buffer and topology stay bound afterwards, so a further drawInstanced on the list
    // can reuse them.
    list->drawInstanced(static_cast<std::uint32_t>(vertices.size()), 1, 0, 0);
  }

  // Starts recording with the full-target viewport and scissor, the colour
  // target and (when asked) the depth buffer bound, and identity matrices.
  void begin(bool withDepth = true) {
    // Needs a closed list, so a previous recording must have been ended by execute or close. No
    // pipeline is set, and the test must choose one before it draws.
    EXPECT_EQ(list->reset(allocator.get(), nullptr), S_OK);
    list->setGraphicsRootSignature(signature.get());
    DescriptorHeap* heaps[] = {srvHeap.get()};
    list->setDescriptorHeaps(1, heaps);
    setViewport({0, 0, float(kWidth), float(kHeight), 0, 1});
    setScissor({0, 0, std::int32_t(kWidth), std::int32_t(kHeight)});
    const CpuDescriptorHandle r = rtv(), d = dsv();
    list->omSetRenderTargets(1, &r, false, withDepth ? &d : nullptr);
    // Only root parameters 0 and 1 are bound. A shader that reads b2 to b5 or the texture needs
    // the test to bind them.
    list->setGraphicsRootConstantBufferView(0, constants(identity()));
    list->setGraphicsRootConstantBufferView(1, constants(identity()));
  }
  void setViewport(const Viewport& v) { list->rsSetViewports(1, &v); }
  void setScissor(const Rect& r) { list->rsSetScissorRects(1, &r); }
  void clear(float r, float g, float b, float a) {
    const float colour[4] = {r, g, b, a};
    list->clearRenderTargetView(rtv(), colour, 0, nullptr);
  }
  void clearDepth(float depthValue, std::uint8_t stencil) {
    list->clearDepthStencilView(dsv(), D3D12_CLEAR_FLAG_DEPTH | D3D12_CLEAR_FLAG_STENCIL, depthValue, stencil, 0,
                                nullptr);
  }

  // Closes, executes and waits for the GPU.
  void execute() {
    EXPECT_EQ(list->close(), S_OK);
    GraphicsCommandList* lists[] = {list.get()};
    queue->executeCommandLists(1, lists);
    waitIdle();
  }
  void waitIdle() {
    // The value is raised before the signal, so each wait has a number of its own: the first call
    // signals 1 and waits until the fence reaches 1. If the GPU is already there, no event is
    // made.
    ++fenceValue;
    queue->signal(fence.get(), fenceValue);
    if (fence->getCompletedValue() < fenceValue) {
      Ref<Event> done = Event::create(false, false);
      fence->setEventOnCompletion(fenceValue, done.get());
      done->wait(INFINITE);
    }
  }

  // The colour target, top row first, one 0xAABBGGRR word per pixel.
  std::vector<std::uint32_t> readPixels() {
    HeapProperties heap;
    heap.type = D3D12_HEAP_TYPE_READBACK;
    PlacedSubresourceFootprint footprint;
    std::uint64_t total = 0;
    // Asks the device how subresource 0 lies in a buffer, giving the row pitch and the total size
    // that the read-back buffer must have.
    device->getCopyableFootprints(target->getDesc(), 0, 1, 0, &footprint, nullptr, nullptr, &total);
    Ref<Resource> buffer;
    EXPECT_EQ(device->createCommittedResource(heap, 0, ResourceDesc::buffer(total), D3D12_RESOURCE_STATE_COPY_DEST,
                                              nullptr, &buffer),
              S_OK);
    // Reuses the rig's list, so this may be called only after the test's own drawing has been
    // executed.
    EXPECT_EQ(list->reset(allocator.get(), nullptr), S_OK);
    TextureCopyLocation dst, src;
    dst.resource = buffer.get();
    dst.type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    dst.placedFootprint = footprint;
    src.resource = target.get();
    list->copyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    // Waits for the copy to finish; mapping earlier could read bytes the GPU has not written yet.
    execute();
    void* mapped = nullptr;
    buffer->map(0, nullptr, &mapped);
    std::vector<std::uint32_t> pixels(kWidth * kHeight);
    // Rows go one at a time, because the buffer's row pitch may be larger than the 256 bytes of
    // pixels. Row 2 is read from byte 2 * rowPitch and stored from word 128.
    for (std::uint32_t y = 0; y < kHeight; ++y)
      std::memcpy(&pixels[y * kWidth], static_cast<std::uint8_t*>(mapped) + y * footprint.footprint.rowPitch,
                  kWidth * 4);
    return pixels;
  }

  Ref<Device> device;
  Ref<CommandQueue> queue;
  Ref<CommandAllocator> allocator;
  Ref<GraphicsCommandList> list;
  Ref<Fence> fence;
  // The last value signalled on the fence; it only rises.
  std::uint64_t fenceValue = 0;
  Ref<DescriptorHeap> rtvHeap, dsvHeap, srvHeap;
  Ref<Resource> target, depth;
  Ref<RootSignature> signature;
  std::vector<Ref<Resource>> keep;
};

// Packed colours as read back (little-endian RGBA bytes).
constexpr std::uint32_t rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  // Red sits in the lowest byte, so rgba(255, 0, 0) is 0xFF0000FF.
  return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
}
constexpr std::uint32_t kRed = rgba(255, 0, 0), kGreen = rgba(0, 255, 0), kBlue = rgba(0, 0, 255),
                        kBlack = rgba(0, 0, 0), kWhite = rgba(255, 255, 255);

// A rectangle of two triangles (a strip) in one colour, at depth z.
inline std::vector<ColourVertex> quad(float x0, float y0, float x1, float y1, float z, float r, float g, float b,
                                      float a = 1) {
  // The corners run in a Z, so a strip makes triangles 0-1-2 and 1-2-3, which share a diagonal.
  // Drawn as a triangle list, the four vertices would give only the first.
  return {{x0, y0, z, r, g, b, a}, {x1, y0, z, r, g, b, a}, {x0, y1, z, r, g, b, a}, {x1, y1, z, r, g, b, a}};
}

// A DDS file of one mip level: its header and the given pixel bytes.
inline std::vector<std::uint8_t> ddsFile(std::uint32_t width, std::uint32_t height, std::uint32_t pfFlags,
                                         std::uint32_t fourCC, const std::vector<std::uint32_t>& masks,
                                         const std::vector<std::uint8_t>& pixels) {
  // Thirty-two words make the 128 bytes ahead of the pixels: the file's magic word and the
  // 124-byte header. Words not set below stay zero.
  std::vector<std::uint32_t> h(32, 0);
  h[0] = 0x20534444;
  h[1] = 124;
  h[2] = 0x1007;
  h[3] = height;
  h[4] = width;
  h[19] = 32;
  h[20] = pfFlags;
  h[21] = fourCC;
  // The first entry is the bit count and the next four are the channel masks, filling words 22 to
  // 26. More than five would run into the words after them.
  for (std::size_t i = 0; i < masks.size(); ++i) h[22 + i] = masks[i];
  h[27] = 0x1000;
  // The pixel bytes are appended as given, with no check against width and height, so a caller can
  // also build a file whose data is too short.
  std::vector<std::uint8_t> out(128 + pixels.size());
  std::memcpy(out.data(), h.data(), 128);
  std::copy(pixels.begin(), pixels.end(), out.begin() + 128);
  return out;
}

}  // namespace gpurig
