// Inside the GPU layer only: what the executor last set in GL, so that a draw
// issues only the calls that change something. Every field starts unknown; the
// executor forgets everything when other code may have touched GL (between
// executes, after texture copies, after building a program).
#pragma once
#include <array>
#include <optional>

#include "host/gpu/gl/gl.h"
#include "host/gpu/gl/program.h"
#include "host/gpu/replay.h"

namespace host::gpu::gl {

// Stores `value` and answers true when it differs from what the slot held (or
// the slot was unknown): the caller then makes the GL call.
template <class T>
bool differs(std::optional<T>& slot, const T& value) {
  if (slot && *slot == value) return false;
  slot = value;
  return true;
}

struct GlCache {
  std::optional<GLuint> program, framebuffer, vertexArray, elementBuffer, activeUnit;
  std::optional<bool> cull, depthClamp, polygonOffset, depthTest, stencilTest, blend, scissorTest;
  std::optional<std::array<GLint, 2>> cullAndFront;
  std::optional<GLint> polygonMode, depthFunc, depthMask, stencilWriteMask;
  std::optional<std::array<float, 2>> polygonOffsetValues, depthRange;
  std::optional<std::array<GLint, 12>> stencil;  // funcs, refs, masks and ops of both faces
  std::optional<std::array<GLint, 6>> blendFunctions;
  std::optional<std::array<float, 4>> blendColor;
  std::optional<std::array<GLint, 4>> colorMask, viewport, scissor;
  std::optional<GLuint> texture[kBindings], sampler[kBindings];
  std::optional<std::array<GLintptr, 3>> uniform[kBindings];  // buffer, offset, size
  // Attribute i: enabled, buffer, size, type, normalized, integer, stride, offset.
  std::optional<std::array<GLintptr, 8>> attribute[detail::kVertexSlots];
};

}  // namespace host::gpu::gl
