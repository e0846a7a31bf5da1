// Replays a command list in GL. Every draw states the whole pipeline state it
// needs, so nothing leaks from one draw, clear or list into the next; the
// cache of what GL already holds turns that into the calls that change
// something. Buffers the CPU no longer writes are drawn from their GL mirrors,
// uploaded once; mapped ones, and every constant block, are streamed.
//
// Consecutive draws of one mesh that differ only in their per-object block
// are held back and drawn as one instanced draw (draw_batch.h), in recorded
// order, so blending and depth tests see them as the separate draws would.
// Consecutive small non-indexed draws that differ only in their vertices (the
// renderer's immediate 2-D strips, each from a buffer of its own) are held
// back too: their vertices go into the stream together and one multi-draw
// draws them, in order, instead of a GL copy of every buffer and a draw each.
// Anything else than a state change or a draw that joins draws the run first.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/gpu/format.h"
#include "host/gpu/frame_stats.h"
#include "host/gpu/gl/draw_batch.h"
#include "host/gpu/gl/formats.h"
#include "host/gpu/gl/state.h"
#include "host/gpu/replay_mode.h"

namespace host::gpu::gl {
namespace {

// Texture rows are stored top row first (see program.cpp), so rectangles keep
// Direct3D's numbers.
std::array<GLint, 4> scissorBox(const Rect& r) {
  return {r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top)};
}

// The colour of a whole clear as the byte a whole clear stores: rounded to
// nearest, ties to even, as llvmpipe packs a clear colour. A scissored clear
// runs as a drawn quad, whose conversion goes down on ties (0.1 gives 25
// there, 26 in a whole clear). Within a damaged rectangle the channel is
// given as that byte plus a quarter, so that either conversion lands on it.
float asWholeClearByte(float channel) {
  if (!(channel > 0.0f)) return 0.0f;
  if (channel >= 1.0f) return 1.0f;
  const float biased = channel * (255.0f / 256.0f) + 32768.0f;  // the byte lands in the low mantissa bits
  std::uint32_t bits = 0;
  std::memcpy(&bits, &biased, 4);
  return (static_cast<float>(bits & 0xff) + 0.25f) / 255.0f;
}

// Commands that only change the state the next draw sees.
bool changesStateOnly(const Command& c) {
  return std::holds_alternative<cmd::SetPipelineState>(c) || std::holds_alternative<cmd::SetRootSignature>(c) ||
         std::holds_alternative<cmd::SetViewports>(c) || std::holds_alternative<cmd::SetScissorRects>(c) ||
         std::holds_alternative<cmd::SetRenderTargets>(c) || std::holds_alternative<cmd::SetStencilRef>(c) ||
         std::holds_alternative<cmd::SetBlendFactor>(c) || std::holds_alternative<cmd::SetPrimitiveTopology>(c) ||
         std::holds_alternative<cmd::SetVertexBuffers>(c) || std::holds_alternative<cmd::SetIndexBuffer>(c) ||
         std::holds_alternative<cmd::SetDescriptorHeaps>(c) ||
         std::holds_alternative<cmd::SetRootConstantBufferView>(c) ||
         std::holds_alternative<cmd::SetRootDescriptorTable>(c);
}

// The records one instanced program holds for a run of `count` draws: a few
// sizes eight times apart, so that a short run binds a short block.
std::uint32_t instanceCapacity(std::uint32_t count, std::uint32_t limit) {
  std::uint32_t capacity = 8;
  while (capacity < count && capacity < limit) capacity *= 8;
  return std::min(capacity, limit);
}

class GlExecutor : public detail::Executor {
 public:
  GlExecutor(GlState& state, DamagePass* pass)
      : state_(state), cache_(state.cache), merging_(!glReferenceReplay()), pass_(pass) {}

  void command(const Command& command, const detail::DrawState&) override {
    if (std::holds_alternative<cmd::Draw>(command) || std::holds_alternative<cmd::DrawIndexed>(command)) return;
    if (!changesStateOnly(command)) flushHeld();
    // A buffer copy may rewrite constant blocks already streamed.
    if (std::holds_alternative<cmd::CopyBufferRegion>(command)) state_.streamedConstants.clear();
  }

  // Draws what is held back; the end of the list.
  void finish() { flushHeld(); }

  void clearRenderTarget(const cmd::ClearRenderTarget& c) override {
    const GLuint framebuffer = state_.framebuffer(c.target, c.mipSlice, 0);
    if (!framebuffer) return;
    if (Resource* target = findResource(c.target)) target->markWritten();
    bindFramebuffer(framebuffer);
    colorMask({1, 1, 1, 1});
    float colour[4] = {c.color[0], c.color[1], c.color[2], c.color[3]};
    if (pass_ && c.rects.empty()) {
      for (float& channel : colour) channel = asWholeClearByte(channel);
      if (fillDamage(c.target, colour)) return;
    }
    clearIn(c.rects, pass_ != nullptr, [&] { glClearBufferfv(GL_COLOR, 0, colour); });
  }

