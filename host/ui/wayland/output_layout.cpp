/*
 * Gathers what the compositor says of each output and turns the finished descriptions into
 * rectangles. The event methods write to an output's pending state alone; done copies that whole
 * to current, which is all areas reads, so a half-told change never shows. An event for a name not
 * added, or removed since, is dropped.
 */
#include "host/ui/wayland/output_layout.h"

#include <algorithm>
#include <cstdint>

namespace host::ui::detail {

// The pointer holds only until outputs_ next grows or shrinks, so callers use it at once.
OutputLayout::Output* OutputLayout::find(std::uint32_t output) {
  for (Output& o : outputs_)
    if (o.name == output) return &o;
  return nullptr;
}

void OutputLayout::added(std::uint32_t output) {
  if (!find(output)) outputs_.push_back({output, {}, {}, false});
}

void OutputLayout::removed(std::uint32_t output) {
  outputs_.erase(std::remove_if(outputs_.begin(), outputs_.end(), [&](const Output& o) { return o.name == output; }),
                 outputs_.end());
}

void OutputLayout::geometry(std::uint32_t output, int x, int y, int transform) {
  if (Output* o = find(output)) {
    o->pending.x = x;
    o->pending.y = y;
    o->pending.transform = transform;
  }
}

void OutputLayout::mode(std::uint32_t output, bool current, int width, int height) {
  Output* o = find(output);
  if (!o || !current) return;
  o->pending.modeWidth = width;
  o->pending.modeHeight = height;
}

void OutputLayout::scale(std::uint32_t output, int factor) {
  if (Output* o = find(output)) o->pending.scale = factor;
}

void OutputLayout::logicalPosition(std::uint32_t output, int x, int y) {
  if (Output* o = find(output)) {
    o->pending.logicalPlaced = true;
    o->pending.logicalX = x;
    o->pending.logicalY = y;
  }
}

void OutputLayout::logicalSize(std::uint32_t output, int width, int height) {
  if (Output* o = find(output)) {
    o->pending.logicalSized = true;
    o->pending.logicalWidth = width;
    o->pending.logicalHeight = height;
  }
}

void OutputLayout::done(std::uint32_t output) {
  if (Output* o = find(output)) {
    // Pending is kept, not cleared: a later change may tell only some values, and the others must
    // stand.
    o->current = o->pending;
    o->described = true;
  }
}

std::vector<OutputArea> OutputLayout::areas() const {
  std::vector<OutputArea> areas;
  for (const Output& o : outputs_) {
    if (!o.described) continue;
    const State& s = o.current;
    // Place and size fall back separately: a logical position may go with a size worked out from
    // the mode.
    OutputArea area{s.logicalPlaced ? s.logicalX : s.x, s.logicalPlaced ? s.logicalY : s.y, 0, 0};
    if (s.logicalSized && s.logicalWidth > 0 && s.logicalHeight > 0) {
      area.width = s.logicalWidth;
      area.height = s.logicalHeight;
    } else {
      // Transforms 1, 3, 5 and 7 turn the output a quarter (flipped or not).
      const bool turned = (s.transform & 1) != 0;
      // A scale below 1 counts as 1, so the division never meets zero.
      const std::int64_t scale = std::max(s.scale, 1);
      const std::int64_t width = std::max(turned ? s.modeHeight : s.modeWidth, 0);
      const std::int64_t height = std::max(turned ? s.modeWidth : s.modeHeight, 0);
      // A 2560 by 1439 mode at scale 2 gives 1280 by 720; with transform 1, 720 by 1280.
      area.width = static_cast<int>((width + scale - 1) / scale);
      area.height = static_cast<int>((height + scale - 1) / scale);
    }
    // An output done without a current mode or logical size is still listed, as 0 by 0.
    areas.push_back(area);
  }
  return areas;
}

}  // namespace host::ui::detail
