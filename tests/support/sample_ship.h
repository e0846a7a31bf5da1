// The data folder's sample ship, written into a test's data folder as the
// build writes it: model/ship/ship.mdl and its textures.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dds_writer/lib/dds_file.h"
#include "model_writer/lib/model_file.h"
#include "support/temp_dir.h"

namespace rktest {

inline void writeSampleShip(const TempDir& dir) {
  std::ifstream in(std::string(RK_SOURCE_DIR) + "/data/models/ship.txt");
  std::stringstream text;
  text << in.rdbuf();
  modelfile::ModelFile model;
  std::vector<modelfile::TextureSource> textures;
  std::string error;
  ASSERT_TRUE(modelfile::parseDescription(text.str(), model, textures, error)) << error;
  std::filesystem::create_directories(dir.file("model/ship"));
  for (const auto& t : textures) {
    ddsfile::Image image;
    ASSERT_TRUE(ddsfile::makePattern(t.pattern, t.width, t.height, image, error)) << error;
    ASSERT_TRUE(ddsfile::writeFile(dir.file("model/ship/" + t.stored), ddsfile::encode(image)));
  }
  ASSERT_TRUE(ddsfile::writeFile(dir.file("model/ship/ship.mdl"), model.bytes()));
}

}  // namespace rktest