  // A whole clear within the damaged rectangles, as one draw of them all: a
  // scissored clear is a drawn rectangle of its own on a software rasteriser,
  // with all the state it saves and restores around it. False when the fill
  // program is missing (the caller clears rectangle by rectangle).
  bool fillDamage(std::uint64_t id, const float colour[4]) {
    Resource* target = findResource(id);
    if (!target) return false;
    const GlState::FillProgram& fill = state_.fillProgram();
    if (!fill.name) return false;
    cache_.program.reset();  // building it may have bound it
    useProgram(fill.name);
    const auto width = static_cast<GLint>(target->getDesc().width), height = static_cast<GLint>(target->getDesc().height);
    glUniform2f(fill.size, static_cast<float>(width), static_cast<float>(height));
    glUniform4fv(fill.colour, 1, colour);
    enable(cache_.scissorTest, GL_SCISSOR_TEST, false);
    enable(cache_.blend, GL_BLEND, false);
    enable(cache_.depthTest, GL_DEPTH_TEST, false);
    enable(cache_.stencilTest, GL_STENCIL_TEST, false);
    enable(cache_.cull, GL_CULL_FACE, false);
    if (differs(cache_.polygonMode, GLint{GL_FILL})) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (differs(cache_.viewport, std::array<GLint, 4>{0, 0, width, height})) glViewport(0, 0, width, height);
    fillCorners_.clear();
    for (const PixelRect& r : pass_->rects) {
      const float x0 = float(r.left), y0 = float(r.top), x1 = float(r.right), y1 = float(r.bottom);
      fillCorners_.insert(fillCorners_.end(), {x0, y0, x1, y0, x0, y1, x0, y1, x1, y0, x1, y1});
    }
    const GlState::Slice at = state_.write(state_.vertexStream, fillCorners_.data(),
                                           static_cast<GLsizeiptr>(fillCorners_.size() * sizeof(float)), 16);
    if (differs(cache_.vertexArray, state_.vertexArray)) glBindVertexArray(state_.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, at.buffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void*>(at.offset));
    cache_.attribute[0].reset();  // the next draw points it anew
    ++frameCounters().draws;
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(fillCorners_.size() / 2));
    return true;
  }

  void clearDepthStencil(const cmd::ClearDepthStencil& c) override {
    const GLuint framebuffer = state_.framebuffer(0, 0, c.target);
    Resource* target = findResource(c.target);
    if (!framebuffer || !target) return;
    const bool hasStencil = target->getDesc().format == DXGI_FORMAT_D24_UNORM_S8_UINT;
    const GLint stencilValue = c.stencil;
    bool depth = c.flags & D3D12_CLEAR_FLAG_DEPTH;
    bool stencil = (c.flags & D3D12_CLEAR_FLAG_STENCIL) && hasStencil;
    GlState::DepthStencilContents& known = state_.depthStencilContents[c.target];
    // Whole even while a frame is redrawn in part: a software rasteriser
    // clears a whole buffer for less than a drawn rectangle, and the buffer
    // then holds what the whole frame would leave in the damaged parts.
    if (c.rects.empty()) {
      depth = depth && !(known.depthKnown && known.depth == c.depth);
      stencil = stencil && !(known.stencilKnown && known.stencil == stencilValue);
      if (depth) known.depthKnown = true, known.depth = c.depth;
      if (stencil) known.stencilKnown = true, known.stencil = stencilValue;
      if (!depth && !stencil) return;
    } else {
      if (depth) known.depthKnown = false;
      if (stencil) known.stencilKnown = false;
    }
    bindFramebuffer(framebuffer);
    if (differs(cache_.depthMask, GLint{GL_TRUE})) glDepthMask(GL_TRUE);
    if (differs(cache_.stencilWriteMask, GLint{0xff})) glStencilMask(0xff);
    clearIn(c.rects, false, [&] {
      if (depth && stencil)
        glClearBufferfi(GL_DEPTH_STENCIL, 0, c.depth, stencilValue);
      else if (depth)
        glClearBufferfv(GL_DEPTH, 0, &c.depth);
      else if (stencil)
        glClearBufferiv(GL_STENCIL, 0, &stencilValue);
    });
  }

  // Within damaged rectangles, the draw once in each that it touches. Draws
  // held back were bound to the last rectangle's scissor: they are drawn
  // before it changes.
  void draw(const detail::DrawState& s, const detail::DrawCall& call, const std::string& problem) override {
    if (!pass_) return drawWhole(s, call, problem);
    const std::size_t index = pass_->nextDraw++;
    if (!pass_->drawBounds || index >= pass_->drawBounds->size()) return;
    const PixelRect& bounds = (*pass_->drawBounds)[index];
    for (const PixelRect& r : pass_->rects) {
      if (!touches(bounds, r)) continue;
      if (!(r == clip_)) {
        flushHeld();
        clip_ = r;
      }
      drawWhole(s, call, problem);
    }
  }

