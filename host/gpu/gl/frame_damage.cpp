#include "host/gpu/gl/frame_damage.h"

#include "host/gpu/frame_stats.h"
#include "host/gpu/gl/frame_record.h"
#include "host/gpu/gl/state.h"
#include "host/gpu/replay_mode.h"
#include "host/gpu/resource.h"

namespace host::gpu::gl {
namespace {

// Damage this close together is redrawn as one rectangle: every pass walks
// the whole frame again.
constexpr int kMergeGap = 8;

// Walks the lists for their barriers alone (a tracked frame copies nothing).
class EffectsOnly : public detail::Executor {
 public:
  void clearRenderTarget(const cmd::ClearRenderTarget&) override {}
  void clearDepthStencil(const cmd::ClearDepthStencil&) override {}
  void draw(const detail::DrawState&, const detail::DrawCall&, const std::string&) override {}
  void copyTexture(const cmd::CopyTextureRegion&) override {}
};

}  // namespace

bool damageRects(const FrameRecord& before, const FrameRecord& after, std::size_t maxRects, double maxShare,
                 std::vector<PixelRect>* rects) {
  if (before.width != after.width || before.height != after.height) return false;
  *rects = mergeRects(unmatchedBounds(before.entries, after.entries), kMergeGap, maxRects);
  std::int64_t area = 0;
  for (const PixelRect& r : *rects) area += r.area();
  return area <= maxShare * std::int64_t{after.width} * after.height;
}

void FrameDamage::execute(GlState& state, const GraphicsCommandList* const* lists, std::uint32_t count) {
  const bool reference = glReferenceReplay();
  FrameAnalysis frame;
  if (!reference) frame = analyseFrame(state, lists, count);
  Resource* target = frame.trackable ? findResource(frame.record.target) : nullptr;
  std::vector<PixelRect> rects;
  bool partial = false;
  if (target) {
    auto old = records_.find(target->id());
    partial = old != records_.end() && old->second->targetVersion == target->contentVersion() &&
              damageRects(*old->second, frame.record, kMaxRedrawRects, kMaxRedrawShare, &rects);
  }
  if (!partial) {
    for (std::uint32_t i = 0; i < count; ++i) executeList(state, *lists[i]);
  } else if (rects.empty()) {
    // The same picture again: only the barriers are carried out.
    EffectsOnly none;
    std::vector<std::string> problems;
    for (std::uint32_t i = 0; i < count; ++i) detail::replay(*lists[i], none, problems);
  } else {
    DamagePass pass{rects, &frame.drawBounds};
    for (std::uint32_t i = 0; i < count; ++i) executeList(state, *lists[i], &pass);
  }
  if (partial) {
    FrameCounters& c = frameCounters();
    ++c.damageFrames;
    c.damageRects += rects.size();
  }
  // An untracked batch keeps no record; one it wrote over no longer matches
  // its target's content version.
  if (!target) return;
  frame.record.targetVersion = target->contentVersion();
  records_[target->id()] = std::make_shared<const FrameRecord>(std::move(frame.record));
}

bool FrameDamage::presentRects(const Resource& buffer, std::vector<PixelRect>* rects) {
  const std::shared_ptr<const FrameRecord> before = std::move(presented_);
  if (glReferenceReplay()) return false;  // nothing remembered: every present copies whole
  if (auto found = records_.find(buffer.id());
      found != records_.end() && found->second->targetVersion == buffer.contentVersion())
    presented_ = found->second;
  return presented_ && before && damageRects(*before, *presented_, 4 * kMaxRedrawRects, kMaxRedrawShare, rects);
}

}  // namespace host::gpu::gl

