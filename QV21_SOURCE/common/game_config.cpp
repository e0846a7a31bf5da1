#include "common/game_config.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

#include "audio/rk_audio_context.h"
#include "common/config_key_names.h"
#include "common/config_parser.h"
#include "common/config_record.h"
#include "ctrl/rk_controller.h"
#include "fs/rk_save_file.h"
#include "host/ui.h"
#include "kernel/rk_device_context.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_instance_table.h"

namespace {

constexpr const char* kSource = "common/game_config";
const rk::SingletonReport kReport{kSource, "GameConfig", 150, 158, 166};
constexpr const char* kFileName = "config.dat";

// Nothing in the game sets it; it would keep the window mode whatever the file says.
constexpr bool kForceWindowed = false;

std::string filePath(const char* folder) { return std::string(folder ? folder : "") + "/" + kFileName; }

// The text as the runtime's text mode reads it: CR LF becomes LF, a CR not
// followed by LF stays.
std::string textOf(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];
  return text;
}

// volume × 100 in single precision, truncated; held inside int range. A volume
// read from the file as n / 100 can land just below n after the product
// (0.53 gives 52.99999), so the next whole percent is written when it reads
// back to exactly this volume: the setting no longer drifts down on each save.
int percentOf(float volume) {
  const float scaled = volume * 100.0f;
  if (std::isnan(scaled)) return 0;
  if (scaled >= 2147483520.0f) return std::numeric_limits<int>::max();
  if (scaled <= -2147483648.0f) return std::numeric_limits<int>::min();
  const int percent = static_cast<int>(scaled);
  if (percent < std::numeric_limits<int>::max() && static_cast<float>(percent + 1) / 100.0f == volume)
    return percent + 1;
  return percent;
}

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0) out.append(buffer, std::min<std::size_t>(std::size_t(n), sizeof buffer - 1));
}

int gcd(int a, int b) { return b == 0 ? a : gcd(b, a % b); }

}  // namespace

GameConfig* GameConfig::createInstance() { return rk::singletonCreate<GameConfig>(rk::InstanceSlot::GameConfig, kReport); }

GameConfig* GameConfig::getInstance() { return rk::singletonGet<GameConfig>(rk::InstanceSlot::GameConfig, kReport); }

GameConfig* GameConfig::getInstancePtr() { return static_cast<GameConfig*>(rk::instanceSlot(rk::InstanceSlot::GameConfig)); }

void GameConfig::destroyInstance() {
  if (rk::singletonExists(rk::InstanceSlot::GameConfig))
    rk::singletonDestroy<GameConfig>(rk::InstanceSlot::GameConfig, kReport);
}

GameConfig::GameConfig() : data_(std::make_unique<ConfigData>()) {}

GameConfig::~GameConfig() = default;

bool GameConfig::load(const char* savePath) {
  host::ui::Window* owner = rk::DeviceContext::getInstance()->getWindowHandle();
  ConfigRecord& record = configRecord();
  resetConfigRecord(record);
  held_ = false;
  if (savePath) {
    const std::string path = filePath(savePath);
    const rk::res::SavedFile file = rk::res::readSavedFile(path, kLargestFile);
    // What was wrong with the file, for one error-log entry: the defaults
    // stand for what it could not give, and the next save replaces it.
    std::string fault = rk::res::savedFileFault(file, kLargestFile);
    if (rk::res::savedFileHeld(file)) {
      // The player's file, which this user may not read (or the disk would
      // not give): the defaults, and the file is kept from every save.
      held_ = true;
      rk::res::reportHeldFile("GameConfig::load", path, fault);
    } else {
      // What stands at the name but is no file (a folder, a named pipe)
      // gives nothing. A file too large is not read at all. An empty one
      // holds nothing.
      if (file.kind == rk::res::SavedFile::kRead && fault.empty())
        parseConfigText(textOf(file.bytes), record, owner, &fault);
      if (!fault.empty())
        rk::debug::writeErrorLog(kSource, 214, rk::res::damagedEntry("GameConfig::load", path, fault).c_str());
    }
  }
  apply(false);
  written_ = std::make_unique<ConfigData>(*data_);
  return true;
}

namespace {

// The actions' keys and pad buttons (not the flight's direction keys).
void copyActionControls(const ConfigRecord& r, GameConfig::ConfigData& d) {
  d.key_pause = r.key_pause;
  d.key_shot = r.key_shot;
  d.key_trans = r.key_trans;
  d.key_capture = r.key_capture;
  d.key_guard = r.key_guard;
  d.key_lockon = r.key_lockon;
  d.pad_pause = r.pad_pause;
  d.pad_shot = r.pad_shot;
  d.pad_trans = r.pad_trans;
  d.pad_capture = r.pad_capture;
  d.pad_guard = r.pad_guard;
  d.pad_lockon = r.pad_lockon;
}

}  // namespace