  void drawWhole(const detail::DrawState& s, const detail::DrawCall& call, const std::string& problem) {
    if (!problem.empty()) return;  // reported with the list's other problems
    if (call.count == 0 || call.instances == 0) return;
    auto family = state_.programs.find(s.pipeline);
    if (family == state_.programs.end()) return;
    blocks_.read(s);
    std::uint32_t key = 0;
    const Program* program = programFor(family->second, &key);
    if (!program) return;
    if (range_.open()) {
      if (range_.joins(s, blocks_, call, program) && range_.add(s, call)) {
        if (range_.full()) flushRange();
        return;
      }
      // The held draw's vertices again under another world matrix: the held
      // draw starts an instanced run, which this one may join.
      if (range_.holdsOneDrawOf(s))
        startRunOfOneMesh();
      else
        flushRange();
    }
    if (batch_.open()) {
      if (batch_.joins(s, blocks_, call, program)) {
        batch_.add(blocks_);
        if (batch_.full()) flushBatch();
        return;
      }
      flushBatch();
    }
    if (!bindState(s, blocks_, *program)) return;
    if (merging_ && RangeRun::eligible(s, call)) {
      range_.start(s, blocks_, call, family->second, *program, key);
      if (range_.add(s, call)) return;
      range_.close();
    }
    drawOrStartRun(s, call, blocks_, family->second, *program, key);
  }

  void copyTexture(const cmd::CopyTextureRegion& c) override {
    state_.cache = GlCache{};  // copies bind textures and framebuffers of their own
    Resource* dst = findResource(c.dst.resource);
    Resource* src = findResource(c.src.resource);
    state_.depthStencilContents.erase(c.dst.resource);
    if (dst) dst->markWritten();  // what draws sample from it has changed
    if (!dst || !src) return report("texture copy of a released resource");
    std::string problem = "texture copy of an unsupported kind";
    if (c.dst.type == D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX && c.src.type == D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT)
      problem = uploadTexture(*dst, c.dst.subresource, c.dstX, c.dstY, *src, c.src.footprint);
    else if (c.src.type == D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX &&
             c.dst.type == D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT)
      problem = readBackTexture(state_, *src, c.src.subresource, c.hasBox ? &c.box : nullptr, *dst, c.dst.footprint);
    if (!problem.empty()) report(problem);
  }

 private:
  // Binds everything a draw needs but its vertices; false when its target
  // cannot be drawn into.
  bool bindState(const detail::DrawState& s, BoundBlocks& blocks, const Program& program) {
    Resource* target = findResource(s.targets.targets[0]);
    if (!target) return false;
    target->markWritten();  // a texture drawn into has new content for whoever samples it
    const std::uint32_t mip = s.targets.mipSlices.empty() ? 0 : s.targets.mipSlices[0];
    const GLuint framebuffer = state_.framebuffer(target->id(), mip, s.targets.depthStencil);
    if (!framebuffer) {
      report("render target and depth buffer cannot be drawn into together");
      return false;
    }
    bindFramebuffer(framebuffer);
    useProgram(program.name);
    rasterizer(s.pipeline->desc().rasterizerState);
    depthStencil(s);
    blend(s);
    const std::array<GLint, 4> viewport{static_cast<GLint>(std::lround(s.viewport.topLeftX)),
                                        static_cast<GLint>(std::lround(s.viewport.topLeftY)),
                                        static_cast<GLint>(std::lround(std::max(0.0f, s.viewport.width))),
                                        static_cast<GLint>(std::lround(std::max(0.0f, s.viewport.height)))};
    if (differs(cache_.viewport, viewport)) glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (differs(cache_.depthRange, std::array<float, 2>{s.viewport.minDepth, s.viewport.maxDepth}))
      glDepthRange(s.viewport.minDepth, s.viewport.maxDepth);
    enable(cache_.scissorTest, GL_SCISSOR_TEST, true);  // Direct3D always scissors
    scissor(s.scissor);
    bindConstants(program, blocks);
    bindTextures(s);
    return true;
  }

  // Draws the held range run: its gathered vertices streamed at once, then
  // one multi-draw (a run of one, one draw). Everything else was bound when
  // the run started and has not changed since, but for the program: building
  // the next draw's variant binds that one.
  void flushRange() {
    if (!range_.open()) return;
    useProgram(range_.program().name);
    const detail::DrawState& s = range_.first();
    const std::vector<std::uint8_t>& bytes = range_.bytes();
    const std::uint32_t count = range_.count();
    const GlState::Slice at =
        state_.write(state_.vertexStream, bytes.data(), static_cast<GLsizeiptr>(bytes.size()), 16);
    GLuint buffers[detail::kVertexSlots] = {at.buffer};
    GLintptr bases[detail::kVertexSlots] = {at.offset};
    pointAttributes(s, buffers, bases);
    ++frameCounters().draws;
    if (count == 1) {
      glDrawArrays(primitive(s.topology), range_.firsts()[0], range_.counts()[0]);
    } else {
      glMultiDrawArrays(primitive(s.topology), range_.firsts().data(), range_.counts().data(),
                        static_cast<GLsizei>(count));
      frameCounters().mergedDraws += count - 1;
    }
    range_.close();
  }

