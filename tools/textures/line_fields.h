// Fields of the textures tool's description lines, read after the line's
// keyword; each false for a missing or out-of-range value.
#pragma once
#include <cstdint>
#include <sstream>

namespace line_fields {

// Three bytes, 0 to 255 each.
inline bool readColour(std::istringstream& fields, std::uint8_t (&colour)[3]) {
  int c[3] = {-1, -1, -1};
  fields >> c[0] >> c[1] >> c[2];
  if (!fields) return false;
  for (int i = 0; i < 3; ++i) {
    if (c[i] < 0 || c[i] > 255) return false;
    colour[i] = static_cast<std::uint8_t>(c[i]);
  }
  return true;
}

// A texture's side in texels, 4 to 4096.
inline bool readSize(std::istringstream& fields, std::uint32_t& size) {
  fields >> size;
  return fields && size >= 4 && size <= 4096;
}

}  // namespace line_fields
