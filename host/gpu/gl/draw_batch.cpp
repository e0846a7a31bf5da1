/*
 * Decides whether draws that follow one another can go to GL as one call, and gathers what each of
 * them brings. BoundBlocks finds a draw's constant blocks, variantKey reduces them to the number
 * that picks its program, and both kinds of run keep a copy of their first draw to compare later
 * ones with. DrawBatch collects instance records, RangeRun collects vertices. A run is started,
 * asked through joins before each further add, and closed once drawn; DrawBatch::start adds the
 * first draw itself, while RangeRun::start leaves that to its caller.
 */
#include "host/gpu/gl/draw_batch.h"

#include <algorithm>
#include <cstring>

#include "host/gpu/format.h"

namespace host::gpu::gl {
namespace {

bool sameView(const VertexBufferView& a, const VertexBufferView& b) {
  return a.bufferLocation == b.bufferLocation && a.sizeInBytes == b.sizeInBytes && a.strideInBytes == b.strideInBytes;
}

// Leaves out vertex and index views, descriptor tables and constant blocks, which the joins
// methods deal with themselves. Floats are compared as bytes, so 0.0 and -0.0 count as different,
// which merely splits a run.
bool sameFixedState(const detail::DrawState& a, const detail::DrawState& b) {
  return a.pipeline == b.pipeline && a.signature == b.signature && a.topology == b.topology &&
         a.viewHeap == b.viewHeap && a.stencilRef == b.stencilRef &&
         std::memcmp(&a.viewport, &b.viewport, sizeof a.viewport) == 0 &&
         std::memcmp(&a.scissor, &b.scissor, sizeof a.scissor) == 0 &&
         std::memcmp(a.blendFactor, b.blendFactor, sizeof a.blendFactor) == 0 &&
         a.targets.targets == b.targets.targets && a.targets.mipSlices == b.targets.mipSlices &&
         a.targets.depthStencil == b.targets.depthStencil;
}

// Every block the program reads but `skip` holds the same bytes in both (the
// part a block has of the program's size; the rest reads zeros).
bool sameBlocks(const Program& program, BoundBlocks& blocks, BoundBlocks& first, int skip) {
  for (int reg = 0; reg < kBindings; ++reg) {
    if (reg == skip || !program.blockSize[reg] || blocks.address(reg) == first.address(reg)) continue;
    const auto size = static_cast<std::uint64_t>(program.blockSize[reg]);
    std::uint64_t have = 0, had = 0;
    const std::uint8_t* bytes = blocks.bytes(reg, &have);
    const std::uint8_t* firstBytes = first.bytes(reg, &had);
    // A block that one side lacks counts as a difference, without a look at whether the other
    // holds just zeros.
    if (!bytes || !firstBytes) return false;
    have = std::min(have, size), had = std::min(had, size);
    if (have != had || std::memcmp(bytes, firstBytes, have) != 0) return false;
  }
  return true;
}

// Same table handles in the same heap: the same textures.
bool sameTables(const detail::DrawState& a, const detail::DrawState& b) {
  // The signature of a stands for both: the joins methods compare signatures and heaps through
  // sameFixedState first.
  const auto& params = a.signature->parameters();
  for (std::size_t i = 0; i < params.size() && i < detail::kMaxRootParameters; ++i)
    if (params[i].type == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE && a.rootTable[i] != b.rootTable[i]) return false;
  return true;
}

// The bytes of a vertex that the pipeline's layout reads from slot 0; 0 when
// it reads another slot or a format of unknown size.
std::uint32_t slotZeroBytes(const PipelineState& pipeline) {
  std::uint32_t need = 0;
  for (const PipelineState::InputElement& e : pipeline.inputLayout()) {
    FormatInfo info;
    if (e.inputSlot != 0 || !formatInfo(e.format, &info)) return 0;
    // The furthest end of an element counts, not the sum: 12 bytes at offset 0 and 4 bytes at
    // offset 12 need 16.
    need = std::max(need, e.offset + info.bytes);
  }
  return need;
}

}  // namespace

void BoundBlocks::read(const detail::DrawState& s) {
  std::fill(std::begin(address_), std::end(address_), 0);
  // Forgets the lookups of the previous draw; its pointers stay in bytes_ but are replaced before
  // bytes() returns them.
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
    // Marks the register even when the lookup finds nothing, so a missing block is not looked up
    // again.
    looked_ |= 1u << reg;
    available_[reg] = 0;
    bytes_[reg] = address_[reg] ? detail::bufferBytes(address_[reg], 65536, &available_[reg]) : nullptr;
  }
  *available = available_[reg];
  return bytes_[reg];
}