  // The held run of one draw turns into the start of an instanced run (or a
  // draw of its own) as the draw would have been taken without range runs.
  void startRunOfOneMesh() {
    const detail::DrawState s = range_.first();
    const detail::DrawCall call = range_.firstCall();
    BoundBlocks blocks = range_.firstBlocks();
    ProgramFamily& family = range_.family();
    const Program& program = range_.program();
    const std::uint32_t key = range_.key();
    range_.close();
    useProgram(program.name);
    drawOrStartRun(s, call, blocks, family, program, key);
  }

  // Binds the draw's vertices (everything else is bound) and draws it, or
  // holds it back as the first of an instanced run.
  void drawOrStartRun(const detail::DrawState& s, const detail::DrawCall& call, BoundBlocks& blocks,
                      ProgramFamily& family, const Program& program, std::uint32_t key) {
    Vertices v;
    if (!bindVertices(s, call, &v)) return;
    const std::uint32_t limit = mergeLimit(family, program);
    if (merging_ && call.instances == 1 && !v.streamed && limit > 1) {
      batch_.start(s, blocks, call, family, program, key, v, limit);
      return;
    }
    drawCall(s.topology, call, v, call.instances);
  }

  // Where the draw's vertices start in the bound GL buffers (the vertex that
  // GL counts as 0), and its indices.
  void drawCall(PrimitiveTopology topology, const detail::DrawCall& call, const Vertices& v, std::uint32_t instances) {
    ++frameCounters().draws;
    const GLenum mode = primitive(topology);
    if (!call.indexed) {
      glDrawArraysInstanced(mode, static_cast<GLint>(call.start - v.firstVertex), static_cast<GLsizei>(call.count),
                            static_cast<GLsizei>(instances));
    } else {
      glDrawElementsInstancedBaseVertex(mode, static_cast<GLsizei>(call.count), v.indexType,
                                        reinterpret_cast<const void*>(v.indexOffset), static_cast<GLsizei>(instances),
                                        static_cast<GLint>(std::int64_t{call.baseVertex} - v.firstVertex));
    }
  }

  void flushHeld() {
    flushRange();
    flushBatch();
  }

  void useProgram(GLuint name) {
    if (differs(cache_.program, name)) glUseProgram(name);
  }

  // How many draws of the program one run may hold: what one uniform block
  // holds of the pipeline's records; 0 when its draws cannot be merged.
  std::uint32_t mergeLimit(const ProgramFamily& family, const Program& program) const {
    const int block = family.instancedBlock();
    if (block < 0 || !program.blockSize[block] || !family.recordBytes()) return 0;
    return static_cast<std::uint32_t>(state_.maxUniformBlockSize) / family.recordBytes();
  }

  // Binds the instanced block to `bytes` of `size` in the constant stream.
  void bindRecords(int block, const std::uint8_t* bytes, std::size_t size) {
    const GlState::Slice at =
        state_.write(state_.constantStream, bytes, static_cast<GLsizeiptr>(size), state_.uniformAlignment);
    const std::array<GLintptr, 3> binding{at.buffer, at.offset, static_cast<GLintptr>(size)};
    if (differs(cache_.uniform[block], binding))
      glBindBufferRange(GL_UNIFORM_BUFFER, static_cast<GLuint>(block), at.buffer, at.offset,
                        static_cast<GLsizeiptr>(size));
  }

  // Draws the held-back run: one instanced draw with the records gathered in
  // the instanced block; a run of one as it was bound. When the instanced
  // program cannot be built, each draw on its own.
  void flushBatch() {
    if (!batch_.open()) return;
    ProgramFamily& family = batch_.family();
    const std::uint32_t count = batch_.count(), record = family.recordBytes();
    const int block = family.instancedBlock();
    const PrimitiveTopology topology = batch_.topology();
    if (count > 1) {
      const std::uint32_t capacity = instanceCapacity(count, mergeLimit(family, batch_.program()));
      std::string log;
      bool built = false;
      const Program* instanced = family.variant(batch_.key(), &log, &built, capacity);
      if (built) cache_.program.reset();  // building a program binds it
      if (instanced) {
        useProgram(instanced->name);
        records_.assign(std::size_t{capacity} * record, 0);
        std::memcpy(records_.data(), batch_.records().data(), std::size_t{count} * record);
        bindRecords(block, records_.data(), records_.size());
        drawCall(topology, batch_.call(), batch_.vertices(), count);
        frameCounters().mergedDraws += count - 1;
        batch_.close();
        return;
      }
      if (state_.reportedProblems++ < 20)
        std::fprintf(stderr, "host::gpu: instanced variant does not build, drawn one by one: %s\n", log.c_str());
    }
    useProgram(batch_.program().name);
    for (std::uint32_t i = 0; i < count; ++i) {
      // The first draw's own block is bound already.
      if (i > 0) bindRecords(block, batch_.records().data() + std::size_t{i} * record, record);
      drawCall(topology, batch_.call(), batch_.vertices(), 1);
    }
    batch_.close();
  }