void GameConfig::applyWindowMode(bool windowMode) {
  rk::DeviceContext* context = rk::DeviceContext::getInstance();
  context->setWindowed(kForceWindowed || windowMode);
  context->setScreenSize(static_cast<int>(context->screenWidth()), static_cast<int>(context->screenHeight()));
}

// A screen size the back buffers cannot take (16384 x 16384 reads as a valid
// size of each side) leaves the screen as it is.
void GameConfig::reflect(host::ui::Window*) {
  const ConfigRecord& record = configRecord();
  if (rk::DeviceContext::isDrawableSize(record.width, record.height))
    rk::DeviceContext::getInstance()->setScreenSize(record.width, record.height);
  else
    rk::debug::writeErrorLog(kSource, __LINE__, "GameConfig::reflect");
  if (GameConfig* config = getInstance()) config->apply(true);
}

void GameConfig::apply(bool toSystem) {
  const ConfigRecord& r = configRecord();
  ConfigData& d = *data_;
  d.adapter = r.adapter;
  d.window_mode = r.window_mode != 0;
  d.aspect = r.aspect;
  d.width = r.width;
  d.height = r.height;
  d.refresh = r.refresh;
  d.total_volume = r.total_volume;
  d.bgm_volume = r.bgm_volume;
  d.se_volume = r.se_volume;
  d.d3dse_volume = r.d3dse_volume;
  copyActionControls(r, d);
  d.key_up = r.key_up;
  d.key_left = r.key_left;
  d.key_down = r.key_down;
  d.key_right = r.key_right;
  d.font_name.assign(r.font_name, strnlen(r.font_name, sizeof r.font_name));
  if (!toSystem) return;

  applyWindowMode(r.window_mode != 0);

  // The file's key assignments reach the scripts through the settings object;
  // the controllers get the framework's default map.
  if (rk::controller::ControllerManager* controllers = rk::controller::ControllerManager::getInstance()) {
    if (rk::controller::Controller* system = controllers->getSystemController()) {
      system->macro().clear();
      system->macro().setDefault();
    }
    if (rk::controller::Controller* player = controllers->getController(0)) {
      player->macro().clear();
      player->macro().setDefault();
    }
  }

  if (rk::audio::AudioContext* audio = rk::audio::AudioContext::getInstance()) {
    audio->setMasterVolume(r.total_volume);  // the mastering voice plays at its square
    audio->setMusicTotalVolume(r.bgm_volume);
    audio->setSoundEffectTotalVolume(r.se_volume);
  }
}

void GameConfig::setDefaultControls() {
  ConfigData& d = *data_;
  std::uint8_t* const keys[] = {&d.key_shot, &d.key_trans, &d.key_capture, &d.key_guard, &d.key_lockon, &d.key_pause};
  constexpr std::size_t kPause = 5;
  std::uint8_t before[std::size(keys)];
  for (std::size_t i = 0; i < std::size(keys); ++i) before[i] = *keys[i];
  copyActionControls(defaultConfigRecord(), d);
  // A default key a direction holds stays the direction's, so that no key is
  // both an action's and a direction's and the file reads the controls back
  // as they are. Such an action first keeps its own key wherever no default
  // took it; only then does one whose own key went to a default take one
  // another action left, so that it never takes the own key of an action
  // still to be served. The actions' keys held before are distinct and none
  // is a direction's, so each such action finds one.
  const auto direction = [&d](std::uint8_t code) {
    return code == d.key_up || code == d.key_left || code == d.key_down || code == d.key_right;
  };
  bool used[256] = {};
  bool served[std::size(keys)] = {};
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    served[i] = !direction(*keys[i]);
    if (served[i]) used[*keys[i]] = true;
  }
  const auto mayTake = [&](std::size_t i, std::uint8_t code) {
    return code != 0 && !used[code] && !direction(code) && configActionMayHaveKey(i == kPause, code);
  };
  const auto take = [&](std::size_t i, std::uint8_t code) {
    *keys[i] = code;
    used[code] = true;
    served[i] = true;
  };
  for (std::size_t i = 0; i < std::size(keys); ++i)
    if (!served[i] && mayTake(i, before[i])) take(i, before[i]);
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    if (served[i]) continue;
    std::uint8_t chosen = before[i];  // none free: only where a script set keys CONTROLS never gives
    for (std::uint8_t candidate : before) {
      if (mayTake(i, candidate)) {
        chosen = candidate;
        break;
      }
    }
    take(i, chosen);
  }
}

