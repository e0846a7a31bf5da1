// The device context's GPU buffers: vertex buffers of three formats and the
// 32-bit index buffer, all in upload-heap memory that the CPU writes in place,
// each rebuilt from its CPU data after a device rebuild.
#include <cstring>
#include <string>
#include <vector>

#include "gfx/rk_index_buffer.h"
#include "gfx/rk_vertex_buffer.h"
#include "kernel/rk_device_lost_recover_event.h"
#include "kernel/rk_error_log.h"
#include "rk_device_context_internal.h"

namespace rk {

namespace gpu = host::gpu;
using device_context_detail::check;
using device_context_detail::kSource;

namespace {

constexpr const char* kVertexBufferSource = "include/gfx/rk_vertex_buffer";
constexpr const char* kIndexBufferSource = "include/gfx/rk_index_buffer";

DeviceContext* context() { return DeviceContext::getInstance(); }

// The GPU buffer of every buffer class and its life across device loss: a
// buffer that existed when the device went is built again once it is back.
template <class Base>
class DeviceBuffer : public Base, public IDeviceLostRecoverEvent {
 public:
  // The device context has to exist before a buffer is made and until the last one is deleted,
  // because the destructor asks for it again to unregister.
  DeviceBuffer() { context()->addDeviceLostListener(this); }
  ~DeviceBuffer() override {
    // Unregistering keeps the context from calling a deleted listener. The reset below is
    // immediate; the delay until the GPU is done belongs to destroy().
    context()->removeDeviceLostListener(this);
    resource_.reset();
  }
  bool isCreated() const override { return static_cast<bool>(resource_); }
  void onLost() override {
    // The flag is taken before the reset, since afterwards resource_ cannot tell a buffer that was
    // built from one that never was. Only the GPU side is dropped: the vertices, indices or data
    // pointer stay in the object for onRecover() to upload.
    rebuild_on_recover_ = static_cast<bool>(resource_);
    if (!resource_) return;
    // Lists already submitted may still read the buffer, so the GPU is idled before the memory
    // goes.
    context()->waitForGpu();
    resource_.reset();
  }
  void onRecover() override {
    // An empty buffer was never built; building it now would only fail.
    if (rebuild_on_recover_) this->build();
    rebuild_on_recover_ = false;
  }

  gpu::Ref<gpu::Resource> resource_;

 protected:
  // Lists recorded this frame may still draw from the buffer: it goes once
  // the GPU is done with them.
  void destroy() override {
    if (!resource_) return;
    // The queued function takes over the reference itself and holds no pointer to this object, so
    // the object can be deleted before the function runs. The lambda is mutable because reset()
    // changes its captured reference.
    context()->releaseAfterGpu([resource = std::move(resource_)]() mutable { resource.reset(); });
  }

 private:
  bool rebuild_on_recover_ = false;
};

struct PCVertex {
  float x, y, z, r, g, b, a;
};
struct VCUVertex {
  float x, y, z, r, g, b, a, u, v;
};
// Whole arrays of these structs are copied to the GPU with sizeof as the stride, so both sizes
// must stay free of padding: seven floats make 28 bytes, nine make 36.
static_assert(sizeof(PCVertex) == 28 && sizeof(VCUVertex) == 36);

// Vertices kept in a CPU array and built from it.
template <class Vertex, int Kind>
class ArrayVertexBuffer : public DeviceBuffer<gfx::VertexBuffer> {
 public:
  // The context picks the concrete class from getKind() and casts the pointer back to it, so Kind
  // and the derived class must agree.
  void build() override { context()->buildVertexBuffer(this); }
  int getKind() const override { return Kind; }
  void setPosition(float x, float y, float z) override { current_.x = x, current_.y = y, current_.z = z; }
  void setColor(const gfx::Color& c) override {
    current_.r = c.getR(), current_.g = c.getG(), current_.b = c.getB(), current_.a = c.getA();
  }
  void setUV(float u, float v) override {
    // PCVertex has no u and v, so for that kind the assignment must be compiled out, not just
    // skipped at run time; the call then does nothing.
    if constexpr (Kind == gfx::VERTEX_KIND_POSITION_COLOR_UV) current_.u = u, current_.v = v;
  }
  // The current vertex stays set after the push, so its values carry over: one setColor() followed
  // by three pairs of setPosition() and pushVertex() gives three vertices of the same colour.
  // clear() empties the array but leaves current_ as it was.
  void pushVertex() override { vertices_.push_back(current_); }
  // This counts the CPU array, which can differ from what the GPU holds until the next build() or
  // copyToGpu().
  std::uint32_t getVertexCount() const override { return static_cast<std::uint32_t>(vertices_.size()); }
  void clear() override { vertices_.clear(); }
  void setData(const void*, std::size_t) override {}
  host::HResult copyToGpu() override {
    // The allocated width is a multiple of 256, which leaves room to grow in place: nine 28-byte
    // vertices take 252 bytes and fit a 256-byte buffer, while a tenth makes 280 and leads to a
    // rebuild with 512.
    const std::size_t bytes = vertices_.size() * sizeof(Vertex);
    // A grown array does not fit the old buffer: build a bigger one instead.
    if (!resource_ || bytes > resource_->getDesc().width) {
      build();
      return host::S_OK;
    }
    void* mapped = nullptr;
    const host::HResult hr = resource_->map(0, nullptr, &mapped);
    if (host::failed(hr)) return hr;
    if (bytes) std::memcpy(mapped, vertices_.data(), bytes);
    resource_->unmap(0, nullptr);
    // The buffer may be wider than its data, so the view is cut to the bytes just written. After
    // going from nine 28-byte vertices to three it says 84, and the stale ones lie outside it.
    view_.sizeInBytes = static_cast<std::uint32_t>(bytes);
    return host::S_OK;
  }
  host::HResult copy(const void*, std::size_t) override { return host::E_FAIL; }
  // Null until the buffer is built; sendVertexBuffer() and drawPolygon() rely on this to refuse an
  // unbuilt buffer.
  const gpu::VertexBufferView* view() const override { return resource_ ? &view_ : nullptr; }

