// The game's saved score file read back: a 16-byte header (the payload's size
// and the packed size) and the zlib-packed payload of ten 12-byte records,
// each a name of up to 7 bytes and a 32-bit score, lowest score first.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace rktest {

struct ScoreRecord {
  std::string name;
  std::uint32_t score;
};

// The ten records of the score file at `path`, lowest first; empty when the
// file is missing or does not hold exactly ten records.
inline std::vector<ScoreRecord> readScoreFile(const std::string& path) {
  const std::string file = readBytes(path);
  if (file.size() < 16) return {};
  std::uint32_t size = 0;
  std::memcpy(&size, file.data(), 4);
  if (size != 120) return {};
  std::vector<unsigned char> payload(size);
  uLongf length = size;
  if (uncompress(payload.data(), &length, reinterpret_cast<const Bytef*>(file.data() + 16), file.size() - 16) != Z_OK ||
      length != size)
    return {};
  std::vector<ScoreRecord> records;
  for (int i = 0; i < 10; ++i) {
    const char* record = reinterpret_cast<const char*>(payload.data()) + i * 12;
    std::uint32_t score = 0;
    std::memcpy(&score, record + 8, 4);
    records.push_back({std::string(record, strnlen(record, 8)), score});
  }
  return records;
}

}  // namespace rktest
