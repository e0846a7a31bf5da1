-- The player's settings over the game's settings object: volumes in whole
-- percent, the pad buttons and keyboard keys of the game actions. Changes
-- are applied at once and written to "config.dat" when the player leaves
-- OPTIONS or CONTROLS (and again when the game ends).
Settings = {}

local config

function Settings.config()
  config = config or Guard.call("createGameConfig")
  return config
end

Settings.VOLUMES = {
  { key = "total", label = "MASTER VOLUME", get = "getTotalVolume", set = "setTotalVolume" },
  { key = "bgm", label = "MUSIC VOLUME", get = "getBGMVolume", set = "setBGMVolume" },
  { key = "se", label = "EFFECT VOLUME", get = "getSEVolume", set = "setSEVolume" },
}

-- The game actions: the logical button each one fires and the accessors of
-- its pad button and keyboard key in the settings.
Settings.ACTIONS = {
  { key = "shot", label = "SHOT", button = ACTION.SHOT, pad = "Shot", dik = "Shot" },
  { key = "trans", label = "TRANS", button = ACTION.TRANS, pad = "Trans", dik = "Trans" },
  { key = "capture", label = "CAPTURE", button = ACTION.CAPTURE, pad = "Capture", dik = "Capture" },
  { key = "guard", label = "GUARD", button = ACTION.GUARD, pad = "Guard", dik = "Guard" },
  { key = "lockon", label = "LOCK ON", button = ACTION.LOCKON, pad = "LockOn", dik = "LockOn" },
  { key = "pause", label = "PAUSE", button = ACTION.PAUSE, pad = "Pause", dik = "Pause" },
}

local function volumeOf(entry)
  local c = Settings.config()
  if not c then return 100 end
  return math.floor(c[entry.get](c) * 100 + 0.5)
end

function Settings.volumePercent(key)
  for _, entry in ipairs(Settings.VOLUMES) do
    if entry.key == key then return volumeOf(entry) end
  end
  return 100
end

function Settings.applyVolumes()
  setAudioVolume(Settings.volumePercent("total") / 100)
  setMusicTotalVolume(Settings.volumePercent("bgm") / 100)
  setSoundEffectTotalVolume(Settings.volumePercent("se") / 100)
end

-- Moves a volume by `step` percent within 0..100 and applies it.
function Settings.changeVolume(key, step)
  local c = Settings.config()
  if not c then return end
  for _, entry in ipairs(Settings.VOLUMES) do
    if entry.key == key then
      local percent = clamp(volumeOf(entry) + step, 0, 100)
      c[entry.set](c, percent / 100)
    end
  end
  Settings.applyVolumes()
end

function Settings.padButton(action)
  local c = Settings.config()
  return c and c["getJoypad" .. action.pad](c) or 0
end

function Settings.key(action)
  local c = Settings.config()
  return c and c["getDikKey" .. action.dik](c) or 0
end

-- Gives `action` the value `value` through get(action) and set(action, v);
-- another action that holds it takes the one `action` had, as a key
-- configuration screen swaps them: no two actions share a key or a button.
-- Where that action may not hold the old value (mayHold), nothing changes.
-- Returns whether `action` holds `value` now.
local function swapInto(action, value, get, set, mayHold)
  local old = get(action)
  if value == old then return true end
  for _, other in ipairs(Settings.ACTIONS) do
    if other ~= action and get(other) == value then
      if mayHold and not mayHold(other, old) then return false end
      set(other, old)
      break
    end
  end
  set(action, value)
  return true
end

local function storePadButton(action, button)
  local c = Settings.config()
  if c then c["setJoypad" .. action.pad](c, button) end
end

local function storeKey(action, code)
  local c = Settings.config()
  if c then c["setDikKey" .. action.dik](c, code) end
end

function Settings.setPadButton(action, button)
  swapInto(action, button % PAD_BUTTON_COUNT, Settings.padButton, storePadButton)
end

-- The arrow keys' scan codes (Up, Left, Right, Down): the directions of the
-- flight and of every menu, never an action's key.
local ARROW_KEYS = { [0xC8] = true, [0xCB] = true, [0xCD] = true, [0xD0] = true }
-- Escape's scan code: PAUSE's key by default, and no other action's.
Settings.ESCAPE = 0x01

function Settings.isArrowKey(code)
  return ARROW_KEYS[code] == true
end

-- The flight's direction keys, which only the settings file changes: up,
-- left, down, right.
function Settings.directionKeys()
  local c = Settings.config()
  if not c then return {} end
  return { c:getDikKeyUp(), c:getDikKeyLeft(), c:getDikKeyDown(), c:getDikKeyRight() }
