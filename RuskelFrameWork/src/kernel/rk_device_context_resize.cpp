// The device context's answer to a new screen size: between frames, the back
// buffers and the depth buffer are rebuilt at it. The GPU is waited for, the
// buffers and their render-target views are let go, the swap chain resizes
// its buffers (keeping their count and format), and the buffers, their views
// and the depth buffer are made anew. The frame then draws the whole picture
// into buffers of the window's size instead of a corner of larger ones.
#include "kernel/rk_error_log.h"
#include "rk_device_context_internal.h"

namespace rk {

namespace gpu = host::gpu;
using device_context_detail::check;
using device_context_detail::kSource;

namespace {

constexpr std::int64_t kMaxSide = 16384;  // the largest side of a texture
constexpr std::int64_t kMaxPixels = std::int64_t{8192} * 8192;

}  // namespace

bool DeviceContext::isDrawableSize(std::int64_t width, std::int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

void DeviceContext::fitBuffersToScreen() {
  // A list that records, or a batch not yet executed, still draws into the
  // buffers it was given: the rebuild waits for the next frame.
  if (!swap_chain_ || now_command_list_ || !command_lists_.empty()) return;
  gpu::SwapChainDesc1 chain;
  if (host::failed(swap_chain_->getDesc1(&chain))) return;
  if (chain.width == screen_width_ && chain.height == screen_height_) return;
  if (!isDrawableSize(screen_width_, screen_height_)) {
    // The buffers keep their size; the size is reported once, not every frame.
    if (refused_width_ != screen_width_ || refused_height_ != screen_height_)
      debug::writeErrorLog(kSource, __LINE__, "rk::DeviceContext::fitBuffersToScreen");
    refused_width_ = screen_width_;
    refused_height_ = screen_height_;
    return;
  }

  waitForGpu();
  for (unsigned i = 0; i < kFrameCount; ++i) {
    device_->createRenderTargetView(nullptr, nullptr, rtv_handle_[i]);
    color_buffer_[i].reset();
  }
  // A count of 0 and an unknown format keep the swap chain's own.
  check(swap_chain_->resizeBuffers(0, screen_width_, screen_height_, gpu::DXGI_FORMAT_UNKNOWN, 0), __LINE__,
        L"swap_chain_->ResizeBuffers()");
  current_frame_ = swap_chain_->getCurrentBackBufferIndex();
  attachBackBuffers();
  depth_stencil_.setSize(screen_width_, screen_height_);
  depth_stencil_.build(device_.get());
}

}  // namespace rk
