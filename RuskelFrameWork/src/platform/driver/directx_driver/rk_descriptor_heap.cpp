/*
 * Hands out numbered descriptor slots from one main heap and, past its capacity, from overflow
 * heaps of the same size. slots_ remembers the handles and used flag of each index given out so
 * far, and freed indices wait in free_, a min-heap that returns the lowest first. alllocSlot stays
 * within the main heap, while allocConstantSlot may run on into the overflow heaps.
 */
#include "platform/driver/directx_driver/rk_descriptor_heap.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>

#include "kernel/rk_error_log.h"

namespace rk::driver::directx {

namespace {
constexpr const char* kSource = "src/platform/driver/directx_driver/rk_descriptor_heap";
}

host::HResult DescriptorHeap::init(host::gpu::Device* device, host::gpu::DescriptorHeapType type, bool shaderVisible,
                                   std::uint32_t capacity) {
  device_ = device;
  type_ = type;
  flags_ = shaderVisible ? host::gpu::D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE
                         : host::gpu::D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
  capacity_ = capacity;
  slots_.clear();
  const host::gpu::DescriptorHeapDesc desc{type_, capacity_, flags_, 0};
  const host::HResult hr = device ? device->createDescriptorHeap(desc, &heap_) : host::E_POINTER;
  if (host::failed(hr)) {
    std::string text, caption;
    debug::showErrorCodeMessage(text, caption, hr, kSource, 46);
    // A removed device fails the call with a general code, so the device's own reason is shown as
    // well.
    if (hr == host::DXGI_ERROR_DEVICE_REMOVED && device)
      debug::showErrorCodeMessage(text, caption, device->getDeviceRemovedReason(), kSource, 49);
  }
  return hr;
}

void DescriptorHeap::release() {
  heap_.reset();
  overflow_.clear();
  slots_.clear();
  free_.clear();
  device_ = nullptr;
}

// With a capacity of 1000, index 2500 lies in block 2, which is overflow_[1]. Adding one heap is
// enough because take asks for new indices one after another, so at most the next block can be
// absent.
host::gpu::DescriptorHeap* DescriptorHeap::blockOf(std::size_t index) {
  const std::size_t block = index / capacity_;
  if (block == 0) return heap_.get();
  if (overflow_.size() < block) {
    host::gpu::Ref<host::gpu::DescriptorHeap> extra;
    const host::gpu::DescriptorHeapDesc desc{type_, capacity_, flags_, 0};
    if (host::failed(device_->createDescriptorHeap(desc, &extra))) return nullptr;
    overflow_.push_back(std::move(extra));
  }
  return overflow_[block - 1].get();
}

int DescriptorHeap::take(std::size_t limit) {
  // The front is the lowest free index; if it is not below the limit, no other free index is.
  if (!free_.empty() && static_cast<std::size_t>(free_.front()) < limit) {
    std::pop_heap(free_.begin(), free_.end(), std::greater<int>());
    const int index = free_.back();
    free_.pop_back();
    slots_[index].used = true;
    return index;
  }
  if (!heap_ || capacity_ == 0 || slots_.size() >= limit) return kNoSlot;
  const std::size_t index = slots_.size();
  host::gpu::DescriptorHeap* block = blockOf(index);
  if (!block) return kNoSlot;
  const std::uint32_t increment = device_->getDescriptorHandleIncrementSize(type_);
  // The position inside its block: index 2500 with a capacity of 1000 gives 500.
  const int within = static_cast<int>(index % capacity_);
  Slot slot;
  slot.used = true;
  slot.cpu = block->getCPUDescriptorHandleForHeapStart().offset(within, increment);
  slot.gpu = block->getGPUDescriptorHandleForHeapStart().offset(within, increment);
  // First, so that a failure leaves nothing half made; grown by doubling.
  if (free_.capacity() < slots_.size() + 1) free_.reserve(std::max<std::size_t>(16, 2 * (slots_.size() + 1)));
  slots_.push_back(slot);
  return static_cast<int>(index);
}

int DescriptorHeap::alllocSlot() {
  const bool reusing = !free_.empty() && static_cast<std::size_t>(free_.front()) < capacity_;
  // Logs one slot early: with a capacity of 1000 the request for index 999 is reported but still
  // served, and the next one gets kNoSlot. A freed index inside the main heap is reused without a
  // message.
  if (!reusing && slots_.size() + 1 >= capacity_)
    debug::writeErrorLog(kSource, 78, "rk::driver::directx::DescriptorHeap::alllocSlot");
  return take(capacity_);
}

int DescriptorHeap::allocConstantSlot() {
  // Slot numbers are int, so the limit is the largest count that keeps each index representable.
  return take(static_cast<std::size_t>(std::numeric_limits<int>::max()));
}

void DescriptorHeap::freeSlot(int index) {
  // Bad indices and a second free are ignored. Otherwise an index could stand in free_ twice and
  // be given to two owners.
  if (index < 0 || static_cast<std::size_t>(index) >= slots_.size() || !slots_[index].used) return;
  slots_[index].used = false;
  free_.push_back(index);  // within the capacity take() reserved: no allocation
  std::push_heap(free_.begin(), free_.end(), std::greater<int>());
}

bool DescriptorHeap::isUsed(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < slots_.size() && slots_[index].used;
}

host::gpu::CpuDescriptorHandle DescriptorHeap::getCPUHandle(int index) const {
  // Only the range is tested, so a freed slot still yields its old handle; isUsed tells the two
  // apart.
  if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) {
    debug::writeErrorLog(kSource, 101, "rk::driver::directx::DescriptorHeap::getCPUHandle");
    return {};
  }
  return slots_[index].cpu;
}

host::gpu::GpuDescriptorHandle DescriptorHeap::getGPUHandle(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) {
    debug::writeErrorLog(kSource, 110, "rk::driver::directx::DescriptorHeap::getGPUHandle");
    return {};
  }
  return slots_[index].gpu;
}

}  // namespace rk::driver::directx
