// Descriptor heaps: handle arithmetic, where views land, and handles that name
// nothing.
#include <gtest/gtest.h>

#include "gpu_rig.h"

namespace {

using namespace gpurig;

// Checks descriptor heaps through the trace driver, which records commands that the tests can read
// back. SetUp builds a new Rig for each test, and heap() creates the heaps under test on its
// device. The tests turn a heap's start handle into slot addresses, write views through those
// handles, and look at the result with slot(), findDescriptor() or the recorded trace. Handles
// outside a heap, between slots or left over from a released heap must resolve to null.
class Descriptors : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rig.make(Driver::Trace)); }
  void TearDown() override { resetAdapterList(); }
  // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. If
  // creation fails, the test is marked as failed but carries on with whatever h holds.
  Ref<DescriptorHeap> heap(DescriptorHeapType type, std::uint32_t count, bool visible) {
    Ref<DescriptorHeap> h;
    EXPECT_EQ(rig.device->createDescriptorHeap(
                  {type, count, visible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE}, &h),
              S_OK);
    return h;
  }
  Rig rig;
};

TEST_F(Descriptors, HandlesAreStartPlusIndexTimesIncrement) {
  struct Case {
    DescriptorHeapType type;
    bool visible;
  };
  const Case cases[] = {{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, true},
                        {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, false},
                        {D3D12_DESCRIPTOR_HEAP_TYPE_RTV, false},
                        {D3D12_DESCRIPTOR_HEAP_TYPE_DSV, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Ref<DescriptorHeap> h = heap(c.type, 8224, c.visible);
    const std::uint32_t step = rig.device->getDescriptorHandleIncrementSize(c.type);
    // A zero step would make every index name the same address, so the checks below would mean
    // nothing.
    ASSERT_GT(step, 0u);
    const CpuDescriptorHandle start = h->getCPUDescriptorHandleForHeapStart();
    // The sum is done in size_t, so a range crossing 4 GiB shows up as a large number instead of
    // wrapping. It tests the end of the heap, which covers all handles inside it.
    EXPECT_LT(start.ptr + std::size_t{8224} * step, std::size_t{1} << 32) << "CPU handles fit 32 bits";
    EXPECT_EQ(start.offset(8223, step).ptr, start.ptr + 8223u * step);
    EXPECT_NE(h->slot(start.offset(8223, step)), nullptr);
    EXPECT_EQ(h->slot(start.offset(8224, step)), nullptr) << "one past the end";
    // Needs a step of at least 2; with 1 the division gives 0 and the handle would be the valid
    // first slot.
    EXPECT_EQ(h->slot(CpuDescriptorHandle{start.ptr + step / 2}), nullptr) << "between two slots";
    if (c.visible) {
      const GpuDescriptorHandle gpu = h->getGPUDescriptorHandleForHeapStart();
      EXPECT_NE(gpu.ptr, 0u);
      EXPECT_NE(gpu.ptr, start.ptr);
      // The CPU and GPU handles are different numbers, yet the same index must lead to the same
      // slot object.
      EXPECT_EQ(h->slot(gpu.offset(5, step)), h->slot(start.offset(5, step)));
    } else {
      EXPECT_EQ(h->getGPUDescriptorHandleForHeapStart().ptr, 0u);
    }
  }
}

TEST_F(Descriptors, LiveHeapsNeverShareHandlesAndFreedRangesAreReused) {
  Ref<DescriptorHeap> a = heap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 100, true);
  Ref<DescriptorHeap> b = heap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 100, true);
  const std::uint32_t step = descriptorIncrement(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  const std::size_t aStart = a->getCPUDescriptorHandleForHeapStart().ptr, bStart = b->getCPUDescriptorHandleForHeapStart().ptr;
  // Each range is half-open, so touching ends are fine. Either heap may come first in the address
  // space.
  EXPECT_TRUE(aStart + 100 * step <= bStart || bStart + 100 * step <= aStart);
  EXPECT_EQ(findDescriptor(b->getCPUDescriptorHandleForHeapStart()), b->slot(b->getCPUDescriptorHandleForHeapStart()));
  // Drops the test's only reference to the first heap, so its range of 100 slots becomes free for
  // the next heap of this type.
  a.reset();
  Ref<DescriptorHeap> c = heap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 50, true);
  EXPECT_EQ(c->getCPUDescriptorHandleForHeapStart().ptr, aStart);
  // Slot 60 was inside the old heap of 100 but lies beyond the new one of 50, so a stale handle
  // must not resolve just because its range was reused.
  EXPECT_EQ(findDescriptor(CpuDescriptorHandle{aStart + 60 * step}), nullptr) << "past the smaller heap";
}