std::uint32_t variantKey(const ProgramFamily& family, BoundBlocks& blocks) {
  const auto& switches = family.switches();
  std::uint32_t values[32] = {};
  for (std::size_t i = 0; i < switches.size(); ++i) {
    const VariantSwitch& v = switches[i];
    std::uint64_t available = 0;
    const std::uint8_t* bytes = blocks.bytes(v.block, &available);
    if (!bytes) continue;
    // Without a max the switch is a yes or no: 1 when some byte of its range is set.
    if (!v.max) {
      for (std::uint64_t at = v.offset; at < available && at < std::uint64_t{v.offset} + v.length; ++at)
        if (bytes[at] != 0) values[i] = 1;
      continue;
    }
    // The value is the number of records up to the last one in use, gaps included: with max 4 and
    // the first byte set in records 0 and 2, it is 3.
    for (std::uint32_t record = 0; record < v.max; ++record) {
      const std::uint64_t at = v.offset + std::uint64_t{record} * v.stride;
      if (at < available && bytes[at] != 0) values[i] = record + 1;
    }
  }
  return family.key(values);
}

void DrawBatch::start(const detail::DrawState& s, BoundBlocks& blocks, const detail::DrawCall& call,
                      ProgramFamily& family, const Program& program, std::uint32_t key, const Vertices& vertices,
                      std::uint32_t limit) {
  held_.state = s;
  held_.blocks = blocks;
  // What the draw call needs but the index list, which the run does not read.
  held_.call.indexed = call.indexed;
  held_.call.count = call.count;
  held_.call.start = call.start;
  held_.call.baseVertex = call.baseVertex;
  held_.call.instances = 1;
  held_.family = &family;
  held_.program = &program;
  held_.key = key;
  vertices_ = vertices;
  slots_ = 0;
  for (const PipelineState::InputElement& e : s.pipeline->inputLayout())
    if (e.inputSlot < detail::kVertexSlots) slots_ |= 1u << e.inputSlot;
  // Even with a limit of 0 the run holds the draw that opens it, and full() is then true at once.
  limit_ = std::max<std::uint32_t>(limit, 1);
  count_ = 0;
  records_.clear();
  add(blocks);
}

bool DrawBatch::joins(const detail::DrawState& s, BoundBlocks& blocks, const detail::DrawCall& call,
                      const Program* program) {
  // held_ keeps its values after close(), so open() guards against joining a finished run. The
  // comparisons that read constant memory come last.
  if (!open() || program != held_.program || call.instances != 1 || call.indexed != held_.call.indexed ||
      call.count != held_.call.count || call.start != held_.call.start || call.baseVertex != held_.call.baseVertex)
    return false;
  if (!sameFixedState(s, held_.state)) return false;
  // Views in slots the layout does not read may differ without ending the run.
  for (std::uint32_t slot = 0; slot < detail::kVertexSlots; ++slot)
    if ((slots_ >> slot & 1) && !sameView(s.vertexBuffers[slot], held_.state.vertexBuffers[slot])) return false;
  if (call.indexed && (s.indexBuffer.bufferLocation != held_.state.indexBuffer.bufferLocation ||
                       s.indexBuffer.sizeInBytes != held_.state.indexBuffer.sizeInBytes ||
                       s.indexBuffer.format != held_.state.indexBuffer.format))
    return false;
  return sameTables(s, held_.state) && sameConstants(blocks);
}

// Every block the program reads but the instanced one holds the same bytes as
// the first draw's (the part a block has of the program's size; the rest reads zeros).
bool DrawBatch::sameConstants(BoundBlocks& blocks) {
  return sameBlocks(*held_.program, blocks, held_.blocks, held_.family->instancedBlock());
}

