// Per-frame figures of the drawing path, for benchmarks and profiling. The GL
// back end counts what a frame cost it (draws, buffer uploads, GPU waits,
// draws merged into instanced draws); the device context closes each frame
// with its work time (update, draw and present, before the pacing sleep).
// When the environment variable QUORVANDEL_FRAME_LOG names a file, every
// closed frame appends one line:
//   <frame> <work ms> <draws> <uploads> <upload bytes> <gpu waits> <merged draws>
//   <batches redrawn only where they changed> <rectangles they redrew>
//   <window pixels the present copied>
// and each time the frames stop to wait for the focus, one line
//   # waits for the focus
// which readers of frames skip (it starts with no number).
// Without the variable nothing is written and the counters cost a few adds.
#pragma once
#include <cstdint>

namespace host::gpu {

struct FrameCounters {
  std::uint64_t draws = 0;        // draw calls handed to GL
  std::uint64_t uploads = 0;      // buffer uploads (vertices, indices, constants)
  std::uint64_t uploadBytes = 0;  // bytes those uploads copied
  std::uint64_t gpuWaits = 0;     // times the device context waited for the GPU to finish
  std::uint64_t mergedDraws = 0;  // recorded draws drawn as an instance of an earlier one's draw call
  std::uint64_t damageFrames = 0;  // batches redrawn only where they changed
  std::uint64_t damageRects = 0;   // rectangles those batches redrew
  std::uint64_t copiedPixels = 0;  // window pixels a present copied into the window's pixel memory
};

// The counters of the frame in progress.
FrameCounters& frameCounters();
// Ends the frame: logs it (when asked to) and starts the counters afresh.
void endFrame(double workSeconds);
// The frames stop until the focus comes: noted in the log (when asked to).
void noteFramesWait();

}  // namespace host::gpu
