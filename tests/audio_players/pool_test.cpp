// The sound-effect pools through the audio context: the free-player choice,
// reserved players, 3D pan from the listener, total volume and focus changes.
#include <gtest/gtest.h>

#include <vector>

#include "audio_players_support.h"
#include "kernel/rk_window_proc.h"
#include "math/rk_matrix.h"

namespace {

using rk::audio::AudioContext;
using rk::audio::AudioPlayer;

using Guard = boost::lock_guard<boost::mutex>;

// Context calls such as play, create and release are made without the lock, while pools and
// players reached directly are read and changed under Guard. boost::mutex is not recursive, so a
// test that kept its guard through a context call that locks would block itself; that is why the
// guards sit in small scopes.
class Pools : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two seconds of sound keep a player busy for a whole test. The short one serves where the
    // start or the reservation matters more than the length.
    rktest::fillSlot(ctx(), 0, "se/long.ogg", rktest::toneOgg(88200));  // 2 s
    rktest::fillSlot(ctx(), 1, "se/short.ogg", rktest::toneOgg(4410));
  }
  AudioContext* ctx() const { return audio_.context(); }
  AudioContext::SoundEffectPool& normal() { return ctx()->normalSoundEffects(); }
  AudioContext::SoundEffectPool& threeD() { return ctx()->soundEffects3D(); }

  rktest::ErrorLogCapture log_;
  rktest::ManualAudio audio_;
};

TEST_F(Pools, OneShotsTakeIdlePlayersThenCutOffOneThatNeitherLoopsNorIsLocked) {
  for (int i = 0; i < 64; ++i) {  // one start per tick: starts before the same tick would join
    // The returned index equals i because the idle player with the lowest index is taken first.
    ASSERT_EQ(ctx()->playOneShotSoundEffect("se/long.ogg", 0.0f, 1.0f), i);
    audio_.tick();
  }
  {
    Guard guard(ctx()->lock());
    // Player 0 now loops and player 1 is locked, so the search for a sound to cut off passes both
    // and stops at 2.
    normal().setLoop(0, true);
    normal().player(1)->status().lock = 1;
  }
  EXPECT_EQ(ctx()->playOneShotSoundEffect("se/long.ogg", 0.0f, 1.0f), 2);
  {
    Guard guard(ctx()->lock());
    EXPECT_EQ(normal().player(2)->status().request, rk::audio::kRequestOpenMemory) << "cut off and reopened";
    // lockCount, the number of reservations, is separate from the lock flag in the status.
    EXPECT_EQ(normal().player(2)->lockCount(), 0) << "a one-shot reserves nothing";
    for (int i = 0; i < 64; ++i) normal().setLoop(i, true);
  }
  EXPECT_EQ(ctx()->playOneShotSoundEffect("se/long.ogg", 0.0f, 1.0f), -1) << "every player loops";
  EXPECT_EQ(ctx()->playOneShotSoundEffect("se/unknown.ogg", 0.0f, 1.0f), -1);
  EXPECT_EQ(ctx()->playOneShotSoundEffect(nullptr, 0.0f, 1.0f), -1);
  EXPECT_TRUE(log_.empty()) << log_.text();
}

