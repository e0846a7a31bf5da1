// The game's settings singleton (slot 1): reads "config.dat" from the save
// folder at boot, applies it to the window, the controllers and the volumes,
// and writes it back at shut-down, when the scripts save what the player
// changed, and when the desktop switches the window mode.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "res/rk_res_save_loader.h"

class GameConfig : public rk::res::IResLoder, public rk::res::IResSaver, public rk::res::IResReflect {
 public:
  struct ConfigData {
    std::int32_t adapter = 0;
    bool window_mode = true;
    float aspect = 1.0f;
    std::int32_t width = 1280;
    std::int32_t height = 720;
    std::int32_t refresh = 60;
    float total_volume = 1.0f;
    float bgm_volume = 1.0f;
    float se_volume = 1.0f;
    float d3dse_volume = 1.0f;  // kept and written, never applied
    std::uint8_t key_pause = 0, key_shot = 0, key_trans = 0, key_capture = 0, key_guard = 0;
    std::uint8_t key_lockon = 0x40;  // "F6"; in the file only when changed
    std::uint8_t key_up = 0, key_left = 0, key_down = 0, key_right = 0;
    std::uint8_t pad_pause = 0, pad_shot = 0, pad_trans = 0, pad_capture = 0, pad_guard = 0, pad_lockon = 0;
    std::string font_name;
  };

  // The most bytes of "config.dat" that are read. The game writes at most
  // about 0.8 KiB (every key at its longest name, volumes of eleven digits, a
  // font name of 31 bytes); players edit the file by hand and may add comments
  // and blank lines. 64 KiB is far above all of that and still reads at once;
  // a larger file is no settings file of this game and is read as a damaged
  // one (the defaults, an error-log entry; the next save replaces it).
  static constexpr std::size_t kLargestFile = 64 * 1024;

  static GameConfig* createInstance();
  // Reports "GameConfig::getInstance" when there is none.
  static GameConfig* getInstance();
  static GameConfig* getInstancePtr();  // no report
  static void destroyInstance();        // nothing when there is none

  GameConfig();
  ~GameConfig() override;
  GameConfig(const GameConfig&) = delete;
  GameConfig& operator=(const GameConfig&) = delete;

  // A null folder (no save folder) reads no file: the defaults apply. A file
  // there that cannot be read (no permission, an I/O error) is told once
  // and kept: every save of this run then fails without writing.
  bool load(const char* savePath) override;
  // writeFile's result; false without a folder.
  bool save(const char* savePath) override;
  void reflect(host::ui::Window* window) override;

  // The one place the window mode is decided, for the first window and for
  // the settings read from the file alike: windowed when forced, otherwise
  // `windowMode`; the window takes it at the context's current client size.
  static void applyWindowMode(bool windowMode);

  // save's result: false when the file could not be written (after the box).
  bool writeFile(const std::string& folder);
  // Writes the window mode now into the settings as the file holds them (as
  // read at boot or last written): the desktop's full screen, or its end, is
  // kept at once, and a change that OPTIONS or CONTROLS has made but not yet
  // saved is not written with it.
  // False without a folder, before the file was read, or when it could not
  // be written (after the box).
  bool saveWindowMode(const char* savePath);
  // Copies the parse record into the settings; `toSystem` also applies them.
  void apply(bool toSystem);

  ConfigData& data() { return *data_; }

  // Every game action's key and pad button back to the defaults (the
  // direction keys stay as they are); written with the next save. An action
  // whose default key a direction holds keeps a key of its own: its own
  // wherever no other action's default took it, else one another action left
  // (never a direction's, nor another such action's own).
  void setDefaultControls();

  // From now on every write of the file (the close's, the scripts', the
  // desktop's window mode) holds the settings as they are now: the volumes,
  // the keys, the pad buttons and the font name. The settings in play go on
  // changing as scripts set them; only the file keeps these. The window mode
  // is written as the game is in it, as always. The auto-play calls it as it
  // starts: what it changes in OPTIONS and CONTROLS to show them working is
  // never the player's, whenever the game ends.
  void keepPlayerSettings();

  // The exact text of "config.dat" for these settings (LF line ends).
  std::string formatFile() const { return formatFile(*data_); }

 private:
  // The text for `values`, with the window mode the game is in now.
  static std::string formatFile(const ConfigData& values);
  // Writes `values`, or the player's kept settings when there are some;
  // true when the file holds what was written.
  bool writeSettings(const std::string& folder, const ConfigData& values);

  std::unique_ptr<ConfigData> data_;
  // The settings as the file holds them; null until it was read.
  std::unique_ptr<ConfigData> written_;
  // What every write holds in place of the settings in play
  // (keepPlayerSettings); null while there is none.
  std::unique_ptr<ConfigData> player_;
  // The file is there but could not be read (savedFileHeld): nothing is
  // written over it until the next run.
  bool held_ = false;
};
