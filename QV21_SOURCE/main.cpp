// Process entry of the game.
#include <string>

#include "common/game_config.h"
#include "host/fs.h"
#include "host/ui/close_request.h"
#include "host/ui/session_bus.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_framework.h"
#include "qv21_game_adapter.h"
#include "qv21_resource.h"
#include "res/rk_res_save_loader.h"
#include "status/score_unit.h"

int main() {
  // A launcher may start the game with standard descriptors closed: they are
  // held before the display's connection or a save file can take their numbers.
  host::fs::openClosedStandardStreams();
  // From the first line to the flush of standard output at exit, a reader
  // that went away is no reason to end.
  host::ui::keepBrokenPipesHarmless();
  // Before any thread: SDL's video start asks for the session bus.
  host::ui::chooseSessionBus();
  const host::ui::AcceleratorTable accelerators = qv21::makeAccelerators();

  GameConfig* config = GameConfig::createInstance();
  status::ScoreUnit* scores = status::ScoreUnit::createInstance();
  rk::res::RkResSaveLoader* saveLoader = rk::res::RkResSaveLoader::createInstance();
  const std::string folder = std::string(qv21::kCaption) + qv21::kSaveFolderSuffix;
  saveLoader->setFolderName(folder);
  rk::debug::setErrorLogFolder(folder);
  rk::debug::installCrashReport();
  // Loading and saving both run settings first, then scores.
  saveLoader->addLoadTarget(config);
  saveLoader->addSaveTarget(config);
  saveLoader->addLoadTarget(scores);
  saveLoader->addSaveTarget(scores);
  saveLoader->addReflectTarget(config);

  int result = 0;
  {
    QV21GameAdapter adapter;
    rk::setGameAdapter(&adapter);
    result = rk::runGame(qv21::kClassName, qv21::kCaption, &accelerators);
    rk::res::RkResSaveLoader::destroyInstance();
    GameConfig::destroyInstance();
    rk::setGameAdapter(nullptr);
  }
  return result;
}
