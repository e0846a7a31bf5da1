/*
 * Makes constant buffers in upload memory that stay mapped until released, and pools them for
 * reuse. A slot is created with its buffer, mapping and GPU address, plus a view if a descriptor
 * is to be had; bind needs only the address. The pool hands out its existing slots in order,
 * counted by used_, before it makes a new one.
 */
#include "platform/driver/directx_driver/rk_constant_slot.h"

#include "kernel/rk_hr_exception.h"
#include "platform/driver/directx_driver/rk_descriptor_heap.h"
#include "util/rk_text.h"

namespace rk {

namespace gpu = host::gpu;

namespace {
constexpr const char* kSource = "src/kernel/rk_device_context";
}

void createUploadBuffer(gpu::Device& device, std::uint32_t size, gpu::Ref<gpu::Resource>* resource,
                        const char* name) {
  gpu::HeapProperties heap;
  heap.type = gpu::D3D12_HEAP_TYPE_UPLOAD;
  heap.creationNodeMask = 1;
  heap.visibleNodeMask = 1;
  // Constant buffer views need sizes in multiples of 256: 300 becomes 512 and 256 stays 256.
  // Widening to 64 bits first keeps the added 255 from wrapping.
  const std::uint64_t rounded = (std::uint64_t{size} + 255) / 256 * 256;
  const host::HResult hr =
      device.createCommittedResource(heap, gpu::D3D12_HEAP_FLAG_NONE, gpu::ResourceDesc::buffer(rounded),
                                     gpu::D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, resource);
  throwIfFailed(hr, kSource, 2890, util::toWideString(name).c_str());
  (*resource)->setName(name);
}

void ConstantSlot::create(gpu::Device& device, driver::directx::DescriptorHeap& heap, const char* name) {
  createUploadBuffer(device, size_, &resource_, name);
  throwIfFailed(resource_->map(0, nullptr, &mapped_), kSource, 2925, util::toWideString(name).c_str());
  gpu_address_ = resource_->getGPUVirtualAddress();
  // The view is kept beside the buffer, which is bound by address, never
  // through a table: it may lie past the bound heap.
  descriptor_index_ = heap.allocConstantSlot();
  if (descriptor_index_ == driver::directx::DescriptorHeap::kNoSlot) return;  // bound by address all the same
  cpu_handle_ = heap.getCPUHandle(descriptor_index_);
  gpu_handle_ = heap.getGPUHandle(descriptor_index_);
  // Uses the buffer's rounded width, not size_, because the view's size must itself be a multiple
  // of 256.
  const gpu::ConstantBufferViewDesc view{gpu_address_, static_cast<std::uint32_t>(resource_->getDesc().width)};
  device.createConstantBufferView(&view, cpu_handle_);
}

// Buffer and descriptor are tested separately, so this also cleans up after a create that threw
// halfway, and a second call does nothing.
void ConstantSlot::release(driver::directx::DescriptorHeap& heap) {
  if (resource_) {
    resource_->unmap(0, nullptr);
    resource_.reset();
    mapped_ = nullptr;
  }
  if (descriptor_index_ != -1) {
    heap.freeSlot(descriptor_index_);
    descriptor_index_ = -1;
  }
}

void ConstantSlot::bind(gpu::GraphicsCommandList* list) const {
  if (list) list->setGraphicsRootConstantBufferView(root_index_, gpu_address_);
}

ConstantSlotPool::~ConstantSlotPool() {
  for (ConstantSlot* slot : slots_) delete slot;
}

ConstantSlot* ConstantSlotPool::acquire(std::uint32_t size, std::uint32_t rootIndex, const char* name,
                                        gpu::Device& device, driver::directx::DescriptorHeap& heap) {
  // A reused slot is returned as it was made, without a look at size, rootIndex or name, so one
  // pool has to serve requests of one kind.
  if (used_ < slots_.size()) return slots_[used_++];
  // First, so that the slot made below is always kept (grown by doubling).
  if (slots_.capacity() == slots_.size()) slots_.reserve(slots_.size() * 2 + 8);
  auto* slot = new ConstantSlot(size, rootIndex);
  try {
    slot->create(device, heap, name);
  } catch (...) {
    slot->release(heap);
    delete slot;
    throw;
  }
  slots_.push_back(slot);
  // This point is reached only when all earlier slots were handed out, so with the new one all are
  // in use.
  used_ = slots_.size();
  return slot;
}

void ConstantSlotPool::clear(driver::directx::DescriptorHeap& heap) {
  for (ConstantSlot* slot : slots_) {
    slot->release(heap);
    delete slot;
  }
  slots_.clear();
  used_ = 0;
}

}  // namespace rk
