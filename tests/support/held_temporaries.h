// A save that storage refuses, stood in for by folders at every name a save's
// temporary may take: the save fails as a full or read-only disk would make
// it (the process runs as root in CI, so permissions cannot stand in).
#pragma once
#include <filesystem>
#include <string>

#include "host/fs.h"

namespace rktest {

inline void holdEveryTemporaryName(const std::string& file) {
  std::filesystem::create_directory(file + ".tmp");
  for (int i = 1; i < host::fs::kTemporaryNames; ++i) std::filesystem::create_directory(file + ".tmp." + std::to_string(i));
}

}  // namespace rktest