TEST_F(Descriptors, ViewsLandWhereTheirHandleSaysAndWrongHeapsAreIgnored) {
  Ref<DescriptorHeap> rtvs = heap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 4, false);
  const std::uint32_t step = rig.device->getDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  // Uses slot 1 rather than slot 0, so that a view written to the wrong place is seen in the first
  // slot, which must stay empty.
  const CpuDescriptorHandle second = rtvs->getCPUDescriptorHandleForHeapStart().offset(1, step);
  rig.device->createRenderTargetView(rig.target.get(), nullptr, second);
  ASSERT_EQ(rtvs->slot(second)->kind, Descriptor::RenderTarget);
  EXPECT_EQ(rtvs->slot(second)->resource, rig.target->id());
  EXPECT_EQ(rtvs->slot(rtvs->getCPUDescriptorHandleForHeapStart())->kind, Descriptor::Empty);
  // A shader view written into a render-target heap is not Direct3D's either.
  rig.device->createShaderResourceView(rig.target.get(), nullptr, rtvs->getCPUDescriptorHandleForHeapStart());
  EXPECT_EQ(rtvs->slot(rtvs->getCPUDescriptorHandleForHeapStart())->kind, Descriptor::Empty);

  // A render-target range given by its first handle.
  rig.device->createRenderTargetView(rig.target.get(), nullptr, rtvs->getCPUDescriptorHandleForHeapStart());
  rig.begin(false);
  const CpuDescriptorHandle first = rtvs->getCPUDescriptorHandleForHeapStart();
  // With true, only one handle is read and the second target is found one increment after it. Slot
  // 1 was filled above and slot 0 just now, so both entries give the same resource id.
  rig.list->omSetRenderTargets(2, &first, true, nullptr);
  rig.execute();
  // The get by type only succeeds if the last recorded command is the target binding, so nothing
  // else may be recorded after it.
  const auto& targets = std::get<cmd::SetRenderTargets>(rig.device->trace()->entries.back().command).targets;
  EXPECT_EQ(std::vector<std::uint64_t>(targets.begin(), targets.end()),
            (std::vector<std::uint64_t>{rig.target->id(), rig.target->id()}));

  // More handles than Direct3D binds at once: the first eight are kept.
  std::vector<CpuDescriptorHandle> many(12, second);
  rig.begin(false);
  rig.list->omSetRenderTargets(static_cast<std::uint32_t>(many.size()), many.data(), false, nullptr);
  rig.execute();
  const auto& kept = std::get<cmd::SetRenderTargets>(rig.device->trace()->entries.back().command);
  EXPECT_EQ(std::vector<std::uint64_t>(kept.targets.begin(), kept.targets.end()),
            std::vector<std::uint64_t>(8, rig.target->id()));
  // The mip slices run parallel to the targets and must be cut to the same eight.
  EXPECT_EQ(kept.mipSlices.size(), 8u);
}

TEST_F(Descriptors, AViewOfAReleasedTextureReadsAsNoTexture) {
  Ref<Resource> texture;
  HeapProperties heapProps;
  ASSERT_EQ(rig.device->createCommittedResource(heapProps, 0, ResourceDesc::texture2D(DXGI_FORMAT_R8G8B8A8_UNORM, 2, 2),
                                                D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, nullptr, &texture),
            S_OK);
  rig.device->createShaderResourceView(texture.get(), nullptr, rig.srvHeap->getCPUDescriptorHandleForHeapStart());
  // The view stays in the heap while its texture goes away before the draw is recorded. The draw
  // must still be traced, with texture id 0.
  texture.reset();
  Ref<PipelineState> colour = rig.colourPipeline();
  rig.begin(false);
  rig.list->setPipelineState(colour.get());
  rig.list->setGraphicsRootDescriptorTable(6, rig.srvHeap->getGPUDescriptorHandleForHeapStart());
  rig.drawVertices(quad(0, 0, 1, 1, 0, 1, 1, 1), D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  rig.execute();
  ASSERT_EQ(rig.device->trace()->draws.size(), 1u);
  EXPECT_EQ(rig.device->trace()->draws[0].texture, 0u);
  EXPECT_EQ(rig.device->trace()->draws[0].textureName, "");
}

}  // namespace
