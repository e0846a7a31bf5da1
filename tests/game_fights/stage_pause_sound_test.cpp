// The stage's pause heard through the real audio context on manual ticks, its
// mix rendered frame by frame: the game's pause (its scene script and menu)
// over a stand-in stage that has only what the pause touches. The fight's
// sounds hold where they are while the menu is heard, and go on at RESUME;
// QUIT ends them; the music plays on through the pause.
#include <string>

#include "script_audio/script_audio_fixture.h"
#include "support/temp_dir.h"

namespace {

using Guard = boost::lock_guard<boost::mutex>;

// The frames played so far by the voice of a player (0 without a voice).
rk::audio::XAudioNormalOutput* outputOf(lua_State* L, bool music) {
  const lua_Integer index = lua_tointeger(L, 1);
  rk::audio::AudioContext* audio = rktest::audioContext();
  if (music) return index >= 0 && index < 2 ? &audio->mainMusic().outputs[index] : nullptr;
  return audio->soundEffects3D().output(static_cast<int>(index));
}

template <bool Music>
int luaPlayed(lua_State* L) {
  rk::audio::AudioContext* audio = rktest::audioContext();
  lua_Integer played = 0;
  {
    Guard guard(audio->lock());
    if (rk::audio::XAudioNormalOutput* output = outputOf(L, Music))
      played = static_cast<lua_Integer>(rktest::voiceState(*output).samplesPlayed);
  }
  lua_settop(L, 0);
  lua_pushinteger(L, played);
  return 1;
}

// The game's pause with a fight under it: FIGHT (3D player 0) sounds, the
// range attack's looping BEAM (3D player 1) sounds until the kit lets go as
// the pause begins, LATE (3D player 2) is started in the frame before the
// pause, before any tick opened it. Each frame of the menu ticks the audio
// and renders a 60th of a second; FRAMES[i] keeps what frame i heard and how
// far each voice had played. The menu acts on menu frame k in FRAMES[k + 1].
constexpr char kScenario[] = R"(
  for _, name in ipairs({ 'gfxCls', 'gfxDefault', 'gfxSetColor', 'gfxSetLocate2D', 'gfxPrintf2D', 'gfxRectFill2D',
                          'gfxRect2D' }) do _G[name] = function() end end
  -- The fight's other holders (physics, models, tasks) are not this test's.
  setPhysicalPause, setModelPause, setTaskPause = nil, nil, nil
  SE = { MENU_MOVE = 'se/a.ogg', MENU_OK = 'se/a.ogg', MENU_BACK = 'se/a.ogg' }
  SLICE = 735
  FRAMES = {}
  function heard()
    audioTick()
    return { peak = render(SLICE), fight = played3D(0), beam = played3D(1), late = played3D(2),
             music = playedMusic(0) + playedMusic(1) }
  end
  Frame = { dt = 1 / 60, next = function() FRAMES[#FRAMES + 1] = heard() end }
  local menuFrame = 0
  Input = { menuAction = function() menuFrame = menuFrame + 1 return MENU_ACTIONS[menuFrame] end,
            menuOpened = function() end, menuEnded = function() end,
            isHeld = function() return false end, isPressed = function() return false end }

  group = loadSEGroup('se.bsp')
  audioTick()
  if WITH_MUSIC then playMusic('bgm/a.ogg') end
  FIGHT = playOneShotSoundEffect3D('se/loop.ogg', 0, 0, 1, 1)
  BEAM = create3DSoundEffect('se/loop.ogg')
  BEAM:setLoop(true)
  BEAM:stop(false)
  BEFORE = heard()
  check(BEFORE.peak > 0 and BEFORE.fight > 0 and BEFORE.beam > 0, 'the fight is heard before the pause')
  LATE = playOneShotSoundEffect3D('se/b.ogg', 0, 0, 1, 1)
  local stage = { time = 5, warning = 0, status = {}, view = { hold = function() end, show = function() end },
                  player = { update = function() BEAM:stop(true) end, show = function() end } }
  function stage:score() return 0 end
  function stage:kills() return 0 end
  QUIT = StageScene.pause(stage)
  AFTER = heard()
)";

class StagePauseSound : public rktest::ScriptAudioFixture {
 protected:
  void SetUp() override {
    ScriptAudioFixture::SetUp();
    lua_register(L_, "played3D", luaPlayed<false>);
    lua_register(L_, "playedMusic", luaPlayed<true>);
    for (const char* module : {"global_lib", "modules/instance", "game/guard", "game/autoplay",
                               "defines/define_task_priority", "defines/define_game", "game/screen", "game/menu",
                               "game/stage_view", "game/scene_stage"})
      ASSERT_EQ(run(rktest::readBytes(std::string(RK_SOURCE_DIR) + "/data/script/" + module + ".lua")), "")
          << module;
  }
  // The scenario with the menu's actions by menu frame.
  std::string pause(const std::string& actions, bool music = false) {
    return run(std::string("MENU_ACTIONS = ") + actions + (music ? " WITH_MUSIC = true " : "") + kScenario);
  }
};

TEST_F(StagePauseSound, TheFightsSoundsHoldWhileTheMenuIsHeardAndGoOnAtResume) {
  ASSERT_EQ(pause("{ [10] = 'down', [20] = 'up', [30] = 'ok' }"), "");
  EXPECT_EQ(run(R"(
    check(QUIT == false, 'resumed')
    check(#FRAMES == 30, #FRAMES .. ' menu frames')
    for i = 1, 10 do
      local f = FRAMES[i]
      check(f.peak == 0, 'the fight heard in menu frame ' .. i .. ': ' .. f.peak)
      check(f.fight == BEFORE.fight and f.beam == BEFORE.beam, 'a held voice went on in menu frame ' .. i)
      check(f.late == 0, 'the sound started before the pause opened during it')
    end
    check(FRAMES[11].peak > 0, 'the menu move is not heard')
    for i = 11, 30 do check(FRAMES[i].fight == BEFORE.fight, 'the fight went on under the menu sound') end
    -- At RESUME the fight goes on from where it stood, and the sound started
    -- just before the pause now plays; the beam the kit let go stays off.
    check(AFTER.fight == BEFORE.fight + SLICE, 'the fight did not go on from where it stood: '
          .. AFTER.fight .. ' after ' .. BEFORE.fight)
    check(AFTER.late == SLICE, 'the late sound did not start at RESUME: ' .. AFTER.late)
    check(AFTER.beam == BEFORE.beam, 'the beam sounds again')
  )"),
            "");
  EXPECT_TRUE(log_.empty()) << log_.text();
}

TEST_F(StagePauseSound, QuitEndsTheHeldSounds) {
  ASSERT_EQ(pause("{ [10] = 'down', [12] = 'ok' }"), "");
  EXPECT_EQ(run(R"(
    check(QUIT == true, 'quit')
    check(AFTER.fight == BEFORE.fight and AFTER.late == 0 and AFTER.beam == BEFORE.beam, 'a held sound went on')
    -- Once the menu's own sounds have ended, nothing is heard.
    for _ = 1, 8 do heard() end
    local f = heard()
    check(f.peak == 0 and f.fight == BEFORE.fight, 'a held sound is heard after QUIT')
  )"),
            "");
  Guard guard(ctx()->lock());
  for (int i = 0; i < 64; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ctx()->soundEffects3D().player(i)->stack().size(), 1u);
    EXPECT_FALSE(ctx()->soundEffects3D().player(i)->status().play);
  }
}

TEST_F(StagePauseSound, TheMusicPlaysOnThroughThePause) {
  ASSERT_EQ(pause("{ [5] = 'ok' }", true), "");
  EXPECT_EQ(run(R"(
    check(BEFORE.music > 0, 'no music before the pause')
    local last = BEFORE.music
    for i, f in ipairs(FRAMES) do
      check(f.music == last + SLICE, 'the music stood in menu frame ' .. i)
      check(f.fight == BEFORE.fight, 'the fight went on in menu frame ' .. i)
      last = f.music
    end
    check(AFTER.music == last + SLICE, 'the music stood at RESUME')
  )"),
            "");
}

}  // namespace
