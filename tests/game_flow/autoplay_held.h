// The game ended while the auto-play has the player's settings changed: a
// settings file of the player's own (none of its values the defaults), a hook
// that holds the auto-play at a moment of its OPTIONS and CONTROLS plan, and
// the file the game must leave whatever ends it there.
#pragma once
#include <string>

#include "showcase/game_window.h"
#include "support/game_run.h"
#include "support/temp_dir.h"

namespace autoplayheld {

// The player's settings in the game's own format, with `screenSize` as the
// screen's; CR LF line ends, as the game writes them.
inline std::string playersSettings(const std::string& screenSize) {
  std::string text =
      "#環境設定\n\n#スクリーン\n"
      "ADAPTER = 0\nWINDOW_MODE = TRUE\nSCREEN_SIZE = " + screenSize + "\nSCREEN_HZ = 60\nASPECT = 16:9\n\n"
      "#ボリューム\nTOTAL_VOL = 70%\nBGM_VOL = 30%\nSE_VOL = 40%\nD3DSE_VOL = 100%\n\n"
      "#キーコンフィグ\n#キーボード\nKEYBOARD = {\n"
      "\tSHOT = \"Q\"\n\tTRANS = \"W\"\n\tCAPTURE = \"E\"\n\tGUARD = \"R\"\n\tPAUSE = \"P\"\n"
      "\tUP = \"I\"\n\tLEFT = \"J\"\n\tRIGHT = \"L\"\n\tDOWN = \"K\"\n}\n\n"
      "#ジョイパッド\nJOYPAD = {\n"
      "\tBUTTON_05 = SHOT\n\tBUTTON_06 = TRANS\n\tBUTTON_07 = CAPTURE\n\tBUTTON_08 = GUARD\n"
      "\tBUTTON_09 = LOCKON\n\tBUTTON_10 = PAUSE\n}\n"
      "#フォント\nFONT = \"\"";
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Given to the game: a small window keeps the runs cheap. What it writes back:
// the same, but for the screen size, which the game writes as its own.
inline std::string playersFile() { return playersSettings("(320,180)"); }
inline std::string playersFileAsWritten() { return playersSettings("(1280,720)"); }

// A moment the auto-play is held at: just after it applied `action` in the
// menu `menu`. `inPlay` is the line the hook notes there, the settings in
// play (the effect volume in percent, the shot's pad button counted from 0):
// proof that the auto-play's change is in play when the game ends.
struct Moment {
  const char* name;
  const char* menu;
  const char* action;
  const char* inPlay;
};

// The plan's changes: in OPTIONS the effect volume a step down (40 % to 30 %),
// in CONTROLS the shot from the fifth pad button to the sixth.
const Moment kMoments[] = {
    {"in OPTIONS, the effect volume a step down", "options", "left", "held se=30 shot=4"},
    {"in CONTROLS, the shot on the next pad button", "keys", "right", "held se=30 shot=5"},
};

// The hook that holds the auto-play at `moment`: it notes the settings in
// play and then runs frames, doing nothing else, until the game ends.
inline std::string holdingHook(const Moment& moment) {
  return showcase::kNoteEvent + std::string("local heldMenu, heldAction = \"") + moment.menu + "\", \"" +
         moment.action + "\"\n" + R"(
local heldApply = Menu.apply
Menu.apply = function(self, action)
  local chosen = heldApply(self, action)
  if self.id == heldMenu and action == heldAction then
    noteEvent(string.format("held se=%d shot=%d", Settings.volumePercent("se"), Settings.padButton(Settings.ACTIONS[1])))
    while true do Frame.next() end
  end
  return chosen
end
)";
}

// Prepares `dir` for a held run: the hooked data folder and the player's file.
inline bool prepareHeldRun(const rktest::TempDir& dir, const Moment& moment) {
  if (!showcase::prepareHookedData(dir, holdingHook(moment))) return false;
  rktest::writeGameConfig(dir, playersFile());
  return true;
}

inline std::string savedSettings(const rktest::TempDir& dir) {
  return rktest::readBytes((rktest::gameSaveFolder(dir) / "config.dat").string());
}

}  // namespace autoplayheld