std::string GameConfig::formatFile(const ConfigData& d) {
  const bool windowed = rk::DeviceContext::getInstance()->isWindowed();
  const int divisor = gcd(1280, 720);
  std::string out;
  appendf(out, "#環境設定\n\n#スクリーン\n");
  appendf(out, "ADAPTER = %d\n", 0);
  appendf(out, "WINDOW_MODE = %s\n", windowed ? "TRUE" : "FALSE");
  appendf(out, "SCREEN_SIZE = (%d,%d)\n", 1280, 720);
  appendf(out, "SCREEN_HZ = %d\n", 60);
  appendf(out, "ASPECT = %d:%d\n\n", 1280 / divisor, 720 / divisor);
  appendf(out, "#ボリューム\n");
  appendf(out, "TOTAL_VOL = %d%%\n", percentOf(d.total_volume));
  appendf(out, "BGM_VOL = %d%%\n", percentOf(d.bgm_volume));
  appendf(out, "SE_VOL = %d%%\n", percentOf(d.se_volume));
  appendf(out, "D3DSE_VOL = %d%%\n", percentOf(d.d3dse_volume));
  appendf(out, "\n");
  appendf(out, "#キーコンフィグ\n");
  appendf(out, "#キーボード\n");
  std::string keyItems;
  // The lock-on key is written only when the player changed it, so a file
  // that never had the item is written back exactly as it was. It stands
  // before PAUSE and the directions: read line by line, every other action
  // then holds its own key by PAUSE's line, and every action by the first
  // direction's, so no line finds its key on an action still to be read.
  const bool lockOnChanged = d.key_lockon != defaultConfigRecord().key_lockon;
  const std::pair<const char*, std::uint8_t> keys[] = {
      {"SHOT", d.key_shot}, {"TRANS", d.key_trans}, {"CAPTURE", d.key_capture},
      {"GUARD", d.key_guard}, {lockOnChanged ? "LOCKON" : nullptr, d.key_lockon}, {"PAUSE", d.key_pause},
      {"UP", d.key_up}, {"LEFT", d.key_left}, {"RIGHT", d.key_right}, {"DOWN", d.key_down},
  };
  // A key the file has no name for (code 0, no key, as a script may set) is
  // left out: the next start gives that item its default.
  for (const auto& [item, code] : keys)
    if (const char* name = item ? configKeyName(code) : nullptr) appendf(keyItems, "\t%s = \"%s\"\n", item, name);
  // An empty block would not read back: with no key to write there is none.
  if (!keyItems.empty()) out += "KEYBOARD = {\n" + keyItems + "}\n";
  appendf(out, "\n");
  appendf(out, "#ジョイパッド\n");
  appendf(out, "JOYPAD = {\n");
  // Button numbers count from 1. An index past the buttons the pads have (a
  // script may set one) is written as it is and read back as the default.
  const std::pair<const char*, std::uint8_t> pads[] = {
      {"SHOT", d.pad_shot},       {"TRANS", d.pad_trans}, {"CAPTURE", d.pad_capture},
      {"GUARD", d.pad_guard},     {"LOCKON", d.pad_lockon}, {"PAUSE", d.pad_pause},
  };
  for (const auto& [item, index] : pads) appendf(out, "\tBUTTON_%.2d = %s\n", index + 1, item);
  appendf(out, "}\n");
  appendf(out, "#フォント\n");
  out += "FONT = \"" + fontNameTheFileReads(d.font_name) + "\"";
  return out;
}

void GameConfig::keepPlayerSettings() { player_ = std::make_unique<ConfigData>(*data_); }

bool GameConfig::writeFile(const std::string& folder) {
  if (!writeSettings(folder, *data_)) return false;
  written_ = std::make_unique<ConfigData>(player_ ? *player_ : *data_);
  return true;
}

bool GameConfig::saveWindowMode(const char* savePath) { return savePath && written_ && writeSettings(savePath, *written_); }

bool GameConfig::writeSettings(const std::string& folder, const ConfigData& values) {
  // A file that could not be read at start-up (told then) is never written
  // over in this run: not at the close, not in play.
  if (held_) return false;
  // Text mode on the original platform: every line end is CR LF.
  std::string text;
  for (char c : formatFile(player_ ? *player_ : values)) {
    if (c == '\n') text += '\r';
    text += c;
  }
  errno = 0;
  if (rk::fs::saveFileReplacing(filePath(folder.c_str()), text.data(), text.size())) return true;
  const int error = errno;
  std::string message = "環境設定ファイルの保存に失敗しました。\n";
  message += std::strerror(error);
  // The box may go unseen (a close under way answers it at once): the log keeps it.
  rk::debug::writeErrorLog(kSource, __LINE__, (filePath(folder.c_str()) + "\n" + message).c_str());
  host::ui::messageBox(rk::DeviceContext::getInstance()->getWindowHandle(), message, "エラー",
                       host::ui::MB_OK | host::ui::MB_ICONERROR);
  return false;
}

bool GameConfig::save(const char* savePath) { return savePath && writeFile(savePath); }
