// Process entry of the game.
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "common/game_config.h"
#include "common/start_messages.h"
#include "host/fs.h"
#include "host/ui/close_request.h"
#include "host/ui/session_bus.h"
#include "kernel/rk_close_watch.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_framework.h"
#include "qv21_game_adapter.h"
#include "qv21_resource.h"
#include "res/rk_res_save_loader.h"
#include "status/score_unit.h"

namespace {

// The game's steps after the signals and standard streams are seen to.
int runTheGame() {
  // Before anything is started: a second copy says why it ends, and ends.
  if (!common::holdSingleInstance()) return EXIT_FAILURE;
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

  // The run's close watch stays after it, through the rest of this function,
  // the static destructors and the libraries' teardown at exit: a block or a
  // spin there (a GL driver's teardown waiting on the display's lock) ends
  // the process within the watch's limit, the saves long written.
  rk::watchUntilTheProcessEnds();
  int result = 0;
  {
    QV21GameAdapter adapter;
    rk::setGameAdapter(&adapter);
    result = rk::runGame(qv21::kClassName, qv21::kCaption, &accelerators);
    // The game's shut-down takes the score unit; a run that ended before the
    // game was booted (a close, no display) leaves it here.
    if (status::ScoreUnit::getInstancePtr()) status::ScoreUnit::destroyInstance();
    rk::res::RkResSaveLoader::destroyInstance();
    GameConfig::destroyInstance();
    rk::setGameAdapter(nullptr);
  }
  if (result != 0) {
    // A hint after a failed run: without memory for it, that is said instead.
    try {
      common::tellWhenTheDataIsMissing();
    } catch (const std::bad_alloc&) {
      rk::debug::tellOutOfMemory("the look for the game's data");
    }
  }
  return result;
}

}  // namespace

int main() {
  // From the first line a termination signal is a close, and a reader of
  // standard output that went away (up to the flush at exit) is no reason to
  // end: the start-up's waits (the session bus, the display) give way to the
  // close, and a close before the game has read its files saves nothing.
  host::ui::catchTerminationSignals();
  // A launcher may start the game with standard descriptors closed: they are
  // held before the display's connection or a save file can take their numbers.
  host::fs::openClosedStandardStreams();
  // A step that fails on its own (memory running out before the run, or
  // after it) ends the game as a failed run does: its entry, its box, status 1.
  try {
    return runTheGame();
  } catch (const std::exception& failure) {
    return rk::reportEntryFailure(failure);
  }
}