  Vertex current_{};
  std::vector<Vertex> vertices_;
  gpu::VertexBufferView view_;
};

class VertexBufferPC final : public ArrayVertexBuffer<PCVertex, gfx::VERTEX_KIND_POSITION_COLOR> {};
class VertexBufferVCU final : public ArrayVertexBuffer<VCUVertex, gfx::VERTEX_KIND_POSITION_COLOR_UV> {};

// Model vertices read from the owner's memory, which must stay valid.
class VertexBufferNDSUV final : public DeviceBuffer<gfx::VertexBuffer> {
 public:
  static constexpr std::uint32_t kStride = 44;

  void build() override { context()->buildVertexBuffer(this); }
  int getKind() const override { return gfx::VERTEX_KIND_MODEL_VERTEX; }
  void setPosition(float, float, float) override {}
  void setColor(const gfx::Color&) override {}
  void setUV(float, float) override {}
  void pushVertex() override {}
  // Only whole vertices count: 100 bytes give 100 / 44 = 2, and the last 12 bytes are ignored.
  std::uint32_t getVertexCount() const override { return static_cast<std::uint32_t>(bytes_ / kStride); }
  void clear() override {}
  void setData(const void* data, std::size_t bytes) override {
    // Nothing is read here. build() reads the memory later, and reads it again when a lost device
    // comes back.
    data_ = data;
    bytes_ = bytes;
  }
  host::HResult copyToGpu() override { return host::E_FAIL; }
  // Overwrites the start of the existing GPU buffer and leaves data_ alone, so a rebuild after a
  // device loss uploads what data_ points to, not what was copied here. The buffer does not grow:
  // more bytes than setData() was given are refused with E_OUTOFMEMORY.
  host::HResult copy(const void* source, std::size_t bytes) override {
    static constexpr const wchar_t* kName = L"VertexBufferNDSUV::copy(const void* src , std::size_t size";
    if (!resource_) throwIfFailed(host::E_FAIL, kSource, 1180, kName);
    void* mapped = nullptr;
    throwIfFailed(resource_->map(0, nullptr, &mapped), kSource, 1183, L"resource_->Map(0, nullptr, &res)");
    if (bytes_ < bytes) throwIfFailed(host::E_OUTOFMEMORY, kSource, 1190, kName);
    std::memcpy(mapped, source, bytes);
    resource_->unmap(0, nullptr);
    return host::S_OK;
  }
  const gpu::VertexBufferView* view() const override { return resource_ ? &view_ : nullptr; }

