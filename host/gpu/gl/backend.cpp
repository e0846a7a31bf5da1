// The OpenGL 3.3 core back end: textures, programs, completion and present.
#include <algorithm>

#include "host/gpu/backend.h"
#include "host/gpu/format.h"
#include "host/gpu/frame_stats.h"
#include "host/gpu/gl/context.h"
#include "host/gpu/gl/frame_damage.h"
#include "host/gpu/gl/formats.h"
#include "host/gpu/gl/program.h"
#include "host/gpu/gl/state.h"
#include "host/gpu/gl/window_present.h"
#include "host/gpu/swap_chain.h"
#include "host/ui.h"

namespace host::gpu::gl {

// Turns the layer's textures, pipelines, samplers and command lists into OpenGL objects and calls.
// GlBackend is the way in: it creates textures and program families, hands command lists to its
// FrameDamage together with its GlState, and presents a buffer through a framebuffer object that
// GlState supplies. GlState makes GL names on demand and keeps them by key until their resource is
// forgotten or the state itself goes. The context has to be current before a GlBackend is built,
// since this constructor already calls GL, so makeGlBackend ensures it first. Code that binds or
// deletes objects behind the cache has to reset the matching cache entries.
GlState::GlState() {
  glGenVertexArrays(1, &vertexArray);
  for (Stream* s : {&vertexStream, &indexStream, &constantStream}) glGenBuffers(1, &s->name);
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &uniformAlignment);
  // At least 16 bytes, the size of a vec4: a driver that reports 4 gets 16, one that reports 256
  // keeps 256.
  uniformAlignment = std::max(uniformAlignment, 16);
  glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &maxUniformBlockSize);
  glGenBuffers(1, &zeroUniforms);
  glGenFramebuffers(1, &readbackFramebuffer);
  const std::vector<std::uint8_t> zeros(65536, 0);
  glBindBuffer(GL_UNIFORM_BUFFER, zeroUniforms);
  glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(zeros.size()), zeros.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  const std::uint8_t white[4] = {255, 255, 255, 255};
  glGenTextures(1, &whiteTexture);
  glBindTexture(GL_TEXTURE_2D, whiteTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Needs the context still current. The retired buffers go through deleteRetiredStreams because the
// loop after it knows only the name each stream uses now.
GlState::~GlState() {
  for (auto& [key, name] : framebuffers_) glDeleteFramebuffers(1, &name);
  for (auto& [desc, name] : samplers_) glDeleteSamplers(1, &name);
  for (auto& [pipeline, family] : programs) family.release();
  for (auto& [id, mirror] : mirrors_) glDeleteBuffers(1, &mirror.name);
  glDeleteVertexArrays(1, &vertexArray);
  deleteRetiredStreams();
  for (Stream* s : {&vertexStream, &indexStream, &constantStream}) glDeleteBuffers(1, &s->name);
  glDeleteBuffers(1, &zeroUniforms);
  glDeleteFramebuffers(1, &readbackFramebuffer);
  glDeleteTextures(1, &whiteTexture);
  if (fill_.name) glDeleteProgram(fill_.name);
}

const GlState::FillProgram& GlState::fillProgram() {
  if (fill_.tried) return fill_;
  // Set before linking, so that a failed link is not tried again on each call. Callers then get a
  // program whose name is 0 and have to check for it.
  fill_.tried = true;
  // Pixels of a target stored top row first: GL's window row y is the picture's row y.
  const char* pixel =
      "#version 330 core\nuniform vec4 colour;\nout vec4 target;\nvoid main() { target = colour; }\n";
  const GLuint name = linkPixelRectProgram(kPixelRectVertexShader, pixel);
  if (!name) return fill_;
  fill_.name = name;
  fill_.size = glGetUniformLocation(name, "size");
  fill_.colour = glGetUniformLocation(name, "colour");
  return fill_;
}

// Finds or makes the framebuffer object for a colour level and a depth-stencil texture. Id 0 means
// no such attachment, and the mip applies to the colour only. The result is 0 when both are
// absent, when a resource is unknown or has no GL texture, or when GL finds the combination
// incomplete. Failures are not stored, so the next call tries again.
GLuint GlState::framebuffer(std::uint64_t colour, std::uint32_t mip, std::uint64_t depthStencil) {
  const FramebufferKey key{colour, mip, depthStencil};
  auto it = framebuffers_.find(key);
  if (it != framebuffers_.end()) return it->second;
  cache.framebuffer.reset();  // making one binds it
  Resource* c = colour ? findResource(colour) : nullptr;
  Resource* d = depthStencil ? findResource(depthStencil) : nullptr;
  if ((colour && (!c || !c->glName)) || (depthStencil && (!d || !d->glName)) || (!c && !d)) return 0;
  GLuint name = 0;
  glGenFramebuffers(1, &name);
  glBindFramebuffer(GL_FRAMEBUFFER, name);
  if (c) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c->glName, static_cast<GLint>(mip));
  if (d) {
    // A format with stencil bits has to fill both attachment points, or stencil tests would have
    // no buffer to work on.
    const GLenum point = d->getDesc().format == DXGI_FORMAT_D24_UNORM_S8_UINT ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                               : GL_DEPTH_ATTACHMENT;
    glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, d->glName, 0);
  }
  // With depth alone both buffers must be GL_NONE: GL 3.3 calls a framebuffer incomplete when its
  // draw or read buffer names an empty attachment.
  glDrawBuffer(c ? GL_COLOR_ATTACHMENT0 : GL_NONE);
  glReadBuffer(c ? GL_COLOR_ATTACHMENT0 : GL_NONE);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    glDeleteFramebuffers(1, &name);
    name = 0;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (name) framebuffers_[key] = name;
  return name;
}

