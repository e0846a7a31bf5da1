// The picture of a game held at a scene (scene_hold.h), read from its X
// server once the game's window shows whole, and kept in the build folder's
// screenshots/.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "showcase/png_file.h"
#include "showcase/x_server.h"
#include "support/wait_until.h"

namespace showcase {

// The held picture, taken again for up to 10 s until it is width × height
// (the window may not show yet), kept as screenshots/<name>.png; a picture of
// another size when it never was.
inline RgbImage photographHeld(XServer& server, int width, int height, const std::string& name) {
  RgbImage image;
  rktest::waitUntil(std::chrono::seconds(10), [&] {
    image = server.capture();
    return image.width == width && image.height == height;
  });
  const std::string shots = std::string(RK_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(shots);
  EXPECT_TRUE(writePng(shots + "/" + name + ".png", image)) << name;
  return image;
}

}  // namespace showcase
