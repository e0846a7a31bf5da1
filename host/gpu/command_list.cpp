/*
 * Turns each call on a command list into a self-contained value appended to `commands_`, which a
 * back end replays when the list is executed. Arrays are copied and resources and target views are
 * reduced to ids during the call, while pipelines, root signatures and heaps are kept through
 * `Ref`. The recording methods all end in `record()`, which keeps a command only between the
 * list's opening and `close()`. Lists and allocators share `openLists`: opening a list raises its
 * allocator's count, closing or destroying it while open lowers it, and an allocator resets only
 * at zero.
 */
#include "host/gpu/command_list.h"

#include "host/gpu/call_failure.h"
#include "host/gpu/descriptor_heap.h"
#include "host/gpu/resource.h"

namespace host::gpu {
namespace {

// What an RTV or DSV handle names at record time; 0 when it names no such view.
std::uint64_t viewTarget(CpuDescriptorHandle handle, Descriptor::Kind kind, std::uint32_t* mip) {
  // The handle is resolved now, so overwriting the descriptor later does not change a command
  // already recorded. `*mip` is written only on success, so callers must give it a starting value.
  const Descriptor* d = findDescriptor(handle);
  if (!d || d->kind != kind) return 0;
  if (mip) *mip = d->mipSlice;
  return d->resource;
}

// A null array gives an empty list whatever `count` says.
std::vector<Rect> rectList(std::uint32_t count, const Rect* rects) {
  return rects ? std::vector<Rect>(rects, rects + count) : std::vector<Rect>();
}

// The subresource index and the footprint are both copied whatever the type; `type` tells the
// reader which of them applies.
cmd::CopyLocation copyLocation(const TextureCopyLocation& l) {
  cmd::CopyLocation c;
  c.resource = l.resource ? l.resource->id() : 0;
  c.type = l.type;
  c.subresource = l.subresourceIndex;
  c.footprint = l.placedFootprint;
  return c;
}

}  // namespace

const char* commandKindName(CommandKind kind) {
  // Indexed by the enumerator's value, so the order must follow `CommandKind` exactly: a kind
  // inserted in the middle without its name here would shift the names after it. Values past the
  // end give "?".
  static const char* const names[] = {
      "SetPipelineState",     "SetRootSignature",       "SetViewports",
      "SetScissorRects",      "SetRenderTargets",       "SetStencilRef",
      "SetBlendFactor",       "SetPrimitiveTopology",   "SetVertexBuffers",
      "SetIndexBuffer",       "SetDescriptorHeaps",     "SetRootConstantBufferView",
      "SetRootDescriptorTable", "ResourceBarrier",      "ClearRenderTarget",
      "ClearDepthStencil",    "Draw",                   "DrawIndexed",
      "CopyBufferRegion",     "CopyTextureRegion",
  };
  const auto i = static_cast<std::size_t>(kind);
  return i < sizeof(names) / sizeof(names[0]) ? names[i] : "?";
}

HResult CommandAllocator::reset() {
  if (const HResult injected = detail::takeInjectedFailure(GpuCall::ResetCommandAllocator); failed(injected))
    return injected;
  // Nothing is freed here, since commands live in each list's own `commands_`; only the rule is
  // kept. With two lists open on this allocator the count is 2, closing one leaves 1 and this
  // still fails, closing the other leaves 0 and it succeeds.
  return openLists > 0 ? E_FAIL : S_OK;
}

GraphicsCommandList::GraphicsCommandList(CommandListType type, CommandAllocator* allocator, PipelineState* initial)
    : type_(type), allocator_(Ref<CommandAllocator>::share(allocator)) {
  // A new list counts as open at once, without a `reset()`. A null allocator is accepted here,
  // though `reset()` refuses one.
  if (allocator_) ++allocator_->openLists;
  if (initial) setPipelineState(initial);
}

GraphicsCommandList::~GraphicsCommandList() {
  // A list destroyed while open gives its count back, or its allocator could never be reset again.
  // A closed list has already done so in `close()`, hence the test of `recording_`.
  if (recording_ && allocator_) --allocator_->openLists;
}

HResult GraphicsCommandList::close() {
  // An injected failure returns before any state changes, so the list stays open and can be closed
  // again.
  if (const HResult injected = detail::takeInjectedFailure(GpuCall::CloseCommandList); failed(injected))
    return injected;
  if (!recording_) return E_FAIL;
  recording_ = false;
  if (allocator_) --allocator_->openLists;
  return S_OK;
}

HResult GraphicsCommandList::reset(CommandAllocator* allocator, PipelineState* initial) {
  if (const HResult injected = detail::takeInjectedFailure(GpuCall::ResetCommandList); failed(injected))
    return injected;
  // The list must be closed first. That also means the previous allocator's count has already been
  // lowered, so switching allocators only has to raise the new one's.
  if (recording_ || !allocator) return E_FAIL;
  allocator_ = Ref<CommandAllocator>::share(allocator);
  ++allocator_->openLists;
  // Both this and the clearing below must come before the initial pipeline is set: `record()`
  // would drop it on a closed list, and a later clear would erase it.
  recording_ = true;
  commands_.clear();
  if (initial) setPipelineState(initial);
  return S_OK;
}

void GraphicsCommandList::record(Command command) {
  // A closed list takes nothing, as the debug layer would insist.
  if (recording_) commands_.push_back(std::move(command));
}

void GraphicsCommandList::setPipelineState(PipelineState* pipeline) {
  record(cmd::SetPipelineState{Ref<PipelineState>::share(pipeline)});
}

void GraphicsCommandList::setGraphicsRootSignature(RootSignature* signature) {
  record(cmd::SetRootSignature{Ref<RootSignature>::share(signature)});
}

void GraphicsCommandList::rsSetViewports(std::uint32_t count, const Viewport* viewports) {
  record(cmd::SetViewports{viewports ? std::vector<Viewport>(viewports, viewports + count) : std::vector<Viewport>()});
}

void GraphicsCommandList::rsSetScissorRects(std::uint32_t count, const Rect* rects) {
  record(cmd::SetScissorRects{rectList(count, rects)});
}

void GraphicsCommandList::omSetRenderTargets(std::uint32_t count, const CpuDescriptorHandle* targets,
                                             bool singleHandleToDescriptorRange,
                                             const CpuDescriptorHandle* depthStencil) {
  cmd::SetRenderTargets c;
  const std::uint32_t step = descriptorIncrement(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  // Direct3D binds at most eight; the rest are not kept.
  for (std::uint32_t i = 0; targets && i < count && i < cmd::TargetList<std::uint64_t>::kCapacity; ++i) {
    // With a single handle only `targets[0]` is read, and the others follow it in the heap: for a
    // count of 3 they lie at offsets 0, 1 and 2 times `step`.
    const CpuDescriptorHandle h = singleHandleToDescriptorRange ? targets[0].offset(static_cast<int>(i), step)
                                                                : targets[i];
    std::uint32_t mip = 0;
    // A handle that names no render target is stored as 0 rather than skipped, so that later
    // targets keep their slot numbers and `mipSlices` stays parallel to `targets`.
    c.targets.push_back(viewTarget(h, Descriptor::RenderTarget, &mip));
    c.mipSlices.push_back(mip);
  }
  if (depthStencil) c.depthStencil = viewTarget(*depthStencil, Descriptor::DepthStencil, nullptr);
  record(std::move(c));
}

void GraphicsCommandList::omSetStencilRef(std::uint32_t ref) { record(cmd::SetStencilRef{ref}); }

void GraphicsCommandList::omSetBlendFactor(const float factor[4]) {
  // A null factor means 1 in all four channels, as in Direct3D 12.
  cmd::SetBlendFactor c;
  if (factor)
    for (int i = 0; i < 4; ++i) c.factor[i] = factor[i];
  else
    for (float& f : c.factor) f = 1.0f;
  record(c);
}

void GraphicsCommandList::iaSetPrimitiveTopology(PrimitiveTopology topology) {
  record(cmd::SetPrimitiveTopology{topology});
}

void GraphicsCommandList::iaSetVertexBuffers(std::uint32_t startSlot, std::uint32_t count,
                                             const VertexBufferView* views) {
  // The views cover slots `startSlot` to `startSlot + count - 1`: a start of 2 and a count of 3
  // set slots 2, 3 and 4. Unbinding records `count` empty views, so the range is still known at
  // replay.
  cmd::SetVertexBuffers c;
  c.startSlot = startSlot;
  // A null array unbinds the slots.
  c.views = views ? std::vector<VertexBufferView>(views, views + count) : std::vector<VertexBufferView>(count);
  record(std::move(c));
}

void GraphicsCommandList::iaSetIndexBuffer(const IndexBufferView* view) {
  // A null view is recorded as address 0 and size 0; the format is then only a filler.
  record(cmd::SetIndexBuffer{view ? *view : IndexBufferView{0, 0, DXGI_FORMAT_R32_UINT}});
}

void GraphicsCommandList::setDescriptorHeaps(std::uint32_t count, DescriptorHeap* const* heaps) {
  cmd::SetDescriptorHeaps c;
  for (std::uint32_t i = 0; heaps && i < count; ++i) c.heaps.push_back(Ref<DescriptorHeap>::share(heaps[i]));
  record(std::move(c));
}

void GraphicsCommandList::setGraphicsRootConstantBufferView(std::uint32_t rootIndex, GpuVirtualAddress address) {
  // Only the address is kept, neither the constants nor a reference to their buffer, so the caller
  // must keep the buffer alive until the list has finished executing.
  record(cmd::SetRootConstantBufferView{rootIndex, address});
}

void GraphicsCommandList::setGraphicsRootDescriptorTable(std::uint32_t rootIndex, GpuDescriptorHandle base) {
  // Unlike a render target's handle, this one is stored unresolved; its descriptors are not looked
  // up while recording.
  record(cmd::SetRootDescriptorTable{rootIndex, base});
}

void GraphicsCommandList::resourceBarrier(std::uint32_t count, const ResourceBarrier* barriers) {
  cmd::ResourceBarriers c;
  for (std::uint32_t i = 0; barriers && i < count; ++i) {
    const ResourceTransitionBarrier& t = barriers[i].transition;
    c.barriers.push_back({t.resource ? t.resource->id() : 0, t.subresource, t.stateBefore, t.stateAfter});
  }
  record(std::move(c));
}

void GraphicsCommandList::clearRenderTargetView(CpuDescriptorHandle target, const float color[4],
                                                std::uint32_t rectCount, const Rect* rects) {
  cmd::ClearRenderTarget c;
  c.target = viewTarget(target, Descriptor::RenderTarget, &c.mipSlice);
  // A null colour leaves the command's initial colour in place.
  for (int i = 0; color && i < 4; ++i) c.color[i] = color[i];
  c.rects = rectList(rectCount, rects);
  record(std::move(c));
}

void GraphicsCommandList::clearDepthStencilView(CpuDescriptorHandle target, ClearFlags flags, float depth,
                                                std::uint8_t stencil, std::uint32_t rectCount, const Rect* rects) {
  cmd::ClearDepthStencil c;
  c.target = viewTarget(target, Descriptor::DepthStencil, nullptr);
  c.flags = flags;
  c.depth = depth;
  c.stencil = stencil;
  c.rects = rectList(rectCount, rects);
  record(std::move(c));
}

void GraphicsCommandList::drawInstanced(std::uint32_t vertexCountPerInstance, std::uint32_t instanceCount,
                                        std::uint32_t startVertex, std::uint32_t startInstance) {
  record(cmd::Draw{vertexCountPerInstance, instanceCount, startVertex, startInstance});
}

void GraphicsCommandList::drawIndexedInstanced(std::uint32_t indexCountPerInstance, std::uint32_t instanceCount,
                                               std::uint32_t startIndex, std::int32_t baseVertex,
                                               std::uint32_t startInstance) {
  record(cmd::DrawIndexed{indexCountPerInstance, instanceCount, startIndex, baseVertex, startInstance});
}

void GraphicsCommandList::copyBufferRegion(Resource* dst, std::uint64_t dstOffset, Resource* src,
                                           std::uint64_t srcOffset, std::uint64_t bytes) {
  // Ids do not keep the buffers alive; that is up to the caller until the copy has executed.
  record(cmd::CopyBufferRegion{dst ? dst->id() : 0, dstOffset, src ? src->id() : 0, srcOffset, bytes});
}

void GraphicsCommandList::copyTextureRegion(const TextureCopyLocation* dst, std::uint32_t dstX, std::uint32_t dstY,
                                            std::uint32_t, const TextureCopyLocation* src, const Box* srcBox) {
  // A missing location drops the whole copy, whereas a location with a null resource is still
  // recorded, with id 0. The unnamed parameter is the destination's depth offset, unused because
  // textures are two-dimensional.
  if (!dst || !src) return;
  cmd::CopyTextureRegion c;
  c.dst = copyLocation(*dst);
  c.dstX = dstX;
  c.dstY = dstY;
  c.src = copyLocation(*src);
  // `hasBox` tells a missing box, which means the whole source subresource, from a given box that
  // happens to be empty.
  if (srcBox) {
    c.hasBox = true;
    c.box = *srcBox;
  }
  record(std::move(c));
}

}  // namespace host::gpu
