// The one shader-visible descriptor heap of the renderer, handed out one slot
// at a time. Slot i always describes descriptor i; slots are never removed,
// only marked free, and the lowest free slot is reused first (kept in a
// min-heap of free indices, so neither allocating nor freeing walks the slots).
//
// Views that shaders reach through a descriptor table (textures) must lie in
// the bound heap, so alllocSlot stops at the capacity. Constant-buffer views
// are only kept beside buffers that are bound by address; allocConstantSlot
// goes on past the capacity into overflow blocks of the same size, so
// thousands of draws a frame never run the constants out of descriptors.
#pragma once
#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

#include "host/gpu.h"

namespace rk::driver::directx {

class DescriptorHeap {
 public:
  // What alllocSlot returns when every descriptor of the heap is in use.
  static constexpr int kNoSlot = -1;

  DescriptorHeap() = default;
  DescriptorHeap(const DescriptorHeap&) = delete;
  DescriptorHeap& operator=(const DescriptorHeap&) = delete;

  // Creates the heap. A failure is shown in an error box (with the device's
  // removed reason when the device is gone) and returned.
  host::HResult init(host::gpu::Device* device, host::gpu::DescriptorHeapType type, bool shaderVisible,
                     std::uint32_t capacity);
  // Releases the heap and forgets every slot.
  void release();

  // The lowest free slot, marked used. The last descriptor is reported when it
  // is handed out; a full heap gives kNoSlot rather than a place outside it.
  int alllocSlot();
  // The lowest free slot, marked used, for a view nothing reads through a
  // table: past the capacity it lies in an overflow block, which is made when
  // first needed. Never reports and never fails while the device can make heaps.
  int allocConstantSlot();
  // Marks a slot free again.
  void freeSlot(int index);

  host::gpu::CpuDescriptorHandle getCPUHandle(int index) const;
  host::gpu::GpuDescriptorHandle getGPUHandle(int index) const;

  // The bound heap: slots below the capacity.
  host::gpu::DescriptorHeap* heap() const { return heap_.get(); }
  std::uint32_t capacity() const { return capacity_; }
  std::size_t slotCount() const { return slots_.size(); }
  bool isUsed(int index) const;

 private:
  struct Slot {
    bool used = false;
    host::gpu::CpuDescriptorHandle cpu;
    host::gpu::GpuDescriptorHandle gpu;
  };

  // Takes the lowest free index below `limit`, or appends one when the slots
  // end below it; kNoSlot otherwise.
  int take(std::size_t limit);
  // The host heap that holds slot `index`, made when it is the first of its block.
  host::gpu::DescriptorHeap* blockOf(std::size_t index);

  host::gpu::Ref<host::gpu::DescriptorHeap> heap_;
  std::vector<host::gpu::Ref<host::gpu::DescriptorHeap>> overflow_;  // block k + 1 holds slots from (k + 1) x capacity
  // Freed slots, a heap whose top is the lowest (std::greater). Its capacity
  // covers every slot made, so freeing one (teardown does) never allocates.
  std::vector<int> free_;
  host::gpu::DescriptorHeapType type_ = host::gpu::D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
  host::gpu::DescriptorHeapFlags flags_ = host::gpu::D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
  host::gpu::Device* device_ = nullptr;
  std::uint32_t capacity_ = 0;
  std::vector<Slot> slots_;
};

}  // namespace rk::driver::directx