  const void* data_ = nullptr;
  std::size_t bytes_ = 0;
  gpu::VertexBufferView view_;
};

class IndexBuffer12 final : public DeviceBuffer<gfx::IndexBuffer> {
 public:
  void build() override {
    context()->uploadResource(indices_.data(), indices_.size() * sizeof(std::uint32_t), &resource_,
                              L"INDEX_BUFFER_UPLOADER");
    view_.bufferLocation = resource_->getGPUVirtualAddress();
    // The size is the allocated width, not the exact data: six indices take 24 bytes, but the view
    // says 256. getCount() still gives 6.
    view_.sizeInBytes = static_cast<std::uint32_t>(resource_->getDesc().width);
    view_.format = gpu::DXGI_FORMAT_R32_UINT;
  }
  void push(std::uint32_t index) override { indices_.push_back(index); }
  std::uint32_t getCount() const override { return static_cast<std::uint32_t>(indices_.size()); }
  void setIndices(const std::uint32_t* indices, std::uint32_t count) override {
    indices_.assign(count, 0u);
    // The old indices are replaced, not added to. With a count of 0 the copy is skipped, so the
    // pointer is not read and may be null.
    if (count) std::memcpy(indices_.data(), indices, count * sizeof(std::uint32_t));
  }
  void clear() override { indices_.clear(); }
  const gpu::IndexBufferView* view() const override { return resource_ ? &view_ : nullptr; }

