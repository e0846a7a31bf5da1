/*
 * Gives each resource an id, and each buffer zeroed CPU memory and an address range, and enters
 * both in a registry shared by the whole process. Draws and copies carry only ids and addresses,
 * and the two find functions turn these back into live objects under the registry's mutex. The
 * registry holds plain pointers and owns nothing: the constructor enters an object and the
 * destructor takes it out.
 */
#include "host/gpu/resource.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "host/gpu/backend.h"
#include "host/gpu/format.h"

namespace host::gpu {
namespace {

constexpr GpuVirtualAddress kAddressStep = 0x10000;

// The address steps a buffer of `width` bytes at `address` occupies.
template <class F>
void forEachStep(GpuVirtualAddress address, std::uint64_t width, F f) {
  // The range is inclusive and width 0 counts as 1, so even an empty buffer takes a step. A width
  // of 0x18000 at 0x100000000 gives steps 0x10000 and 0x10001.
  const GpuVirtualAddress last = address + std::max<std::uint64_t>(width, 1) - 1;
  for (GpuVirtualAddress step = address / kAddressStep; step <= last / kAddressStep; ++step) f(step);
}

// Live resources by id, and buffers by the 64 KiB steps of address space they
// occupy. Addresses are handed out in 64 KiB steps from 4 GiB up, so no
// address is 0, no buffer's range touches another's, and an address finds its
// buffer by one hash look-up (draws resolve several addresses each).
struct Registry {
  std::mutex mutex;
  std::uint64_t nextId = 1;
  GpuVirtualAddress nextAddress = GpuVirtualAddress{1} << 32;
  std::unordered_map<std::uint64_t, Resource*> byId;
  std::unordered_map<GpuVirtualAddress, Resource*> byStep;  // address / kAddressStep
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

Resource::Resource(std::shared_ptr<detail::Backend> backend, const HeapProperties& heap, const ResourceDesc& desc,
                   ResourceStates initialState)
    : backend_(std::move(backend)), heap_(heap), desc_(desc), state_(initialState) {
  // subresourceBytes takes a remainder by mipLevels, so a texture's count must not stay 0.
  if (desc_.dimension != D3D12_RESOURCE_DIMENSION_BUFFER && desc_.mipLevels == 0)
    desc_.mipLevels = fullMipCount(desc_.width, desc_.height);
  // Sized before the buffer is registered, because findBufferByAddress checks offsets against this
  // size.
  if (desc_.dimension == D3D12_RESOURCE_DIMENSION_BUFFER) bytes_.assign(desc_.width, 0);

  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  id_ = r.nextId++;
  r.byId[id_] = this;
  if (desc_.dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
    address_ = r.nextAddress;
    // Rounds the width up to whole steps and leaves one more step free as a gap. A 100-byte buffer
    // moves nextAddress on by 0x20000, and an address in the gap finds nothing.
    r.nextAddress += (desc_.width + kAddressStep - 1) / kAddressStep * kAddressStep + kAddressStep;
    forEachStep(address_, desc_.width, [&](GpuVirtualAddress step) { r.byStep[step] = this; });
  }
}

Resource::~Resource() {
  // Runs before the registry lock is taken and while the members still exist, so the back end can
  // still read them.
  if (backend_) backend_->releaseResource(*this);
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.byId.erase(id_);
  // Textures keep address 0 and have no steps to erase.
  if (address_) forEachStep(address_, desc_.width, [&](GpuVirtualAddress step) { r.byStep.erase(step); });
}

HResult Resource::map(std::uint32_t subresource, const Range*, void** data) {
  const bool mappable = heap_.type == D3D12_HEAP_TYPE_UPLOAD || heap_.type == D3D12_HEAP_TYPE_READBACK;
  if (!mappable || desc_.dimension != D3D12_RESOURCE_DIMENSION_BUFFER || subresource != 0) return E_INVALIDARG;
  if (data) *data = bytes_.data();
  mapped_ = true;
  ++version_;
  return S_OK;
}

void Resource::unmap(std::uint32_t, const Range*) {
  if (!mapped_) return;
  mapped_ = false;
  // The CPU may have written since map, so a copy taken in between has to count as old.
  ++version_;
}

std::uint32_t Resource::subresourceCount() const {
  if (desc_.dimension == D3D12_RESOURCE_DIMENSION_BUFFER) return 1;
  return std::uint32_t{desc_.mipLevels} * desc_.depthOrArraySize;
}

std::vector<std::uint8_t>& Resource::subresourceBytes(std::uint32_t subresource) {
  // The count is fixed after construction, so this grows the outer vector only once and references
  // handed out stay valid.
  if (subresources_.size() < subresourceCount()) subresources_.resize(subresourceCount());
  std::vector<std::uint8_t>& bytes = subresources_.at(subresource);
  if (bytes.empty()) {
    // Subresources run through all mips of one array slice before the next. With 9 mips,
    // subresource 10 is mip 1 of slice 1; for a 256x64 texture that is 128x32.
    const std::uint32_t mip = subresource % desc_.mipLevels;
    const std::uint32_t w = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(desc_.width >> mip));
    const std::uint32_t h = std::max<std::uint32_t>(1, desc_.height >> mip);
    std::uint64_t row = 0;
    std::uint32_t rows = 0;
    if (surfaceLayout(desc_.format, w, h, &row, &rows)) bytes.assign(row * rows, 0);
  }
  return bytes;
}

Resource* findBufferByAddress(GpuVirtualAddress address, std::uint64_t* offset) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.byStep.find(address / kAddressStep);
  if (it == r.byStep.end()) return nullptr;
  Resource* buffer = it->second;
  const std::uint64_t inside = address - buffer->getGPUVirtualAddress();
  // The last step usually reaches past the buffer's end: in a 100-byte buffer offset 99 resolves
  // and 100 gives null, with `offset` left unwritten.
  if (inside >= buffer->bufferBytes().size()) return nullptr;
  if (offset) *offset = inside;
  return buffer;
}

Resource* findResource(std::uint64_t id) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.byId.find(id);
  return it == r.byId.end() ? nullptr : it->second;
}

}  // namespace host::gpu
