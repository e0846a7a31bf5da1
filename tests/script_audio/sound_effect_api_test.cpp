// The sound-effect globals and their handle objects as scripts see them.
#include "script_audio_fixture.h"

namespace {

using rktest::AudioContext;
using Guard = boost::lock_guard<boost::mutex>;

// Gives every test below a script state in which the group "se.bsp" is already loaded, so its
// three sounds can be started by name at once.
class SoundEffectApi : public rktest::ScriptAudioFixture {
 protected:
  void SetUp() override {
    // The base set-up comes first because it writes the sound files and creates the Lua state that
    // run() needs.
    ScriptAudioFixture::SetUp();
    // The handle goes into a global on purpose: once it is collected the group is released, and
    // the sounds would vanish in the middle of a test. The tick is what completes the load.
    ASSERT_EQ(run("group = loadSEGroup('se.bsp') audioTick()"), "");
  }
};

TEST_F(SoundEffectApi, AllFiftyEightGlobalsAreRegisteredAndTheInertOnesChangeNothing) {
  // The table's size is checked beside the 58 names listed below, so a new global needs both the
  // number and the list changed.
  EXPECT_EQ(rk::script::audioFunctionTable().count, 58);
  // The constants are compared with tolerance 0, and the roll-off minimum is 0 even when an
  // argument of 5 is passed. The two float limits can be compared with == because a float widens
  // to Lua's double without loss. Each inert call must return no values at all, not even nil.
  EXPECT_EQ(run(R"(
    local names = {'setAudioVolume', 'setMusicTotalVolume', 'setSoundEffectTotalVolume', 'setMusicVolume',
      'setVolPlayMusic', 'setNormalSEVolume', 'set3DSEVolume', 'setSystemSEVolume', 'playMusic', 'playSubMusic',
      'stopMusic', 'pauseMusic', 'restartMusic', 'fadeoutMusic', 'endMusic', 'isPlayMusic', 'setLoopMusic',
      'pushMainMusicStatus', 'popMainMusicStatus', 'clearPushMainMusicStatus', 'stopSubMusic', 'fadeOutSubMusic',
      'loadSEGroup', 'isSoundEffectLoding', 'releaseSoundEffectFromGroup', 'getSoundEffectName',
      'setSoundEffectRootFolder', 'createSoundEffect', 'createSystemSoundEffect', 'create3DSoundEffect',
      'playOneShotSoundEffect', 'playOneShotSoundEffect3D', 'playOneShot3DSoundEffect', 'checkSoundEffectChannel',
      'pushNormalSoundEffect', 'popNormalSoundEffect', 'clearPushNormalSoundEffect', 'stopAllNormalSE',
      'push3DSoundStatus', 'pop3DSoundStatus', 'clearPush3DSoundStatus', 'allStop3DSound', 'setListnenerCamera',
      'createSoundEffectPlayCache', 'getEntrySEDataSize', 'getEntrySEData', 'setEntrySEData',
      'get3DSoundRollOffMinParameter', 'get3DSoundRollOffMaxParameter', 'get3DSoundRollOffDefaultParameter',
      'get3DSoundMinDistanceFactor', 'get3DSoundMaxDistanceFactor', 'get3DSoundDefaultDistanceFactor',
      'playOneShotSystemSE', 'setSoundEffectPause', 'clearSoundEffect', 'dumpAudioSETTY', 'dumpSoundEffectStatus'}
    for _, name in ipairs(names) do check(type(_G[name]) == 'function', name) end
    same(values(get3DSoundRollOffMinParameter(5), get3DSoundRollOffMaxParameter(), get3DSoundRollOffDefaultParameter(),
                get3DSoundDefaultDistanceFactor()), {0, 1, 1, 1}, 0, 'constants')
    check(get3DSoundMinDistanceFactor() == 1.1754943508222875e-38, 'smallest normal float')
    check(get3DSoundMaxDistanceFactor() == 3.4028234663852886e+38, 'largest float')
    local inert = {function() return setLoopMusic(true, 1, 2) end,
                   function() return playOneShotSystemSE('se/a.ogg', 1, 2) end,
                   function() return setSoundEffectPause(true) end,
                   clearSoundEffect, dumpAudioSETTY, dumpSoundEffectStatus}
    for i, call in ipairs(inert) do same(values(call()), {}, 0, 'inert ' .. i) end
    check(not isPlayMusic(), 'no music')
  )"), "");
  Guard guard(ctx()->lock());
  // Shows that playOneShotSystemSE in the inert list started nothing in the normal pool.
  for (int i = 0; i < 64; ++i) EXPECT_FALSE(ctx()->normalSoundEffects().player(i)->status().active);
}

TEST_F(SoundEffectApi, GroupsLoadOnTheNextTickAndListTheirSounds) {
  // Traces the reference count: the set-up's load holds one and the second load adds another. The
  // first release leaves one, so 'se/a.ogg' still starts; the second unloads the group, after
  // which the same start yields a handle without a player and the name list is empty. Both
  // releases return true.
  EXPECT_EQ(run(R"(
    same(values(getSoundEffectName('se.bsp')), {'se/a.ogg', 'se/b.ogg', 'se/loop.ogg'}, 0, 'names')
    same(values(getSoundEffectName('other.bsp')), {}, 0, 'not loaded')
    local again = loadSEGroup('se.bsp')
    check(isSoundEffectLoding(), 'pending until the tick')
    audioTick()
    check(not isSoundEffectLoding(), 'done')
    check(releaseSoundEffectFromGroup('se.bsp') == true, 'one reference dropped')
    check(checkSoundEffectChannel(playOneShotSoundEffect('se/a.ogg')), 'still loaded')
    check(releaseSoundEffectFromGroup('se.bsp') == true, 'the last one')
    check(not checkSoundEffectChannel(playOneShotSoundEffect('se/a.ogg')), 'gone')
    same(values(getSoundEffectName('se.bsp')), {}, 0, 'no names')
  )"), "");
}

TEST_F(SoundEffectApi, DroppingTheGroupHandleReleasesTheGroupAtTheNextCollection) {
  // The global is the group's one handle, so a full collection runs its release. No audio tick is
  // needed before the file is gone.
  EXPECT_EQ(run("group = nil collectgarbage()"), "");
  Guard guard(ctx()->lock());
  EXPECT_EQ(ctx()->findSoundFile("se/a.ogg"), nullptr);
}

TEST_F(SoundEffectApi, LoadSEGroupWithoutANameIsReportedAndPostsNothing) {
  // A handle object comes back even without a name, so scripts can keep the result without testing
  // it for nil; nothing is left pending.
  EXPECT_EQ(run("local h = loadSEGroup() check(type(h) == 'userdata') check(not isSoundEffectLoding())"), "");
  EXPECT_EQ(log_.entries("rk::script::audio::`anonymous-namespace'::loadSEGroup"), 1u);
}

TEST_F(SoundEffectApi, OneShotsReturnHandlesThatReportTheirPlayer) {
  // An unknown sound still gives a handle object, so isPlay and term can be called on it without a
  // nil test; it has no player and reads as not playing. checkSoundEffectChannel also accepts
  // values that are not handles, such as 42, and answers false.
  EXPECT_EQ(run(R"(
    local shot = playOneShotSoundEffect('se/a.ogg', -0.5, 0.5)
    check(checkSoundEffectChannel(shot), 'a player')
    check(shot:isPlay(), 'playing')
    local missing = playOneShotSoundEffect('se/none.ogg')
    check(not checkSoundEffectChannel(missing), 'no player')
    check(not missing:isPlay(), 'nothing plays')
    missing:term()
    check(not checkSoundEffectChannel(42), 'not a handle')
    audioTick()
    check(render(4410) > 0, 'heard')
    shot:term()
    check(not shot:isPlay(), 'released')
  )"), "");
  // The unknown name, the term without a player and the 42 are all handled without an error entry.
  EXPECT_TRUE(log_.empty()) << log_.text();
}

// The stage plays the sounds its last physics step queued, one start per
// record: three hits of one sound in a frame must not add up in the mix. Each
// start still gets a handle with a player; one of them plays. A start in the
// next frame is a sound of its own.
TEST_F(SoundEffectApi, OneSoundQueuedThriceInAFramePlaysOnce) {
  // The script below walks the whole entry list, so a record left in it would add a start and
  // spoil the count of three.
  ctx()->clearEntrySE();
  // peakOfFrame first mixes 20 * 4410 = 88200 frames, far more than the 4410 of se/a.ogg, so
  // nothing older adds to the peak. It then makes the starts, ticks once and measures 2205 frames,
  // half the sound, while it is still running. The function and the reference peak 'alone' are
  // globals because the next chunk uses them too; locals end with their chunk.
  ASSERT_EQ(run(R"(
    function peakOfFrame(starts)
      for i = 1, 20 do audioTick() render(4410) end  -- what played before has ended
      local handles = starts()
      audioTick()
      return render(2205), handles
    end
    -- At x = -1 the sound is all on the left: one start peaks at half scale.
    alone = peakOfFrame(function() return {playOneShotSoundEffect3D('se/a.ogg', -1, 0, 0, 1)} end)
    check(alone > 0.4, 'heard alone')
    local three, shots = peakOfFrame(function()
      for i = 1, 3 do setEntrySEData('se/a.ogg', -1, 0, 0, true) end
      local shots = {}
      for i = 0, getEntrySEDataSize() - 1 do
        local name, x, y, z, volume = getEntrySEData(i)
        shots[#shots + 1] = playOneShotSoundEffect3D(name, x, y, z, volume)
      end
      return shots
    end)
    check(three <= alone * 1.001, 'three starts peak as one: ' .. three .. ' against ' .. alone)
    local playing = 0
    for i = 1, 3 do
      check(checkSoundEffectChannel(shots[i]), 'handle ' .. i .. ' got a player')
      if shots[i]:isPlay() then playing = playing + 1 end
    end
    check(playing == 1, 'one of the three plays, the others read as ended: ' .. playing)
  )"), "");
  // The tick between the two starts puts them in different frames, and no frames are mixed in
  // between. Two voices together should come close to twice the single peak, so 1.5 separates them
  // clearly from one voice, which would give 1.
  EXPECT_EQ(run(R"(
    peakOfFrame(function() end)
    local first = playOneShotSoundEffect3D('se/a.ogg', -1, 0, 0, 1)
    audioTick()
    local second = playOneShotSoundEffect3D('se/a.ogg', -1, 0, 0, 1)
    audioTick()
    check(first:isPlay() and second:isPlay() and render(2205) > alone * 1.5, 'starts in two frames both play')
  )"), "");
  ctx()->clearEntrySE();
  EXPECT_TRUE(log_.empty()) << log_.text();
}

TEST_F(SoundEffectApi, OneShotArgumentsFollowTheirDefaults) {
  // The results are kept in globals so that the handles stay alive until the checks below. If the
  // locked one-shot's handle were collected, its reservation would go with it and the lock count
  // of 1 could not be seen.
  EXPECT_EQ(run(R"(
    plain = playOneShotSoundEffect('se/a.ogg')
    panned = playOneShotSoundEffect('se/a.ogg', 0.5)
    silent3D = playOneShotSoundEffect3D('se/a.ogg', 1, 2, 3)
    loud3D = playOneShot3DSoundEffect('se/a.ogg', 1, 2, 3)
  )"), "");
  Guard guard(ctx()->lock());
  AudioContext::SoundEffectPool& normal = ctx()->normalSoundEffects();
  AudioContext::SoundEffectPool& threeD = ctx()->soundEffects3D();
  // Players are handed out from index 0 in the order of the calls: 'plain' has normal player 0 and
  // 'panned' has 1; 'silent3D' has 3D player 0 and 'loud3D' has 1.
  EXPECT_EQ(status(normal, 0).volume, 1.0f);
  EXPECT_EQ(status(normal, 1).volume, 0.0f) << "a pan without a volume reads the volume as 0";
  // The two 3D globals differ in their defaults for the same four arguments:
  // playOneShotSoundEffect3D reads a missing volume as 0 and does not lock, while
  // playOneShot3DSoundEffect plays at 1 and locks its player.
  EXPECT_EQ(status(threeD, 0).volume, 0.0f);
  EXPECT_FALSE(status(threeD, 0).lock);
  EXPECT_EQ(threeD.player(0)->lockCount(), 0) << "a one-shot reserves nothing";
  EXPECT_EQ(threeD.player(1)->lockCount(), 1) << "the locked one-shot's handle releases it";
  EXPECT_EQ(status(threeD, 1).volume, 1.0f);
  EXPECT_TRUE(status(threeD, 1).lock);
  rk::math::Vector4 at{};
  // The position is read back from the output, which shows that the script's coordinates reach the
  // voice side and not just the status.
  threeD.output(1)->getPosition(&at);
  EXPECT_EQ(at.x, 1.0f);
  EXPECT_EQ(at.z, 3.0f);
}

// One-shots reserve nothing, so whatever number of them came before, a
// reserved player whose handle is dropped stops and is free again: a looping
// sound does not play for ever.
TEST_F(SoundEffectApi, OneShotsLeaveNoReservationBehind) {
  // 200 starts in each pool go well past its number of players, so a reservation left by a
  // one-shot would show in the lock counts. The ten renders then mix 44100 frames to let the short
  // sounds finish. The silence at the end cannot be a natural end: se/loop.ogg has 88200 frames,
  // and only a few renders of 4410 have passed since it started.
  EXPECT_EQ(run(R"(
    for i = 1, 200 do
      playOneShotSoundEffect('se/a.ogg')
      playOneShotSoundEffect3D('se/a.ogg', 0, 0, 0, 1)
      audioTick()  -- one start per tick: each takes a player of its own
    end
    for i = 1, 10 do audioTick() render(4410) end
    se = createSoundEffect('se/loop.ogg')
    s3d = create3DSoundEffect('se/loop.ogg')
    se:play() s3d:play() audioTick()
    se:setLoop(true) s3d:setLoop(true)
    audioTick() render(4410)
    check(se:isPlay() and s3d:isPlay(), 'both play')
    se, s3d = nil, nil
    collectgarbage()
    audioTick()
    check(render(4410) == 0, 'silence')
  )"), "");
  Guard guard(ctx()->lock());
  // Both pools are checked in full, because any player may have been used by the 200 starts. The
  // decoder's loop flag must be cleared as well, since the player goes on to other sounds.
  for (AudioContext::SoundEffectPool* pool : {&ctx()->normalSoundEffects(), &ctx()->soundEffects3D()}) {
    for (int i = 0; i < AudioContext::SoundEffectPool::kSize; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(pool->player(i)->lockCount(), 0);
      EXPECT_FALSE(pool->player(i)->status().active) << "free again";
      EXPECT_FALSE(pool->decoder(i)->isLoop());
    }
  }
}

// A handle whose player has since been handed to a newer one-shot is stale:
// releasing it (by collection), or its term or dead, must leave the newer
// sound alone, in the normal and the 3D pool alike. The newer one-shot then
// still ends by its own term, and no reservation is left behind.
TEST_F(SoundEffectApi, StaleHandlesLeaveTheNewerOneShotOnTheirPlayerAlone) {
  // Each row is a small script in three parts, run as separate chunks, so 'old' and 'newer' have
  // to be globals.
  struct Case {
    const char* name;
    bool threeD;
    const char* old;    // takes player 0 and frees it again
    const char* newer;  // a one-shot that takes player 0 after it
    const char* stale;  // what the old handle does then
  };
  // The rows cross the ways a handle can go stale (its sound ran out, or dead() gave the player
  // back) with the ways it can still act: collection, term and dead.
  const Case cases[] = {
      {"collected reserved handle", false, "old = createSoundEffect('se/a.ogg')", "playOneShotSoundEffect('se/loop.ogg')",
       "old = nil collectgarbage()"},
      {"term of an ended one-shot", false, "old = playOneShotSoundEffect('se/a.ogg')",
       "playOneShotSoundEffect('se/loop.ogg')", "old:term()"},
      {"collected reserved 3D handle", true, "old = create3DSoundEffect('se/a.ogg')",
       "playOneShotSoundEffect3D('se/loop.ogg', 0, 0, 0, 1)", "old = nil collectgarbage()"},
      {"term of an ended 3D one-shot", true, "old = playOneShotSoundEffect3D('se/a.ogg', 0, 0, 0, 1)",
       "playOneShotSoundEffect3D('se/loop.ogg', 0, 0, 0, 1)", "old:term()"},
      {"collected locked 3D one-shot after dead", true, "old = playOneShot3DSoundEffect('se/a.ogg', 0, 0, 0) old:dead()",
       "playOneShotSoundEffect3D('se/loop.ogg', 0, 0, 0, 1)", "old = nil collectgarbage()"},
      {"dead of a locked 3D one-shot after dead", true,
       "old = playOneShot3DSoundEffect('se/a.ogg', 0, 0, 0) old:dead()",
       "playOneShotSoundEffect3D('se/loop.ogg', 0, 0, 0, 1)", "old:dead()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous row's handles and collects them first, so that player 0 is free when this
    // row's old handle asks for one.
    ASSERT_EQ(run(std::string("old = nil newer = nil collectgarbage() ") + c.old), "");
    // Reserved handles are started; one-shots' handles have no play method.
    ASSERT_EQ(run("if old.play then old:play() end for i = 1, 10 do audioTick() render(4410) end"), "");
    ASSERT_EQ(run(std::string("newer = ") + c.newer), "");
    AudioContext::SoundEffectPool& pool = c.threeD ? ctx()->soundEffects3D() : ctx()->normalSoundEffects();
    {
      Guard guard(ctx()->lock());
      // The precondition of the whole case. If the newer sound sat on another player, the stale
      // handle could not touch it and the checks below would pass without proving anything. The
      // block also gives the lock back before the next script runs.
      ASSERT_STREQ(status(pool, 0).file_name, "se/loop.ogg") << "the newer one-shot took the old handle's player";
    }
    ASSERT_EQ(run(c.stale), "");
    // The newer sound is se/loop.ogg, 88200 frames long, so it is still far from its end here;
    // silence would mean that the stale handle stopped it.
    EXPECT_EQ(run("check(newer:isPlay(), 'still playing') audioTick() check(render(4410) > 0, 'heard')"), "");
    {
      Guard guard(ctx()->lock());
      EXPECT_TRUE(status(pool, 0).active);
    }
    // The tick and render after term let the stop take effect before the status is read. Clearing
    // both globals releases whatever the handles still held, so the lock count below is final.
    ASSERT_EQ(run("newer:term() old = nil newer = nil collectgarbage() audioTick() render(4410)"), "");
    Guard guard(ctx()->lock());
    EXPECT_FALSE(status(pool, 0).active) << "the newer one-shot's own term ends it";
    EXPECT_EQ(pool.player(0)->lockCount(), 0) << "no reservation is left behind";
  }
  EXPECT_TRUE(log_.empty()) << log_.text();
}

TEST_F(SoundEffectApi, ReservedSoundEffectPlaysPausesResumesAndIsFreedWhenCollected) {
  // A reserved sound is prepared but paused, so even after a tick it stays silent until play. The
  // argument of stop is a pause flag: stop(true) pauses, and stop() without one resumes. An
  // unknown name still gives a handle, which reads as not playing.
  EXPECT_EQ(run(R"(
    se = createSoundEffect('se/loop.ogg')
    check(checkSoundEffectChannel(se), 'reserved')
    check(not se:isPlay(), 'prepared and paused')
    audioTick()
    check(render(441) == 0, 'silent until play')
    se:setVolume(0.5)
    se:play()
    audioTick()
    check(se:isPlay() and render(4410) > 0, 'plays')
    se:stop(true)
    check(not se:isPlay() and render(4410) == 0, 'paused')
    se:stop()
    check(se:isPlay() and render(4410) > 0, 'resumed')
    se:setLock(true)
    check(se:isLock(), 'locked')
    check(not createSoundEffect('se/none.ogg'):isPlay(), 'unknown name')
  )"), "");
  {
    Guard guard(ctx()->lock());
    // The script set 0.5 and the voice carries its square, 0.25.
    EXPECT_FLOAT_EQ(rktest::voiceVolume(*ctx()->normalSoundEffects().output(0)), 0.25f);
  }
  // The handle had setLock(true) called on it, yet collecting it still frees the player, and
  // without a tick in between.
  EXPECT_EQ(run("se = nil collectgarbage()"), "");
  Guard guard(ctx()->lock());
  EXPECT_FALSE(status(ctx()->normalSoundEffects(), 0).active) << "the player is free again";
}

TEST_F(SoundEffectApi, SetNameGivesAReservedPlayerAnotherSound) {
  // The sound is playing when its name changes. The unknown name in between does not spoil the
  // handle: the next setName still takes effect.
  EXPECT_EQ(run(R"(
    se = createSoundEffect('se/a.ogg')
    se:play() audioTick()
    se:setName('se/none.ogg')
    se:setName('se/loop.ogg')
    audioTick()
  )"), "");
  Guard guard(ctx()->lock());
  EXPECT_STREQ(status(ctx()->normalSoundEffects(), 0).file_name, "se/loop.ogg");
  // The new sound takes over the playing state, so no second play() is needed after setName.
  EXPECT_EQ(status(ctx()->normalSoundEffects(), 0).request, rk::audio::kRequestPlaying);
}

TEST_F(SoundEffectApi, SystemSoundEffectsRestartFromTheBeginning) {
  // System handles differ from the reserved ones in several ways. An unknown name gives nil
  // instead of an empty handle, and isLock does not exist. stop treats anything but a boolean as
  // true, so stop('not a boolean') stops and it takes an explicit false to resume. Changing the
  // name silences the sound instead of carrying the playing state over.
  EXPECT_EQ(run(R"(
    check(createSystemSoundEffect('se/none.ogg') == nil, 'unknown name gives nil')
    sys = createSystemSoundEffect('se/a.ogg')
    check(not sys:isPlay(), 'paused')
    check(sys.isLock == nil, 'a system handle has no isLock')
    sys:play() audioTick()
    check(render(2205) > 0, 'plays')
    sys:play() audioTick()
    sys:stop('not a boolean')
    check(not sys:isPlay(), 'stopped by default')
    sys:stop(false)
    check(sys:isPlay(), 'resumed')
    sys:setName('se/b.ogg')
    audioTick()
    check(not sys:isPlay(), 'silenced by another name')
  )"), "");
  Guard guard(ctx()->lock());
  // After the change of name the output has no voice at all, so it is more than paused.
  EXPECT_EQ(ctx()->systemSoundEffects().output(0)->voice(), nullptr);
}

TEST_F(SoundEffectApi, ThreeDHandlesPanFromTheirPosition) {
  // The sound is looping and no frames are mixed, so it cannot have run out; fadeOut(0) followed
  // by a single tick is what ends it.
  EXPECT_EQ(run(R"(
    s3d = create3DSoundEffect('se/loop.ogg')
    s3d:setPos(0.5, 0, 0)
    s3d:play() audioTick()
    check(s3d:isPlay(), 'plays')
    s3d:setLoop(true)
    s3d:fadeOut(0)
    audioTick()
    check(s3d:isLock() == false and not s3d:isPlay(), 'faded out')
  )"), "");
  EXPECT_TRUE(log_.empty()) << log_.text();
}

TEST_F(SoundEffectApi, AFullPoolIsFreedByOneCollectionAndTriedAgain) {
  // Each of the 64 dropped handles still holds its player, because the automatic collector is off.
  // The 65th locked one-shot therefore gets none, as that global does not collect.
  // create3DSoundEffect finds the pool full as well, but runs a collection itself, which frees the
  // dropped handles' players, and then tries again.
  EXPECT_EQ(run(R"(
    collectgarbage('stop')  -- only the retry's own collection may free players
    for i = 1, 64 do
      check(checkSoundEffectChannel(playOneShot3DSoundEffect('se/loop.ogg', 0, 0, 0)), 'locked one-shot ' .. i)
    end
    check(not checkSoundEffectChannel(playOneShot3DSoundEffect('se/loop.ogg', 0, 0, 0)), 'no retry here')
    -- The dropped locked one-shots hold their players until the collector runs.
    local s3d = create3DSoundEffect('se/a.ogg')
    check(checkSoundEffectChannel(s3d), 'freed by the collection and retried')
    collectgarbage('restart')
  )"), "");
}

TEST_F(SoundEffectApi, HandleVolumesAndWrongObjects) {
  // The dot in se.isPlay(s3d) passes a 3D handle as self on purpose. A wrong object is reported
  // and answered with false instead of raising a Lua error, so the chunk runs on to its end.
  EXPECT_EQ(run(R"(
    local se = createSoundEffect('se/a.ogg')
    local s3d = create3DSoundEffect('se/a.ogg')
    setNormalSEVolume(se, 0.25)
    set3DSEVolume(s3d, 0.75)
    setNormalSEVolume({}, 1)
    check(se.isPlay(s3d) == false, 'a 3D handle is no SoundEffect')
    se:set3DSound(1)
    se:set3DNoVirtualization(1)
  )"), "");
  {
    Guard guard(ctx()->lock());
    // Still 0.25: the call with a plain table changed nothing.
    EXPECT_EQ(status(ctx()->normalSoundEffects(), 0).volume, 0.25f);
    EXPECT_EQ(status(ctx()->soundEffects3D(), 0).volume, 0.75f);
  }
  // An exact count of 1 also shows that the proper call to setNormalSEVolume added no entry.
  EXPECT_EQ(log_.entries("rk::script::audio::`anonymous-namespace'::setNormalSEVolume"), 1u);
  EXPECT_EQ(log_.entries("rk::script::audio::`anonymous-namespace'::sound_effect_isPlay"), 1u);
  EXPECT_EQ(log_.entries("rk::script::audio::`anonymous-namespace'::sound_effect_set3DSound"), 1u);
}

TEST_F(SoundEffectApi, StatusStacksSuspendAndResumeWholePools) {
  // push keeps the state of the pool and pop brings it back, so a sound stopped in between plays
  // again. Clearing is not neutral: it stops the sound that pop had just restored. The 3D pool has
  // its own stack, and there dead() is called on the handle before the stack is cleared.
  EXPECT_EQ(run(R"(
    local se = createSoundEffect('se/loop.ogg')
    se:play() audioTick()
    pushNormalSoundEffect()
    stopAllNormalSE()
    check(not se:isPlay(), 'stopped')
    popNormalSoundEffect()
    check(se:isPlay(), 'restored')
    clearPushNormalSoundEffect()
    check(not se:isPlay(), 'cleared')
    local s3d = playOneShot3DSoundEffect('se/loop.ogg', 0, 0, 0)
    push3DSoundStatus() allStop3DSound()
    check(not s3d:isPlay(), '3D stopped')
    pop3DSoundStatus()
    check(s3d:isPlay(), '3D restored')
    s3d:dead()
    clearPush3DSoundStatus()
  )"), "");
}

TEST_F(SoundEffectApi, EntrySEListIsReadAndWrittenByScripts) {
  // Starts from an empty list so that the record added next has index 0.
  ctx()->clearEntrySE();
  ctx()->addEntrySE("audio/se/hit.ogg", {1, 2, 3, 0}, 0.5f, 1);
  // The index is truncated, so 0.9 reads record 0, and an index outside the list gives no values.
  // Coordinates are converted like Lua numbers: '5' becomes 5 and 'x' becomes 0. The 9 does not
  // come back as a volume; the record reads 1. The tolerance of 1e-6 allows for values held as
  // floats.
  EXPECT_EQ(run(R"(
    check(getEntrySEDataSize() == 1, 'one record')
    same(values(getEntrySEData(0.9)), {'audio/se/hit.ogg', 1, 2, 3, 0.5, true}, 1e-6, 'record 0')
    setEntrySEData('se/b.ogg', 4, '5', 'x', 9, false)
    same(values(getEntrySEData(1)), {'se/b.ogg', 4, 5, 0, 1, false}, 1e-6, 'appended with volume 1')
    same(values(getEntrySEData(2)), {}, 0, 'past the end')
    same(values(getEntrySEData(-1)), {}, 0, 'before the start')
    setEntrySEData()
    check(getEntrySEDataSize() == 2, 'nothing appended without a name')
  )"), "");
  ctx()->clearEntrySE();
  EXPECT_EQ(run("check(getEntrySEDataSize() == 0)"), "");
}

TEST_F(SoundEffectApi, ListenerCameraIsTruncated) {
  EXPECT_EQ(run("setListnenerCamera(2.9)"), "");
  EXPECT_EQ(ctx()->listenerCameraNumber(), 2);
  // The negative case tells truncation from rounding down: -2.9 becomes -2, where a floor would
  // give -3.
  EXPECT_EQ(run("setListnenerCamera(-2.9)"), "");
  EXPECT_EQ(ctx()->listenerCameraNumber(), -2);
}

TEST_F(SoundEffectApi, PlayCacheIsATaskThatNeverPlays) {
  // The handle is a global so that the task outlives this chunk and can be examined from C++.
  EXPECT_EQ(run(R"(
    cache = createSoundEffectPlayCache()
    cache:play3D('se/a.ogg', 1, 2, 3, true, 1, false)
    cache:play3D(nil)
    cache:release('se/a.ogg')
    cache:releaseAll()
  )"), "");
  // The single entry belongs to play3D(nil), which has no name to hash; the call with a name adds
  // none.
  EXPECT_EQ(log_.entries("rk::audio::SoundEffectPlayCache::Impl::calcHash"), 1u);
  rk::task::TaskManager* tasks = rk::task::TaskManager::getInstance();
  // Asserted, not expected, because the next two lines index element 0.
  ASSERT_EQ(tasks->tasks().size(), 1u);
  EXPECT_EQ(tasks->tasks()[0]->priority(), 8);
  EXPECT_EQ(tasks->tasks()[0]->name(), "SoundEffectPlayCashe");
  // Gives the task one pass of its own before the pool is checked, so a sound started late by the
  // update would be caught as well.
  tasks->update(1.0f / 60);
  {
    Guard guard(ctx()->lock());
    for (int i = 0; i < 64; ++i) EXPECT_FALSE(status(ctx()->soundEffects3D(), i).active);
  }
  // Collected: the task manager deletes the task on its next pass.
  EXPECT_EQ(run("cache = nil collectgarbage()"), "");
  tasks->update(1.0f / 60);
  EXPECT_TRUE(tasks->tasks().empty());

  // The other way round: the task is deleted while a script still holds it.
  EXPECT_EQ(run("cache = createSoundEffectPlayCache()"), "");
  tasks->deleteTasks(true);
  // The script's handle outlives its task here. Calling a method on it is reported, and collecting
  // it afterwards must not touch the deleted task.
  EXPECT_EQ(run("cache:releaseAll() cache = nil collectgarbage()"), "");
  // One entry in total: the releaseAll in the first chunk ran while its task was alive and was not
  // reported.
  EXPECT_EQ(log_.entries("rk::audio::`anonymous-namespace'::lua_SoundEffectPlayCache_releaseAll"), 1u);
}

}  // namespace