  void report(const std::string& problem) {
    if (state_.reportedProblems++ < 20) std::fprintf(stderr, "host::gpu: skipped: %s\n", problem.c_str());
  }

  void enable(std::optional<bool>& slot, GLenum capability, bool on) {
    if (!differs(slot, on)) return;
    if (on)
      glEnable(capability);
    else
      glDisable(capability);
  }

  void bindFramebuffer(GLuint framebuffer) {
    if (differs(cache_.framebuffer, framebuffer)) glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  }

  void colorMask(const std::array<GLint, 4>& m) {
    if (differs(cache_.colorMask, m))
      glColorMask(GLboolean(m[0]), GLboolean(m[1]), GLboolean(m[2]), GLboolean(m[3]));
  }

  // Within a damaged rectangle, the part of `r` inside it.
  void scissor(Rect r, bool withinDamage = true) {
    if (pass_ && withinDamage) {
      const PixelRect inside = intersection({r.left, r.top, r.right, r.bottom}, clip_);
      r = {inside.left, inside.top, inside.right, inside.bottom};
    }
    const std::array<GLint, 4> box = scissorBox(r);
    if (differs(cache_.scissor, box)) glScissor(box[0], box[1], box[2], box[3]);
  }

  // Clears ignore the scissor unless they name rectangles. `withinDamage`
  // keeps them inside each damaged rectangle of a frame redrawn in part.
  template <class F>
  void clearIn(const std::vector<Rect>& rects, bool withinDamage, F clear) {
    if (withinDamage) {
      enable(cache_.scissorTest, GL_SCISSOR_TEST, true);
      for (const PixelRect& r : pass_->rects) {
        clip_ = r;
        if (rects.empty()) {
          scissor({r.left, r.top, r.right, r.bottom});
          clear();
        }
        for (const Rect& named : rects) {
          scissor(named);
          clear();
        }
      }
      return;
    }
    if (rects.empty()) {
      enable(cache_.scissorTest, GL_SCISSOR_TEST, false);
      clear();
      return;
    }
    enable(cache_.scissorTest, GL_SCISSOR_TEST, true);
    for (const Rect& r : rects) {
      scissor(r, false);
      clear();
    }
  }

