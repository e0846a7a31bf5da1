// A save folder that cannot be made: the game says so on standard error as it
// starts (the folder and the system's reason), runs as usual, and ends with a
// failure status, since nothing of the session was kept.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/game_run.h"

namespace {

namespace fsys = std::filesystem;

// Marks that the game ran its frames, then ends it through exitGame.
constexpr char kMarkingAutoexec[] = R"(
function main()
  for frame = 1, 5 do coroutine.yield() end
  local file = io.open("ran.txt", "w") file:write("5 frames") file:close()
  exitGame()
  coroutine.yield()
end
entryCoRoutine("main")
)";

TEST(SaveFolder, OneThatCannotBeMadeIsToldAtStartAndTheRunEndsAsFailed) {
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, kMarkingAutoexec));
  // The data folder is a file: no folder can be made inside it.
  const std::string dataHome = dir.file("data-home-file");
  rktest::writeBytes(dataHome, "a file, not a folder");
  rktest::GameRunOptions options;
  options.environment = {"XDG_DATA_HOME=" + dataHome};
  const rktest::GameRun run = rktest::runGame(dir, options, std::chrono::seconds(60));
  ASSERT_TRUE(run.started);
  ASSERT_FALSE(run.timedOut);
  ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status) << "\n" << run.errors;
  EXPECT_NE(WEXITSTATUS(run.status), 0) << run.errors;
  EXPECT_EQ(rktest::readBytes(dir.file("ran.txt")), "5 frames") << "the game runs on";
  const std::string folder = dataHome + "/" + u8"装甲機兵クォルヴァンデル体験版";
  EXPECT_NE(run.errors.find("Settings and scores cannot be kept: the save folder \"" + folder + "\" cannot be made (" +
                            std::strerror(ENOTDIR) + ")."),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(rktest::readBytes(dataHome), "a file, not a folder");
}

}  // namespace
