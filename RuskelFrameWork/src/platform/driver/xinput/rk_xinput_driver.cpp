/*
 * Answers pad and keyboard queries from a snapshot that poll takes, so input changes show up only
 * after the next poll. Pad queries look up their record through State::available, which gives null
 * for a disabled driver, a pad not yet polled or one that failed to read; they then return a
 * neutral value. Key queries read the key array, which clearKeyState can empty between polls.
 */
#include "platform/driver/xinput/rk_xinput_driver.h"

#include <cstring>
#include <vector>

#include "host/input.h"

namespace rk::driver::xinput {

namespace {

// The default result is "not connected", so records made while the driver is disabled count as
// absent pads.
struct PadRecord {
  std::uint32_t result = host::input::ERROR_DEVICE_NOT_CONNECTED;
  host::input::PadState state;
};

// The XInput bit of each button number; numbers past the table are never down.
constexpr std::uint16_t kButtonBits[] = {
    host::input::XINPUT_GAMEPAD_A,           host::input::XINPUT_GAMEPAD_B,
    host::input::XINPUT_GAMEPAD_X,           host::input::XINPUT_GAMEPAD_Y,
    host::input::XINPUT_GAMEPAD_LEFT_SHOULDER, host::input::XINPUT_GAMEPAD_RIGHT_SHOULDER,
    host::input::XINPUT_GAMEPAD_BACK,        host::input::XINPUT_GAMEPAD_START,
    host::input::XINPUT_GAMEPAD_LEFT_THUMB,  host::input::XINPUT_GAMEPAD_RIGHT_THUMB,
};
constexpr int kButtonCount = sizeof(kButtonBits) / sizeof(kButtonBits[0]);

constexpr float kEpsilon = 1.1920929e-7f;

}  // namespace

struct XInputDriver::State {
  bool enabled = true;
  std::vector<PadRecord> pads;  // four after each poll, none before the first
  // The keyboard at the last poll, by DirectInput scan code: 0x80 = down.
  std::uint8_t keys[host::input::kKeyCount] = {};

  // The pad's gamepad when it is available, else null.
  const host::input::Gamepad* available(int pad) const {
    // A negative number means the first pad: -1 reads pad 0. With four records, 4 and above give
    // null.
    if (pad < 0) pad = 0;
    if (!enabled || pad >= static_cast<int>(pads.size())) return nullptr;
    const PadRecord& record = pads[static_cast<std::size_t>(pad)];
    // The pointer leads into the pads vector, which the next poll clears, so it must not be kept.
    return record.result == host::input::ERROR_SUCCESS ? &record.state.gamepad : nullptr;
  }
};

XInputDriver::XInputDriver() : state_(std::make_unique<State>()) {}
XInputDriver::~XInputDriver() = default;

void XInputDriver::poll() {
  state_->pads.clear();
  for (unsigned pad = 0; pad < host::input::kPadCount; ++pad) {
    PadRecord record;
    if (state_->enabled) {
      record.result = host::input::getState(pad, &record.state);
      // A failed read leaves a zeroed state instead of whatever the call may have written.
      if (record.result != host::input::ERROR_SUCCESS) record.state = host::input::PadState{};
    }
    state_->pads.push_back(record);
  }
  if (state_->enabled) {
    host::input::readKeyboard(state_->keys);
  } else {
    // Keys held before disable would otherwise read as down again after enable, until the next
    // poll.
    std::memset(state_->keys, 0, sizeof state_->keys);
  }
}

// Once getPressDIK has reported a key, every key reads as up for the rest of
// the frame.
void XInputDriver::clearKeyState() { std::memset(state_->keys, 0, sizeof state_->keys); }

std::uint8_t XInputDriver::getKeyState(std::uint8_t key) { return state_->enabled ? state_->keys[key] : 0; }

// Directions run clockwise from 0 for up through 2 for right, 4 for down and 6 for left, with the
// diagonals between them; -1 means no direction or no pad.
int XInputDriver::getDirection(int pad) {
  const host::input::Gamepad* g = state_->available(pad);
  if (!g) return -1;
  // x grows to the right, y downwards; D-pad and stick add up.
  float x = 0.0f, y = 0.0f;
  if (g->buttons & host::input::XINPUT_GAMEPAD_DPAD_UP) y = -1.0f;
  if (g->buttons & host::input::XINPUT_GAMEPAD_DPAD_DOWN) y += 1.0f;
  if (g->buttons & host::input::XINPUT_GAMEPAD_DPAD_LEFT) x -= 1.0f;
  if (g->buttons & host::input::XINPUT_GAMEPAD_DPAD_RIGHT) x += 1.0f;
  const float lx = g->thumbLX, ly = g->thumbLY;
  if (lx > 16383.0f) x += 1.0f;
  if (lx < -16383.0f) x -= 1.0f;
  // The stick reports up as positive, so its sign is turned to match y growing downwards.
  if (ly >= 16383.0f) y -= 1.0f;
  if (ly <= -16383.0f) y += 1.0f;

  // D-pad right with the stick up at 20000 gives x = 1 and y = -1, hence 1. D-pad right with the
  // stick left at -20000 cancels to 0 and gives -1.
  if (x > kEpsilon) return y < -kEpsilon ? 1 : (y > kEpsilon ? 3 : 2);
  if (x < -kEpsilon) return y < -kEpsilon ? 7 : (y > kEpsilon ? 5 : 6);
  if (y < -kEpsilon) return 0;
  if (y > kEpsilon) return 4;
  return -1;
}

unsigned XInputDriver::getConnectedPadCount() {
  if (!state_->enabled) return 0;
  unsigned count = 0;
  for (const PadRecord& record : state_->pads) {
    if (record.result == host::input::ERROR_SUCCESS) ++count;
  }
  return count;
}

bool XInputDriver::isConnected(int pad) { return state_->available(pad) != nullptr; }

std::uint8_t XInputDriver::isButton(int pad, int button) {
  const host::input::Gamepad* g = state_->available(pad);
  // The ten table entries allow buttons 0 to 9; 4, for example, tests the left shoulder. A pressed
  // button gives 0x80, the same mark as a key that is down.
  if (!g || button < 0 || button >= kButtonCount) return 0;
  return (g->buttons & kButtonBits[button]) ? 0x80 : 0;
}

// Stick values are passed on without scaling or a dead zone. A missing pad reads as a centred
// stick, so ask isConnected to tell them apart.
void XInputDriver::getLeftStick(int pad, math::Vector4& out) {
  const host::input::Gamepad* g = state_->available(pad);
  out.set(g ? g->thumbLX : 0.0f, g ? g->thumbLY : 0.0f, 0.0f, 0.0f);
}

void XInputDriver::getRightStick(int pad, math::Vector4& out) {
  const host::input::Gamepad* g = state_->available(pad);
  out.set(g ? g->thumbRX : 0.0f, g ? g->thumbRY : 0.0f, 0.0f, 0.0f);
}

float XInputDriver::getLeftTrigger(int pad) {
  const host::input::Gamepad* g = state_->available(pad);
  return g ? g->leftTrigger : 0.0f;
}

float XInputDriver::getRightTrigger(int pad) {
  const host::input::Gamepad* g = state_->available(pad);
  return g ? g->rightTrigger : 0.0f;
}

void XInputDriver::enable() { state_->enabled = true; }
// Only the flag changes: the snapshot is hidden at once, and enabling again before another poll
// shows the same pad data.
void XInputDriver::disable() { state_->enabled = false; }

}  // namespace rk::driver::xinput