void GlState::forgetResource(std::uint64_t id) {
  depthStencilContents.erase(id);
  if (auto m = mirrors_.find(id); m != mirrors_.end()) {
    glDeleteBuffers(1, &m->second.name);
    mirrors_.erase(m);
    // GL may hand the deleted name out again. A cache entry that still held it would make a new
    // buffer look bound already.
    cache.elementBuffer.reset();
    for (auto& a : cache.attribute) a.reset();
  }
  for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
    if (it->first.colour == id || it->first.depthStencil == id) {
      // The present code hears of it while the name still belongs to this framebuffer.
      forgetPresentedFramebuffer(it->second);
      glDeleteFramebuffers(1, &it->second);
      if (cache.framebuffer == it->second) cache.framebuffer.reset();
      it = framebuffers_.erase(it);
    } else {
      ++it;
    }
  }
}

// Keeps a GL copy of the buffer's whole contents and uploads it again only when contentVersion has
// moved on since the last upload. A mapped buffer gets 0, which callers have to handle.
GLuint GlState::mirror(Resource& buffer) {
  if (buffer.isMapped()) return 0;
  Mirror& m = mirrors_[buffer.id()];
  if (!m.name) glGenBuffers(1, &m.name);
  // A new mirror has no meaningful version yet, so the filled flag forces its first upload even if
  // the numbers happen to agree.
  if (!m.filled || m.version != buffer.contentVersion()) {
    const auto& bytes = buffer.bufferBytes();
    // The copy target plays no part in drawing, so the upload leaves the vertex array's element
    // buffer and the uniform bindings alone.
    glBindBuffer(GL_COPY_WRITE_BUFFER, m.name);
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_STATIC_DRAW);
    m.version = buffer.contentVersion();
    m.filled = true;
    FrameCounters& c = frameCounters();
    ++c.uploads;
    c.uploadBytes += bytes.size();
  }
  return m.name;
}

// Appends bytes to a stream and returns the buffer and offset where they lie. The offset is
// rounded up to a multiple of align, which must be above zero: with 100 bytes used and an
// alignment of 16 it is (100 + 15) / 16 * 16 = 112.
GlState::Slice GlState::write(Stream& stream, const void* bytes, GLsizeiptr size, GLsizeiptr align) {
  GLintptr offset = (stream.used + align - 1) / align * align;
  if (offset + size > stream.size) {
    if (stream.size > 0) {
      // Slices given out earlier still name the full buffer, so it is set aside instead of being
      // refilled or deleted here. On the first write the size is 0 and the name made by the
      // constructor is used.
      stream.retired.push_back(stream.name);
      glGenBuffers(1, &stream.name);
    }
    // Never shrinks and starts at 1 MiB. A 3 MiB write into a 1 MiB stream makes a 6 MiB buffer,
    // while a small write that no longer fits gets another of the same size.
    stream.size = std::max<GLsizeiptr>({stream.size, 1 << 20, size * 2});
    glBindBuffer(GL_COPY_WRITE_BUFFER, stream.name);
    glBufferData(GL_COPY_WRITE_BUFFER, stream.size, nullptr, GL_STREAM_DRAW);
    offset = 0;
  } else {
    glBindBuffer(GL_COPY_WRITE_BUFFER, stream.name);
  }
  glBufferSubData(GL_COPY_WRITE_BUFFER, offset, size, bytes);
  stream.used = offset + size;
  FrameCounters& c = frameCounters();
  ++c.uploads;
  c.uploadBytes += static_cast<std::uint64_t>(size);
  return {stream.name, offset};
}

