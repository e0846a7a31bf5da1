-- A vertical menu: entries with a label, an optional value shown beside it
-- and an optional adjust(direction) for left and right. run() returns the
-- key of the entry chosen with OK, or the leave key on cancel. OK on a value
-- row (an entry with adjust and no choose) changes it as right does, so
-- only the leave entry and cancel end a menu of values. With
-- `backMovesToLeave` set, cancel only moves the cursor to the leave entry:
-- that menu ends when the leave entry is chosen. A move, a choice and a
-- back each play a short sound; a change of a value plays the entry's
-- heard() when it has one (a volume is heard at its new level), else the
-- choice's sound. With `leaveButton` set (a game action), a new press of
-- that action on the player's controller ends the menu on the leave entry,
-- as cancel does, unless the same press is one of the menu's own keys; the
-- press that opened the menu counts only once it was let go.
Menu = Instance.class()

-- Frames between two auto-play presses, so the cursor is seen moving.
local AUTO_DELAY = 4
-- Rows two text cells apart, unless a menu sets its own `row` (whole cells:
-- text stands on the cells' grid).
local ROW = 64

function Menu:init(id, heading, entries, leaveKey)
  self.id = id
  self.heading = heading
  self.entries = entries
  self.leaveKey = leaveKey
  self.cursor = 1
  self.row = ROW
  self.box = { 400, 160, 880, 256 + #entries * ROW }
  -- Where the values start, from the panel's left edge.
  self.valueX = 300
end

-- Plays the menu sound SE[name] (MENU_MOVE, MENU_OK, MENU_BACK) at
-- `volume` (0..1, default 1) of the effect volume.
function Menu.sound(name, volume)
  if SE and SE[name] then Guard.call("playOneShotSoundEffect", SE[name], 0, volume or 1) end
end

local function adjust(entry, direction)
  entry.adjust(direction)
  if entry.heard then entry.heard() else Menu.sound("MENU_OK") end
end

function Menu:indexOf(key)
  for i, entry in ipairs(self.entries) do
    if entry.key == key then return i end
  end
  return nil
end

-- The next auto-play action: walk to the planned entry, then act on it;
-- with the plan used up, choose the leave entry.
function Menu:autoStep(plan)
  self.autoWait = (self.autoWait or 0) + 1
  if self.autoWait < AUTO_DELAY then return nil end
  self.autoWait = 0
  local step = plan[1] or { self.leaveKey, "ok" }
  local index = self:indexOf(step[1]) or self:indexOf(self.leaveKey)
  if not index then return "cancel" end
  if index < self.cursor then return "up" end
  if index > self.cursor then return "down" end
  table.remove(plan, 1)
  return step[2]
end

function Menu:draw()
  local l, t, r, b = self.box[1], self.box[2], self.box[3], self.box[4]
  Screen.panel(l, t, r, b, self.heading)
  -- The cursor's bar is centred on the row's text cell, 56 high or the row's
  -- own height when that is less.
  local half = math.min(28, self.row / 2)
  for i, entry in ipairs(self.entries) do
    local y = t + 96 + (i - 1) * self.row
    local selected = i == self.cursor
    if selected then
      Screen.fill(l + 16, y + 16 - half, r - 16, y + 16 + half, COLOUR.CURSOR, 96)
    end
    Screen.text(l + 40, y, entry.label, selected and COLOUR.TITLE or COLOUR.TEXT)
    if entry.value then
      Screen.text(l + self.valueX, y, entry.value(), COLOUR.TEXT)
    end
  end
end

-- Applies one action; returns the chosen key when the menu ends.
function Menu:apply(action)
  local count = #self.entries
  local entry = self.entries[self.cursor]
  if action == "up" then
    Menu.sound("MENU_MOVE")
    self.cursor = (self.cursor - 2) % count + 1
  elseif action == "down" then
    Menu.sound("MENU_MOVE")
    self.cursor = self.cursor % count + 1
  elseif (action == "left" or action == "right") and entry.adjust then
    adjust(entry, action == "left" and -1 or 1)
  elseif action == "ok" then
    if entry.choose then
      Menu.sound("MENU_OK")
      entry.choose()
      -- The screen it opened has ended: what is held now was pressed there.
      Input.menuOpened()
    elseif entry.adjust then
      adjust(entry, 1)
    else
      Menu.sound("MENU_OK")
      return entry.key
    end
  elseif action == "leave" then
    Menu.sound("MENU_BACK")
    return self.leaveKey
  elseif action == "cancel" then
    Menu.sound("MENU_BACK")
    if not self.backMovesToLeave then return self.leaveKey end
    self.cursor = self:indexOf(self.leaveKey) or self.cursor
  end
  return nil
end

-- Runs the menu with `background()` drawn under it; returns the chosen key.
function Menu:run(background)
  local plan = AutoPlay.isActive() and AutoPlay.plan(self.id) or nil
  -- The press that opened the menu (OK on an entry, the pause key, which is
  -- also a cancel key) is still new in this frame: the menu reads from the
  -- next frame on, so it neither acts on it nor closes at once.
  local opened = true
  Input.menuOpened()
  -- Whether the leave button was seen up since the menu opened.
  local leaveArmed = self.leaveButton ~= nil and not Input.isHeld(self.leaveButton)
  while true do
    local action
    if plan then
      action = self:autoStep(plan)
    elseif not opened then
      action = Input.menuAction()
      if self.leaveButton then
        if not action and leaveArmed and Input.isPressed(self.leaveButton) then action = "leave" end
        leaveArmed = leaveArmed or not Input.isHeld(self.leaveButton)
      end
    end
    opened = false
    local chosen = action and self:apply(action)
    Screen.begin()
    if background then background() end
    self:draw()
    Screen.finish()
    if chosen then
      Input.menuEnded()
      return chosen
    end
    Frame.next()
  end
end