// Creating a sound reserves a player and leaves it prepared. Unpausing turns that into an open
// request, and the tick after it makes the voice.
TEST_F(Pools, ReservedPlayerWaitsPreparedAndIsFreedByItsLastRelease) {
  const int index = ctx()->createSoundEffect("se/short.ogg");
  ASSERT_EQ(index, 0);
  audio_.tick();
  {
    Guard guard(ctx()->lock());
    const rk::audio::AudioPlayerStatus& s = normal().player(index)->status();
    EXPECT_EQ(s.request, rk::audio::kRequestPrepared);
    EXPECT_TRUE(s.active);
    EXPECT_FALSE(s.play);
    EXPECT_EQ(normal().output(index)->voice(), nullptr) << "nothing opens while prepared";
    normal().pause(index, false);
  }
  // True before any voice exists: the answer follows the play flag, not the sound being heard.
  EXPECT_TRUE(ctx()->isNormalSEPlay(index));
  audio_.tick();
  {
    Guard guard(ctx()->lock());
    EXPECT_NE(normal().output(index)->voice(), nullptr);
    // The creation already holds one reservation, so this makes two, and two releases are needed
    // before the player is freed.
    normal().player(index)->addLock();  // handed out twice
    normal().setLoop(index, true);
  }
  ctx()->releaseNormalSoundEffect(index);
  {
    Guard guard(ctx()->lock());
    EXPECT_TRUE(normal().player(index)->status().active) << "one reservation is left";
  }
  ctx()->releaseNormalSoundEffect(index);
  Guard guard(ctx()->lock());
  EXPECT_FALSE(normal().player(index)->status().active);
  EXPECT_EQ(normal().output(index)->voice(), nullptr);
  // The decoder reads straight from the slot's bytes, so a freed player must not keep pointing at
  // them. The loop flag goes too, or the next sound on this player would inherit it.
  EXPECT_EQ(normal().decoder(index)->data(), nullptr) << "the memory source is cleared";
  EXPECT_FALSE(normal().decoder(index)->isLoop());
  // Out-of-range indices are ignored.
  normal().releasePlayer(64);
  normal().pause(-1, true);
  EXPECT_FALSE(normal().isPlay(99));
}