// Slices in the retired buffers are invalid afterwards, so the draws that use them must have been
// issued by then.
void GlState::deleteRetiredStreams() {
  for (Stream* s : {&vertexStream, &indexStream, &constantStream}) {
    if (!s->retired.empty()) glDeleteBuffers(static_cast<GLsizei>(s->retired.size()), s->retired.data());
    s->retired.clear();
  }
}

namespace {

GLint addressMode(TextureAddressMode mode) {
  switch (mode) {
    case D3D12_TEXTURE_ADDRESS_MODE_MIRROR: return GL_MIRRORED_REPEAT;
    case D3D12_TEXTURE_ADDRESS_MODE_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3D12_TEXTURE_ADDRESS_MODE_BORDER: return GL_CLAMP_TO_BORDER;
    case D3D12_TEXTURE_ADDRESS_MODE_MIRROR_ONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

// Compares the fields that sampler() turns into GL parameters. A field newly used there has to be
// added here too, or differing descriptions would share one sampler.
bool sameSampler(const StaticSamplerDesc& a, const StaticSamplerDesc& b) {
  return a.filter == b.filter && a.addressU == b.addressU && a.addressV == b.addressV && a.addressW == b.addressW &&
         a.mipLodBias == b.mipLodBias && a.maxAnisotropy == b.maxAnisotropy && a.borderColor == b.borderColor &&
         a.minLod == b.minLod && a.maxLod == b.maxLod;
}

}  // namespace

GLuint GlState::sampler(const StaticSamplerDesc& d) {
  for (const auto& [desc, name] : samplers_)
    if (sameSampler(desc, d)) return name;
  GLuint name = 0;
  glGenSamplers(1, &name);
  // Filter bits: mip linear 0x1, mag linear 0x4, min linear 0x10, anisotropic 0x40.
  const bool minLinear = d.filter & 0x10, magLinear = d.filter & 0x4, mipLinear = d.filter & 0x1;
  // For example, 0x15 has all three linear bits and gives GL_LINEAR_MIPMAP_LINEAR, while 0x14
  // lacks the mip bit and gives GL_LINEAR_MIPMAP_NEAREST.
  const GLint minFilter = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                    : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
  glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, minFilter);
  glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(name, GL_TEXTURE_WRAP_S, addressMode(d.addressU));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_T, addressMode(d.addressV));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_R, addressMode(d.addressW));
  glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, d.mipLodBias);
  // Direct3D descriptions often leave the range open with huge floats; these limits are GL's own
  // defaults.
  glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, std::max(d.minLod, -1000.0f));
  glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, std::min(d.maxLod, 1000.0f));
  if ((d.filter & 0x40) && hasExtension("GL_ARB_texture_filter_anisotropic"))
    glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, static_cast<float>(d.maxAnisotropy));
  const float border[3][4] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 1}};
  // Indexes past the table take its last row, opaque white.
  glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, border[std::min<std::uint32_t>(d.borderColor, 2)]);
  samplers_.emplace_back(d, name);
  return name;
}

namespace {

// GL objects live in state_ and the record of what changed in damage_. Whatever releases a
// resource has to tell both.
class GlBackend : public detail::Backend {
 public:
  HResult createTexture(Resource& texture) override {
    const ResourceDesc& d = texture.getDesc();
    TextureFormat f;
    if (!textureFormat(d.format, &f)) return E_INVALIDARG;
    // Render targets keep BGRA bytes, the order of a window's pixels, so that
    // presenting reads them out as a plain copy. GL picks the storage from
    // the data's layout only for an unsized format; it still holds RGBA8.
    if (f.internal == GL_RGBA8 && (d.flags & D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET)) {
      f.internal = GL_RGBA;
      f.format = GL_BGRA;
    }
    // Errors left by earlier calls are drained, so that the check at the end speaks for this
    // texture alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenTextures(1, &texture.glName);
    glBindTexture(GL_TEXTURE_2D, texture.glName);
    for (GLint mip = 0; mip < d.mipLevels; ++mip) {
      // Each side halves on its own and stops at 1: level 7 of a 256x64 texture is 2x1.
      const auto w = static_cast<GLsizei>(std::max<std::uint64_t>(1, d.width >> mip));
      const auto h = static_cast<GLsizei>(std::max<std::uint32_t>(1, d.height >> mip));
      if (f.compressed) {
        std::uint64_t row = 0;
        std::uint32_t rows = 0;
        surfaceLayout(d.format, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), &row, &rows);
        glCompressedTexImage2D(GL_TEXTURE_2D, mip, f.internal, w, h, 0, static_cast<GLsizei>(row * rows), nullptr);
      } else {
        glTexImage2D(GL_TEXTURE_2D, mip, static_cast<GLint>(f.internal), w, h, 0, f.format, f.type, nullptr);
      }
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // Without this limit GL expects levels down to 1x1, and a texture with a shorter chain would
    // be incomplete for mipmapped sampling.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, d.mipLevels - 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
    glBindTexture(GL_TEXTURE_2D, 0);
    return glGetError() == GL_NO_ERROR ? S_OK : E_OUTOFMEMORY;
  }

