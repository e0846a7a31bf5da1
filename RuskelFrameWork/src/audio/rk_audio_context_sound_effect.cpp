// The audio context's sound-effect operations over its three pools: one-shots,
// reserved players, 3D positions and the pools' status stacks.
#include "audio/rk_audio_context.h"

namespace rk::audio {

namespace {

using Guard = boost::lock_guard<boost::mutex>;

// The player counts as free at once; the voice is not stopped.
void stop3D(AudioPlayer* player) {
  // Indexes without a player arrive as null and are ignored. The caller holds lock_.
  if (!player) return;
  player->status().lock = 0;
  player->setActive(false);
}

}  // namespace

void AudioContext::setSoundEffectTotalVolume(float volume) {
  Guard guard(lock_);
  // Stored before the pools apply it, because the players were given the address of this value by
  // the context's constructor. Music has a total of its own and is not affected.
  sound_effect_total_volume_ = volume;
  normal_.applyVolumeAll();
  three_d_.applyVolumeAll();
  system_.applyVolumeAll();
}

// ------------------------------------------------------------------ normal

int AudioContext::playOneShotSoundEffect(const char* name, float pan, float volume) {
  Guard guard(lock_);
  SoundSlot* slot = findSoundFile(name);
  // A name that is not found gives -1, the same result as in the create functions below.
  return slot ? normal_.startOneShot(slot, volume, pan) : -1;
}

int AudioContext::createSoundEffect(const char* name) {
  Guard guard(lock_);
  SoundSlot* slot = findSoundFile(name);
  if (!slot) return -1;
  // The player is reserved at full volume and centred, then prepared and left paused, so creating
  // the sound does not make it heard. A negative index means no player was obtained and skips both
  // steps.
  const int index = normal_.playOneShot(slot, 1.0f, 0.0f, true);
  if (index >= 0) {
    normal_.prepare(index);
    normal_.pause(index, true);
  }
  return index;
}

bool AudioContext::isNormalSEPlay(int index) {
  Guard guard(lock_);
  return normal_.isPlay(index);
}

void AudioContext::releaseNormalSoundEffect(int index) {
  Guard guard(lock_);
  normal_.releasePlayer(index);
}

void AudioContext::releaseNormalSoundEffect(int index, std::uint32_t generation) {
  Guard guard(lock_);
  // The generation goes along with the index, because the same index can serve another sound
  // later; the index alone would not tell the two apart.
  normal_.releasePlayer(index, generation);
}

void AudioContext::endNormalOneShot(int index, std::uint32_t generation) {
  Guard guard(lock_);
  normal_.endOneShot(index, generation);
}

void AudioContext::pushNormalSoundEffect() {
  Guard guard(lock_);
  normal_.pushStatusAll();
}

void AudioContext::popNormalSoundEffect() {
  Guard guard(lock_);
  normal_.popStatusAll();
}

void AudioContext::clearNormalSoundEffectStatus() {
  Guard guard(lock_);
  normal_.resetStatus();
}

void AudioContext::stopAllNormalSE() {
  Guard guard(lock_);
  normal_.stopAll();
}

// ------------------------------------------------------------------ system

int AudioContext::createSystemSoundEffect(const char* name) {
  Guard guard(lock_);
  SoundSlot* slot = findSoundFile(name);
  if (!slot) return -1;
  // Choosing, setting up and locking the player happen under one guard, so no other call that
  // takes lock_ can be given the same player in between.
  const int index = system_.chooseFreePlayer(SystemSoundPool::Reuse::NotLocked);
  if (index < 0) return -1;
  system_.setupOneShotPlay(index, slot, 1.0f, 0.0f);
  system_.player(index)->addLock();
  system_.prepare(index);
  // The sound waits here until controlSystemSoundEffect is called with pause false.
  system_.pause(index, true);
  return index;
}

void AudioContext::controlSystemSoundEffect(int index, bool pause) {
  Guard guard(lock_);
  system_.pause(index, pause);
}

void AudioContext::releaseSystemSoundEffect(int index) {
  Guard guard(lock_);
  system_.releasePlayer(index);
}

void AudioContext::releaseSystemSoundEffect(int index, std::uint32_t generation) {
  Guard guard(lock_);
  system_.releasePlayer(index, generation);
}

// ---------------------------------------------------------------------- 3D

int AudioContext::playOneShot3DSoundEffect(const char* name, const math::Vector4& position, float volume,
                                           bool reserve) {
  Guard guard(lock_);
  SoundSlot* slot = findSoundFile(name);
  if (!slot) return -1;
  // A reserved sound stays with the caller, who gives it back through release3DSoundEffect; the
  // other kind is started as a plain one-shot.
  const int index =
      reserve ? three_d_.playOneShot3D(slot, position, volume, true) : three_d_.startOneShot3D(slot, position, volume);
  // Both ways of starting end in the same request to open from memory. The index is checked first,
  // since a negative one has no player.
  if (index >= 0) three_d_.player(index)->status().request = kRequestOpenMemory;
  return index;
}

int AudioContext::create3DSoundEffect(const char* name) {
  Guard guard(lock_);
  SoundSlot* slot = findSoundFile(name);
  if (!slot) return -1;
  // Created at the origin, as the place is not known yet: set3DSoundEffectPos moves it, and
  // control3DSoundEffect with pause false lets it run.
  const int index = three_d_.playOneShot3D(slot, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, true);
  if (index >= 0) {
    three_d_.prepare(index);
    three_d_.pause(index, true);
  }
  return index;
}

void AudioContext::set3DSoundEffectPos(int index, const math::Vector4& position) {
  Guard guard(lock_);
  if (AudioPlayer* player = three_d_.player(index)) player->setPos(position);
}

void AudioContext::lock3DSoundEffect(int index) {
  Guard guard(lock_);
  // Set to 1 rather than counted up, so repeated calls have no further effect and a single
  // stop3DSoundEffect removes the lock.
  if (AudioPlayer* player = three_d_.player(index)) player->status().lock = 1;
}

void AudioContext::control3DSoundEffect(int index, bool pause) {
  Guard guard(lock_);
  three_d_.pause(index, pause);
}

void AudioContext::set3DSoundEffectLoop(int index, bool loop) {
  Guard guard(lock_);
  three_d_.setLoop(index, loop);
}

void AudioContext::stop3DSoundEffect(int index) {
  Guard guard(lock_);
  // Frees the player by its flags alone, whereas release3DSoundEffect leaves the work to the pool.
  stop3D(three_d_.player(index));
}

void AudioContext::stop3DSoundEffect(int index, std::uint32_t generation) {
  Guard guard(lock_);
  // Tested under the same guard as the stop, so the player cannot change hands in between. An
  // outdated generation does nothing, which protects a newer sound on that index.
  if (three_d_.isCurrent(index, generation)) stop3D(three_d_.player(index));
}

void AudioContext::release3DSoundEffect(int index) {
  Guard guard(lock_);
  three_d_.releasePlayer(index);
}

void AudioContext::release3DSoundEffect(int index, std::uint32_t generation) {
  Guard guard(lock_);
  three_d_.releasePlayer(index, generation);
}

bool AudioContext::is3DSoundEffectPlaying(int index) {
  Guard guard(lock_);
  // Even this query takes the lock, since other calls change the players under it.
  return three_d_.isPlay(index);
}

void AudioContext::push3DSoundStatus() {
  Guard guard(lock_);
  // The whole pool is saved under one guard, so the states pushed belong to the same moment;
  // pop3DSoundStatus works on the whole pool too.
  three_d_.pushStatusAll();
}

void AudioContext::pop3DSoundStatus() {
  Guard guard(lock_);
  three_d_.popStatusAll();
}

void AudioContext::clear3DSoundStatus() {
  Guard guard(lock_);
  three_d_.resetStatus();
}

void AudioContext::allStop3DSound() {
  Guard guard(lock_);
  // Goes through the pool for its players together, unlike stop3DSoundEffect, which only changes
  // the flags of one.
  three_d_.stopAll();
}

}  // namespace rk::audio
