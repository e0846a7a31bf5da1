// Inside the GPU layer only: a pipeline's GL programs from its GLSL blobs, with
// the conventions of host/gpu/pipeline.h (attribute names, blocks bN, samplers
// tN, Direct3D clip space).
//
// A pixel shader may name switches its code is specialised on, one pragma a
// line (GL compilers ignore pragmas they do not know):
//   #pragma rk_variant NAME bN OFFSET [LENGTH]
//       1 when a byte of the LENGTH bytes (default 1) at OFFSET of constant
//       block bN is not 0, else 0
//   #pragma rk_variant_count NAME bN OFFSET STRIDE MAX
//       how many of MAX records (STRIDE bytes apart, the first at OFFSET) there
//       are up to the last one whose byte is not 0
// Each draw reads the switches from the constant blocks it binds (an unbound
// block reads zeros) and draws with the program built for those values, which
// sees them as "#define NAME value". A software rasteriser runs both sides of
// every branch, so a program holds only the code of what is switched on.
//
// A vertex shader may name the one constant block that holds what differs
// from object to object (a world matrix):
//   #pragma rk_instanced bN
// Such a pipeline can draw a run of draws that differ only in that block as
// one instanced draw: the layer builds the same source with RK_INSTANCES
// defined as the number of records the block holds, and the shader then
// declares bN as an array of RK_INSTANCES records, instance i reading record
// i (gl_InstanceID). A record is the block as declared without the define.
//
// A vertex shader may say how its position reaches clip space:
//   #pragma rk_position ATTRIBUTE bN bM
//       clip = vec4(ATTRIBUTE, 1) * (first mat4 of bN) * (first mat4 of bM),
//       row-major matrices for row vectors
// The layer then knows on the CPU which pixels a draw can touch, and a frame
// of such draws can be redrawn only where it changed (damage.h).
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/gpu/gl/gl.h"
#include "host/gpu/pipeline.h"

namespace host::gpu::gl {

constexpr int kBindings = 16;  // registers b0..b15 and t0..t15 that reach GL

struct Program {
  GLuint name = 0;
  GLint blockSize[kBindings] = {};  // bytes the block bN needs; 0: not used
  std::uint32_t instances = 0;      // records of the instanced block; 0: a program for single draws
};

// How a vertex shader's position reaches clip space (rk_position).
struct PositionTransform {
  std::string attribute;
  int first = -1, second = -1;  // registers of the two matrices; first -1: no pragma
};

struct VariantSwitch {
  std::string name;
  int block = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 1;  // flags only: bytes read from offset on
  std::uint32_t stride = 0;  // count switches only
  std::uint32_t max = 0;     // count switches only; 0 for a flag
  std::uint32_t bits = 1;    // bits of the key the value takes
};

// The programs of one pipeline: one for each combination of its switches' values
// that a draw has asked for.
class ProgramFamily {
 public:
  // Reads the switches and builds the program with every switch 0; false with the GL log.
  bool build(const PipelineState& pipeline, std::string* log);
  void release();

  const std::vector<VariantSwitch>& switches() const { return switches_; }
  // Packs switch values (one per switch, in order, each within its range) into a key.
  std::uint32_t key(const std::uint32_t* values) const;
  // The program for a key, built on first use (`built` then says so; building
  // leaves the program bound); null with the GL log when it fails. With
  // `instances` above 0 the program draws that many objects at once, their
  // records in the instanced block (null when the pipeline has none).
  const Program* variant(std::uint32_t key, std::string* log, bool* built = nullptr, std::uint32_t instances = 0);
  GLuint baseName() const;

  // The instanced block's register, or -1 when draws cannot be merged.
  int instancedBlock() const { return instancedBlock_; }
  // Bytes of one record of the instanced block.
  std::uint32_t recordBytes() const { return recordBytes_; }
  // The position pragma of the vertex shader (first -1 without one).
  const PositionTransform& position() const { return position_; }

 private:
  const PipelineState* pipeline_ = nullptr;
  std::vector<VariantSwitch> switches_;
  int instancedBlock_ = -1;
  std::uint32_t recordBytes_ = 0;
  PositionTransform position_;
  std::unordered_map<std::uint64_t, Program> variants_;
  std::unordered_map<std::uint64_t, std::string> failures_;
};

// Reads the variant pragmas of a pixel shader; false with the reason for a malformed one.
bool parseVariantSwitches(const std::string& source, std::vector<VariantSwitch>* switches, std::string* log);
// Reads the instanced-block pragma of a vertex shader (-1 without one); false
// with the reason for a malformed or repeated one.
bool parseInstancedBlock(const std::string& source, int* block, std::string* log);
// Reads the position pragma of a vertex shader (first -1 without one); false
// with the reason for a malformed or repeated one.
bool parsePositionTransform(const std::string& source, PositionTransform* position, std::string* log);

// The layer's own small programs (the fills) draw
// rectangles given in target pixels, top row first: this vertex shader takes
// attribute 0, `corner`, in pixels and the target's size in `uniform vec2 size`.
extern const char* const kPixelRectVertexShader;
// Links such a program from its two sources (attribute 0 bound to `corner`);
// 0 when either does not compile or they do not link.
GLuint linkPixelRectProgram(const char* vertex, const char* pixel);

}  // namespace host::gpu::gl
