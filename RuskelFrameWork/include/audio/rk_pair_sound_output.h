// A fixed pool of sound-effect players that play from memory: N players, N
// memory decoders and N panning outputs, player i joined to decoder i and
// output i. The audio context holds three: normal (64), 3D (64, panned every
// tick from the listener) and system (32). A player index names the triple;
// index operations ignore indices outside 0..N-1 and queries answer false there.
// Every operation needs the audio lock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "audio/ogg_decoder/rk_oggmemorydecoder.h"
#include "audio/rk_audio_player.h"
#include "audio/xaudio/rk_xaudio_pan_output.h"
#include "math/rk_matrix.h"
#include "math/rk_vector.h"

namespace rk::audio {

struct SoundSlot;

template <std::size_t N>
class PairSoundOutput {
 public:
  static constexpr int kSize = static_cast<int>(N);

  // Which players the free-player choice may cut off once none is idle.
  enum class Reuse {
    NotLoopingNorLocked,  // the 64-player pools
    NotLocked,            // the system pool: the loop flag is not looked at
  };

  PairSoundOutput() = default;
  PairSoundOutput(const PairSoundOutput&) = delete;
  PairSoundOutput& operator=(const PairSoundOutput&) = delete;

  // Joins each player to its decoder and output (done when the audio thread starts).
  void bind();
  void setStaticStatus(float* total);

  AudioPlayer* player(int index) { return inRange(index) ? &players_[index] : nullptr; }
  OggMemoryDecoder* decoder(int index) { return inRange(index) ? &decoders_[index] : nullptr; }
  XAudioPanOutput* output(int index) { return inRange(index) ? &outputs_[index] : nullptr; }

  // The first idle player, else the first that `reuse` allows to cut off; -1.
  int chooseFreePlayer(Reuse reuse = Reuse::NotLoopingNorLocked);
  // A one-shot on a free player; the sound opens on the next tick. The index or -1.
  // Only `reserve` makes it a reservation (lock count + 1) that a release must
  // drop; a fire-and-forget one-shot holds none.
  int playOneShot(SoundSlot* slot, float volume, float pan, bool reserve);
  int playOneShot3D(SoundSlot* slot, const math::Vector4& position, float volume, bool reserve);
  // Fire-and-forget starts: playOneShot / playOneShot3D without a reservation,
  // marked as waiting for the tick that opens them (see playEachSoundOnce).
  int startOneShot(SoundSlot* slot, float volume, float pan);
  int startOneShot3D(SoundSlot* slot, const math::Vector4& position, float volume);
  void setupOneShotPlay(int index, SoundSlot* slot, float volume, float pan);
  void setupOneShotPlay3D(int index, SoundSlot* slot, const math::Vector4& position, float volume);

  void prepare(int index);
  // true: the voice stops and the play flag is cleared; false: play.
  void pause(int index, bool pause);
  // Drops one reservation; the last one stops and clears the player.
  void releasePlayer(int index);
  // The same for a handle given the player at `generation`. Once the player
  // has been handed out again the handle is stale: its reservation is dropped,
  // but the newer sound plays on.
  void releasePlayer(int index, std::uint32_t generation);
  // Ends a fire-and-forget one-shot given the player at `generation`: stops
  // and clears the player unless it has been handed out again since or a
  // reservation holds it.
  void endOneShot(int index, std::uint32_t generation);
  // True when the player is still the hand-out a handle got at `generation`.
  bool isCurrent(int index, std::uint32_t generation);
  void setVolume(int index, float volume);
  void fadeOut(int index, float seconds);
  // Loops the whole sound (loop points cleared), or stops looping.
  void setLoop(int index, bool loop);
  // Gives the player another sound, opened on the next tick with its status.
  void setSound(int index, SoundSlot* slot);
  bool isPlay(int index);
  bool isLocked(int index);

  // Pauses every player; of the starts of one sound that wait for the next
  // tick only the one playEachSoundOnce keeps stays, held.
  void stopAll();
  void pushStatusAll();
  void popStatusAll();
  void resetStatus();
  void applyVolumeAll();

  // Run by the tick before it opens anything. Fire-and-forget starts of one
  // sound that one tick opens begin on the same sample and add up (three of
  // them peak near 10 dB over one), so of the starts of a sound since the last
  // tick only the loudest plays (the first of equally loud ones), with its own
  // volume and pan or place; the others end as if their sound had ended. A
  // start that someone has reserved, locked, looped or paused since, or that
  // was cut off, is left alone.
  void playEachSoundOnce();
  // The audio thread's step for one player; the 3D pool adds the pan.
  void tick(int index, float step);
  // Pans a playing player by its position in the listener's clip space.
  void pan3D(int index, const math::Matrix& listener);
  // Full stop of every player (the audio thread's end).
  void stopPlayers();
  // Every player stopped, unreserved and without a sound, as at construction.
  void resetPlayers();
  // Stops every player that plays, or could resume, the slot's bytes.
  void releaseSlot(const SoundSlot* slot);

 private:
  static bool inRange(int index) { return index >= 0 && index < kSize; }
  static void report(int line, const char* operation);
  // Stops the player and clears its sound, loop and lock flag.
  void clearPlayer(int index);
  void markWaiting(int index);
  // A fire-and-forget start that waits for the next tick, still as it was handed out.
  bool isPlainWaitingStart(int index);

  AudioPlayer players_[N];
  OggMemoryDecoder decoders_[N];
  XAudioPanOutput outputs_[N];
  // Per player: a fire-and-forget start made since the last tick, the
  // generation it was handed out at, and its place in the order of starts.
  bool waiting_[N] = {};
  std::uint32_t waiting_generation_[N] = {};
  std::uint32_t waiting_order_[N] = {};
  std::uint32_t starts_ = 0;
};

extern template class PairSoundOutput<64>;
extern template class PairSoundOutput<32>;

}  // namespace rk::audio
