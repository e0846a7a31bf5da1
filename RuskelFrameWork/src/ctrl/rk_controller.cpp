/*
 * Turns raw pad and keyboard input into a state per controller: a direction, a button mask, stick
 * values and a repeat flag. The manager owns one system controller, which reads pad 0, and a list
 * of players, where player i reads pad i. Each controller's macro maps keys and pad buttons to
 * button bits. Repeat detection compares a reading with the previous one, which is saved for
 * players inside update but for the system controller in endFrame, so endFrame belongs after
 * update in every frame.
 */
#include "ctrl/rk_controller.h"

#include <cstring>
#include <new>

#include "host/input.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_hr_exception.h"
#include "kernel/rk_instance_table.h"
#include "platform/driver/rk_input_driver.h"

namespace rk::controller {

namespace {

constexpr const char* kSource = "src/ctrl/rk_controller";
const SingletonReport kReport{kSource, "rk::controller::ControllerManager", 414, 433, 445};

// The default map's keys, by the DirectInput scan codes the input driver reads.
namespace key = host::input::key;

// The first key goes into the low byte, where readKeyboard looks for it: keyPair(0x2C, 0x1C) is
// 0x1C2C.
constexpr std::uint16_t keyPair(std::uint8_t first, std::uint8_t second) {
  return static_cast<std::uint16_t>(second << 8 | first);
}

// Both times are in the unit of the dt passed to update.
constexpr float kFirstRepeat = 1.0f;
constexpr float kNextRepeat = 0.16f;

// The high bit of a key's state marks it as held.
bool keyDown(driver::InputDriver& driver, std::uint8_t key) { return (driver.getKeyState(key) & 0x80) != 0; }

// The POV number of a combination of the four directions.
int directionOf(bool up, bool right, bool down, bool left) {
  // Numbers run clockwise from up = 0 in eighths of a turn, -1 for none. Opposite keys do not
  // cancel: right beats left, and up with down alone gives 0.
  if (right) return up ? 1 : (down ? 3 : 2);
  if (down && left) return 5;
  if (up && left) return 7;
  if (up) return 0;
  if (down) return 4;
  if (left) return 6;
  return -1;
}

// The stick counts as a direction only beyond half its range: with a range of 1000, x = 500 is
// still neutral, while x = 600 and y = 600 give 1, up and right.
int analogDirection(driver::InputDriver& driver, const math::Vector4& stick) {
  const float hx = static_cast<float>(driver.getStickRangeX() / 2);
  const float hy = static_cast<float>(driver.getStickRangeY() / 2);
  const bool right = stick.x > hx, left = stick.x < -hx, up = stick.y > hy, down = stick.y < -hy;
  if (right) return up ? 1 : (down ? 3 : 2);
  if (left) return up ? 7 : (down ? 5 : 6);
  if (up) return 0;
  if (down) return 4;
  return -1;
}

void readPad(driver::InputDriver& driver, ControllerState& s, int pad) {
  s.pov = driver.getDirection(pad);
  s.buttons = 0;
  driver.getLeftStick(pad, s.left_stick);
  driver.getRightStick(pad, s.right_stick);
  for (int i = 0; i < kPadButtonCount; ++i) {
    if (!driver.isButton(pad, i)) continue;
    // An unmapped entry of -1 becomes 4294967295 here and fails the test below, so that button is
    // dropped. Several pad buttons may share one target bit.
    const auto target = static_cast<std::uint32_t>(s.macro->pad_map[i]);
    if (target < 255) s.buttons |= 1u << (target % 32);
  }
  s.analog = analogDirection(driver, s.left_stick);
}

void readKeyboard(driver::InputDriver& driver, ControllerState& s) {
  const ControllerMacro& m = *s.macro;
  const bool up = keyDown(driver, m.direction_keys[0]), right = keyDown(driver, m.direction_keys[1]),
             down = keyDown(driver, m.direction_keys[2]), left = keyDown(driver, m.direction_keys[3]);
  // Keys have no separate stick, so both direction fields get the same value.
  s.pov = s.analog = directionOf(up, right, down, left);
  s.buttons = 0;
  for (int i = 0; i < kButtonCount; ++i) {
    const auto first = static_cast<std::uint8_t>(m.button_keys[i] & 0xFF);
    const auto second = static_cast<std::uint8_t>(m.button_keys[i] >> 8);
    // A zero byte means no key in that half of the pair. Either key alone sets the bit.
    if ((first && keyDown(driver, first)) || (second && keyDown(driver, second))) s.buttons |= 1u << i;
  }
}

// One hold-and-repeat state for the directions and all buttons together.
void updateRepeat(ControllerState& s, float dt) {
  const bool input = s.pov != -1 || s.analog != -1 || s.buttons != 0;
  if (!s.held) {
    // New input fires at once; the next repeat follows after kFirstRepeat, later ones every
    // kNextRepeat.
    if (input) s.repeat_timer = kFirstRepeat, s.held = true, s.repeat = true;
    return;
  }
  if (!input) {
    s.repeat_timer = 0.0f, s.held = false, s.repeat = false;
    return;
  }
  // Any change while something is held counts as fresh input and starts the long delay again. This
  // is why the previous values must be saved before the new reading.
  if (s.pov != s.prev_pov || s.analog != s.prev_analog || s.buttons != s.prev_buttons) {
    s.repeat_timer = kFirstRepeat, s.repeat = true;
    return;
  }
  s.repeat_timer -= dt;
  if (s.repeat_timer <= 0.0f) {
    // Added rather than assigned, so the overshoot is not lost: a timer of 0.01 with dt 0.03 falls
    // to -0.02 and restarts at 0.14. At most one repeat comes out of each call.
    s.repeat_timer += kNextRepeat;
    s.repeat = true;
  } else {
    s.repeat = false;
  }
}

bool padConnected(driver::InputDriver& driver, unsigned pad) {
  // The range is checked first, so the driver is not asked about a pad number beyond kPadCount;
  // there may be more players than pads.
  return pad < static_cast<unsigned>(kPadCount) && driver.isConnected(static_cast<int>(pad));
}

}  // namespace

// ------------------------------------------------------------ ControllerMacro

void ControllerMacro::clear() {
  clearKeyboard();
  std::memset(reserved, 0, sizeof reserved);
  clearPadMap();
}

void ControllerMacro::clearPadMap() {
  for (std::int32_t& entry : pad_map) entry = -1;
}

void ControllerMacro::clearKeyboard() {
  std::memset(direction_keys, 0xFF, sizeof direction_keys);
  for (std::uint16_t& keys : button_keys) keys = 0xFFFF;
}

void ControllerMacro::setDefault() {
  // Clearing first leaves every button not named below at 0xFFFF for keys and -1 for pads.
  clear();
  direction_keys[0] = key::Up;
  direction_keys[1] = key::Right;
  direction_keys[2] = key::Down;
  direction_keys[3] = key::Left;
  button_keys[0] = keyPair(key::Z, key::Return);
  button_keys[1] = keyPair(key::X, key::Escape);
  button_keys[6] = keyPair(key::Tab, key::Tab);
  button_keys[7] = keyPair(key::Delete, key::Delete);
  pad_map[0] = 0;  // A: OK
  pad_map[1] = 1;  // B: cancel
  pad_map[6] = 6;  // back: tab
  pad_map[7] = 7;  // start: delete
}

// ----------------------------------------------------------------- Controller

Controller::Controller(std::shared_ptr<ControllerMacro> macro) { state_.macro = std::move(macro); }

Controller::~Controller() { links_.clear(); }

// Must run before the next reading overwrites the current values.
void Controller::keepPrevious() {
  state_.prev_pov = state_.pov;
  state_.prev_analog = state_.analog;
  state_.prev_buttons = state_.buttons;
}

// ---------------------------------------------------------- ControllerManager

struct ControllerManager::Impl {
  std::unique_ptr<Controller> system;
  std::shared_ptr<ControllerMacro> system_macro;
  std::vector<std::unique_ptr<Controller>> players;
};

ControllerManager* ControllerManager::createInstance() {
  return singletonCreate<ControllerManager>(InstanceSlot::ControllerManager, kReport);
}
ControllerManager* ControllerManager::getInstance() {
  return singletonGet<ControllerManager>(InstanceSlot::ControllerManager, kReport);
}
void ControllerManager::destroyInstance() {
  singletonDestroy<ControllerManager>(InstanceSlot::ControllerManager, kReport);
}

ControllerManager::ControllerManager() : impl_(std::make_unique<Impl>()) {
  impl_->system_macro = std::make_shared<ControllerMacro>();
  impl_->system_macro->setDefault();
  try {
    impl_->system = std::make_unique<Controller>(impl_->system_macro);
  } catch (const std::bad_alloc&) {
    // Running out of memory for the controller itself is turned into the framework's own
    // exception; the macro above is allocated outside this try.
    throw HrException(host::E_OUTOFMEMORY, kSource, 384, L"コントローラーの作成に失敗しました。");
  }
  impl_->system->state().system = true;
}

// System controller first, then the players in list order, then the shared map.
ControllerManager::~ControllerManager() {
  impl_->system.reset();
  // Reset one by one, because clear does not promise an order of destruction.
  for (auto& player : impl_->players) player.reset();
  impl_->players.clear();
  impl_->system_macro.reset();
}

Controller* ControllerManager::getSystemController() const { return impl_->system.get(); }

Controller* ControllerManager::getController(unsigned index) const {
  if (index >= impl_->players.size()) {
    debug::writeErrorLog(kSource, 494, "rk::controller::ControllerManager::getController");
    return nullptr;
  }
  return impl_->players[index].get();
}

unsigned ControllerManager::getPlayerNum() const { return static_cast<unsigned>(impl_->players.size()); }

// Players below the new count keep their state and maps. Surplus ones are destroyed from the end,
// so pointers to them from getController become invalid. Each new player gets its own default
// macro, which can be changed without touching the others.
void ControllerManager::setPlayerNum(unsigned count) {
  if (count > kMaxPlayerCount) count = kMaxPlayerCount;
  auto& players = impl_->players;
  while (players.size() > count) players.pop_back();
  while (players.size() < count) {
    auto macro = std::make_shared<ControllerMacro>();
    macro->setDefault();
    players.push_back(std::make_unique<Controller>(std::move(macro)));
  }
}

// Pad and keyboard are not merged: whichever is read last sets direction and buttons whole, so a
// single mapped pad button held down silences the keyboard for this controller.
void ControllerManager::updateController(driver::InputDriver& driver, Controller& controller, int pad, float dt,
                                         bool /*system: not used*/) {
  ControllerState& s = controller.state();
  s.pov = -1;
  s.analog = -1;
  // Pads are expected to fill the lowest numbers: only those below the count are read.
  s.valid = static_cast<unsigned>(pad) < driver.getConnectedPadCount();
  if (s.valid) readPad(driver, s, pad);
  // The keyboard stands in whenever the pad gives nothing, and always for a pad
  // that is not read (its buttons of an earlier frame do not count).
  if (!s.valid || (s.pov == -1 && s.buttons == 0 && s.analog == -1)) readKeyboard(driver, s);
  // Runs last, since it needs the final reading, whether it came from the pad or the keyboard.
  updateRepeat(s, dt);
}

void ControllerManager::update(driver::InputDriver& driver, float dt) {
  Controller& system = *impl_->system;
  updateController(driver, system, 0, dt, true);
  for (unsigned i = 0; i < impl_->players.size(); ++i) {
    Controller& player = *impl_->players[i];
    // Saved before updateController, or updateRepeat would compare the new reading with one from
    // two updates ago.
    player.keepPrevious();
    updateController(driver, player, static_cast<int>(i), dt, false);
    player.state().connected = padConnected(driver, i);
  }
  // Asked of the driver for this very pad, unlike valid, which only compares the pad number with
  // the connected count.
  system.state().connected = padConnected(driver, 0);
}

void ControllerManager::endFrame() { impl_->system->keepPrevious(); }

}  // namespace rk::controller
