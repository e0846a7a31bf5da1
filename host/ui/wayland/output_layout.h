// Inside the host layer only: the compositor's outputs as their own events
// tell them (wl_output, and xdg_output where the compositor has it), kept
// apart from the protocol so that the bound they give can be tested alone
// (outputs.cpp feeds it). SDL 2.26 keeps each output's first mode, so an
// output whose mode, scale or place changed gave a stale bound.
#pragma once
#include <cstdint>
#include <vector>

#include "host/ui/output_bounds.h"

namespace host::ui::detail {

class OutputLayout {
 public:
  // An output's events, by the name of its global. Each is pending until the
  // output's done (wl_output's, or xdg_output's own before its version 3);
  // an output that has had no done yet is not counted.
  void added(std::uint32_t output);
  void removed(std::uint32_t output);
  // wl_output.geometry: the place (which wlroots leaves 0, 0; xdg_output's
  // logical position stands before it) and the transform (odd ones turn the
  // mode a quarter).
  void geometry(std::uint32_t output, int x, int y, int transform);
  // wl_output.mode: only the current mode counts.
  void mode(std::uint32_t output, bool current, int width, int height);
  void scale(std::uint32_t output, int factor);
  // xdg_output: the output's place and size in the compositor's logical
  // space, fractional scales and transforms applied.
  void logicalPosition(std::uint32_t output, int x, int y);
  void logicalSize(std::uint32_t output, int width, int height);
  void done(std::uint32_t output);

  // Each output described whole, in logical pixels (a window's points):
  // xdg_output's place and size where it gave them, else the geometry's
  // place and the current mode turned by the transform and divided by the
  // scale (rounded up: a window the size of the output stays within it).
  std::vector<OutputArea> areas() const;

 private:
  struct State {
    int x = 0, y = 0, transform = 0;
    int modeWidth = 0, modeHeight = 0;
    int scale = 1;
    bool logicalPlaced = false, logicalSized = false;
    int logicalX = 0, logicalY = 0, logicalWidth = 0, logicalHeight = 0;
  };
  struct Output {
    std::uint32_t name = 0;
    State pending, current;
    bool described = false;  // a done came
  };
  Output* find(std::uint32_t output);

  std::vector<Output> outputs_;
};

}  // namespace host::ui::detail