void DrawBatch::add(BoundBlocks& blocks) {
  const std::uint32_t record = held_.family->recordBytes();
  const std::size_t at = records_.size();
  // Zero-filled first, so that a block shorter than the record reads zeros: of a 64-byte record
  // with 48 bytes available, the last 16 stay 0.
  records_.resize(at + record, 0);
  std::uint64_t available = 0;
  if (const std::uint8_t* bytes = blocks.bytes(held_.family->instancedBlock(), &available))
    std::memcpy(records_.data() + at, bytes, std::min<std::uint64_t>(available, record));
  ++count_;
}

bool RangeRun::fits(const detail::DrawCall& call, std::uint32_t need, std::uint32_t stride) {
  if (call.indexed || call.instances != 1 || call.count == 0 || call.start != call.firstVertex ||
      call.vertexCount != call.count)
    return false;
  // A need of 0 marks a layout that cannot be gathered from slot 0 alone. A stride no smaller than
  // need is also not zero, which add relies on when it divides by it. At stride 32, 4096 bytes
  // allow 128 vertices.
  return need && stride >= need && std::uint64_t{call.vertexCount} * stride <= kDrawBytes;
}

bool RangeRun::eligible(const detail::DrawState& s, const detail::DrawCall& call) {
  return fits(call, slotZeroBytes(*s.pipeline), s.vertexBuffers[0].strideInBytes);
}

void RangeRun::start(const detail::DrawState& s, BoundBlocks& blocks, const detail::DrawCall& call,
                     ProgramFamily& family, const Program& program, std::uint32_t key) {
  close();
  held_.state = s;
  held_.blocks = blocks;
  held_.call = call;
  held_.family = &family;
  held_.program = &program;
  held_.key = key;
  need_ = slotZeroBytes(*s.pipeline);
}

bool RangeRun::joins(const detail::DrawState& s, BoundBlocks& blocks, const detail::DrawCall& call,
                     const Program* program) {
  const std::uint32_t stride = held_.state.vertexBuffers[0].strideInBytes;
  // The same pipeline reads the same bytes of a vertex: need_ holds for the draw too.
  if (!open() || program != held_.program || !sameFixedState(s, held_.state) ||
      s.vertexBuffers[0].strideInBytes != stride || !fits(call, need_, stride))
    return false;
  // No register is -1, so the instanced block is compared too: one multi-draw has a single binding
  // for each block.
  return sameTables(s, held_.state) && sameBlocks(*held_.program, blocks, held_.blocks, -1);
}

// Slot 0 is enough to compare, as eligible admits no layout that reads another slot.
bool RangeRun::holdsOneDrawOf(const detail::DrawState& s) const {
  return count() == 1 && sameView(s.vertexBuffers[0], held_.state.vertexBuffers[0]);
}

bool RangeRun::add(const detail::DrawState& s, const detail::DrawCall& call) {
  const VertexBufferView& v = s.vertexBuffers[0];
  const std::uint64_t stride = v.strideInBytes;
  const std::uint64_t from = std::uint64_t{call.firstVertex} * stride;
  // The last vertex needs only the bytes the layout reads.
  const std::uint64_t length = std::uint64_t{call.vertexCount - 1} * stride + need_;
  std::uint64_t available = 0;
  const std::uint8_t* bytes = detail::bufferBytes(v.bufferLocation, v.sizeInBytes, &available);
  // Checked before anything is appended, so after a failure the draws already gathered can still
  // be drawn.
  if (!bytes || from + length > available) return false;
  const std::size_t at = bytes_.size();
  // Grows by whole strides although the copy may end sooner, so that the next draw starts on a
  // vertex boundary. With stride 32, need_ 24 and 4 vertices, 120 bytes are copied and 128 added,
  // and the next draw's first vertex is 4.
  bytes_.resize(at + std::uint64_t{call.vertexCount} * stride, 0);
  std::memcpy(bytes_.data() + at, bytes + from, length);
  firsts_.push_back(static_cast<GLint>(at / stride));
  counts_.push_back(static_cast<GLsizei>(call.count));
  return true;
}

}  // namespace host::gpu::gl
