// Inside the GPU layer only: redrawing a 2-D frame only where it changed.
// Each target that a tracked frame was drawn on keeps that frame's record.
// The next tracked frame on the same target (with two back buffers, the frame
// two presents ago) whose target nothing else has written since is replayed
// in its damaged rectangles alone: each draw once in every rectangle it
// touches, scissored to it. Anything else is replayed whole. A present copies
// to the window only where the picture differs from the one presented before.
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "host/gpu/command_list.h"
#include "host/gpu/gl/damage.h"

namespace host::gpu::gl {

class GlState;

class FrameDamage {
 public:
  // At most this many rectangles are redrawn; past this share of the target
  // the whole frame is.
  static constexpr std::size_t kMaxRedrawRects = 64;
  static constexpr double kMaxRedrawShare = 0.5;

  // Carries out one executeCommandLists batch.
  void execute(GlState& state, const GraphicsCommandList* const* lists, std::uint32_t count);
  // Where the picture in `buffer` differs from the one presented before; false
  // when unknown (copy it whole). Remembers `buffer` as the presented picture.
  bool presentRects(const Resource& buffer, std::vector<PixelRect>* rects);
  // The window shows nothing known (a copy failed or was left out).
  void forgetPresented() { presented_.reset(); }
  void forgetResource(std::uint64_t id) { records_.erase(id); }
  // Signatures name pipelines by address: a released one may come back at it.
  void forgetAll() {
    records_.clear();
    presented_.reset();
  }

 private:
  std::unordered_map<std::uint64_t, std::shared_ptr<const FrameRecord>> records_;  // by target id
  std::shared_ptr<const FrameRecord> presented_;
};

// The rectangles to redraw between two records of one target: none when they
// match, false when the damage is too large or too scattered to be worth it.
bool damageRects(const FrameRecord& before, const FrameRecord& after, std::size_t maxRects, double maxShare,
                 std::vector<PixelRect>* rects);

}  // namespace host::gpu::gl