 private:
  std::vector<std::uint32_t> indices_;
  gpu::IndexBufferView view_;
};

template <class Buffer, class Vertex>
void uploadArray(DeviceContext& dc, Buffer* buffer, const wchar_t* name) {
  // Dropped first because uploadResource() logs an error when it is handed a resource that is
  // still set.
  buffer->resource_.reset();
  const std::size_t bytes = buffer->vertices_.size() * sizeof(Vertex);
  dc.uploadResource(buffer->vertices_.data(), bytes, &buffer->resource_, name);
  // A new resource has a new GPU address, so the view is remade after each upload. It carries the
  // exact data size: three PCVertex give 84 bytes with a stride of 28.
  buffer->view_ = {buffer->resource_->getGPUVirtualAddress(), static_cast<std::uint32_t>(bytes),
                   static_cast<std::uint32_t>(sizeof(Vertex))};
}

}  // namespace

void gfx::VertexBufferContainer::release() {
  // The pointer is cleared once release() reports that no reference is left, so it does not
  // outlast the buffer.
  if (payload_ && payload_->release(kVertexBufferSource, 54) == 0) payload_ = nullptr;
}

void gfx::IndexBufferContainer::release() {
  if (payload_ && payload_->release(kIndexBufferSource, 31) == 0) payload_ = nullptr;
}

void DeviceContext::createVertexBuffer(int kind, gfx::VertexBuffer** out) {
  gfx::VertexBuffer* made = nullptr;
  switch (kind) {
    case gfx::VERTEX_KIND_POSITION_COLOR: made = new VertexBufferPC; break;
    case gfx::VERTEX_KIND_POSITION_COLOR_UV: made = new VertexBufferVCU; break;
    case gfx::VERTEX_KIND_MODEL_VERTEX: made = new VertexBufferNDSUV; break;
    default: break;
  }
  if (!made) {
    // An unknown kind is reported only if the caller has no buffer yet; when *out is already set,
    // it is left untouched.
    if (!out || !*out) check(host::E_OUTOFMEMORY, 1240, L"(*ppvb)");
    return;
  }
  if (!out) {
    // Nothing else holds the new buffer, so it is deleted before check() reports the missing out
    // pointer.
    delete made;
    check(host::E_OUTOFMEMORY, 1240, L"(*ppvb)");
  }
  *out = made;
  // This reference is taken on the caller's behalf, who has to release it.
  made->addRef();
}

void DeviceContext::createIndexBuffer(gfx::IndexBuffer** out) {
  if (!out) check(host::E_OUTOFMEMORY, 1260, L"(*ppib)");
  *out = new IndexBuffer12;
  (*out)->addRef();
}

void DeviceContext::uploadResource(const void* data, std::size_t bytes, gpu::Ref<gpu::Resource>* resource,
                                   const wchar_t* name) {
  if (*resource) {
    debug::writeErrorLog(kSource, 1290, "rk::DeviceContext::uploadResource");
    resource->reset();
  }
  if (!device_) check(host::E_FAIL, 1293, name);
  gpu::HeapProperties heap;
  heap.type = gpu::D3D12_HEAP_TYPE_UPLOAD;
  // Rounds up to a multiple of 256 by adding 255 and clearing the low eight bits: 84 becomes 256,
  // 256 stays, 257 becomes 512. Zero stays zero, a width D3D12 does not accept for a buffer.
  const std::uint64_t width = (static_cast<std::uint64_t>(bytes) + 255u) & ~std::uint64_t{255};
  // D3D12 requires a resource in an upload heap to start in the GENERIC_READ state and to stay
  // there.
  check(device_->createCommittedResource(heap, gpu::D3D12_HEAP_FLAG_NONE, gpu::ResourceDesc::buffer(width),
                                         gpu::D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, resource),
        1300, name);
  std::string narrow;
  // Each wide character is cut down to one char, so names should be plain ASCII.
  for (const wchar_t* p = name; *p; ++p) narrow += static_cast<char>(*p);
  (*resource)->setName(narrow);
  void* mapped = nullptr;
  check((*resource)->map(0, nullptr, &mapped), 1306, name);
  // With null data the buffer is still made, but its contents are left unwritten.
  if (data && bytes) std::memcpy(mapped, data, bytes);
  (*resource)->unmap(0, nullptr);
}

void DeviceContext::buildVertexBuffer(gfx::VertexBuffer* buffer) {
  switch (buffer->getKind()) {
    case gfx::VERTEX_KIND_POSITION_COLOR: {
      auto* pc = static_cast<VertexBufferPC*>(buffer);
      if (pc->vertices_.empty()) debug::writeErrorLog(kSource, 1320, "rk::DeviceContext::buildVertexBuffer");
      uploadArray<VertexBufferPC, PCVertex>(*this, pc, L"VERTEX_KIND_POSITION_COLOR");
      break;
    }
    case gfx::VERTEX_KIND_MODEL_VERTEX: {
      auto* model = static_cast<VertexBufferNDSUV*>(buffer);
      model->resource_.reset();
      // Dividing and multiplying back trims a partial vertex at the end, so the upload agrees with
      // getVertexCount(): 100 bytes become 88.
      const std::size_t bytes = model->bytes_ / VertexBufferNDSUV::kStride * VertexBufferNDSUV::kStride;
      uploadResource(model->data_, bytes, &model->resource_, L"VERTEX_KIND_MODEL_VERTEX");
      model->view_ = {model->resource_->getGPUVirtualAddress(), static_cast<std::uint32_t>(bytes),
                      VertexBufferNDSUV::kStride};
      break;
    }
    default:
      // Each kind without its own case lands here and is cast without a check, so the buffer has
      // to be a VertexBufferVCU.
      uploadArray<VertexBufferVCU, VCUVertex>(*this, static_cast<VertexBufferVCU*>(buffer),
                                              L"VERTEX_KIND_POSITION_COLOR_UV");
      break;
  }
}

void DeviceContext::sendVertexBuffer(gfx::VertexBuffer* buffer) {
  gpu::GraphicsCommandList* list = getNowCommandList();
  if (!list) return;
  const int kind = buffer->getKind();
  const gpu::VertexBufferView* view = buffer->view();
  // All three kinds may be bound here, model vertices included, whereas drawPolygon() turns those
  // away.
  if (kind < 0 || kind > 2 || !view) {
    debug::writeErrorLog(kSource, 1350, "rk::DeviceContext::sendVertexBuffer");
    return;
  }
  list->iaSetVertexBuffers(0, 1, view);
}

gpu::PrimitiveTopology DeviceContext::toTopologyKind(int primitive) {
  switch (primitive) {
    case 1: return gpu::D3D_PRIMITIVE_TOPOLOGY_POINTLIST;
    case 2: return gpu::D3D_PRIMITIVE_TOPOLOGY_LINELIST;
    case 3: return gpu::D3D_PRIMITIVE_TOPOLOGY_LINESTRIP;
    case 5: return gpu::D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
    case 6: return gpu::D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ;
    // A primitive of 4, like any number without a case, draws as a plain triangle list.
    default: return gpu::D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
  }
}

void DeviceContext::drawPolygon(int primitive, gfx::VertexBuffer* buffer, std::uint32_t count) {
  gpu::GraphicsCommandList* list = getNowCommandList();
  if (!list) return;
  // The topology is set before the buffer is checked, so it stays changed on the list even when
  // the draw is then refused.
  list->iaSetPrimitiveTopology(toTopologyKind(primitive));
  const int kind = buffer->getKind();
  const gpu::VertexBufferView* view = buffer->view();
  if ((kind != gfx::VERTEX_KIND_POSITION_COLOR && kind != gfx::VERTEX_KIND_POSITION_COLOR_UV) || !view) {
    debug::writeErrorLog(kSource, 1380, "rk::DeviceContext::drawPolygon");
    return;
  }
  list->iaSetVertexBuffers(0, 1, view);
  // The count comes from the caller and is not compared with the number of vertices in the buffer.
  list->drawInstanced(count, 1, 0, 0);
}

}  // namespace rk