TEST_F(Pools, ThreeDSoundsPanByTheirPlaceInTheListenersClipSpace) {
  rk::math::Matrix depth = rk::math::matrixIdentity();  // w = z: a perspective divide
  depth.m[2][3] = 1.0f;
  depth.m[3][3] = 0.0f;
  // With this matrix x and w both come out as 0. The pan must then be 0, not the result of
  // dividing 0 by 0.
  rk::math::Matrix zero = {};
  // The pan is clip-space x over w, held to -1 to 1. With depth, x = 1 at z = 2 gives 0.5 and at z
  // = -2 gives -0.5; with the identity, x = 3 is cut to 1.
  struct Case {
    const char* name;
    rk::math::Matrix listener;
    rk::math::Vector4 at;
    float pan;
  } cases[] = {
      {"straight ahead", rk::math::matrixIdentity(), {0, 0, 0, 0}, 0.0f},
      {"half right", rk::math::matrixIdentity(), {0.5f, 0, 0, 0}, 0.5f},
      {"right edge", rk::math::matrixIdentity(), {1, 0, 0, 0}, 1.0f},
      {"beyond the right edge", rk::math::matrixIdentity(), {3, 0, 0, 0}, 1.0f},
      {"beyond the left edge", rk::math::matrixIdentity(), {-3, 0, 0, 0}, -1.0f},
      {"divided by depth", depth, {1, 0, 2, 0}, 0.5f},
      {"behind the camera: the other side", depth, {1, 0, -2, 0}, -0.5f},
      {"at the eye", zero, {0, 0, 0, 0}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx()->setListenerMatrix(c.listener);
    const int index = ctx()->playOneShot3DSoundEffect("se/long.ogg", c.at, 1.0f, false);
    ASSERT_GE(index, 0);
    audio_.tick();
    Guard guard(ctx()->lock());
    EXPECT_FLOAT_EQ(threeD().output(index)->pan(), c.pan);
    // One source channel goes to two speakers, left first. The levels add up to 1: a pan of 0.5
    // sends 0.25 to the left and 0.75 to the right.
    float sent[2] = {};
    threeD().output(index)->voice()->getOutputMatrix(nullptr, 1, 2, sent);
    EXPECT_FLOAT_EQ(sent[0], 0.5f - 0.5f * c.pan);
    EXPECT_FLOAT_EQ(sent[1], 0.5f + 0.5f * c.pan);
  }
  // A position set later moves the pan on the next tick.
  const int index = ctx()->create3DSoundEffect("se/long.ogg");
  ctx()->setListenerMatrix(rk::math::matrixIdentity());
  ctx()->control3DSoundEffect(index, false);
  ctx()->set3DSoundEffectPos(index, {-0.25f, 0, 0, 0});
  audio_.tick();
  Guard guard(ctx()->lock());
  EXPECT_FLOAT_EQ(threeD().output(index)->pan(), -0.25f);
  EXPECT_TRUE(log_.empty()) << log_.text();
}

TEST_F(Pools, LoopingOrLockedThreeDSoundsAreNeverCutOff) {
  for (int i = 0; i < 64; ++i) {  // one start per tick: starts before the same tick would join
    ASSERT_EQ(ctx()->playOneShot3DSoundEffect("se/long.ogg", {}, 1.0f, false), i);
    audio_.tick();
  }
  // As in the normal pool, looping and locked players are passed over, which leaves 2 as the first
  // that may be cut off.
  ctx()->set3DSoundEffectLoop(0, true);
  ctx()->lock3DSoundEffect(1);
  EXPECT_EQ(ctx()->playOneShot3DSoundEffect("se/long.ogg", {}, 1.0f, false), 2);
  {
    Guard guard(ctx()->lock());
    EXPECT_FALSE(threeD().player(2)->status().lock) << "the set-up clears the lock flag";
  }
  // A stopped 3D sound counts as free at once, while its queued audio plays out.
  audio_.tick(2);
  ctx()->stop3DSoundEffect(5);
  EXPECT_GT(rktest::peak(audio_.render(4410)), 0.05f);
  // Player 2 neither loops nor is locked, so a cut-off would return 2. Getting 5 shows that a
  // stopped player is preferred to cutting off a sound.
  EXPECT_EQ(ctx()->playOneShot3DSoundEffect("se/short.ogg", {}, 1.0f, false), 5);
}

TEST_F(Pools, OneShotKeepsItsPanWhenItsVoiceIsMade) {
  // The pan is given before the tick creates the voice, so it has to be stored and applied then.
  // At -1 the left level is 0.5 + 0.5 = 1 and the right one is 0.
  const int index = ctx()->playOneShotSoundEffect("se/short.ogg", -1.0f, 1.0f);
  audio_.tick();
  Guard guard(ctx()->lock());
  float sent[2] = {};
  normal().output(index)->voice()->getOutputMatrix(nullptr, 1, 2, sent);
  EXPECT_EQ(sent[0], 1.0f);
  EXPECT_EQ(sent[1], 0.0f);
}

TEST_F(Pools, TotalVolumeScalesEveryActivePlayer) {
  const int normalIndex = ctx()->playOneShotSoundEffect("se/long.ogg", 0.0f, 0.8f);
  const int index3D = ctx()->playOneShot3DSoundEffect("se/long.ogg", {}, 1.0f, false);
  const int systemIndex = ctx()->createSystemSoundEffect("se/long.ogg");
  // A created sound is only prepared; passing false unpauses it, so that the tick gives it a voice
  // whose volume can be read.
  ctx()->controlSystemSoundEffect(systemIndex, false);
  audio_.tick();
  // No tick follows, so the new total has to reach the existing voices within this call: (0.8 x
  // 0.5) squared is 0.16, and (1 x 0.5) squared is 0.25.
  ctx()->setSoundEffectTotalVolume(0.5f);
  Guard guard(ctx()->lock());
  EXPECT_FLOAT_EQ(rktest::voiceVolume(*normal().output(normalIndex)), 0.16f);
  EXPECT_FLOAT_EQ(rktest::voiceVolume(*threeD().output(index3D)), 0.25f);
  EXPECT_FLOAT_EQ(rktest::voiceVolume(*ctx()->systemSoundEffects().output(systemIndex)), 0.25f);
  normal().setVolume(normalIndex, 1.0f);
  EXPECT_FLOAT_EQ(rktest::voiceVolume(*normal().output(normalIndex)), 0.25f);
}

// Unlike the normal and 3D pools, this one lets a new sound take over a looping player. The lock
// flag alone protects, so the 33rd creation passes 0 and takes 1.
TEST_F(Pools, SystemPoolReusesLoopingPlayersButNotLockedOnes) {
  for (int i = 0; i < 32; ++i) ASSERT_EQ(ctx()->createSystemSoundEffect("se/short.ogg"), i);
  {
    Guard guard(ctx()->lock());
    for (int i = 0; i < 32; ++i) ctx()->systemSoundEffects().setLoop(i, true);
    ctx()->systemSoundEffects().player(0)->status().lock = 1;
  }
  EXPECT_EQ(ctx()->createSystemSoundEffect("se/short.ogg"), 1);
  Guard guard(ctx()->lock());
  // The takeover adds its reservation to the earlier one instead of replacing it.
  EXPECT_EQ(ctx()->systemSoundEffects().player(1)->lockCount(), 2);
  EXPECT_EQ(ctx()->systemSoundEffects().player(1)->status().request, rk::audio::kRequestPrepared);
}

TEST_F(Pools, LosingFocusPausesNormalAnd3DSoundsAndRegainingItResumesThem) {
  const int normalIndex = ctx()->playOneShotSoundEffect("se/long.ogg", 0.0f, 1.0f);
  const int index3D = ctx()->playOneShot3DSoundEffect("se/long.ogg", {}, 1.0f, false);
  audio_.tick();
  audio_.render(441);
  // The lambda takes the context lock itself, so it must be called while no guard is held. It adds
  // up both voices, so movement in either pool shows in one number.
  auto played = [&] {
    Guard guard(ctx()->lock());
    return rktest::voiceState(*normal().output(normalIndex)).samplesPlayed +
           rktest::voiceState(*threeD().output(index3D)).samplesPlayed;
  };
  rk::setAudioActive(false);
  const std::uint64_t before = played();
  // Ticks go on while the focus is away, and none of them may start the paused voices again.
  audio_.tick(3);
  audio_.render(441);
  EXPECT_EQ(played(), before);
  EXPECT_FALSE(ctx()->isNormalSEPlay(normalIndex));

  rk::setAudioActive(true);
  EXPECT_TRUE(ctx()->isNormalSEPlay(normalIndex));
  EXPECT_TRUE(ctx()->is3DSoundEffectPlaying(index3D));
  audio_.render(441);
  // Both voices resume where they stopped, and each plays the 441 samples just rendered.
  EXPECT_EQ(played(), before + 2 * 441);
  Guard guard(ctx()->lock());
  // Nothing saved for the pause may stay on the stack, or repeated focus changes would fill its 20
  // places.
  EXPECT_EQ(normal().player(normalIndex)->stack().size(), 1u);
}

// Starts made just before the focus goes, that no tick has opened yet, are
// held with the rest: the next tick would open them through the pause. Of
// the starts of one sound only the one that tick would keep stays, so that
// they do not all open at once when the focus comes back.
TEST_F(Pools, StartsNotYetOpenedWhenFocusGoesWaitForItsReturn) {
  const int loud = ctx()->playOneShot3DSoundEffect("se/long.ogg", {}, 1.0f, false);
  // Same sound, same tick, half the volume: of the two starts the louder one is kept.
  const int quiet = ctx()->playOneShot3DSoundEffect("se/long.ogg", {}, 0.5f, false);
  const int normalIndex = ctx()->playOneShotSoundEffect("se/short.ogg", 0.0f, 1.0f);
  rk::setAudioActive(false);
  audio_.tick(3);
  EXPECT_EQ(rktest::peak(audio_.render(441)), 0.0f) << "heard while the focus is away";

  rk::setAudioActive(true);
  // The held starts are still requests when the focus returns, so a tick is needed to open them
  // before anything is heard.
  audio_.tick();
  EXPECT_GT(rktest::peak(audio_.render(441)), 0.0f);
  EXPECT_TRUE(ctx()->is3DSoundEffectPlaying(loud));
  EXPECT_FALSE(ctx()->is3DSoundEffectPlaying(quiet)) << "both starts of the sound opened together";
  EXPECT_TRUE(ctx()->isNormalSEPlay(normalIndex));
  Guard guard(ctx()->lock());
  // Exactly 441 samples means that the voice began at its first sample after the return and had
  // played nothing before.
  EXPECT_EQ(rktest::voiceState(*threeD().output(loud)).samplesPlayed, 441u);
  EXPECT_EQ(rktest::voiceState(*normal().output(normalIndex)).samplesPlayed, 441u);
  EXPECT_EQ(threeD().player(loud)->stack().size(), 1u);
  EXPECT_TRUE(log_.empty()) << log_.text();
}

}  // namespace