  void rasterizer(const RasterizerDesc& r) {
    enable(cache_.cull, GL_CULL_FACE, r.cullMode != D3D12_CULL_MODE_NONE);
    // Rows are stored top first, which mirrors the winding GL sees.
    const std::array<GLint, 2> faces{r.cullMode == D3D12_CULL_MODE_FRONT ? GL_FRONT : GL_BACK,
                                     r.frontCounterClockwise ? GL_CW : GL_CCW};
    if (differs(cache_.cullAndFront, faces)) {
      glCullFace(static_cast<GLenum>(faces[0]));
      glFrontFace(static_cast<GLenum>(faces[1]));
    }
    enable(cache_.depthClamp, GL_DEPTH_CLAMP, !r.depthClipEnable);
    const GLint fill = r.fillMode == D3D12_FILL_MODE_WIREFRAME ? GL_LINE : GL_FILL;
    if (differs(cache_.polygonMode, fill)) glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(fill));
    const bool offset = r.depthBias || r.slopeScaledDepthBias;
    enable(cache_.polygonOffset, GL_POLYGON_OFFSET_FILL, offset);
    if (offset && differs(cache_.polygonOffsetValues,
                          std::array<float, 2>{r.slopeScaledDepthBias, static_cast<float>(r.depthBias)}))
      glPolygonOffset(r.slopeScaledDepthBias, static_cast<float>(r.depthBias));
  }

  // A draw that may write depth or stencil leaves that part of its buffer unknown.
  void forgetWrittenDepthStencil(const detail::DrawState& s, bool writesDepth, bool stencilTest) {
    const DepthStencilDesc& d = s.pipeline->desc().depthStencilState;
    auto keeps = [](const DepthStencilOpDesc& f) {
      return f.stencilFailOp == D3D12_STENCIL_OP_KEEP && f.stencilDepthFailOp == D3D12_STENCIL_OP_KEEP &&
             f.stencilPassOp == D3D12_STENCIL_OP_KEEP;
    };
    const bool writesStencil = stencilTest && d.stencilWriteMask != 0 && !(keeps(d.frontFace) && keeps(d.backFace));
    if (!writesDepth && !writesStencil) return;
    auto known = state_.depthStencilContents.find(s.targets.depthStencil);
    if (known == state_.depthStencilContents.end()) return;
    if (writesDepth) known->second.depthKnown = false;
    if (writesStencil) known->second.stencilKnown = false;
  }

  // Without a depth-stencil view there is no depth or stencil test at all.
  void depthStencil(const detail::DrawState& s) {
    const DepthStencilDesc& d = s.pipeline->desc().depthStencilState;
    const bool bound = s.targets.depthStencil != 0;
    const bool depth = bound && d.depthEnable;
    const bool stencil = bound && d.stencilEnable;
    forgetWrittenDepthStencil(s, depth && d.depthWriteMask == D3D12_DEPTH_WRITE_MASK_ALL, stencil);
    enable(cache_.depthTest, GL_DEPTH_TEST, depth);
    if (depth && differs(cache_.depthFunc, static_cast<GLint>(compareFunction(d.depthFunc))))
      glDepthFunc(compareFunction(d.depthFunc));
    const GLint depthWrite = depth && d.depthWriteMask == D3D12_DEPTH_WRITE_MASK_ALL ? GL_TRUE : GL_FALSE;
    if (differs(cache_.depthMask, depthWrite)) glDepthMask(static_cast<GLboolean>(depthWrite));
    enable(cache_.stencilTest, GL_STENCIL_TEST, stencil);
    if (!stencil) return;
    const GLint ref = static_cast<GLint>(s.stencilRef & 0xff);
    const std::array<GLint, 12> values{
        static_cast<GLint>(compareFunction(d.frontFace.stencilFunc)), static_cast<GLint>(compareFunction(d.backFace.stencilFunc)),
        ref, static_cast<GLint>(d.stencilReadMask),
        static_cast<GLint>(stencilOp(d.frontFace.stencilFailOp)), static_cast<GLint>(stencilOp(d.frontFace.stencilDepthFailOp)),
        static_cast<GLint>(stencilOp(d.frontFace.stencilPassOp)), static_cast<GLint>(stencilOp(d.backFace.stencilFailOp)),
        static_cast<GLint>(stencilOp(d.backFace.stencilDepthFailOp)), static_cast<GLint>(stencilOp(d.backFace.stencilPassOp)),
        0, 0};
    if (differs(cache_.stencil, values)) {
      glStencilFuncSeparate(GL_FRONT, static_cast<GLenum>(values[0]), ref, d.stencilReadMask);
      glStencilFuncSeparate(GL_BACK, static_cast<GLenum>(values[1]), ref, d.stencilReadMask);
      glStencilOpSeparate(GL_FRONT, static_cast<GLenum>(values[4]), static_cast<GLenum>(values[5]),
                          static_cast<GLenum>(values[6]));
      glStencilOpSeparate(GL_BACK, static_cast<GLenum>(values[7]), static_cast<GLenum>(values[8]),
                          static_cast<GLenum>(values[9]));
    }
    if (differs(cache_.stencilWriteMask, static_cast<GLint>(d.stencilWriteMask))) glStencilMask(d.stencilWriteMask);
  }

  void blend(const detail::DrawState& s) {
    const RenderTargetBlendDesc& b = s.pipeline->desc().blendState.renderTarget[0];
    enable(cache_.blend, GL_BLEND, b.blendEnable);
    if (b.blendEnable) {
      const std::array<GLint, 6> functions{
          static_cast<GLint>(blendFactor(b.srcBlend)), static_cast<GLint>(blendFactor(b.destBlend)),
          static_cast<GLint>(blendFactor(b.srcBlendAlpha)), static_cast<GLint>(blendFactor(b.destBlendAlpha)),
          static_cast<GLint>(blendOp(b.blendOp)), static_cast<GLint>(blendOp(b.blendOpAlpha))};
      if (differs(cache_.blendFunctions, functions)) {
        glBlendFuncSeparate(static_cast<GLenum>(functions[0]), static_cast<GLenum>(functions[1]),
                            static_cast<GLenum>(functions[2]), static_cast<GLenum>(functions[3]));
        glBlendEquationSeparate(static_cast<GLenum>(functions[4]), static_cast<GLenum>(functions[5]));
      }
      const std::array<float, 4> factor{s.blendFactor[0], s.blendFactor[1], s.blendFactor[2], s.blendFactor[3]};
      if (differs(cache_.blendColor, factor)) glBlendColor(factor[0], factor[1], factor[2], factor[3]);
    }
    const ColorWriteEnable m = b.renderTargetWriteMask;
    colorMask({m & 1 ? 1 : 0, m & 2 ? 1 : 0, m & 4 ? 1 : 0, m & 8 ? 1 : 0});
  }

  // Points the attributes at the draw's vertices and binds its indices. A
  // buffer the CPU no longer writes is drawn from its GL mirror in place; a
  // mapped one has the part the draw reads (from firstVertex on) streamed. The
  // ranges were checked by the replay.
  bool bindVertices(const detail::DrawState& s, const detail::DrawCall& call, Vertices* out) {
    const auto& layout = s.pipeline->inputLayout();
    std::uint32_t need[detail::kVertexSlots] = {};
    for (const PipelineState::InputElement& e : layout) {
      FormatInfo info;
      if (!formatInfo(e.format, &info)) {
        report("vertex element format GL cannot read");
        return false;
      }
      need[e.inputSlot] = std::max(need[e.inputSlot], e.offset + info.bytes);
    }
    // Per slot: the GL buffer and the offset of vertex 0 (as GL counts it) in it.
    GLuint buffers[detail::kVertexSlots] = {};
    GLintptr bases[detail::kVertexSlots] = {};
    bool streamed = false;
    for (std::uint32_t slot = 0; slot < detail::kVertexSlots; ++slot) {
      if (!need[slot]) continue;
      const VertexBufferView& v = s.vertexBuffers[slot];
      if (v.strideInBytes == 0 && call.vertexCount > 1) {
        report("vertex stride 0");
        return false;
      }
      std::uint64_t offset = 0;
      Resource* resource = findBufferByAddress(v.bufferLocation, &offset);
      if (!resource) return false;
      buffers[slot] = state_.mirror(*resource);
      bases[slot] = static_cast<GLintptr>(offset);
      if (!buffers[slot]) streamed = true;
    }
    // A draw with a mapped buffer streams every slot, so that vertex 0 is the
    // same vertex (firstVertex) in all of them.
    // Streamed vertices start at firstVertex; mirrored ones at the view's start.
    out->firstVertex = streamed ? call.firstVertex : 0;
    out->streamed = streamed;
    for (std::uint32_t slot = 0; streamed && slot < detail::kVertexSlots; ++slot) {
      if (!need[slot]) continue;
      const VertexBufferView& v = s.vertexBuffers[slot];
      std::uint64_t available = 0;
      const std::uint8_t* bytes = detail::bufferBytes(v.bufferLocation, v.sizeInBytes, &available);
      const std::uint64_t from = std::uint64_t{call.firstVertex} * v.strideInBytes;
      const std::uint64_t length = std::uint64_t{call.vertexCount - 1} * v.strideInBytes + need[slot];
      if (!bytes || from + length > available) return false;
      const GlState::Slice at = state_.write(state_.vertexStream, bytes + from, static_cast<GLsizeiptr>(length), 16);
      buffers[slot] = at.buffer;
      bases[slot] = at.offset;
    }
    pointAttributes(s, buffers, bases);
    return !call.indexed || bindIndices(s, call, out);
  }

  // Points the layout's attributes at `buffers` (per slot), vertex 0 at `bases`.
  void pointAttributes(const detail::DrawState& s, const GLuint* buffers, const GLintptr* bases) {
    const auto& layout = s.pipeline->inputLayout();
    if (differs(cache_.vertexArray, state_.vertexArray)) glBindVertexArray(state_.vertexArray);
    for (std::size_t i = 0; i < layout.size() && i < detail::kVertexSlots; ++i) {
      const PipelineState::InputElement& e = layout[i];
      AttributeFormat a;
      attributeFormat(e.format, &a);
      const GLintptr stride = s.vertexBuffers[e.inputSlot].strideInBytes;
      const std::array<GLintptr, 8> attribute{1, buffers[e.inputSlot], a.size, static_cast<GLintptr>(a.type),
                                              a.normalized, a.integer, stride, bases[e.inputSlot] + e.offset};
      if (!differs(cache_.attribute[i], attribute)) continue;
      const auto index = static_cast<GLuint>(i);
      const void* pointer = reinterpret_cast<const void*>(attribute[7]);
      glBindBuffer(GL_ARRAY_BUFFER, buffers[e.inputSlot]);
      glEnableVertexAttribArray(index);
      if (a.integer)
        glVertexAttribIPointer(index, a.size, a.type, static_cast<GLsizei>(stride), pointer);
      else
        glVertexAttribPointer(index, a.size, a.type, a.normalized, static_cast<GLsizei>(stride), pointer);
    }
    for (std::size_t i = layout.size(); i < detail::kVertexSlots; ++i) {
      auto& slot = cache_.attribute[i];
      if (slot && (*slot)[0] == 0) continue;
      slot = std::array<GLintptr, 8>{};
      glDisableVertexAttribArray(static_cast<GLuint>(i));
    }
  }

  bool bindIndices(const detail::DrawState& s, const detail::DrawCall& call, Vertices* out) {
    const bool wide = s.indexBuffer.format == DXGI_FORMAT_R32_UINT;
    const std::uint64_t size = wide ? 4 : 2;
    out->indexType = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    std::uint64_t offset = 0;
    Resource* resource = findBufferByAddress(s.indexBuffer.bufferLocation, &offset);
    if (!resource) return false;
    GLuint buffer = state_.mirror(*resource);
    if (buffer) {
      out->indexOffset = offset + std::uint64_t{call.start} * size;
    } else {
      const std::uint8_t* bytes = resource->bufferBytes().data() + offset + std::uint64_t{call.start} * size;
      const GlState::Slice at = state_.write(state_.indexStream, bytes, static_cast<GLsizeiptr>(call.count * size), 4);
      buffer = at.buffer;
      out->indexOffset = static_cast<std::uintptr_t>(at.offset);
      out->streamed = true;
    }
    if (differs(cache_.elementBuffer, buffer)) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    return true;
  }

  // The program of the pipeline for the values its switches read from the bound constants.
  const Program* programFor(ProgramFamily& family, std::uint32_t* key) {
    std::string log;
    bool built = false;
    *key = variantKey(family, blocks_);
    const Program* program = family.variant(*key, &log, &built);
    if (built) cache_.program.reset();  // building a program binds it
    if (!program) report("pipeline variant does not build: " + log);
    return program;
  }

  // Root constant-buffer views at bN become the uniform block bN, streamed
  // once per execute and bound by offset. Blocks with no view read zeros.
  // Each binding spans the block's own size only: a software rasteriser
  // copies the whole bound range into every draw it queues, and the view's
  // upload heap runs on for tens of kilobytes.
  void bindConstants(const Program& program, BoundBlocks& blocks) {
    for (int reg = 0; reg < kBindings; ++reg) {
      if (!program.blockSize[reg]) continue;
      const auto size = static_cast<std::uint64_t>(program.blockSize[reg]);
      std::uint64_t available = 0;
      const GpuVirtualAddress address = blocks.address(reg);
      const std::uint8_t* bytes = blocks.bytes(reg, &available);
      std::array<GLintptr, 3> binding{state_.zeroUniforms, 0, static_cast<GLintptr>(size)};
      if (bytes) {
        auto [at, fresh] = state_.streamedConstants.try_emplace(address);
        if (fresh) {
          // A block that reaches past its buffer's end reads zeros there.
          block_.assign(size, 0);
          std::memcpy(block_.data(), bytes, std::min(available, size));
          at->second = state_.write(state_.constantStream, block_.data(), static_cast<GLsizeiptr>(size),
                                    state_.uniformAlignment);
        }
        binding = {at->second.buffer, at->second.offset, static_cast<GLintptr>(size)};
      }
      if (differs(cache_.uniform[reg], binding))
        glBindBufferRange(GL_UNIFORM_BUFFER, static_cast<GLuint>(reg), static_cast<GLuint>(binding[0]), binding[1],
                          binding[2]);
    }
  }

  // The first descriptor of each SRV range of a table is the texture tN.
  void bindTextures(const detail::DrawState& s) {
    const auto& samplers = s.signature->staticSamplers();
    forEachTableTexture(s, [&](std::uint32_t unit, const Descriptor* view, Resource* texture) {
      if (unit >= static_cast<std::uint32_t>(kBindings)) return;
      bindTexture(unit, texture, view);
      const StaticSamplerDesc* sampler = samplers.empty() ? nullptr : &samplers[0];
      for (const StaticSamplerDesc& d : samplers)
        if (d.shaderRegister == unit) sampler = &d;
      const GLuint name = sampler ? state_.sampler(*sampler) : 0;
      if (differs(cache_.sampler[unit], name)) glBindSampler(unit, name);
    });
  }

  void bindTexture(std::uint32_t unit, Resource* texture, const Descriptor* view) {
    const GLuint name = texture && texture->glName ? texture->glName : state_.whiteTexture;
    if (differs(cache_.texture[unit], name)) {
      if (differs(cache_.activeUnit, static_cast<GLuint>(unit))) glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, name);
    }
    if (name == state_.whiteTexture) return;
    // The view's mip range lives on the texture object: set when it changes.
    const std::uint32_t mips = texture->getDesc().mipLevels;
    const std::uint32_t first = std::min(view->shaderResource.mostDetailedMip, mips - 1);
    const std::uint32_t count = std::min(view->shaderResource.mipLevels, mips - first);
    const auto levels = static_cast<std::uint64_t>(first) << 32 | (first + count - 1);
    if (texture->glLevels == levels) return;
    texture->glLevels = levels;
    if (differs(cache_.activeUnit, static_cast<GLuint>(unit))) glActiveTexture(GL_TEXTURE0 + unit);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, static_cast<GLint>(first));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(first + count - 1));
  }

  GlState& state_;
  GlCache& cache_;
  const bool merging_;  // off in the reference replay
  DamagePass* const pass_;  // null: the whole list
  PixelRect clip_;          // the damaged rectangle drawn in now
  std::vector<float> fillCorners_;
  DrawBatch batch_;
  RangeRun range_;
  BoundBlocks blocks_;  // of the draw being carried out
  std::vector<std::uint8_t> block_, records_;
};

}  // namespace

void executeList(GlState& state, const GraphicsCommandList& list, DamagePass* pass) {
  // Texture creation, copies and presents between executes touch GL state.
  state.cache = GlCache{};
  state.streamedConstants.clear();
  state.deleteRetiredStreams();
  GlExecutor executor(state, pass);
  std::vector<std::string> problems;
  detail::replay(list, executor, problems);
  executor.finish();
  for (const std::string& problem : problems)
    if (state.reportedProblems++ < 20) std::fprintf(stderr, "host::gpu: %s\n", problem.c_str());
  glBindVertexArray(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace host::gpu::gl