end

function Settings.isDirectionKey(code)
  for _, key in ipairs(Settings.directionKeys()) do
    if key == code then return true end
  end
  return false
end

-- Whether `action` may have the key `code`, by the rule the settings file
-- reads keys with: no arrow, no key a direction holds, and Escape for PAUSE
-- alone. A key given otherwise would not be the same key after a restart.
function Settings.mayHaveKey(action, code)
  if Settings.isArrowKey(code) or Settings.isDirectionKey(code) then return false end
  return code ~= Settings.ESCAPE or action.key == "pause"
end

-- Gives `action` the key `code`, swapped with the action holding it, unless
-- either may not have its new key; returns whether `action` has it now.
function Settings.setKey(action, code)
  if not Settings.mayHaveKey(action, code) then return false end
  return swapInto(action, code, Settings.key, storeKey, Settings.mayHaveKey)
end

-- Every action back on its default key and pad button. The settings object
-- decides what an action whose default key a direction holds gets, so the
-- rule lives in one place.
function Settings.setDefaultControls()
  local c = Settings.config()
  if c then c:setDefaultControls() end
end

-- The values the OPTIONS and CONTROLS screens can change, to be put back
-- with Settings.restore.
function Settings.snapshot()
  local c = Settings.config()
  if not c then return {} end
  local values = {}
  local function keep(get, set) values[#values + 1] = { set = set, value = c[get](c) } end
  for _, entry in ipairs(Settings.VOLUMES) do keep(entry.get, entry.set) end
  for _, action in ipairs(Settings.ACTIONS) do
    keep("getJoypad" .. action.pad, "setJoypad" .. action.pad)
    keep("getDikKey" .. action.dik, "setDikKey" .. action.dik)
  end
  return values
end

function Settings.restore(values)
  local c = Settings.config()
  if not c then return end
  for _, v in ipairs(values) do c[v.set](c, v.value) end
  Settings.applyVolumes()
  Settings.applyControls()
end

-- Puts the saved pad buttons and keys on the first player's controller,
-- beside the direction keys.
function Settings.applyControls()
  local c = Settings.config()
  local controller = Input.player()
  if not c or not controller then return end
  controller:initJoypadKeyCustomTable()
  for _, action in ipairs(Settings.ACTIONS) do
    controller:setJoyPadMacro(Settings.padButton(action), action.button)
    controller:setKeyboardMacro(action.button, Settings.key(action), 0)
  end
  controller:setKeyboradDirButton(DIR_BUTTON_UP(), c:getDikKeyUp())
  controller:setKeyboradDirButton(DIR_BUTTON_RIGHT(), c:getDikKeyRight())
  controller:setKeyboradDirButton(DIR_BUTTON_DOWN(), c:getDikKeyDown())
  controller:setKeyboradDirButton(DIR_BUTTON_LEFT(), c:getDikKeyLeft())
end

-- What OPTIONS and CONTROLS can change besides the window mode, as one
-- text: equal texts, no change.
local function state()
  local parts = {}
  for _, v in ipairs(Settings.snapshot()) do parts[#parts + 1] = tostring(v.value) end
  return table.concat(parts, " ")
end

local kept  -- the state last saved, or found on entering OPTIONS
-- The window mode the settings file holds, and the one the scripts last saw
-- or set. The desktop's full screen and its end change the mode without the
-- scripts, and the game writes them to the file as they happen; the
-- player's own switch in OPTIONS is written when OPTIONS is left.
local fileMode, seenMode

local function noteDesktopSwitch()
  if isWindowMode() ~= seenMode then
    fileMode, seenMode = isWindowMode(), isWindowMode()
  end
end

-- On entering OPTIONS: what a later save compares with.
function Settings.keepState()
  kept = state()
  fileMode, seenMode = isWindowMode(), isWindowMode()
end

-- The player's own switch between window and full screen (OPTIONS' SCREEN).
function Settings.switchWindowMode()
  noteDesktopSwitch()
  setFullScreen(isWindowMode())
  seenMode = isWindowMode()
end

-- On leaving OPTIONS or CONTROLS: writes the settings file now when they
-- differ from it, so that a game ended any way later keeps them. The
-- auto-play's own changes are put back first: they are not the player's
-- (and the file only ever gets the player's, see AutoPlay.keepSettings).
function Settings.saveChanges()
  AutoPlay.putSettingsBack()
  noteDesktopSwitch()
  local now = state()
  if (now ~= kept or isWindowMode() ~= fileMode) and Guard.call("saveGameData", "settings") then
    kept, fileMode = now, isWindowMode()
  end
end
