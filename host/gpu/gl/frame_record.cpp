/*
 * Rehearses a batch of command lists without drawing, turning each clear and draw into an entry: a
 * hash of what decides its pixels, and a rectangle that contains them. Comparing the entries of
 * two frames then shows where the picture differs. analyseFrame() feeds the lists to an Analyser
 * through detail::replay; the first thing that cannot be tracked sets `stopped`, and finish() then
 * returns an empty analysis. Within a draw, the constant blocks must be read before the program
 * variant is chosen, the bounds computed and the signature hashed, as all three use them.
 */
#include "host/gpu/gl/frame_record.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

#include "host/gpu/descriptor_heap.h"
#include "host/gpu/format.h"
#include "host/gpu/gl/draw_batch.h"
#include "host/gpu/gl/state.h"
#include "host/gpu/resource.h"

namespace host::gpu::gl {
namespace {

// Half the int range, so that the width of kEverywhere, 2 * kHuge, still fits in an int.
constexpr int kHuge = std::numeric_limits<int>::max() / 2;
const PixelRect kEverywhere{-kHuge, -kHuge, kHuge, kHuge};

// Kinds of entries, so that a clear and a draw never share a signature.
enum EntryKind : std::uint64_t { kColourClear = 1, kDepthClear, kDraw, kNothingDrawn };

PixelRect pixelRect(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

// The count is hashed too, so an empty list, which means a whole clear, still contributes a value.
std::uint64_t hashRects(std::uint64_t h, const std::vector<Rect>& rects) {
  for (const Rect& r : rects) h = hashValue(h, r);
  return hashValue(h, rects.size());
}

// Serves one batch only: the target, the depth clears seen and the entries build up across its
// lists, and finish() moves the result out.
class Analyser : public detail::Executor {
 public:
  explicit Analyser(GlState& state) : state_(state) {}

  // The walk reads buffer contents as they are now. Since it carries out no copy, a draw after one
  // would be hashed and bounded from outdated bytes.
  void command(const Command& c, const detail::DrawState&) override {
    // Copies write buffers and textures that later draws may read.
    if (std::holds_alternative<cmd::CopyBufferRegion>(c) || std::holds_alternative<cmd::CopyTextureRegion>(c)) fail();
  }

  void clearRenderTarget(const cmd::ClearRenderTarget& c) override {
    // The first colour clear fixes the target and the frame's size. It must cover all of mip 0, or
    // older pixels could show through; later clears may be limited to rectangles.
    if (!out_.record.target) {
      Resource* r = findResource(c.target);
      if (!r || !c.rects.empty() || c.mipSlice != 0) return fail();
      // Targets of eight-bit channels only: a clear within a damaged
      // rectangle matches a whole one byte for byte there (executor.cpp).
      const Format f = r->getDesc().format;
      if (f != DXGI_FORMAT_R8G8B8A8_UNORM && f != DXGI_FORMAT_B8G8R8A8_UNORM) return fail();
      out_.record.target = c.target;
      out_.record.width = static_cast<int>(r->getDesc().width);
      out_.record.height = static_cast<int>(r->getDesc().height);
    } else if (c.target != out_.record.target || c.mipSlice != 0) {
      return fail();
    }
    std::uint64_t h = hashBytes(kColourClear, c.color, sizeof c.color);
    h = hashRects(h, c.rects);
    // Several rectangles become one box around them: (0,0,10,10) and (50,0,60,10) give
    // (0,0,60,10).
    PixelRect bounds = c.rects.empty() ? kEverywhere : PixelRect{};
    for (const Rect& r : c.rects) bounds = unite(bounds, pixelRect(r));
    out_.record.entries.push_back({h, bounds});
  }

  void clearDepthStencil(const cmd::ClearDepthStencil& c) override {
    // Flags add up, so separate whole clears of depth and stencil count as both. A clear limited
    // to rectangles earns nothing here, as older values survive outside them.
    if (c.rects.empty()) cleared_[c.target] |= c.flags;
    std::uint64_t h = hashValue(kDepthClear, c.target);
    h = hashValue(h, c.flags);
    h = hashValue(h, c.depth);
    h = hashValue(h, c.stencil);
    // What a depth or stencil clear changes shows only through later draws,
    // anywhere on the target.
    out_.record.entries.push_back({hashRects(h, c.rects), kEverywhere});
  }

  void draw(const detail::DrawState& s, const detail::DrawCall& call, const std::string& problem) override {
    // Added before any early return, so that the index into drawBounds stays the draw's position
    // in the batch. A draw that shows nothing keeps this empty rectangle.
    out_.drawBounds.emplace_back();
    if (!out_.record.target) return fail();  // drawn onto what the target held before
    if (!problem.empty() || call.count == 0 || call.instances == 0) return nothingDrawn();
    const cmd::SetRenderTargets& t = s.targets;
    // An empty mipSlices list counts as mip 0.
    if (t.targets.size() != 1 || t.targets[0] != out_.record.target || (!t.mipSlices.empty() && t.mipSlices[0] != 0))
      return fail();
    // Depth or stencil left from an earlier frame would influence pixels without appearing in any
    // hash, so both must have been cleared whole in this batch.
    if (t.depthStencil) {
      auto cleared = cleared_.find(t.depthStencil);
      const ClearFlags both = D3D12_CLEAR_FLAG_DEPTH | D3D12_CLEAR_FLAG_STENCIL;
      if (cleared == cleared_.end() || (cleared->second & both) != both) return fail();
    }
    auto found = state_.programs.find(s.pipeline);
    if (found == state_.programs.end()) return nothingDrawn();
    ProgramFamily& family = found->second;
    // Without a register for the position matrices the draw's extent cannot be computed, so the
    // whole batch goes untracked.
    if (family.position().first < 0) return fail();
    blocks_.read(s);
    const std::uint32_t key = variantKey(family, blocks_);
    std::string log;
    // May compile the variant. A draw whose program is unavailable is recorded as drawing nothing
    // instead of stopping the analysis.
    const Program* program = family.variant(key, &log);
    if (!program) return nothingDrawn();
    PixelRect bounds;
    if (!bound(s, call, family.position(), &bounds)) return fail();
    out_.drawBounds.back() = bounds;
    out_.record.entries.push_back({signature(s, call, *program, key), bounds});
  }

  void copyTexture(const cmd::CopyTextureRegion&) override { fail(); }

  // Clips everything to the target, which also turns kEverywhere into a real size: on a 1280x720
  // target it becomes (0,0,1280,720). A batch that never cleared a colour target is untracked.
  FrameAnalysis finish() {
    if (stopped || !out_.record.target) return FrameAnalysis{};
    const PixelRect whole{0, 0, out_.record.width, out_.record.height};
    for (RecordEntry& e : out_.record.entries) e.bounds = intersection(e.bounds, whole);
    for (PixelRect& r : out_.drawBounds) r = intersection(r, whole);
    out_.trackable = true;
    return std::move(out_);
  }

 private:
  void fail() { stopped = true; }
  // These entries share one fixed signature and an empty rectangle, so they match each other from
  // frame to frame and add no damage.
  void nothingDrawn() { out_.record.entries.push_back({kNothingDrawn, {}}); }

  // The pixels the draw can touch: its positions through the two matrices,
  // within the viewport and the scissor. False when they cannot be bounded.
  bool bound(const detail::DrawState& s, const detail::DrawCall& call, const PositionTransform& p, PixelRect* out) {
    const PipelineState::InputElement* element = nullptr;
    for (const PipelineState::InputElement& e : s.pipeline->inputLayout())
      if (e.semanticName == p.attribute && e.semanticIndex == 0) element = &e;
    if (!element || element->inputSlot >= detail::kVertexSlots) return false;
    // Counts the floats to read. A four-component position is read as three, leaving w out, and
    // any other format gives 0 and is refused.
    const int components = element->format == DXGI_FORMAT_R32G32_FLOAT         ? 2
                           : element->format == DXGI_FORMAT_R32G32B32_FLOAT    ? 3
                           : element->format == DXGI_FORMAT_R32G32B32A32_FLOAT ? 3
                                                                               : 0;
    if (!components) return false;
    // Starts as zeros so that a block shorter than 64 bytes leaves the rest of its matrix zero.
    float matrices[2][16] = {};
    const int regs[2] = {p.first, p.second};
    for (int i = 0; i < 2; ++i) {
      std::uint64_t available = 0;
      // An unbound block reads zeros, as the shader sees it.
      if (const std::uint8_t* bytes = blocks_.bytes(regs[i], &available))
        std::memcpy(matrices[i], bytes, std::min<std::uint64_t>(available, sizeof matrices[i]));
    }
    ClipBounds bounds(matrices[0], matrices[1], s.viewport);
    const VertexBufferView& v = s.vertexBuffers[element->inputSlot];
    std::uint64_t available = 0;
    const std::uint8_t* bytes = detail::bufferBytes(v.bufferLocation, v.sizeInBytes, &available);
    if (!bytes) return false;
    // Walks the draw's whole vertex range, including vertices no index names; that can only
    // enlarge the rectangle. The sum is 64-bit so that it cannot wrap.
    for (std::uint64_t i = call.firstVertex; i < std::uint64_t{call.firstVertex} + call.vertexCount; ++i) {
      const std::uint64_t at = i * v.strideInBytes + element->offset;
      // Checked before each read. With a stride of 20, offset 0 and two floats, vertex 3 starts at
      // 60 and needs 68 bytes available.
      if (at + components * 4 > available) return false;
      float xyz[3] = {0, 0, 0};
      std::memcpy(xyz, bytes + at, components * 4);
      if (!bounds.add(xyz[0], xyz[1], xyz[2])) return false;
    }
    *out = bounds.rect(pixelRect(s.scissor));
    return true;
  }

  // A hash of everything that decides the draw's pixels.
  std::uint64_t signature(const detail::DrawState& s, const detail::DrawCall& call, const Program& program,
                          std::uint32_t key) {
    // The pipeline enters by address, so a record is meaningful only while that pipeline is alive.
    std::uint64_t h = hashValue(kDraw, s.pipeline);
    h = hashValue(h, s.signature);
    h = hashValue(h, key);
    h = hashValue(h, s.topology);
    h = hashValue(h, s.viewport);
    h = hashValue(h, s.scissor);
    h = hashValue(h, s.targets.depthStencil);
    h = hashValue(h, s.stencilRef);
    h = hashBytes(h, s.blendFactor, sizeof s.blendFactor);
    h = hashValue(h, call.indexed);
    h = hashValue(h, call.count);
    h = hashValue(h, call.instances);
    // Constant blocks, as far as the program reads them.
    for (int reg = 0; reg < kBindings; ++reg) {
      // Blocks the program does not read are skipped, so a change in them causes no redraw.
      if (!program.blockSize[reg]) continue;
      std::uint64_t available = 0;
      const std::uint8_t* bytes = blocks_.bytes(reg, &available);
      const std::uint64_t size = std::min<std::uint64_t>(available, static_cast<std::uint64_t>(program.blockSize[reg]));
      // The register number keeps equal bytes in different registers apart, and an unbound block
      // gets a marker value of its own.
      h = hashValue(h, reg);
      h = bytes ? hashBytes(h, bytes, size) : hashValue(h, std::uint64_t{~0ull});
    }
    // Vertices as read, from the first one read on; indices relative to it.
    std::uint32_t need[detail::kVertexSlots] = {};
    // For each slot, finds the end of the furthest element within a vertex: 12 bytes at offset 0
    // and 8 at offset 12 give 20.
    for (const PipelineState::InputElement& e : s.pipeline->inputLayout()) {
      FormatInfo info;
      if (e.inputSlot < detail::kVertexSlots && formatInfo(e.format, &info))
        need[e.inputSlot] = std::max(need[e.inputSlot], e.offset + info.bytes);
    }
    for (std::uint32_t slot = 0; slot < detail::kVertexSlots; ++slot) {
      // The zero test also protects `vertexCount - 1` below from wrapping.
      if (!need[slot] || call.vertexCount == 0) continue;
      const VertexBufferView& v = s.vertexBuffers[slot];
      std::uint64_t available = 0;
      const std::uint8_t* bytes = detail::bufferBytes(v.bufferLocation, v.sizeInBytes, &available);
      const std::uint64_t from = std::uint64_t{call.firstVertex} * v.strideInBytes;
      // The last vertex counts only up to its last used byte: 4 vertices with a stride of 32 and a
      // need of 20 span 3 * 32 + 20 = 116 bytes. The starting offset is not hashed, so the same
      // vertices placed elsewhere in a buffer still match.
      const std::uint64_t length = std::uint64_t{call.vertexCount - 1} * v.strideInBytes + need[slot];
      h = hashValue(h, v.strideInBytes);
      if (bytes && from + length <= available) h = hashBytes(h, bytes + from, length);
    }
    if (call.indexed) {
      relative_.resize(call.indices.size());
      // Makes indices independent of where the vertices lie: indices 4, 5, 6 with baseVertex 100
      // and firstVertex 104 become 0, 1, 2, and so they do with 200 and 204.
      const std::int64_t shift = std::int64_t{call.baseVertex} - call.firstVertex;
      for (std::size_t i = 0; i < call.indices.size(); ++i)
        relative_[i] = static_cast<std::uint32_t>(call.indices[i] + shift);
      h = hashBytes(h, relative_.data(), relative_.size() * sizeof(std::uint32_t));
    }
    return hashTextures(h, s);
  }

  // Each texture the tables name, by identity and content version, and its view.
  std::uint64_t hashTextures(std::uint64_t h, const detail::DrawState& s) {
    // Texels are not hashed; the content version stands for them. An empty table entry adds a 0,
    // which keeps the positions of the others distinct.
    forEachTableTexture(s, [&](std::uint32_t, const Descriptor* view, Resource* texture) {
      h = hashValue(h, texture ? texture->id() : 0);
      if (!texture) return;
      const ShaderResourceViewDesc& d = view->shaderResource;
      h = hashValue(h, texture->contentVersion());
      h = hashValue(h, d.format);
      h = hashValue(h, d.shader4ComponentMapping);
      h = hashValue(h, d.mostDetailedMip);
      h = hashValue(h, d.mipLevels);
      h = hashValue(h, d.resourceMinLodClamp);
    });
    return h;
  }

  GlState& state_;
  FrameAnalysis out_;
  BoundBlocks blocks_;
  std::unordered_map<std::uint64_t, ClearFlags> cleared_;  // whole depth-stencil clears so far, by resource id
  // Scratch space for signature(), kept as a member so that its allocation is reused between
  // draws.
  std::vector<std::uint32_t> relative_;
};

}  // namespace

// Null lists are skipped, and no further list is walked once one has failed. The record leaves
// here without a target version, which the caller fills in after the real replay.
FrameAnalysis analyseFrame(GlState& state, const GraphicsCommandList* const* lists, std::uint32_t count) {
  Analyser analyser(state);
  std::vector<std::string> problems;  // the replay reports them
  for (std::uint32_t i = 0; i < count && !analyser.stopped; ++i)
    if (lists[i]) detail::replay(*lists[i], analyser, problems, false);
  return analyser.finish();
}

}  // namespace host::gpu::gl
