-- Reading the pads: menu actions from the system controller, flight input
-- from the first player's controller.
Input = {}

local system, player
-- The frame in which a menu last ended (Frame.count).
local menuEndedIn

-- The directions each POV and analog-pad number holds: 0 up, clockwise in
-- eighths; -1 (none) holds none.
local HELD = {
  [0] = { up = true }, { up = true, right = true }, { right = true }, { right = true, down = true },
  { down = true }, { down = true, left = true }, { left = true }, { left = true, up = true },
}
local DIRECTIONS = { "up", "right", "down", "left" }
local OPPOSITE = { up = "down", down = "up", left = "right", right = "left" }

-- A held direction's first repeat and the time between repeats after it,
-- in seconds, as the controller's own repeat counts them.
local FIRST_REPEAT, NEXT_REPEAT = 1.0, 0.16

-- The menus read the directions on their own rather than through the
-- controller's repeat: that one fires on any change of any button, so a key
-- let go while an arrow stays held would read as a new press of the arrow.
-- Here a direction moves a menu on its own press, and repeats while it
-- alone stays held; a direction held as a menu opens moves nothing until it
-- is let go and pressed again.
local menu = { held = {}, blocked = {} }

function Input.init()
  system = getController(-1)
  player = getController(0)
  -- The D-pad answers the POV queries only while they are switched on;
  -- without it a pad's D-pad would move neither the menus nor the ship.
  if system then system:setPov(true) end
  if player then player:setPov(true) end
end

function Input.player()
  return player
end

-- The left stick in the menus. A direction counts as pressed once the stick
-- is pushed half its way along it, and as let go only under a quarter: a
-- stick held near half, with its usual noise of a few hundred, stays
-- pressed, and a stick let go falls back to rest (inside a quarter) at
-- once. A push takes one direction, that of its larger axis, and keeps it
-- until let go, so a push at an angle that crosses half on the two axes in
-- different frames moves once.
local STICK_PRESS, STICK_RELEASE = 16383, 8192
local STICK_SIGN = { up = { "y", 1 }, down = { "y", -1 }, right = { "x", 1 }, left = { "x", -1 } }
local stickHeld

local function stickDirection(x, y)
  if stickHeld then
    local axis = STICK_SIGN[stickHeld]
    local along = (axis[1] == "x" and x or y) * axis[2]
    if along >= STICK_RELEASE then return stickHeld end
  end
  stickHeld = nil
  if math.max(math.abs(x), math.abs(y)) >= STICK_PRESS then
    if math.abs(y) >= math.abs(x) then
      stickHeld = y > 0 and "up" or "down"
    else
      stickHeld = x > 0 and "right" or "left"
    end
  end
  return stickHeld
end

-- The directions the system controller holds now: the D-pad or the
-- keyboard's arrows, and the left stick (the analog queries answer nothing
-- while a pad's D-pad does). The pad's direction adds the stick pushed past
-- half on each axis to the D-pad's: while the stick is out that far, the
-- stick's own direction alone counts.
local function heldNow()
  local x, y = system:getLeftStick()
  local stick = stickDirection(x, y)
  if x > 16383 or x < -16383 or y >= 16383 or y <= -16383 then return { [stick] = true } end
  local d = system:getPovCount()
  if d < 0 then d = system:getAnalogCount() end
  local held = {}
  for name in pairs(HELD[d] or {}) do held[name] = true end
  if stick then held[stick] = true end
  return held
end

-- Called as a menu opens, and as a screen it opened gives it back: the
-- directions held then are the earlier screen's, not the menu's.
function Input.menuOpened()
  menu.held, menu.blocked, menu.repeating = {}, {}, nil
  if not system then return end
  for name in pairs(heldNow()) do
    menu.held[name] = true
    menu.blocked[name] = true
  end
end

-- The menu direction of this frame: "up", "right", "down", "left" or nil.
-- Read once a frame.
local function menuDirection()
  local now, pressed = heldNow(), {}
  for _, name in ipairs(DIRECTIONS) do
    -- The keyboard's combination of opposite keys reads as one of them: the
    -- other one's state is unknown while it does, and stays as it was.
    if not now[OPPOSITE[name]] then
      if now[name] and not menu.held[name] and not menu.blocked[name] then pressed[#pressed + 1] = name end
      if not now[name] then menu.blocked[name] = nil end
      menu.held[name] = now[name]
    end
  end
  -- The one direction held, when no other is and it did not come from an
  -- earlier screen: the one that repeats.
  local alone
  for name in pairs(now) do alone = alone == nil and name or false end
  if not alone or menu.blocked[alone] then alone = nil end

  local action
  if #pressed == 1 then
    action = pressed[1]
    menu.repeating, menu.wait = action, FIRST_REPEAT
  elseif alone and alone == menu.repeating then
    menu.wait = menu.wait - Frame.dt
    if menu.wait <= 0 then
      menu.wait = menu.wait + NEXT_REPEAT
      action = alone
    end
  else
    -- Two directions pressed at once (a diagonal) move nothing; a direction
    -- left alone by another one's release waits the first delay again.
    menu.repeating, menu.wait = alone, FIRST_REPEAT
  end
  return action
end

-- "up", "down", "left", "right", "ok", "cancel" or nil; asked once a frame
-- by the menu that reads the keys.
function Input.menuAction()
  if not system then return nil end
  -- Read in every frame, also one with a button, so that a direction held
  -- through it is no new press in the next.
  local direction = menuDirection()
  if system:isButtonTrig(BUTTON_OK()) then return "ok" end
  if system:isButtonTrig(BUTTON_CANCEL()) then return "cancel" end
  return direction
end

local EIGHTHS = {
  [0] = { 0, 1 }, { 0.7071, 0.7071 }, { 1, 0 }, { 0.7071, -0.7071 },
  { 0, -1 }, { -0.7071, -0.7071 }, { -1, 0 }, { -0.7071, 0.7071 },
}

-- The flight stick as x (right) and y (up), each -1..1: the left stick, or
-- the direction pad when the stick rests.
function Input.stick()
  if not player then return 0, 0 end
  -- The stick reads as the pad reports it, -32768..32767 on each axis.
  local x, y = player:getLeftStick()
  x, y = x / 32767, y / 32767
  if math.abs(x) + math.abs(y) > 0.1 then
    return clamp(x, -1, 1), clamp(y, -1, 1)
  end
  local d = player:getPovCount()
  if d < 0 then d = player:getAnalogCount() end
  local v = EIGHTHS[d]
  if v then return v[1], v[2] end
  return 0, 0
end

-- Whether the player holds the game button `button` (ACTION in define_game).
function Input.isHeld(button)
  return player ~= nil and player:isButtonCount(button)
end

-- Whether the player pressed the game button `button` in this frame. The
-- keys that went down in the frame a menu ended in are that menu's (its OK,
-- its back, the pause key): whatever game action the player bound them to,
-- none of them is a new press for the scene that goes on in that frame. A
-- key held on acts through isHeld; a press counts again from its next one.
function Input.isPressed(button)
  if menuEndedIn ~= nil and menuEndedIn == Frame.count then return false end
  return player ~= nil and player:isButtonTrig(button)
end

-- Called by a menu as it ends, in the frame of the key that ended it.
function Input.menuEnded()
  menuEndedIn = Frame.count
end
