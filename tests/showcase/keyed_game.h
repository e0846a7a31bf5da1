// A fixture for the tests that type into the game: the built game in a
// window of an X server of its own, its scripts hooked by the test's `hook`,
// what the hook notes read back and keys typed with xdotool.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "showcase/game_window.h"
#include "showcase/x_server.h"
#include "support/game_run.h"
#include "support/temp_dir.h"

namespace showcase {

template <class Test>
class KeyedGame : public Test {
 protected:
  // Skips where the tools are missing; call from SetUp.
  void prepare(const std::string& hook) {
    if (findXvfb().empty()) GTEST_SKIP() << "no Xvfb on PATH";
    if (findXdotool().empty()) GTEST_SKIP() << "no xdotool";
    ASSERT_TRUE(prepareHookedData(dir_, hook));
  }

  std::string events() const { return gameEvents(dir_); }
  std::size_t count(const std::string& line) const { return eventCount(dir_, line); }
  bool waitFor(const std::string& line, std::size_t times = 1) { return waitForEvent(dir_, game_.pid, line, times); }
  int xdotool(const std::vector<std::string>& arguments) { return showcase::xdotool(server_.display(), arguments); }
  // Waits until the scripts have run `count` more frames (at most 30 s).
  void waitFrames(long count) { waitForFrames(dir_, game_.pid, count); }
  // Starts the game in a small window (it keeps the software renderer
  // quick) with the settings' `keyboard` block, waits until its hook notes
  // "flying", and gives its window the focus. Call under ASSERT_NO_FATAL_FAILURE.
  void startFlying(const std::string& keyboard) {
    ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
    rktest::writeGameConfig(dir_, "SCREEN_SIZE = (640,360)\r\n" + keyboard);
    game_.pid = startGameWindow(dir_, server_.display());
    ASSERT_GT(game_.pid, 0);
    ASSERT_TRUE(waitFor("flying")) << events();
    ASSERT_EQ(xdotool({"search", "--sync", "--onlyvisible", "--pid", std::to_string(game_.pid), "windowfocus"}), 0);
  }

  rktest::TempDir dir_;
  XServer server_{1280, 720};
  GameKiller game_;
};

}  // namespace showcase
