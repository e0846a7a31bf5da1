-- The first script the game runs: it brings in the game's scenes, puts the
-- saved controls on the player's pad, loads the common sound effects and
-- runs the scene flow from the title screen until the player exits.
local MODULES = {
  "guard", "autoplay", "frame", "input", "screen", "transition", "menu", "settings",
  "scene_title", "scene_keys", "scene_options", "scene_ranking",
  "stage_view", "stage_collision", "stage_player", "stage_kit", "stage_bullets", "stage_items", "stage_waves", "stage_boss",
  "stage_pilot", "scene_stage", "scene_results", "flow",
}
for _, name in ipairs(MODULES) do
  includeModule("script/game/" .. name)
end

function main()
  -- Every frame steps the game by exactly 1/60 s, so a slow frame slows the
  -- game instead of making it jump.
  setFixFrame(true)
  Input.init()
  Settings.applyControls()
  AutoPlay.keepSettings()
  -- Held for the whole run: collecting the handle would release the group.
  COMMON_SE = loadSEGroup(SE_GROUP)
  -- The title's backdrop shows while the sounds load: a window that has not
  -- got the focus yet keeps the first picture drawn once nothing loads,
  -- which is then the game's name, not a black screen.
  repeat
    Screen.begin()
    TitleScene.backdrop()
    Screen.finish()
    Frame.next()
  until not isSoundEffectLoding()
  TitleScene.backdropShown = true
  SceneFlow.run("title")
  AutoPlay.finish()
  exitGame()
  while true do
    coroutine.yield()
  end
end

entryCoRoutine("main")