  void releaseResource(Resource& resource) override {
    // The framebuffers that hold the texture go before the texture does.
    state_.forgetResource(resource.id());
    damage_.forgetResource(resource.id());
    if (resource.glName) glDeleteTextures(1, &resource.glName);
    resource.glName = 0;
  }

  HResult createPipeline(PipelineState& pipeline, std::string* log) override {
    ProgramFamily family;
    if (!family.build(pipeline, log)) {
      family.release();
      return E_INVALIDARG;
    }
    pipeline.glProgram = family.baseName();
    // Keyed by address, so releasePipeline has to run before another pipeline can take the same
    // address.
    state_.programs[&pipeline] = std::move(family);
    return S_OK;
  }

  void releasePipeline(PipelineState& pipeline) override {
    auto it = state_.programs.find(&pipeline);
    if (it == state_.programs.end()) return;
    it->second.release();
    state_.programs.erase(it);
    damage_.forgetAll();
  }

  void execute(const GraphicsCommandList& list) override {
    const GraphicsCommandList* one[] = {&list};
    damage_.execute(state_, one, 1);
  }

  void executeBatch(const GraphicsCommandList* const* lists, std::uint32_t count) override {
    damage_.execute(state_, lists, count);
  }

  void* insertSync() override {
    GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Without the flush the fence could sit in the client's queue and not signal until something
    // else flushed.
    glFlush();
    return sync;
  }

  bool waitSync(void* sync, std::uint64_t timeoutNs) override {
    const GLenum r = glClientWaitSync(static_cast<GLsync>(sync), GL_SYNC_FLUSH_COMMANDS_BIT, timeoutNs);
    // Only a timeout returns false. A failed wait counts as finished, so a caller that loops until
    // true does not hang on it.
    return r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED || r == GL_WAIT_FAILED;
  }

  void deleteSync(void* sync) override { glDeleteSync(static_cast<GLsync>(sync)); }

  HResult present(SwapChain& swapChain, Resource& buffer, std::uint32_t syncInterval) override {
    PresentedPicture picture;
    picture.framebuffer = state_.framebuffer(buffer.id(), 0, 0);
    picture.width = static_cast<int>(buffer.getDesc().width);
    picture.height = static_cast<int>(buffer.getDesc().height);
    picture.syncInterval = syncInterval;
    std::vector<PixelRect> rects;
    // Without usable rectangles, changed stays unset. The pointer refers to the local vector, so
    // it holds only for the duration of this present.
    if (damage_.presentRects(buffer, &rects)) picture.changed = &rects;
    const PresentOutcome outcome =
        picture.framebuffer ? presentToWindow(swapChain.window(), picture) : PresentOutcome::NoWindow;
    if (outcome == PresentOutcome::Shown) ui::notePictureShown(swapChain.window());
    // The window did not get this picture, so later rectangles must not be worked out as if it
    // had.
    if (outcome != PresentOutcome::Shown) damage_.forgetPresented();
    state_.cache = GlCache{};  // the present binds and sets GL state of its own
    glFlush();
    // Having no window is not an error, so drawing without a display carries on.
    return outcome == PresentOutcome::Failed ? E_FAIL : S_OK;
  }

 private:
  GlState state_;
  FrameDamage damage_;
};

}  // namespace
}  // namespace host::gpu::gl

namespace host::gpu::detail {

std::shared_ptr<Backend> makeGlBackend(std::string* error) {
  if (!gl::ensureContext(error)) return nullptr;
  return std::make_shared<gl::GlBackend>();
}

}  // namespace host::gpu::detail
