// The stage in a data folder that lacks the kit's models (the capture head,
// the guard bar and the vulcan's and magnum's shots): each missing file is
// reported in the error log, the kit works on with models that draw nothing,
// and the run ends cleanly, shots fired and kit released.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "game_fights/kit_world.h"
#include "game_fights/stage_folder.h"
#include "support/figures.h"
#include "support/game_run.h"
#include "support/temp_dir.h"

namespace {

namespace fsys = std::filesystem;

const char* const kKitModels[] = {"capture", "guard", "vulcan", "magnum"};

// Replaces the linked model folder by a real one whose entries are linked,
// all but the kit's four.
bool leaveOutKitModels(const rktest::TempDir& dir) {
  const fsys::path models = fsys::path(dir.file("data")) / "model";
  std::error_code error;
  fsys::remove(models, error);
  fsys::create_directories(models, error);
  for (const fsys::directory_entry& entry : fsys::directory_iterator(stagetest::kDataFolder + "/model", error)) {
    const std::string name = entry.path().filename().string();
    if (std::find(std::begin(kKitModels), std::end(kKitModels), name) != std::end(kKitModels)) continue;
    fsys::create_symlink(entry.path(), models / name, error);
    if (error) return false;
  }
  return !error;
}

// Every part of the kit in use for a second each, the pad's buttons held as
// a player would; the figures say which shots flew.
constexpr char kCase[] = R"(
function CASE(stage)
  local fired = {}
  local held = { {}, { trans = true }, {}, { trans = true }, { capture = true }, { guard = true }, { lockon = true } }
  for _, buttons in ipairs(held) do
    for frame = 1, 60 do
      local pressed = { trans = buttons.trans and frame == 1, capture = buttons.capture, guard = buttons.guard,
                        lockon = buttons.lockon }
      step(stage, true, pressed)
      stage.player.kit:drawHud()
      for _, s in ipairs(stage.player.shots) do fired[s.side] = 1 end
    end
  end
  return { shots = fired.shots or 0, vulcans = fired.vulcans or 0, magnums = fired.magnums or 0 }
end
)";

TEST(MissingModels, TheKitWorksOnWithModelsThatDrawNothingAndTheFilesAreReported) {
  rktest::TempDir dir;
  ASSERT_TRUE(stagetest::prepareStageFolder(dir, std::string(kCase) + stagetest::kKitWorld, true));
  ASSERT_TRUE(leaveOutKitModels(dir));
  const rktest::GameRun run =
      rktest::runGame(dir, {dir.file("data"), {"QUORVANDEL_UNPACED=1"}}, std::chrono::seconds(120));
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.timedOut);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status << "\n" << run.errors;

  const std::string text = rktest::readBytes(dir.file("data/figures.txt"));
  const auto figures = rktest::parseFigures(text);
  for (const char* side : {"shots", "vulcans", "magnums"})
    EXPECT_EQ(figures.count(side) ? figures.at(side) : -1, 1) << side << " fired\n" << text;

  const std::string log = rktest::readBytes(rktest::gameErrorLog(dir).string());
  for (const char* model : kKitModels) {
    const std::string file = std::string("model/") + model + "/" + model + ".mdl";
    EXPECT_NE(log.find(file), std::string::npos) << file << " not reported";
  }
}

}  // namespace
