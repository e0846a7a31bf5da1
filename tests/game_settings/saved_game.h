// The settings and the scores registered with a save loader as the game
// registers them, loaded from the folder "saves" in the application-data
// folder as the boot loads them.
#pragma once
#include "common/game_config.h"
#include "res/rk_res_save_loader.h"
#include "status/score_unit.h"

struct SavedGame {
  SavedGame() {
    loader.setFolderName("saves");
    loader.addLoadTarget(&config);
    loader.addSaveTarget(&config);
    loader.addLoadTarget(&scores);
    loader.addSaveTarget(&scores);
    loader.prepareSaveFolder(nullptr);
    loader.loadAll();
  }
  rk::res::RkResSaveLoader loader;
  GameConfig config;
  status::ScoreUnit scores;
};
