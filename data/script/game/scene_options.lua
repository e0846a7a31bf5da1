-- The options: window mode, the three volumes and the controls. What the
-- player changed is saved to "config.dat" on leaving.
OptionsScene = {}

local function volumeEntry(volume)
  return {
    key = volume.key,
    label = volume.label,
    value = function() return string.format("%3d %%", Settings.volumePercent(volume.key)) end,
    adjust = function(direction) Settings.changeVolume(volume.key, direction * 10) end,
    -- Heard at the new level, even where it stays at an end: the music's
    -- level scales the effect channel's sound.
    heard = function() Menu.sound("MENU_MOVE", volume.key == "bgm" and Settings.volumePercent("bgm") / 100 or 1) end,
  }
end

local function windowEntry()
  return {
    key = "window",
    label = "SCREEN",
    value = function() return isWindowMode() and "WINDOW" or "FULL SCREEN" end,
    adjust = function() Settings.switchWindowMode() end,
  }
end

local HINT = "LEFT / RIGHT CHANGES A VALUE.  SAVED ON LEAVING."

-- The line under the menus holds the hint, or a prompt in its place while
-- the controls wait for a key: its lines end there, each above the next
-- (the controls' rows end at y 512, so three lines fit under them).
local function background(prompt)
  TitleScene.backdrop()
  if prompt then
    local lines = {}
    for line in (prompt .. "\n"):gmatch("(.-)\n") do lines[#lines + 1] = line end
    for i, line in ipairs(lines) do
      Screen.centred(Screen.WIDTH / 2, 672 - (#lines - i) * Screen.CELL_HEIGHT, line, COLOUR.ALERT)
    end
  else
    Screen.centred(Screen.WIDTH / 2, 672, HINT, COLOUR.DIM)
  end
end

local entries = { windowEntry() }
for _, volume in ipairs(Settings.VOLUMES) do
  entries[#entries + 1] = volumeEntry(volume)
end
entries[#entries + 1] = { key = "keys", label = "CONTROLS", choose = function() KeyConfigScene.run(background) end }
entries[#entries + 1] = { key = "back", label = "BACK" }

local menu = Menu.new("options", "OPTIONS", entries, "back")
-- Wide enough for the longest value, "FULL SCREEN", beside the longest
-- label, "MASTER VOLUME"; it ends above the hint line at y 672.
menu.box = { 320, 160, 960, 256 + #entries * 64 }

function OptionsScene.run()
  Settings.keepState()
  Transition.uncover(function() Screen.begin() background() menu:draw() Screen.finish() end)
  menu:run(background)
  Settings.saveChanges()
  Transition.cover(function() Screen.begin() background() menu:draw() Screen.finish() end)
  return "title"
end
