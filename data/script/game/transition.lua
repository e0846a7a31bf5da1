-- Wipes between scenes. The framework's fade keeps the time; the screen
-- draws a black curtain as the display list's last command, so the whole
-- picture fades: the cameras' scenes and the menus and texts over them.
-- (The game's global wipe draws with the cameras, under the display list,
-- so it cannot cover a menu; the stage uses it only for its flash.)
Transition = {}

local SECONDS = 0.4

local function duration()
  if AutoPlay.isActive() then return 0.1 end
  return SECONDS
end

-- The game's global wipe, created on first use; nil when the game does not
-- offer one.
function Transition.globalWipe()
  if not Guard.has("getGlobalWipe") then return nil end
  if not Transition.created then
    Guard.call("createGlobalWipe")
    Transition.created = true
  end
  return getGlobalWipe()
end

-- Runs one fade while draw() repaints the scene each frame; `cover` true
-- darkens the screen, false uncovers it; `lifted` keeps the curtain up all
-- along (the fade's time passes, and the scene shows whole).
local function run(cover, draw, lifted)
  local seconds = duration()
  wipeReset()
  if cover then fadeOut(0, 0, 0, seconds) else fadeIn(0, 0, 0, seconds) end
  local t = 0
  repeat
    t = t + Frame.dt
    local progress = clamp(t / seconds, 0, 1)
    Screen.curtain = lifted and 0 or (cover and progress or 1 - progress)
    if draw then draw() end
    Frame.next()
  until isEndOfWipe() or t >= seconds * 4
  Screen.curtain = cover and 1 or 0
end

function Transition.cover(draw)
  run(true, draw)
end

-- `shown`: the scene is on screen already (the title's backdrop as the game
-- starts): it comes in without the black, in the same frames.
function Transition.uncover(draw, shown)
  run(false, draw, shown)
end
