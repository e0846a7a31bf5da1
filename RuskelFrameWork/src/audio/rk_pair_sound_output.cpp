/*
 * Manages a fixed pool of players, each tied to the decoder and output of the same index. A start
 * picks a player, gives it a new generation and leaves an open request; playEachSoundOnce then
 * thins out duplicate starts before tick opens what remains. Callers hold an index with its
 * generation, so a handle from before a player was reused can be told apart and does not clear the
 * newer sound. Reservations are counted in the player and delay its clearing until the last one is
 * released.
 */
#include "audio/rk_pair_sound_output.h"

#include <cmath>
#include <string>

#include "kernel/rk_error_log.h"

namespace rk::audio {

template <std::size_t N>
void PairSoundOutput<N>::report(int line, const char* operation) {
  const std::string text = "rk::audio::PairSoundOutput<" + std::to_string(N) + ">::" + operation;
  debug::writeErrorLog("include/audio/rk_pair_sound_output", line, text.c_str());
}

template <std::size_t N>
void PairSoundOutput<N>::bind() {
  for (int i = 0; i < kSize; ++i) players_[i].bind(&decoders_[i], &outputs_[i]);
}

template <std::size_t N>
void PairSoundOutput<N>::setStaticStatus(float* total) {
  for (AudioPlayer& p : players_) p.setStaticStatus(total);
}

// Idle players go first. Failing that, the lowest-numbered active player that is not locked is
// taken over, cutting off its sound; with NotLoopingNorLocked, looping ones are passed over too.
// Returns -1 when none qualifies.
template <std::size_t N>
int PairSoundOutput<N>::chooseFreePlayer(Reuse reuse) {
  for (int i = 0; i < kSize; ++i)
    if (!players_[i].status().active) return i;
  for (int i = 0; i < kSize; ++i) {
    const bool looping = reuse == Reuse::NotLoopingNorLocked && decoders_[i].isLoop();
    if (!looping && !players_[i].status().lock) return i;
  }
  return -1;
}

// The reservation is added after the setup, so it belongs to the new sound. -1 means that no
// player could be had and nothing was changed.
template <std::size_t N>
int PairSoundOutput<N>::playOneShot(SoundSlot* slot, float volume, float pan, bool reserve) {
  const int index = chooseFreePlayer();
  if (index < 0) return -1;
  setupOneShotPlay(index, slot, volume, pan);
  if (reserve) players_[index].addLock();
  return index;
}

template <std::size_t N>
int PairSoundOutput<N>::playOneShot3D(SoundSlot* slot, const math::Vector4& position, float volume, bool reserve) {
  const int index = chooseFreePlayer();
  if (index < 0) return -1;
  setupOneShotPlay3D(index, slot, position, volume);
  if (reserve) players_[index].addLock();
  return index;
}

namespace {

// The voice's gain is the volume squared, so the sign does not make it louder.
bool louder(float volume, float than) { return std::fabs(volume) > std::fabs(than); }

}  // namespace

template <std::size_t N>
int PairSoundOutput<N>::startOneShot(SoundSlot* slot, float volume, float pan) {
  const int index = playOneShot(slot, volume, pan, false);
  markWaiting(index);
  return index;
}

template <std::size_t N>
int PairSoundOutput<N>::startOneShot3D(SoundSlot* slot, const math::Vector4& position, float volume) {
  const int index = playOneShot3D(slot, position, volume, false);
  markWaiting(index);
  return index;
}

// Notes the generation, so that the mark lapses if the player is handed out again, and a rising
// start number that settles ties. An index of -1 from a failed start is ignored here.
template <std::size_t N>
void PairSoundOutput<N>::markWaiting(int index) {
  if (!inRange(index) || !players_[index].status().active) return;
  waiting_[index] = true;
  waiting_generation_[index] = players_[index].generation();
  waiting_order_[index] = ++starts_;
}

// True for a start that nobody has altered since: same generation, not reserved, locked or
// looping, not paused, and not yet opened. Anything else is left out of the thinning, as its
// caller may depend on that very player.
template <std::size_t N>
bool PairSoundOutput<N>::isPlainWaitingStart(int index) {
  if (!waiting_[index]) return false;
  const AudioPlayer& p = players_[index];
  const AudioPlayerStatus& s = p.status();
  return p.generation() == waiting_generation_[index] && p.lockCount() == 0 && !s.lock &&
         !decoders_[index].isLoop() && s.active && s.play && s.request == kRequestOpenMemory && s.sound_slot;
}

// Keeps one waiting start per slot: the loudest, or the earliest among equals. With volumes 0.5,
// -0.8 and 0.8 on players 0, 1 and 2, started in that order, player 1 displaces 0, then ties with
// 2 and stays as the earlier start. This has to run before tick, which clears the marks and opens
// the sounds.
template <std::size_t N>
void PairSoundOutput<N>::playEachSoundOnce() {
  for (int i = 0; i < kSize; ++i) {
    if (!isPlainWaitingStart(i)) continue;
    const SoundSlot* slot = players_[i].status().sound_slot;
    int kept = i;
    for (int j = i + 1; j < kSize; ++j) {
      if (!isPlainWaitingStart(j) || players_[j].status().sound_slot != slot) continue;
      const float a = players_[j].status().volume;
      const float b = players_[kept].status().volume;
      const bool wins = louder(a, b) || (!louder(b, a) && waiting_order_[j] < waiting_order_[kept]);
      const int dropped = wins ? kept : j;
      if (wins) kept = j;
      // Its handle still names its hand-out, so term and release stay harmless.
      clearPlayer(dropped);
      waiting_[dropped] = false;
    }
  }
}

// A null slot or an unbound player is logged and leaves the player as it was, generation included.
template <std::size_t N>
void PairSoundOutput<N>::setupOneShotPlay(int index, SoundSlot* slot, float volume, float pan) {
  AudioPlayer* p = player(index);
  if (!p || !slot || !p->decoder() || !p->output()) {
    report(120, "setupOneShotPlay");
    return;
  }
  // Handles to the player's previous sound become stale before the new one is put in.
  p->nextGeneration();
  p->openMemory(slot);
  p->decoder()->close();
  p->status().play = 1;
  p->setActive(true);
  p->output()->setPan(pan);
  p->setVolume(volume);
  // Set last, so that the next notify opens the slot whatever the calls above left in the request.
  p->status().request = kRequestOpenMemory;
}

template <std::size_t N>
void PairSoundOutput<N>::setupOneShotPlay3D(int index, SoundSlot* slot, const math::Vector4& position, float volume) {
  AudioPlayer* p = player(index);
  if (!p || !slot || !p->decoder() || !p->output()) {
    report(150, "setupOneShotPlay3D");
    return;
  }
  p->nextGeneration();
  p->openMemory(slot);
  p->output()->setPosition(position);
  p->setVolume(volume);
  p->status().lock = 0;
  p->setActive(true);
  p->status().request = kRequestOpenMemory;
}

template <std::size_t N>
void PairSoundOutput<N>::prepare(int index) {
  if (AudioPlayer* p = player(index)) p->status().request = kRequestPrepared;
}

// Pausing a sound that has not opened yet turns its request into a prepared one; resuming turns it
// back, so it then starts from its beginning.
template <std::size_t N>
void PairSoundOutput<N>::pause(int index, bool pause) {
  AudioPlayer* p = player(index);
  if (!p) return;
  if (pause) {
    p->stopVoice();
  } else {
    p->play();
    p->status().play = 1;
  }
}

// With two reservations the first release leaves the sound running and the second stops and clears
// it.
template <std::size_t N>
void PairSoundOutput<N>::releasePlayer(int index) {
  AudioPlayer* p = player(index);
  if (!p) return;
  p->unlock();
  if (p->lockCount() > 0) return;
  clearPlayer(index);
}

// A stale handle gives up its lock through dropLock instead, as the path through clearPlayer would
// cut off the sound that now has the player.
template <std::size_t N>
void PairSoundOutput<N>::releasePlayer(int index, std::uint32_t generation) {
  AudioPlayer* p = player(index);
  if (!p) return;
  if (p->generation() == generation) {
    releasePlayer(index);
  } else {
    p->dropLock();
  }
}

template <std::size_t N>
void PairSoundOutput<N>::endOneShot(int index, std::uint32_t generation) {
  AudioPlayer* p = player(index);
  if (!p || p->generation() != generation || p->lockCount() > 0) return;
  clearPlayer(index);
}

template <std::size_t N>
bool PairSoundOutput<N>::isCurrent(int index, std::uint32_t generation) {
  AudioPlayer* p = player(index);
  return p && p->generation() == generation;
}

// Leaves the reservation count and the generation alone, so existing handles still match. The loop
// flag is reset because it lives in the decoder and would otherwise carry over to the next sound
// and shield it from reuse.
template <std::size_t N>
void PairSoundOutput<N>::clearPlayer(int index) {
  AudioPlayer& p = players_[index];
  p.status().lock = 0;
  p.stop();
  OggMemoryDecoder& d = decoders_[index];
  d.close();
  d.clearSource();
  d.setLoop(false);
}

template <std::size_t N>
void PairSoundOutput<N>::setVolume(int index, float volume) {
  if (AudioPlayer* p = player(index)) p->setVolume(volume);
}

template <std::size_t N>
void PairSoundOutput<N>::fadeOut(int index, float seconds) {
  AudioPlayer* p = player(index);
  if (!p) return;
  p->startFade(0.0f, seconds);
  // Has to follow startFade, which clears this flag.
  p->status().stop_at_fade_end = 1;
}

template <std::size_t N>
void PairSoundOutput<N>::setLoop(int index, bool loop) {
  if (inRange(index)) decoders_[index].setLoop(loop);
}

// The generation is kept, so the caller's handle stays valid for the new sound. With a null slot
// the old sound is still closed, and openMemory logs the error.
template <std::size_t N>
void PairSoundOutput<N>::setSound(int index, SoundSlot* slot) {
  AudioPlayer* p = player(index);
  if (!p) return;
  decoders_[index].close();
  p->openMemory(slot);
  outputs_[index].setPosition({0.0f, 0.0f, 0.0f, 0.0f});
}

template <std::size_t N>
bool PairSoundOutput<N>::isPlay(int index) {
  AudioPlayer* p = player(index);
  return p && p->status().play != 0;
}

template <std::size_t N>
bool PairSoundOutput<N>::isLocked(int index) {
  AudioPlayer* p = player(index);
  return p && p->status().lock != 0;
}

// Starts that wait for the next tick are settled first, as that tick would
// settle them: held, they would all open on the tick that resumes them.
template <std::size_t N>
void PairSoundOutput<N>::stopAll() {
  playEachSoundOnce();
  for (AudioPlayer& p : players_) p.stopVoice();
}

// Lays a copy of the current status over each player, so that changes made from here, such as
// stopAll, are undone by popStatusAll.
template <std::size_t N>
void PairSoundOutput<N>::pushStatusAll() {
  for (AudioPlayer& p : players_) p.pushStatus();
}

template <std::size_t N>
void PairSoundOutput<N>::popStatusAll() {
  for (AudioPlayer& p : players_) p.popStatus();
}

template <std::size_t N>
void PairSoundOutput<N>::resetStatus() {
  for (AudioPlayer& p : players_) p.clearStatus();
}

// Brings active players into line after the shared total has changed, without waiting for their
// next feed.
template <std::size_t N>
void PairSoundOutput<N>::applyVolumeAll() {
  for (AudioPlayer& p : players_)
    if (p.status().active) p.applyVolume();
}

template <std::size_t N>
void PairSoundOutput<N>::tick(int index, float step) {
  if (AudioPlayer* p = player(index)) {
    // From here the sound may be opened, so it no longer counts as a waiting start.
    waiting_[index] = false;
    p->notify();
    p->update(step);
  }
}

// The pan is the sound's horizontal place in the listener camera's clip space:
// x and w of (x, y, z, 1) times the listener matrix. There is no distance
// attenuation; a sound behind the camera pans to the side opposite its own.
template <std::size_t N>
void PairSoundOutput<N>::pan3D(int index, const math::Matrix& m) {
  AudioPlayer* p = player(index);
  if (!p) return;
  const AudioPlayerStatus& s = p->status();
  if (!s.active || !s.play || !p->output()) return;
  math::Vector4 at;
  if (!p->output()->getPosition(&at)) {
    p->output()->setPan(0.0f);
    return;
  }
  const float xc = at.x * m.m[0][0] + at.y * m.m[1][0] + at.z * m.m[2][0] + m.m[3][0];
  const float wc = at.x * m.m[0][3] + at.y * m.m[1][3] + at.z * m.m[2][3] + m.m[3][3];
  // For example, x 2 and w 4 give 0.5, while w -4 gives -0.5. A zero w with a nonzero x gives an
  // infinity, which the clamp below turns into full left or right.
  float pan = xc / wc;
  // A sound at the eye itself has no side: the centre, rather than a NaN
  // that would reach the voice's matrix every tick.
  if (std::isnan(pan)) pan = 0.0f;
  pan = pan < -1.0f ? -1.0f : std::fmin(1.0f, pan);
  p->output()->setPan(pan);
}

template <std::size_t N>
void PairSoundOutput<N>::stopPlayers() {
  for (AudioPlayer& p : players_) p.stop();
}

// clearPlayer keeps reservations and generation, so both are dealt with separately here.
template <std::size_t N>
void PairSoundOutput<N>::resetPlayers() {
  for (int i = 0; i < kSize; ++i) {
    clearPlayer(i);
    players_[i].clearLocks();
    players_[i].nextGeneration();  // handles of before the reset are stale
    outputs_[i].setPosition({0.0f, 0.0f, 0.0f, 0.0f});
    outputs_[i].setPan(0.0f);
    waiting_[i] = false;
  }
}

// Called before a slot's bytes are freed. Stopping discards the statuses that name the slot, and
// clearing the source removes the decoder's hold on it.
template <std::size_t N>
void PairSoundOutput<N>::releaseSlot(const SoundSlot* slot) {
  for (int i = 0; i < kSize; ++i) {
    if (!players_[i].usesSlot(slot)) continue;
    players_[i].stop();
    decoders_[i].clearSource();
  }
}

// The member templates are defined in this source file, so a pool of another size needs its own
// instantiation here to link.
template class PairSoundOutput<64>;
template class PairSoundOutput<32>;

}  // namespace rk::audio
