// Game pads over SDL2 game controllers, shaped like XInput pad states.
#include "host/input.h"

#include <SDL.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "host/sdl_hints.h"

namespace host::input {
namespace {

// Answers XInput-style polls for a fixed number of pads, from an injected state where one is set
// and otherwise from the SDL controller in that slot. Each poll of a real pad updates SDL, frees
// and fills slots, converts the controls to XInput ranges and raises the packet number if anything
// changed. Virtual controllers are SDL devices driven through a handle, and reach getState by the
// same path as real ones. All state sits in one Pads object whose mutex the public functions hold,
// also across their SDL calls.
struct PadSlot {
  SDL_GameController* controller = nullptr;
  // SDL's instance id, which stays the same while the controller is connected; a device index can
  // shift when another device leaves.
  SDL_JoystickID id = -1;
  Gamepad last;
  // Starts again from 0 when the slot is freed, because refreshSlots resets the whole slot.
  std::uint32_t packet = 0;
};

// With connected false the pad is reported as unplugged, even if a real controller sits in its
// slot.
struct Injected {
  bool connected = false;
  PadState state;
};

struct Pads {
  std::mutex mutex;
  bool initTried = false;
  bool available = false;
  PadSlot slots[kPadCount];
  // An empty entry means the pad is read from SDL; a filled one hides the slot.
  std::optional<Injected> injected[kPadCount];
  std::map<int, SDL_Joystick*> virtuals;  // handle (instance id) -> joystick
};

Pads& pads() {
  static Pads p;
  return p;
}

// Starts SDL's controller support on first need and remembers the outcome. A failed start is not
// tried again, so pads then stay unavailable for the life of the process. The caller holds the
// mutex.
bool ensureControllers(Pads& p) {
  if (!p.initTried) {
    p.initTried = true;
    // XInput reads pads whether or not the window has the focus.
    host::sdl::setHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    p.available = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (p.available) {
      // States are read on demand; the event queue stays free of pad traffic.
      SDL_GameControllerEventState(SDL_IGNORE);
      SDL_JoystickEventState(SDL_IGNORE);
    }
  }
  return p.available;
}

// Frees slots of detached controllers and gives new controllers the first free
// slot. True when a controller was opened.
bool refreshSlots(Pads& p) {
  bool opened = false;
  for (PadSlot& slot : p.slots) {
    if (slot.controller && !SDL_GameControllerGetAttached(slot.controller)) {
      SDL_GameControllerClose(slot.controller);
      // Only this slot is emptied; the others keep their pad numbers. If pad 0 of two is
      // unplugged, pad 1 stays pad 1 and the next new controller becomes pad 0.
      slot = PadSlot{};
    }
  }
  const int count = SDL_NumJoysticks();
  for (int index = 0; index < count; ++index) {
    if (!SDL_IsGameController(index)) continue;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    const bool known = std::any_of(std::begin(p.slots), std::end(p.slots), [&](const PadSlot& s) { return s.controller && s.id == id; });
    if (known) continue;
    auto freeSlot = std::find_if(std::begin(p.slots), std::end(p.slots), [](const PadSlot& s) { return !s.controller; });
    // With every slot taken, further controllers stay unopened until a later poll finds a free
    // slot.
    if (freeSlot == std::end(p.slots)) break;
    // If opening fails the slot stays free for the next device, and this one is tried again at the
    // next poll.
    if (SDL_GameController* controller = SDL_GameControllerOpen(index)) {
      freeSlot->controller = controller;
      freeSlot->id = id;
      opened = true;
    }
  }
  return opened;
}

std::uint8_t triggerByte(Sint16 value) {
  // Scales 0..32767 to 0..255, rounding down: 16384 gives 127 and 32767 gives 255. Negative values
  // count as released.
  const int v = std::clamp<int>(value, 0, 32767);
  return static_cast<std::uint8_t>(v * 255 / 32767);
}

// SDL's vertical axes grow downwards, XInput's upwards.
std::int16_t upwards(Sint16 value) { return static_cast<std::int16_t>(value == -32768 ? 32767 : -value); }

Gamepad readGamepad(SDL_GameController* c) {
  static const struct {
    SDL_GameControllerButton button;
    std::uint16_t bit;
  } kButtons[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
      {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
      {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
      {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
      {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
      {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
      {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
      {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
  };
  Gamepad g;
  for (const auto& b : kButtons) {
    if (SDL_GameControllerGetButton(c, b.button)) g.buttons |= b.bit;
  }
  g.leftTrigger = triggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
  g.rightTrigger = triggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
  g.thumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
  // Only the vertical axes are flipped. Fully up is -32768 in SDL and becomes 32767, since 32768
  // does not fit in 16 bits.
  g.thumbLY = upwards(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
  g.thumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
  g.thumbRY = upwards(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
  return g;
}

// Decides whether the packet number moves, so a field added to Gamepad must be compared here too
// or its changes go unannounced.
bool sameGamepad(const Gamepad& a, const Gamepad& b) {
  return a.buttons == b.buttons && a.leftTrigger == b.leftTrigger && a.rightTrigger == b.rightTrigger &&
         a.thumbLX == b.thumbLX && a.thumbLY == b.thumbLY && a.thumbRX == b.thumbRX && a.thumbRY == b.thumbRY;
}

}  // namespace

// Pads out of range or without a controller give ERROR_DEVICE_NOT_CONNECTED. A non-null state is
// written even then, with a default PadState.
std::uint32_t getState(unsigned pad, PadState* state) {
  PadState result;
  std::uint32_t code = ERROR_DEVICE_NOT_CONNECTED;
  if (pad < kPadCount) {
    Pads& p = pads();
    std::lock_guard<std::mutex> lock(p.mutex);
    // Checked before ensureControllers, so polling an injected pad does not start SDL's controller
    // support. The packet number is then the one the injecting caller supplied.
    if (p.injected[pad]) {
      if (p.injected[pad]->connected) {
        result = p.injected[pad]->state;
        code = ERROR_SUCCESS;
      }
    } else if (ensureControllers(p)) {
      // With controller events ignored, SDL refreshes the states only when asked to.
      SDL_GameControllerUpdate();
      // A controller just opened shows its state only after the next update.
      if (refreshSlots(p)) SDL_GameControllerUpdate();
      PadSlot& slot = p.slots[pad];
      if (slot.controller) {
        const Gamepad now = readGamepad(slot.controller);
        // Compares with the previous poll, so several changes between two polls raise the number
        // by one.
        if (!sameGamepad(now, slot.last)) ++slot.packet;
        slot.last = now;
        result.packetNumber = slot.packet;
        result.gamepad = now;
        code = ERROR_SUCCESS;
      }
    }
  }
  if (state) *state = result;
  return code;
}

void injectState(unsigned pad, const PadState& state) {
  if (pad >= kPadCount) return;
  std::lock_guard<std::mutex> lock(pads().mutex);
  pads().injected[pad] = Injected{true, state};
}

void injectDisconnected(unsigned pad) {
  if (pad >= kPadCount) return;
  std::lock_guard<std::mutex> lock(pads().mutex);
  pads().injected[pad] = Injected{false, PadState{}};
}

void clearInjectedStates() {
  std::lock_guard<std::mutex> lock(pads().mutex);
  // Hands the pads back to the SDL controllers, whose slots kept their packet numbers meanwhile.
  for (auto& injected : pads().injected) injected.reset();
}

// Returns the handle for the other virtual controller calls, or -1 on failure; those calls ignore
// a handle they do not know.
int attachVirtualController() {
  Pads& p = pads();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (!ensureControllers(p)) return -1;
  // Buttons are numbered from 0, so the last one used plus one is their count. The directional pad
  // is made of buttons, hence no hats.
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1, 0);
  if (index < 0) return -1;
  SDL_Joystick* joystick = SDL_JoystickOpen(index);
  if (!joystick) {
    SDL_JoystickDetachVirtual(index);
    return -1;
  }
  // A virtual trigger spans the whole joystick range; its rest is the bottom.
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  const int handle = SDL_JoystickInstanceID(joystick);
  p.virtuals[handle] = joystick;
  return handle;
}

void setVirtualButton(int handle, VirtualButton button, bool down) {
  Pads& p = pads();
  std::lock_guard<std::mutex> lock(p.mutex);
  auto it = p.virtuals.find(handle);
  if (it != p.virtuals.end()) SDL_JoystickSetVirtualButton(it->second, static_cast<int>(button), down ? 1 : 0);
}

void setVirtualAxis(int handle, VirtualAxis axis, std::int16_t value) {
  Pads& p = pads();
  std::lock_guard<std::mutex> lock(p.mutex);
  auto it = p.virtuals.find(handle);
  if (it == p.virtuals.end()) return;
  int raw = value;
  // Stretches 0..32767 over the joystick range: 0 gives -32767, 16384 gives 1 and 32767 gives
  // 32767. The doubling needs the wider int.
  if (axis == VirtualAxis::TriggerLeft || axis == VirtualAxis::TriggerRight) raw = std::clamp(raw, 0, 32767) * 2 - 32767;
  SDL_JoystickSetVirtualAxis(it->second, static_cast<int>(axis), static_cast<Sint16>(raw));
}

void detachVirtualController(int handle) {
  Pads& p = pads();
  std::lock_guard<std::mutex> lock(p.mutex);
  auto it = p.virtuals.find(handle);
  if (it == p.virtuals.end()) return;
  // Gives up only this reference; a slot that opened the same device lets go in refreshSlots once
  // it finds it detached.
  SDL_JoystickClose(it->second);
  p.virtuals.erase(it);
  for (int index = 0; index < SDL_NumJoysticks(); ++index) {
    // Detaching takes a device index, which may have changed since the attach, so it is looked up
    // again by instance id.
    if (SDL_JoystickIsVirtual(index) && SDL_JoystickGetDeviceInstanceID(index) == handle) {
      SDL_JoystickDetachVirtual(index);
      break;
    }
  }
}

}  // namespace host::input
