// Inside the GPU layer only: the GL objects one GL back end keeps besides its
// textures and programs, shared by the back end and its executor.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/gpu/descriptor_heap.h"
#include "host/gpu/descs.h"
#include "host/gpu/gl/damage.h"
#include "host/gpu/gl/gl.h"
#include "host/gpu/gl/gl_cache.h"
#include "host/gpu/gl/program.h"
#include "host/gpu/replay.h"
#include "host/gpu/resource.h"

namespace host::gpu::gl {

class GlState {
 public:
  GlState();
  ~GlState();

  // A framebuffer with that colour texture level and depth-stencil texture
  // (either may be 0); made on first use.
  GLuint framebuffer(std::uint64_t colour, std::uint32_t mip, std::uint64_t depthStencil);
  // Forgets every framebuffer that uses the resource.
  void forgetResource(std::uint64_t id);
  // The GL sampler for a static sampler description.
  GLuint sampler(const StaticSamplerDesc& desc);

  // A program that fills rectangles given in pixels (attribute 0, "corner")
  // of a target of `size` (uniform vec2) with `colour` (uniform vec4); built
  // on first use (which binds it), 0 when it does not build.
  struct FillProgram {
    GLuint name = 0;
    GLint size = -1, colour = -1;
    bool tried = false;
  };
  const FillProgram& fillProgram();

  // A GL copy of a buffer resource that the CPU no longer writes (unmapped):
  // uploaded once, renewed when the resource's content version moves.
  struct Mirror {
    GLuint name = 0;
    std::uint64_t version = 0;
    bool filled = false;
  };
  // The GL buffer holding the bytes of `buffer` as they are now, uploaded
  // whole when they changed since the last time; 0 for a mapped buffer.
  GLuint mirror(Resource& buffer);

  // A GL buffer written at rising offsets. Full, it moves on to a fresh GL
  // buffer: what is bound from the old one keeps its bytes for the draws still
  // to come in this execute, and the old one is deleted at the next execute.
  struct Stream {
    GLuint name = 0;
    GLsizeiptr size = 0, used = 0;
    std::vector<GLuint> retired;
  };
  // Where bytes were written: the GL buffer and the offset in it.
  struct Slice {
    GLuint buffer = 0;
    GLintptr offset = 0;
  };
  // Copies `bytes` into the stream at an offset that is a multiple of `align`.
  Slice write(Stream& stream, const void* bytes, GLsizeiptr size, GLsizeiptr align);
  // Deletes the buffers the streams moved on from (between executes only).
  void deleteRetiredStreams();

  std::unordered_map<const PipelineState*, ProgramFamily> programs;
  GLuint vertexArray = 0;
  Stream vertexStream, indexStream, constantStream;
  GLint uniformAlignment = 256;
  GLint maxUniformBlockSize = 16384;  // bytes one uniform block may hold
  GLuint zeroUniforms = 0;   // backs blocks whose root view is unbound
  GLuint whiteTexture = 0;   // sampled where a table names no texture
  GLuint readbackFramebuffer = 0;
  // Constant blocks already in the constant stream during this execute, by
  // address: a root view's bytes do not change while a list is replayed.
  std::unordered_map<GpuVirtualAddress, Slice> streamedConstants;
  GlCache cache;
  // What a depth-stencil texture is known to hold everywhere since its last
  // whole clear (nothing drawn or copied into that part since), by resource id.
  // A clear to what is already there is left out: on a software rasteriser each
  // clear in the middle of a frame rewrites the whole buffer.
  struct DepthStencilContents {
    bool depthKnown = false, stencilKnown = false;
    float depth = 0;
    GLint stencil = 0;
  };
  std::unordered_map<std::uint64_t, DepthStencilContents> depthStencilContents;
  int reportedProblems = 0;

 private:
  struct FramebufferKey {
    std::uint64_t colour;
    std::uint32_t mip;
    std::uint64_t depthStencil;
    bool operator==(const FramebufferKey& o) const {
      return colour == o.colour && mip == o.mip && depthStencil == o.depthStencil;
    }
  };
  struct FramebufferHash {
    std::size_t operator()(const FramebufferKey& k) const {
      return std::hash<std::uint64_t>()(k.colour * 0x9E3779B97F4A7C15ull ^ k.depthStencil ^ (std::uint64_t{k.mip} << 56));
    }
  };
  std::unordered_map<FramebufferKey, GLuint, FramebufferHash> framebuffers_;
  std::unordered_map<std::uint64_t, Mirror> mirrors_;  // by resource id
  std::vector<std::pair<StaticSamplerDesc, GLuint>> samplers_;
  FillProgram fill_;
};

// The redraw of a frame in its damaged rectangles (apart from each other):
// each draw is drawn once in every rectangle it touches, scissored to it, and
// every colour clear is kept inside them.
struct DamagePass {
  std::vector<PixelRect> rects;
  const std::vector<PixelRect>* drawBounds = nullptr;  // of every draw of the frame, in order
  std::size_t nextDraw = 0;                            // runs on from list to list
};

// Calls visit(unit, view, texture) for the first descriptor of each
// shader-resource range of the draw's descriptor tables: the texture the
// shaders read as t<unit>. `view` is null where the heap has no such slot,
// `texture` where the view names no live resource.
template <class Visit>
void forEachTableTexture(const detail::DrawState& s, Visit visit) {
  const auto& params = s.signature->parameters();
  const std::uint32_t step = descriptorIncrement(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  for (std::size_t i = 0; i < params.size() && i < detail::kMaxRootParameters; ++i) {
    if (params[i].type != D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE) continue;
    std::uint32_t offset = 0;
    for (const DescriptorRange& range : params[i].ranges) {
      if (range.offsetInDescriptorsFromTableStart != D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND)
        offset = range.offsetInDescriptorsFromTableStart;
      if (range.rangeType == D3D12_DESCRIPTOR_RANGE_TYPE_SRV) {
        const Descriptor* view =
            s.viewHeap ? s.viewHeap->slot(s.rootTable[i].offset(static_cast<int>(offset), step)) : nullptr;
        Resource* texture = view && view->kind == Descriptor::ShaderResource ? findResource(view->resource) : nullptr;
        visit(range.baseShaderRegister, view, texture);
      }
      offset += range.numDescriptors;
    }
  }
}

// Carries out one closed command list in GL; within `pass` when given.
void executeList(GlState& state, const GraphicsCommandList& list, DamagePass* pass = nullptr);

// Texture copies (copies.cpp); each returns why nothing was copied, or "".
std::string uploadTexture(Resource& texture, std::uint32_t subresource, std::uint32_t x, std::uint32_t y,
                          Resource& buffer, const PlacedSubresourceFootprint& footprint);
std::string readBackTexture(GlState& state, Resource& texture, std::uint32_t subresource, const Box* box,
                            Resource& buffer, const PlacedSubresourceFootprint& footprint);

}  // namespace host::gpu::gl
