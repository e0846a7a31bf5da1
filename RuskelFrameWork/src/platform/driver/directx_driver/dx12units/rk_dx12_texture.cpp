/*
 * Ties a texture's GPU resource and its descriptor slot to the life of the device. The object is
 * on the device-lost list from construction to destruction. destroy queues the resource and slot
 * for release after the GPU has finished, whereas device loss and the destructor give both up at
 * once.
 */
#include "platform/driver/directx_driver/dx12units/rk_dx12_texture.h"

#include "kernel/rk_device_context.h"
#include "kernel/rk_error_log.h"

namespace rk::gfx {

namespace {
constexpr const char* kSource = "include/platform/driver/directx_driver/dx12units/rk_dx12_texture";
}

RkTexture12::RkTexture12() { DeviceContext::getInstance()->addDeviceLostListener(this); }

RkTexture12::~RkTexture12() {
  DeviceContext* context = DeviceContext::getInstance();
  context->removeDeviceLostListener(this);
  // The context holds a bare pointer to the current texture, which would dangle once this object
  // is gone.
  if (context->currentTexture() == this) context->setTexture(nullptr);
  releaseTexture();
  releaseView(true);
}

void RkTexture12::getSize(std::uint32_t* width, std::uint32_t* height) const {
  if (!texture_) return RkTexture::getSize(width, height);
  if (width) *width = static_cast<std::uint32_t>(texture_->getDesc().width);
  if (height) *height = texture_->getDesc().height;
}

// Lists recorded this frame may still sample the texture through its view:
// both go once the GPU is done with them.
void RkTexture12::destroy() {
  DeviceContext* context = DeviceContext::getInstance();
  if (texture_ && texture_->refCount() > 1) debug::writeErrorLog(kSource, 58, "rk::gfx::RkTexture12::destroy");
  // Copied because releaseView below resets slot_ before the queued release may run, and this
  // object may not live that long.
  const int slot = slot_;
  context->releaseAfterGpu([texture = std::move(texture_), slot]() mutable {
    texture.reset();
    if (slot != -1) DeviceContext::getInstance()->descriptorHeap().freeSlot(slot);
  });
  // A later texture at the same address must not pass for this one.
  if (context->currentTexture() == this) context->setTexture(nullptr);
  RkTexture::destroy();
  // Clears the handles without freeing the slot, which now belongs to the queued release. Freeing
  // it here could hand it to a new texture while the GPU still reads the old view.
  releaseView(false);
}

void RkTexture12::onLost() {
  releaseTexture();
  releaseView(true);
}

void RkTexture12::onRecover() {
  if (setupStep() == 0) setInitialised(true);
}

void RkTexture12::setView(int slot, host::gpu::CpuDescriptorHandle cpu, host::gpu::GpuDescriptorHandle gpu) {
  slot_ = slot;
  srv_cpu_ = cpu;
  srv_gpu_ = gpu.ptr;
}

void RkTexture12::releaseView(bool freeSlot) {
  if (slot_ != -1 && freeSlot) DeviceContext::getInstance()->descriptorHeap().freeSlot(slot_);
  slot_ = -1;
  srv_cpu_ = {};
  srv_gpu_ = 0;
}

void RkTexture12::releaseTexture() { texture_.reset(); }

}  // namespace rk::gfx
