// Inside the GPU layer only: looks at a batch of command lists before the GL
// replay carries it out, to tell whether it is a 2-D frame that can be redrawn
// only where it changed, and to make its record (damage.h).
//
// A batch is such a frame when its first clear or draw is a whole clear of one
// colour target of eight-bit channels, every later clear and draw goes to that target (a draw may
// also use a depth-stencil buffer that the batch cleared whole, depth and
// stencil, before), no copy happens in it, and every draw's pixels can be
// bounded on the CPU (its pipeline's vertex shader has the position pragma,
// program.h). Everything else is not tracked.
#pragma once
#include <cstdint>
#include <vector>

#include "host/gpu/command_list.h"
#include "host/gpu/gl/damage.h"

namespace host::gpu::gl {

class GlState;

struct FrameAnalysis {
  bool trackable = false;
  FrameRecord record;                 // its target, size and entries (no version yet)
  std::vector<PixelRect> drawBounds;  // of every draw of the batch, in order
};

// Walks the lists without carrying anything out (barriers and buffer copies
// are left for the replay). May build programs (GL), so GL state bound before
// is not kept.
FrameAnalysis analyseFrame(GlState& state, const GraphicsCommandList* const* lists, std::uint32_t count);

}  // namespace host::gpu::gl
