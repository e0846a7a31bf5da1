/*
 * Walks the commands of a recorded list in order and turns them into calls on an Executor.
 * State-setting commands accumulate in a DrawState that starts empty for the list; a draw is then
 * checked against that state, with its indices and vertex range gathered into a DrawCall. Problems
 * are collected as text instead of ending the replay, and a faulty draw still reaches the executor
 * along with its text. Barriers and buffer copies are carried out here on the resources
 * themselves, while clears, texture copies and draws are left to the executor. The address,
 * descriptor and footprint lookups at namespace level share the same bounds rules.
 */
#include "host/gpu/replay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "host/gpu/format.h"

namespace host::gpu::detail {
namespace {

// Merges several lambdas into one overload set for std::visit. Since visit needs a match for each
// alternative, a new command type will not compile until replay() has a lambda that accepts it.
template <class... F>
struct Visitor : F... {
  using F::operator()...;
};
// Deduction guide: lets Visitor{...} take its base classes from the lambdas passed in.
template <class... F>
Visitor(F...) -> Visitor<F...>;

// The longest result is "0x", 16 digits and the terminator, 19 characters, so the buffer is large
// enough.
std::string hex(std::uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

// Reads the indices of an indexed draw; empty problem text when they are all there.
std::string readIndices(const DrawState& s, const cmd::DrawIndexed& d, DrawCall& call) {
  // The 4 also covers unsupported formats for a moment; the next check turns those away before
  // size is used.
  const std::uint32_t size = s.indexBuffer.format == DXGI_FORMAT_R16_UINT ? 2 : 4;
  if (s.indexBuffer.format != DXGI_FORMAT_R16_UINT && s.indexBuffer.format != DXGI_FORMAT_R32_UINT)
    return "index buffer format is neither R16_UINT nor R32_UINT";
  std::uint64_t available = 0;
  const std::uint8_t* bytes = bufferBytes(s.indexBuffer.bufferLocation, s.indexBuffer.sizeInBytes, &available);
  if (!bytes) return "indexed draw without an index buffer";
  // Computed in 64 bits so that large values cannot wrap. Six 16-bit indices from startIndex 6
  // need (6 + 6) * 2 = 24 bytes, counted from the start of the view.
  if ((std::uint64_t{d.startIndex} + d.indexCount) * size > available) return "index range outside the index buffer";
  call.indices.resize(d.indexCount);
  for (std::uint32_t i = 0; i < d.indexCount; ++i) {
    const std::uint8_t* p = bytes + (std::uint64_t{d.startIndex} + i) * size;
    // Both widths end up as 32-bit indices, so later steps need not know the format. memcpy is
    // used because the view may start at an unaligned address.
    if (size == 2) {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      call.indices[i] = v;
    } else {
      std::memcpy(&call.indices[i], p, 4);
    }
  }
  return {};
}

// Checks that the vertices the draw reads lie inside the bound buffers. Needs firstVertex and
// vertexCount, so it runs after prepare() has filled them in.
std::string checkVertices(const DrawState& s, DrawCall& call) {
  // Without this return, the "- 1" below would wrap for a draw of no vertices that starts at 0.
  if (call.vertexCount == 0) return {};
  // Bytes each used slot needs of one vertex.
  std::uint32_t need[kVertexSlots] = {};
  for (const PipelineState::InputElement& e : s.pipeline->inputLayout()) {
    FormatInfo info;
    if (e.inputSlot >= kVertexSlots || !formatInfo(e.format, &info)) return "input element with an unknown format";
    // Keeps the furthest end of any element in the slot: 12 bytes at offset 0 and 8 bytes at
    // offset 24 give 32.
    need[e.inputSlot] = std::max(need[e.inputSlot], e.offset + info.bytes);
  }
  for (std::uint32_t slot = 0; slot < kVertexSlots; ++slot) {
    // A slot no input element reads may stay unbound.
    if (!need[slot]) continue;
    const VertexBufferView& v = s.vertexBuffers[slot];
    std::uint64_t available = 0;
    if (!bufferBytes(v.bufferLocation, v.sizeInBytes, &available))
      return "no vertex buffer in slot " + std::to_string(slot);
    const std::uint64_t last = std::uint64_t{call.firstVertex} + call.vertexCount - 1;
    // The last vertex needs its elements, not a whole stride. With stride 32, need 20 and vertices
    // 0 to 3, 3 * 32 + 20 = 116 bytes are enough.
    if (last * v.strideInBytes + need[slot] > available)
      return "vertex range outside the vertex buffer in slot " + std::to_string(slot);
  }
  return {};
}

// Fills the call and returns the first problem found, or empty text. One of draw and indexed is
// non-null. After a problem the call may be filled in part or not at all.
std::string prepare(const DrawState& s, const cmd::Draw* draw, const cmd::DrawIndexed* indexed, DrawCall& call) {
  if (!s.pipeline) return "draw without a pipeline state";
  if (!s.signature) return "draw without a root signature";
  if (!s.pipeline->rootSignature() || !s.pipeline->rootSignature()->compatibleWith(*s.signature))
    return "pipeline state made for another root signature";
  // The first target slot must be bound, so a draw with depth alone is reported too.
  if (s.targets.targets.empty() || s.targets.targets[0] == 0) return "draw without a render target";
  if (!s.hasViewport) return "draw without a viewport";
  if (!s.hasScissor) return "draw without a scissor rectangle";
  if (s.topology == D3D_PRIMITIVE_TOPOLOGY_UNDEFINED) return "draw without a primitive topology";
  if (draw) {
    call.count = draw->vertexCount;
    call.instances = draw->instanceCount;
    call.start = draw->startVertex;
    call.firstVertex = draw->startVertex;
    call.vertexCount = draw->vertexCount;
  } else {
    call.indexed = true;
    call.count = indexed->indexCount;
    call.instances = indexed->instanceCount;
    call.start = indexed->startIndex;
    call.baseVertex = indexed->baseVertex;
    std::string problem = readIndices(s, *indexed, call);
    if (!problem.empty()) return problem;
    // An indexed draw of zero indices has no smallest or largest element to dereference.
    if (!call.indices.empty()) {
      const auto [lo, hi] = std::minmax_element(call.indices.begin(), call.indices.end());
      // Signed 64-bit sums, as the base vertex may be negative. Indices 4 to 9 with base 100 give
      // first 104, last 109 and a count of 6; index 2 with base -3 gives -1 and is refused.
      const std::int64_t first = std::int64_t{*lo} + indexed->baseVertex;
      const std::int64_t last = std::int64_t{*hi} + indexed->baseVertex;
      if (first < 0 || last > std::numeric_limits<std::uint32_t>::max()) return "index plus base vertex out of range";
      call.firstVertex = static_cast<std::uint32_t>(first);
      call.vertexCount = static_cast<std::uint32_t>(last - first + 1);
    }
  }
  return checkVertices(s, call);
}

void barriers(const cmd::ResourceBarriers& c, std::vector<std::string>& errors) {
  for (const cmd::Barrier& b : c.barriers) {
    Resource* r = findResource(b.resource);
    if (!r) {
      errors.push_back("barrier on a released resource");
      continue;
    }
    if (r->trackedState() != b.before)
      errors.push_back("barrier on \"" + r->name() + "\" from state " + hex(b.before) + " but it is in " +
                       hex(r->trackedState()));
    // Moves on to the new state even after a mismatch, so that one wrong barrier does not make the
    // following correct ones look wrong.
    r->setTrackedState(b.after);
  }
}

void copyBuffer(const cmd::CopyBufferRegion& c, std::vector<std::string>& errors) {
  Resource* dst = findResource(c.dst);
  Resource* src = findResource(c.src);
  if (!dst || !src || dst->getDesc().dimension != D3D12_RESOURCE_DIMENSION_BUFFER ||
      src->getDesc().dimension != D3D12_RESOURCE_DIMENSION_BUFFER) {
    errors.push_back("buffer copy between resources that are not live buffers");
    return;
  }
  const std::uint64_t dstSize = dst->bufferBytes().size(), srcSize = src->bufferBytes().size();
  // Each offset is tested before it is subtracted, so nothing goes below zero, and no sum is
  // formed that could wrap. In a 256-byte buffer at offset 200, 56 bytes fit and 57 do not.
  if (c.dstOffset > dstSize || c.bytes > dstSize - c.dstOffset || c.srcOffset > srcSize ||
      c.bytes > srcSize - c.srcOffset) {
    errors.push_back("buffer copy outside its buffers");
    return;
  }
  // Source and destination may be the same buffer with overlapping ranges, which memmove allows
  // and memcpy does not.
  std::memmove(dst->bufferBytes().data() + c.dstOffset, src->bufferBytes().data() + c.srcOffset, c.bytes);
  dst->markWritten();
}

}  // namespace

// Null when no buffer holds the address; *available is then left alone, so callers start it at 0.
// Otherwise it is the smaller of the view's size and what the buffer has left: a 256-byte view
// starting 900 bytes into a 1000-byte buffer yields 100.
const std::uint8_t* bufferBytes(GpuVirtualAddress address, std::uint64_t size, std::uint64_t* available) {
  std::uint64_t offset = 0;
  Resource* buffer = address ? findBufferByAddress(address, &offset) : nullptr;
  if (!buffer) return nullptr;
  if (available) *available = std::min<std::uint64_t>(size, buffer->bufferBytes().size() - offset);
  return buffer->bufferBytes().data() + offset;
}

// Looks up the descriptor at the base of the table bound to that root parameter. Null when no view
// heap is set or the index is beyond the tracked parameters.
const Descriptor* tableView(const DrawState& state, std::uint32_t rootIndex) {
  if (!state.viewHeap || rootIndex >= kMaxRootParameters) return nullptr;
  return state.viewHeap->slot(state.rootTable[rootIndex]);
}

bool footprintInside(Resource& buffer, const PlacedSubresourceFootprint& f) {
  std::uint64_t rowBytes = 0;
  std::uint32_t rows = 0;
  if (!surfaceLayout(f.footprint.format, f.footprint.width, f.footprint.height, &rowBytes, &rows)) return false;
  // Rows may not overlap, and a row count of 0 would wrap in the subtraction below.
  if (f.footprint.rowPitch < rowBytes || rows == 0) return false;
  // The last row counts without its padding. Offset 512, pitch 256, 4 rows of 200 bytes: 512 + 3 *
  // 256 + 200 = 1480.
  const std::uint64_t end = f.offset + std::uint64_t{f.footprint.rowPitch} * (rows - 1) + rowBytes;
  // An end below the offset means that the 64-bit sum wrapped.
  return end >= f.offset && end <= buffer.bufferBytes().size();
}

// With effects false, the barriers and buffer copies are skipped along with their checks, so
// replay itself leaves tracked states and buffer contents as they are. Pointers in the draw state
// are borrowed from the list's commands, so the list must stay unchanged during the call.
void replay(const GraphicsCommandList& list, Executor& executor, std::vector<std::string>& errors, bool effects) {
  DrawState s;
  DrawCall call;
  std::vector<std::uint32_t> indices;  // keeps its storage from draw to draw
  for (const Command& command : list.commands()) {
    // Tested before each command, so an executor that sets stopped ends the replay without an
    // error and the rest of the list is not looked at.
    if (executor.stopped) return;
    std::visit(Visitor{
                   [&](const cmd::SetPipelineState& c) { s.pipeline = c.pipeline.get(); },
                   [&](const cmd::SetRootSignature& c) {
                     // A new signature drops the bindings made for the old one.
                     if (s.signature != c.signature.get()) {
                       // Objects are compared by address: setting the same signature again keeps
                       // the bindings, while a different object of the same serialised form clears
                       // them.
                       std::fill(std::begin(s.rootCbv), std::end(s.rootCbv), 0);
                       std::fill(std::begin(s.rootTable), std::end(s.rootTable), GpuDescriptorHandle{});
                     }
                     s.signature = c.signature.get();
                   },
                   [&](const cmd::SetViewports& c) {
                     // Later viewports are ignored. An empty list unsets the viewport, and draws
                     // are then reported until another is set; scissor rectangles work alike.
                     s.hasViewport = !c.viewports.empty();
                     if (s.hasViewport) s.viewport = c.viewports[0];
                   },
                   [&](const cmd::SetScissorRects& c) {
                     s.hasScissor = !c.rects.empty();
                     if (s.hasScissor) s.scissor = c.rects[0];
                   },
                   [&](const cmd::SetRenderTargets& c) { s.targets = c; },
                   [&](const cmd::SetStencilRef& c) { s.stencilRef = c.ref; },
                   [&](const cmd::SetBlendFactor& c) { std::copy(c.factor, c.factor + 4, s.blendFactor); },
                   [&](const cmd::SetPrimitiveTopology& c) { s.topology = c.topology; },
                   [&](const cmd::SetVertexBuffers& c) {
                     // Views past the last slot are dropped, and slots outside the given range
                     // keep their earlier views.
                     for (std::size_t i = 0; i < c.views.size() && c.startSlot + i < kVertexSlots; ++i)
                       s.vertexBuffers[c.startSlot + i] = c.views[i];
                   },
                   [&](const cmd::SetIndexBuffer& c) { s.indexBuffer = c.view; },
                   [&](const cmd::SetDescriptorHeaps& c) {
                     // The new set replaces the old one whole: without a CBV_SRV_UAV heap in it,
                     // tableView() finds nothing. Heaps of other types are passed over.
                     s.viewHeap = nullptr;
                     for (const Ref<DescriptorHeap>& h : c.heaps)
                       if (h && h->getDesc().type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV) s.viewHeap = h.get();
                   },
                   [&](const cmd::SetRootConstantBufferView& c) {
                     if (c.rootIndex < kMaxRootParameters) s.rootCbv[c.rootIndex] = c.address;
                   },
                   [&](const cmd::SetRootDescriptorTable& c) {
                     if (c.rootIndex < kMaxRootParameters) s.rootTable[c.rootIndex] = c.base;
                   },
                   [&](const cmd::ResourceBarriers& c) {
                     if (effects) barriers(c, errors);
                   },
                   [&](const cmd::ClearRenderTarget&) {},
                   [&](const cmd::ClearDepthStencil&) {},
                   [&](const cmd::Draw&) {},
                   [&](const cmd::DrawIndexed&) {},
                   [&](const cmd::CopyBufferRegion& c) {
                     if (effects) copyBuffer(c, errors);
                   },
                   [&](const cmd::CopyTextureRegion&) {},
               },
               command);
    // Runs after the visit, so the executor sees a state that already includes this command.
    // Clears, copies and draws get their own call as well, after this one.
    executor.command(command, s);
    if (auto* c = std::get_if<cmd::ClearRenderTarget>(&command)) {
      executor.clearRenderTarget(*c);
    } else if (auto* c = std::get_if<cmd::ClearDepthStencil>(&command)) {
      executor.clearDepthStencil(*c);
    } else if (auto* c = std::get_if<cmd::CopyTextureRegion>(&command)) {
      executor.copyTexture(*c);
    } else if (std::holds_alternative<cmd::Draw>(command) || std::holds_alternative<cmd::DrawIndexed>(command)) {
      // Takes the index storage out before the call is reset to its defaults, then puts it back:
      // clear() keeps the capacity, so later draws seldom need to allocate.
      indices = std::move(call.indices);
      indices.clear();
      call = DrawCall{};
      call.indices = std::move(indices);
      const std::string problem =
          prepare(s, std::get_if<cmd::Draw>(&command), std::get_if<cmd::DrawIndexed>(&command), call);
      if (!problem.empty()) errors.push_back(problem);
      // Called for a faulty draw too; a non-empty problem tells the executor that the call may be
      // incomplete.
      executor.draw(s, call, problem);
    }
  }
}

}  // namespace host::gpu::detail
