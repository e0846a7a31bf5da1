#include "host/gpu/gl/draw_batch.h"

#include <algorithm>
#include <cstring>

namespace host::gpu::gl {
namespace {

bool sameView(const VertexBufferView& a, const VertexBufferView& b) {
  return a.bufferLocation == b.bufferLocation && a.sizeInBytes == b.sizeInBytes && a.strideInBytes == b.strideInBytes;
}

bool sameFixedState(const detail::DrawState& a, const detail::DrawState& b) {
  return a.pipeline == b.pipeline && a.signature == b.signature && a.topology == b.topology &&
         a.viewHeap == b.viewHeap && a.stencilRef == b.stencilRef &&
         std::memcmp(&a.viewport, &b.viewport, sizeof a.viewport) == 0 &&
         std::memcmp(&a.scissor, &b.scissor, sizeof a.scissor) == 0 &&
         std::memcmp(a.blendFactor, b.blendFactor, sizeof a.blendFactor) == 0 &&
         a.targets.targets == b.targets.targets && a.targets.mipSlices == b.targets.mipSlices &&
         a.targets.depthStencil == b.targets.depthStencil;
}

}  // namespace

void BoundBlocks::read(const detail::DrawState& s) {
  std::fill(std::begin(address_), std::end(address_), 0);
  looked_ = 0;
  std::uint32_t seen = 0;
  const auto& params = s.signature->parameters();
  for (std::size_t i = 0; i < params.size() && i < detail::kMaxRootParameters; ++i) {
    const std::uint32_t reg = params[i].shaderRegister;
    if (params[i].type != D3D12_ROOT_PARAMETER_TYPE_CBV || reg >= static_cast<std::uint32_t>(kBindings)) continue;
    if (seen >> reg & 1) continue;  // the first view of a register is the one read
    seen |= 1u << reg;
    address_[reg] = s.rootCbv[i];
  }
}

const std::uint8_t* BoundBlocks::bytes(int reg, std::uint64_t* available) {
  if (!(looked_ >> reg & 1)) {
    looked_ |= 1u << reg;
    available_[reg] = 0;
    bytes_[reg] = address_[reg] ? detail::bufferBytes(address_[reg], 65536, &available_[reg]) : nullptr;
  }
  *available = available_[reg];
  return bytes_[reg];
}

void DrawBatch::start(const detail::DrawState& s, BoundBlocks& blocks, const detail::DrawCall& call,
                      ProgramFamily& family, const Program& program, std::uint32_t key, const Vertices& vertices,
                      std::uint32_t limit) {
  first_ = s;
  firstBlocks_ = blocks;
  call_.indexed = call.indexed;
  call_.count = call.count;
  call_.start = call.start;
  call_.baseVertex = call.baseVertex;
  call_.instances = 1;
  family_ = &family;
  program_ = &program;
  key_ = key;
  vertices_ = vertices;
  slots_ = 0;
  for (const PipelineState::InputElement& e : s.pipeline->inputLayout())
    if (e.inputSlot < detail::kVertexSlots) slots_ |= 1u << e.inputSlot;
  limit_ = std::max<std::uint32_t>(limit, 1);
  count_ = 0;
  records_.clear();
  add(blocks);
}

bool DrawBatch::joins(const detail::DrawState& s, BoundBlocks& blocks, const detail::DrawCall& call,
                      const Program* program) {
  if (!open() || program != program_ || call.instances != 1 || call.indexed != call_.indexed ||
      call.count != call_.count || call.start != call_.start || call.baseVertex != call_.baseVertex)
    return false;
  if (!sameFixedState(s, first_)) return false;
  for (std::uint32_t slot = 0; slot < detail::kVertexSlots; ++slot)
    if ((slots_ >> slot & 1) && !sameView(s.vertexBuffers[slot], first_.vertexBuffers[slot])) return false;
  if (call.indexed && (s.indexBuffer.bufferLocation != first_.indexBuffer.bufferLocation ||
                       s.indexBuffer.sizeInBytes != first_.indexBuffer.sizeInBytes ||
                       s.indexBuffer.format != first_.indexBuffer.format))
    return false;
  // Same table handles in the same heap: the same textures.
  const auto& params = s.signature->parameters();
  for (std::size_t i = 0; i < params.size() && i < detail::kMaxRootParameters; ++i)
    if (params[i].type == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE && s.rootTable[i] != first_.rootTable[i])
      return false;
  return sameConstants(blocks);
}

// Every block the program reads but the instanced one holds the same bytes as
// the first draw's (the part a block has of the program's size; the rest reads zeros).
bool DrawBatch::sameConstants(BoundBlocks& blocks) {
  const int instanced = family_->instancedBlock();
  for (int reg = 0; reg < kBindings; ++reg) {
    if (reg == instanced || !program_->blockSize[reg] || blocks.address(reg) == firstBlocks_.address(reg)) continue;
    const auto size = static_cast<std::uint64_t>(program_->blockSize[reg]);
    std::uint64_t have = 0, had = 0;
    const std::uint8_t* bytes = blocks.bytes(reg, &have);
    const std::uint8_t* firstBytes = firstBlocks_.bytes(reg, &had);
    if (!bytes || !firstBytes) return false;
    have = std::min(have, size), had = std::min(had, size);
    if (have != had || std::memcmp(bytes, firstBytes, have) != 0) return false;
  }
  return true;
}

void DrawBatch::add(BoundBlocks& blocks) {
  const std::uint32_t record = family_->recordBytes();
  const std::size_t at = records_.size();
  records_.resize(at + record, 0);
  std::uint64_t available = 0;
  if (const std::uint8_t* bytes = blocks.bytes(family_->instancedBlock(), &available))
    std::memcpy(records_.data() + at, bytes, std::min<std::uint64_t>(available, record));
  ++count_;
}

}  // namespace host::gpu::gl
