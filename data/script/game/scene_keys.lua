-- The controls: the pad button and the keyboard key of each game action.
-- Left and right step the pad button; OK waits for a key to press. A key or
-- button another action holds is swapped with the chosen action's own.
-- DEFAULTS puts every action back on its default key and button.
KeyConfigScene = {}

local KEY_WAIT_SECONDS = 3

-- A key as the settings file names it, in letters the font draws
-- (configKeyLabel); "-" for no key the file can keep.
local function keyName(code)
  return configKeyLabel(code) or "-"
end

-- The keys that keep the old one: Escape (it cancels the capture rather
-- than becoming the key), the arrows (they steer every menu) and the keys
-- the directions hold (the flight's, changed in the settings file only),
-- named where they are off the arrows and the line has room.
local function wayOut()
  local names, seen = {}, {}
  for _, code in ipairs(Settings.directionKeys()) do
    if code ~= 0 and not Settings.isArrowKey(code) and not seen[code] then
      seen[code] = true
      names[#names + 1] = keyName(code)
    end
  end
  if #names == 0 then return "ESCAPE OR AN ARROW KEEPS THE OLD KEY" end
  local listed = "ESCAPE, AN ARROW OR A DIRECTION KEY (" .. table.concat(names, " ") .. ") KEEPS THE OLD KEY"
  if #listed <= 80 then return listed end
  return "ESCAPE, AN ARROW OR A DIRECTION KEY KEEPS THE OLD KEY"
end

-- What the prompt says while a key is awaited, a line at a time: the
-- action and the seconds left, the way out, and for PAUSE on Escape that
-- no other action can take Escape in a swap.
local function prompt(action, secondsLeft)
  local lines = {
    string.format("PRESS A KEY FOR %s  -  %d S LEFT", action.label, math.ceil(secondsLeft)),
    wayOut(),
  }
  if Settings.key(action) == Settings.ESCAPE then
    lines[#lines + 1] = "ONLY PAUSE CAN HAVE ESCAPE: A KEY ANOTHER ACTION HAS KEEPS IT"
  end
  return table.concat(lines, "\n")
end

-- Waits for a key; keeps the old one when none comes in time, or when the
-- key is one the action may not have (Escape, an arrow, a direction's). The
-- keys held when it starts (the one that chose the entry) must be let go
-- first. The prompt is drawn in place of the options' hint line.
local function captureKey(action, draw)
  local t = 0
  local released = false
  while t < KEY_WAIT_SECONDS and not AutoPlay.isActive() do
    local code = getPressDIK()
    if code < 0 then
      released = true
    elseif released then
      if code ~= Settings.ESCAPE then Settings.setKey(action, code) end
      return
    end
    Screen.begin()
    draw(prompt(action, KEY_WAIT_SECONDS - t))
    Screen.finish()
    Frame.next()
    t = t + Frame.dt
  end
end

local function entries(draw)
  local list = {}
  for _, action in ipairs(Settings.ACTIONS) do
    list[#list + 1] = {
      key = "pad_" .. action.key,
      label = action.label,
      value = function()
        return string.format("PAD %2d   KEY %s", Settings.padButton(action) + 1, keyName(Settings.key(action)))
      end,
      adjust = function(direction) Settings.setPadButton(action, Settings.padButton(action) + direction) end,
      choose = function() captureKey(action, draw) end,
    }
  end
  list[#list + 1] = { key = "defaults", label = "DEFAULTS", choose = Settings.setDefaultControls }
  list[#list + 1] = { key = "back", label = "BACK" }
  return list
end

function KeyConfigScene.run(background)
  local menu
  -- `prompt`, when given, takes the place of the hint line under the menu
  -- (its last line there, the others above it).
  local function draw(prompt)
    background(prompt)
    menu:draw()
  end
  menu = Menu.new("keys", "CONTROLS", entries(draw), "back")
  -- Below the title's subtitle (its text ends at y 128) and above the
  -- options' hint line at y 672: eight rows two text cells apart would not
  -- fit, so they stand one cell apart (text keeps to the cells' grid).
  menu.row = 32
  menu.box = { 240, 128, 1040, 128 + 96 + #menu.entries * menu.row + 32 }
  -- The labels are short and a key's name can be long ("Enter(MainKeyboard)").
  menu.valueX = 200
  menu:run(background)
  Settings.applyControls()
  Settings.saveChanges()
end
