// The device context's device: building every device object on the game
// window, releasing them again, and waiting for the GPU.
#include <chrono>
#include <string>
#include <thread>

#include <boost/make_shared.hpp>

#include "host/gpu/frame_stats.h"
#include "font/rk_font.h"
#include "fs/rk_file_manager.h"
#include "platform/driver/directx_driver/rk_directx12_model_draw_context.h"
#include "rk_device_context_internal.h"
#include "policy/rk_counter_release.h"
#include "res/rk_resource.h"

namespace rk {

namespace gpu = host::gpu;
using device_context_detail::check;

namespace {

// Ordered from highest to lowest, because createDevice() stops at the first level the adapter
// accepts.
constexpr gpu::FeatureLevel kFeatureLevels[] = {gpu::D3D_FEATURE_LEVEL_12_1, gpu::D3D_FEATURE_LEVEL_12_0,
                                                gpu::D3D_FEATURE_LEVEL_11_1, gpu::D3D_FEATURE_LEVEL_11_0};

// "command_allocator_07" for camera 7.
std::wstring cameraAllocatorName(int camera) {
  // Two digits are written by hand, so the camera number must lie between 0 and 99: 12 gives 12 /
  // 10 = 1 and 12 % 10 = 2. The result is used as the failure text of check().
  std::wstring name = L"command_allocator_";
  name += static_cast<wchar_t>(L'0' + camera / 10);
  name += static_cast<wchar_t>(L'0' + camera % 10);
  return name;
}

}  // namespace

// Builds everything in order of dependence: the swap chain needs the queue, the render targets
// need the swap chain, the pipeline states come after the root signature and shader pack, and the
// ambient slots need the descriptor heap. The window, the screen size and the file manager must be
// in place beforehand. It also serves a rebuild, after releaseDevice() has emptied the members.
void DeviceContext::initDevice() {
  screen_effect_mode_ = 0;
  createDevice();
  check(device_->createCommandQueue(gpu::CommandQueueDesc{}, &command_queue_), 2215, L"device_->CreateCommandQueue()");

  gpu::SwapChainDesc1 chain;
  chain.width = screen_width_;
  chain.height = screen_height_;
  chain.format = gpu::DXGI_FORMAT_R8G8B8A8_UNORM;
  // One back buffer per frame, the same count as the allocators and render target views, so
  // current_frame_ can index all of them.
  chain.bufferCount = kFrameCount;
  chain.scaling = gpu::DXGI_SCALING_STRETCH;
  chain.swapEffect = gpu::DXGI_SWAP_EFFECT_FLIP_DISCARD;
  check(dxgi_factory_->createSwapChainForWindow(command_queue_.get(), window_, chain, &swap_chain_), 2240,
        L"dxgi_factory_->CreateSwapChainForHwnd()");
  // The swap chain decides which back buffer comes first, so the index is read from it and not
  // assumed to be 0.
  current_frame_ = swap_chain_->getCurrentBackBufferIndex();

  createCommandObjects();
  createRenderTargets();
  createFence();
  createRootSignature();
  command_lists_.clear();
  loadShaderPack();
  for (int kind = 0; kind < PIPELINE_KIND_COUNT; ++kind) createPipelineState(kind, pipelineKindName(kind));

  // The depth buffer must have the same size as the back buffers it is used with, so it takes the
  // screen size given to the swap chain.
  depth_stencil_.setSize(screen_width_, screen_height_);
  depth_stencil_.build(device_.get());
  check(desc_heap_.init(device_.get(), gpu::D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, true, kDescriptorCount), 2352,
        L"desc_heap_.init()");

  // The default ambient colour of each frame: white.
  for (unsigned frame = 0; frame < kFrameCount; ++frame)
    if (!default_ambient_slot_[frame]) default_ambient_slot_[frame] = createDefaultAmbientSlot();
  // Existing contexts are kept. releaseDevice() deletes them and sets the pointers to null, so
  // after a device loss this loop makes new ones.
  for (auto*& drawContext : model_draw_context_)
    if (!drawContext) drawContext = new driver::directx::directx12::Directx12ModelDrawContext;
  createFonts();
}

// Returns a slot that the caller owns and must release to the descriptor heap before deleting it.
// setColorStateRGBA() binds it when a colour is switched off and the pass has no ambient slot of
// its own.
ConstantSlot* DeviceContext::createDefaultAmbientSlot() {
  using driver::directx::directx12::DX12Ambient;
  auto* slot = new ConstantSlot(DX12Ambient::kSlotSize, DX12Ambient::kRootIndex);
  try {
    slot->create(*device_, desc_heap_, DX12Ambient::kTypeName);
  } catch (...) {
    // A create() that failed part way may already have taken something from the heap, so the slot
    // is released before it is deleted. The original exception then goes on to the caller.
    slot->release(desc_heap_);
    delete slot;
    throw;
  }
  auto* ambient = slot->as<DX12Ambient>();
  // All four channels are set, alpha included. With use_color at 0 the slot counts as having no
  // colour state enabled.
  for (float& channel : ambient->color) channel = 1.0f;
  ambient->use_color = 0;
  return slot;
}

// Goes through the adapters twice: once to record them all in adapters_, once to choose the first
// usable one. The device is then made on that adapter at the highest feature level it accepts.
void DeviceContext::createDevice() {
  factory_flags_ = 0;
  dxgi_factory_.reset();
  check(gpu::createFactory(factory_flags_, &dxgi_factory_), 2120, L"CreateDXGIFactory2()");

  // Nothing waits on the adapters-changed event; it is registered as the
  // platform expects and revoked before it is closed.
  adapters_changed_event_ = gpu::Event::create(false, false);
  check(dxgi_factory_->registerAdaptersChangedEvent(adapters_changed_event_.get(), &adapters_changed_cookie_), 2135,
        L"spDxgiFactory7->RegisterAdaptersChangedEvent()");

  // Every adapter in order of preference, with whether it can make a device at 11.0.
  // A rebuild starts the list afresh.
  adapters_.clear();
  // There is no count to ask for, so the loop runs until the factory answers DXGI_ERROR_NOT_FOUND
  // for an index.
  for (std::uint32_t i = 0;; ++i) {
    gpu::Ref<gpu::Adapter> adapter;
    if (dxgi_factory_->enumAdapterByGpuPreference(i, gpu_preference_, &adapter) == host::DXGI_ERROR_NOT_FOUND) break;
    DxgiAdapterInfo info;
    check(adapter->getDesc1(&info.desc), 2150, L"adapter->GetDesc1()");
    // Without a place to put the device, the call only tests whether one could be made, as
    // D3D12CreateDevice does with a null output pointer.
    info.supported = host::succeeded(gpu::createDevice(adapter.get(), gpu::D3D_FEATURE_LEVEL_11_0, nullptr));
    adapters_.push_back(info);
  }

  // The first adapter that can make a device; none: the default adapter.
  gpu::Ref<gpu::Adapter> chosen;
  if (!adapters_.empty()) {
    // The same preference gives the same order as the first pass, so i also indexes adapters_. If
    // adapter 0 cannot make a device and adapter 1 can, adapter_index_ becomes 1 and the LUID is
    // later read from adapters_[1].
    for (std::uint32_t i = 0;; ++i) {
      gpu::Ref<gpu::Adapter> adapter;
      if (dxgi_factory_->enumAdapterByGpuPreference(i, gpu_preference_, &adapter) == host::DXGI_ERROR_NOT_FOUND) {
        adapter_index_ = i;
        break;
      }
      gpu::AdapterDesc1 desc;
      check(adapter->getDesc1(&desc), 2168, L"adapter->GetDesc1()");
      if (host::succeeded(gpu::createDevice(adapter.get(), gpu::D3D_FEATURE_LEVEL_11_0, nullptr))) {
        chosen = adapter;
        adapter_index_ = i;
        break;
      }
    }
  }

  host::HResult hr = host::E_FAIL;
  for (gpu::FeatureLevel level : kFeatureLevels) {
    hr = gpu::createDevice(chosen.get(), level, &device_);
    if (host::succeeded(hr)) break;
  }
  // Checked after the loop, because a refused level is normal as long as a lower one works. If
  // none does, the error reported is that of the last level, 11.0.
  check(hr, 2190, L"D3D12CreateDevice()");
  adapter_luid_ = adapters_[adapter_index_].desc.adapterLuid;

  dxgi_factory_->unregisterAdaptersChangedEvent(adapters_changed_cookie_);
  adapters_changed_event_.reset();
}

// Allocators exist per frame and per list, while the lists exist once. D3D12 forbids resetting an
// allocator whose commands the GPU is still running, but a submitted list can be reset at once
// with another allocator, so the next frame can record while the last one is drawn.
void DeviceContext::createCommandObjects() {
  for (unsigned frame = 0; frame < kFrameCount; ++frame) {
    check(device_->createCommandAllocator(gpu::D3D12_COMMAND_LIST_TYPE_DIRECT, &command_allocator_bg_clear_[frame]),
          2262, L"device_->CreateCommandAllocator");
    check(device_->createCommandAllocator(gpu::D3D12_COMMAND_LIST_TYPE_DIRECT, &command_allocator_top_[frame]), 2266,
          L"device_->CreateCommandAllocator()");
    for (int camera = 0; camera < kCameraCount; ++camera)
      check(device_->createCommandAllocator(gpu::D3D12_COMMAND_LIST_TYPE_DIRECT, &command_allocator_[frame][camera]),
            2271, cameraAllocatorName(camera).c_str());
  }

  // Lists start recording when made; they are closed at once and reset per frame.
  check(device_->createCommandList(0, gpu::D3D12_COMMAND_LIST_TYPE_DIRECT, command_allocator_bg_clear_[0].get(),
                                   nullptr, &command_list_bg_clear_),
        2280, L"device_->CreateCommandList()");
  command_list_bg_clear_->setName("command_list_bg_clear_");
  check(command_list_bg_clear_->close(), 2283, L"command_list_bg_clear_->Close()");
  check(device_->createCommandList(0, gpu::D3D12_COMMAND_LIST_TYPE_DIRECT, command_allocator_top_[0].get(), nullptr,
                                   &command_list_top_),
        2287, L"device_->CreateCommandList()");
  command_list_top_->setName("command_list_top_");
  check(command_list_top_->close(), 2290, L"command_list_top_->Close()");
  for (int camera = 0; camera < kCameraCount; ++camera) {
    // A list cannot be made without an allocator, so that of frame 0 serves for the creation. No
    // initial pipeline state is given, so one has to be set before drawing.
    check(device_->createCommandList(0, gpu::D3D12_COMMAND_LIST_TYPE_DIRECT, command_allocator_[0][camera].get(),
                                     nullptr, &command_list_[camera]),
          2295, L"device_->CreateCommandList()");
    command_list_[camera]->setName("command_list_[" + std::to_string(camera) + "]");
    check(command_list_[camera]->close(), 2298, L"command_list_[cam]->Close()");
  }
}

void DeviceContext::createRenderTargets() {
  const gpu::DescriptorHeapDesc desc{gpu::D3D12_DESCRIPTOR_HEAP_TYPE_RTV, kFrameCount,
                                     gpu::D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  // The heap holds one view per back buffer. It needs no shader-visible flag, since render targets
  // are bound through CPU handles.
  check(device_->createDescriptorHeap(desc, &heap_rtv_), 2306, L"heap_rtv_");
  heap_rtv_->setName("heap_rtv_");
  attachBackBuffers();
}

void DeviceContext::attachBackBuffers() {
  const std::uint32_t increment = device_->getDescriptorHandleIncrementSize(gpu::D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  for (unsigned i = 0; i < kFrameCount; ++i) {
    // The old reference goes before the new buffer is fetched, so the method can run again on the
    // same heap; each view is then written over the earlier one in its slot.
    color_buffer_[i].reset();
    check(swap_chain_->getBuffer(i, &color_buffer_[i]), 2312, L"swap_chain_->GetBuffer");
    color_buffer_[i]->setName("color_buffer_[" + std::to_string(i) + "]");
    gpu::RenderTargetViewDesc view;
    view.format = gpu::DXGI_FORMAT_R8G8B8A8_UNORM;
    // The distance between descriptors depends on the device, so it is asked for above. With an
    // increment of 32, buffer 1 has its view 32 bytes after the start of the heap.
    rtv_handle_[i] = heap_rtv_->getCPUDescriptorHandleForHeapStart().offset(static_cast<int>(i), increment);
    device_->createRenderTargetView(color_buffer_[i].get(), &view, rtv_handle_[i]);
  }
}

void DeviceContext::createFence() {
  check(device_->createFence(0, gpu::D3D12_FENCE_FLAG_NONE, &fence_), 2325, L"Fence");
  fence_->setName("Fence");
  // The fence starts at 0 and the first value signalled is 1, so a completed value of 0 means that
  // nothing has finished yet.
  fence_value_ = 1;
  fence_event_ = gpu::Event::create(false, false);
}

// Blocks until the shader pack has loaded, so the file manager must be running. The pack is set up
// only once it is ready, and the pipeline states are made after that.
void DeviceContext::loadShaderPack() {
  shader_pack_ = std::make_unique<res::RomPack>();
  shader_pack_->load("shaders.pkp");
  fs::FileManager* files = fs::FileManager::getInstance();
  while (!shader_pack_->isReady()) {
    // The file manager is notified on every round, and the short sleep keeps the wait from taking
    // up a whole core.
    files->notify();
    std::this_thread::sleep_for(std::chrono::microseconds(10));
  }
  shader_pack_->setup(false);
}

// A rebuild after a lost device keeps the fonts it already has.
void DeviceContext::createFonts() {
  for (int index : {2, 0, 1})
    if (!fonts_[index]) fonts_[index] = boost::make_shared<font::RKFont>();
}

// Takes the device objects down, users before what they use, with the device itself last. It does
// not wait for the GPU, so the caller must have done that; shutdown() calls shutdownFence() first.
// With recovering set the fonts survive for the next initDevice().
void DeviceContext::releaseDevice(bool recovering) {
  // The draw contexts' constant pairs hold slots of the heap released below.
  for (auto*& drawContext : model_draw_context_) {
    delete drawContext;
    drawContext = nullptr;
  }
  for (unsigned frame = 0; frame < kFrameCount; ++frame) {
    // The light slot belongs to the light pool cleared below; the default
    // ambient slot is the device context's own. A rebuild makes both afresh.
    if (default_ambient_slot_[frame]) {
      // The slot gives back its part of the descriptor heap while the heap still exists, and is
      // deleted only then.
      default_ambient_slot_[frame]->release(desc_heap_);
      delete default_ambient_slot_[frame];
    }
    if (light_slot_[frame]) light_slot_[frame]->release(desc_heap_);
    default_ambient_slot_[frame] = nullptr;
    light_slot_[frame] = nullptr;
    for (auto& pools : constant_pools_) pools[frame].clear(desc_heap_);
  }
  // These would otherwise point to slots that are gone. bindSlot() ignores null, so
  // bindPassConstants() does nothing until a new pass fills them.
  pass_light_slot_ = pass_material_slot_ = pass_ambient_slot_ = pass_fog_slot_ = nullptr;
  // Releases still queued, such as those from DeviceBuffer::destroy(), are carried out now, before
  // the device goes.
  drainDeferredRelease();
  shader_pack_.reset();
  if (!recovering) {
    for (auto& font : fonts_) font.reset();
  }
  depth_stencil_.release();
  desc_heap_.release();

  now_command_list_ = nullptr;
  current_camera_ = nullptr;
  command_lists_.clear();
  pipeline_stack_.clear();
  heap_rtv_.reset();
  // References to the back buffers are dropped before the swap chain that owns them.
  for (auto& buffer : color_buffer_) buffer.reset();
  swap_chain_.reset();
  command_list_top_.reset();
  command_list_bg_clear_.reset();
  for (auto& list : command_list_) list.reset();
  for (unsigned frame = 0; frame < kFrameCount; ++frame) {
    command_allocator_bg_clear_[frame].reset();
    command_allocator_top_[frame].reset();
    for (auto& allocator : command_allocator_[frame]) allocator.reset();
  }
  command_queue_.reset();
  dxgi_factory_.reset();
  for (PipelineRecord& record : pipeline_states_) record.release();
  root_signature_.reset();
  fence_.reset();
  // Back to the first value, to match the new fence, which starts again at 0.
  fence_value_ = 1;
  fence_event_.reset();
  device_.reset();
}

// Signals the next fence value from the queue and blocks until the GPU reaches it, by which time
// all work submitted earlier is done. With fence_value_ at 5, the queue signals 5, the member
// moves on to 6, and a completed value of 4 leads to a wait. Without a queue or fence it returns
// at once, so it can be called on a context that was never fully built.
void DeviceContext::waitForGpu() {
  if (!command_queue_ || !fence_) return;
  ++host::gpu::frameCounters().gpuWaits;
  const std::uint64_t value = fence_value_;
  check(command_queue_->signal(fence_.get(), value), 2420, L"command_queue_->Signal()");
  ++fence_value_;
  // The event is used only if the GPU has not got there yet. Should it arrive between this test
  // and the next call, SetEventOnCompletion signals the event at once, so the wait still ends.
  if (fence_->getCompletedValue() < value) {
    check(fence_->setEventOnCompletion(value, fence_event_.get()), 2424, L"fence_->SetEventOnCompletion()");
    fence_event_->wait(gpu::INFINITE);
  }
  // The back buffer may have changed since the index was last read, so the per-frame index is
  // taken again.
  if (swap_chain_) current_frame_ = swap_chain_->getCurrentBackBufferIndex();
}

void DeviceContext::shutdownFence() {
  // The wait comes first because it needs both the fence and the event. Once they are gone, later
  // calls to waitForGpu() return immediately.
  waitForGpu();
  fence_event_.reset();
  fence_.reset();
}

}  // namespace rk
