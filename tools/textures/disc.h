// A round sprite of one colour, drawn from a short description
// (data/hud/bullet.txt documents its lines).
#pragma once
#include <string>
#include <vector>

#include "lib/dds_writer.h"

namespace disc {

struct Description {
  std::uint32_t size = 0;
  std::uint8_t colour[3] = {255, 255, 255};
};

// Reads the description's lines (comments and blank lines already dropped);
// false with a message for a bad or missing line.
bool parse(const std::vector<std::string>& lines, Description& out, std::string& error);

// The texture: a disc touching the four edges, in the colour throughout (clear
// texels too, so filtering never darkens the rim); each texel's alpha is the
// share of it that the disc covers, so the rim is as sharp as one texel.
rktools::Image draw(const Description& description);

}  // namespace disc
