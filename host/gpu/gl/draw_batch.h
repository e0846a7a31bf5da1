// Inside the GPU layer only: a run of draws that the GL executor draws as one
// instanced draw. The run's first draw has bound everything in GL but its
// draw call; a later draw joins when binding it would change nothing but the
// pipeline's instanced block (see program.h): the same program, target,
// viewport, scissor, fixed-function state, vertex and index views (drawn from
// GL copies), index range, textures, and every other constant block byte for
// byte. Each draw brings its record of the instanced block, read when it is
// recorded, as a separate draw would have read it.
//
// A run of small non-indexed draws that bind the same everything but their
// vertices (the renderer's immediate 2-D strips, each from a buffer of its
// own) is held back as a RangeRun: their vertices are gathered one after the
// other and drawn by one multi-draw, which GL carries out as the draws one by
// one, in order. Which kind of run a draw starts is known at the next draw:
// one with the same vertices and another world matrix starts an instanced run
// with it instead.
#pragma once
#include <cstdint>
#include <vector>

#include "host/gpu/gl/gl.h"
#include "host/gpu/gl/program.h"
#include "host/gpu/replay.h"

namespace host::gpu::gl {

// Where a draw's vertices start in the bound GL buffers (the vertex that GL
// counts as 0), and its indices.
struct Vertices {
  std::uint32_t firstVertex = 0;
  GLenum indexType = GL_UNSIGNED_INT;
  std::uintptr_t indexOffset = 0;
  bool streamed = false;  // some of it was copied into a stream for this draw alone
};

// The constant blocks a draw binds, by register bN: the root views' addresses
// (0: none), and their bytes, looked up when first asked for.
class BoundBlocks {
 public:
  void read(const detail::DrawState& s);
  GpuVirtualAddress address(int reg) const { return address_[reg]; }
  // The bytes of block bN (null when it has none) and how many there are.
  const std::uint8_t* bytes(int reg, std::uint64_t* available);

 private:
  GpuVirtualAddress address_[kBindings] = {};
  const std::uint8_t* bytes_[kBindings] = {};
  std::uint64_t available_[kBindings] = {};
  std::uint32_t looked_ = 0;  // one bit a register
};

// The key of the family's program for the values its switches read from the
// bound constant blocks (an unbound block reads zeros).
std::uint32_t variantKey(const ProgramFamily& family, BoundBlocks& blocks);

// The draw that opened a run, as it was bound: its state, constant blocks,
// call and program.
struct HeldDraw {
  detail::DrawState state;
  BoundBlocks blocks;
  detail::DrawCall call;
  ProgramFamily* family = nullptr;
  const Program* program = nullptr;
  std::uint32_t key = 0;
};

class DrawBatch {
 public:
  bool open() const { return count_ > 0; }
  std::uint32_t count() const { return count_; }
  bool full() const { return count_ >= limit_; }

  // Starts a run with a draw bound in GL; at most `limit` draws may join it.
  void start(const detail::DrawState& s, BoundBlocks& blocks, const detail::DrawCall& call, ProgramFamily& family,
             const Program& program, std::uint32_t key, const Vertices& vertices, std::uint32_t limit);
  // Whether the draw, drawn with `program`, may be drawn as the run's next instance.
  bool joins(const detail::DrawState& s, BoundBlocks& blocks, const detail::DrawCall& call, const Program* program);
  // Adds the draw's record.
  void add(BoundBlocks& blocks);
  void close() { count_ = 0; }

  ProgramFamily& family() const { return *held_.family; }
  const Program& program() const { return *held_.program; }
  std::uint32_t key() const { return held_.key; }
  const detail::DrawCall& call() const { return held_.call; }
  PrimitiveTopology topology() const { return held_.state.topology; }
  const Vertices& vertices() const { return vertices_; }
  // The records, one after the other, recordBytes() apart.
  const std::vector<std::uint8_t>& records() const { return records_; }

 private:
  bool sameConstants(BoundBlocks& blocks);

  HeldDraw held_;
  Vertices vertices_;
  std::uint32_t slots_ = 0;  // vertex slots the pipeline reads, one bit each
  std::uint32_t count_ = 0, limit_ = 0;
  std::vector<std::uint8_t> records_;
};

class RangeRun {
 public:
  // The most vertex bytes one draw may bring, and a run in all.
  static constexpr std::uint64_t kDrawBytes = 4096, kRunBytes = 256 * 1024;

  // Whether the draw may be held in a run: non-indexed, one instance, its
  // vertices from slot 0 alone, few, and readable.
  static bool eligible(const detail::DrawState& s, const detail::DrawCall& call);

  bool open() const { return !firsts_.empty(); }
  std::uint32_t count() const { return static_cast<std::uint32_t>(firsts_.size()); }

  void start(const detail::DrawState& s, BoundBlocks& blocks, const detail::DrawCall& call, ProgramFamily& family,
             const Program& program, std::uint32_t key);
  // Whether the draw binds everything as the first does but its vertices.
  bool joins(const detail::DrawState& s, BoundBlocks& blocks, const detail::DrawCall& call, const Program* program);
  // Whether the run holds one draw, of the same vertices as `s` binds.
  bool holdsOneDrawOf(const detail::DrawState& s) const;
  // Adds the draw's vertices; false when they cannot be read (nothing added).
  bool add(const detail::DrawState& s, const detail::DrawCall& call);
  bool full() const { return bytes_.size() >= kRunBytes; }
  void close() {
    firsts_.clear();
    counts_.clear();
    bytes_.clear();
  }

  const detail::DrawState& first() const { return held_.state; }
  BoundBlocks& firstBlocks() { return held_.blocks; }
  const detail::DrawCall& firstCall() const { return held_.call; }
  ProgramFamily& family() const { return *held_.family; }
  const Program& program() const { return *held_.program; }
  std::uint32_t key() const { return held_.key; }
  // The gathered vertices, slot 0's stride apart, and each draw's first vertex and count in them.
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  const std::vector<GLint>& firsts() const { return firsts_; }
  const std::vector<GLsizei>& counts() const { return counts_; }

 private:
  HeldDraw held_;
  // Whether the draw's vertices are few and whole, for a vertex of `need` bytes read `stride` apart.
  static bool fits(const detail::DrawCall& call, std::uint32_t need, std::uint32_t stride);

  std::uint32_t need_ = 0;  // the bytes of a vertex the layout reads
  std::vector<std::uint8_t> bytes_;
  std::vector<GLint> firsts_;
  std::vector<GLsizei> counts_;
};

}  // namespace host::gpu::gl
