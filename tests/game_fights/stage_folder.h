// A data folder for a run of the stage: everything of the built one, linked,
// with a script pack of its own; and the clean end every such run must have.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/figures.h"
#include "support/game_run.h"
#include "support/game_scripts.h"
#include "support/script_pack.h"
#include "support/temp_dir.h"

namespace stagetest {

namespace fsys = std::filesystem;

inline const std::string kDataFolder = RK_BINARY_DIR "/data";

// Put before every stage run's autoexec: writes a case's figures as
// "name value" lines to figures.txt in the data folder and ends the game.
inline constexpr char kFiguresWriter[] = R"(
function writeFiguresAndExit(figures)
  local file = io.open("figures.txt", "w")
  for key, value in pairs(figures) do file:write(key, " ", tostring(value), "\n") end
  file:close()
  exitGame()
  coroutine.yield()
end
)";

// A data folder with everything of the built one, linked, but its own script
// pack: the preloaded modules, the game's stage modules and `autoexec`, with
// kFiguresWriter before it.
inline bool prepareStageFolder(const rktest::TempDir& dir, const std::string& caseAutoexec, bool allScripts = false) {
  const std::string autoexec = kFiguresWriter + caseAutoexec;
  fsys::create_directories(dir.file("run"));
  fsys::create_directories(dir.file("home"));
  fsys::create_directories(dir.file("data"));
  std::error_code error;
  for (const fsys::directory_entry& entry : fsys::directory_iterator(kDataFolder, error)) {
    if (entry.path().filename() == "script.pkp") continue;
    fsys::create_symlink(entry.path(), fsys::path(dir.file("data")) / entry.path().filename(), error);
    if (error) return false;
  }
  rktest::PackSources scripts;
  if (allScripts) {
    // Every script of the game under its pack name, the autoexec replaced.
    const fsys::path root = fsys::path(RK_SOURCE_DIR) / "data" / "script";
    scripts.push_back({"script/autoexec.a", autoexec});
    for (const fsys::directory_entry& entry : fsys::recursive_directory_iterator(root, error)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".lua") continue;
      const std::string name = fsys::relative(entry.path(), root).replace_extension(".a").generic_string();
      if (name != "autoexec.a") scripts.push_back({"script/" + name, rktest::readBytes(entry.path().string())});
    }
  } else {
    scripts = rktest::gameScripts(autoexec);
    for (const char* module : {"guard", "stage_collision", "stage_player", "stage_kit", "stage_bullets", "stage_items", "stage_waves"})
      scripts.push_back({std::string("script/game/") + module + ".a",
                         rktest::readBytes(std::string(RK_SOURCE_DIR) + "/data/script/game/" + module + ".lua")});
  }
  return rktest::writePack(dir.file("data/script.pkp"), scripts);
}

inline void expectCleanExit(const rktest::TempDir& dir, const rktest::GameRun& run) {
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.timedOut);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status << "\n" << run.errors;
  EXPECT_FALSE(fsys::exists(rktest::gameErrorLog(dir))) << rktest::readBytes(rktest::gameErrorLog(dir).string());
}

// Runs the stage with `autoexec`, which writes "name value" lines to
// figures.txt in the data folder and exits; the run must end cleanly. Answers
// the figures, and their text in `text` for the test's trace. `allScripts`
// packs every game script (see prepareStageFolder); `environment` is added
// to the game's.
inline std::map<std::string, double> runForFigures(const rktest::TempDir& dir, const std::string& autoexec,
                                                   std::string* text, bool allScripts = false,
                                                   const std::vector<std::string>& environment = {}) {
  if (!prepareStageFolder(dir, autoexec, allScripts)) {
    ADD_FAILURE() << "no stage folder";
    return {};
  }
  const rktest::GameRun run = rktest::runGame(dir, {dir.file("data"), environment}, std::chrono::seconds(120));
  expectCleanExit(dir, run);
  *text = rktest::readBytes(dir.file("data/figures.txt"));
  return rktest::parseFigures(*text);
}

}  // namespace stagetest
