/*
 * Runs one decoder and output pair through the life of a sound, as a state machine stepped by the
 * audio tick. openMemory and reset record a request in the current status, and notify acts on it:
 * it opens the source, queues the first buffer, keeps feeding, and ends the sound once the decoder
 * has nothing more to play. update then advances a running fade. Statuses sit on a stack, so a
 * pause can be laid over a sound and taken off again. bind comes first, since opening waits for
 * both decoder and output.
 */
#include "audio/rk_audio_player.h"

#include <algorithm>
#include <cstring>

#include "audio/ogg_decoder/rk_oggmemorydecoder.h"
#include "audio/rk_sound_slot.h"
#include "audio/xaudio/rk_audio_destination.h"
#include "kernel/rk_error_log.h"

namespace rk::audio {

namespace {

constexpr const char* kSource = "src/audio/rk_audio_player";
constexpr const char* kStackName = "rk::policy::MaxFixVector<class rk::audio::AudioPlayerStatus,20>";

}  // namespace

// Cuts a name that does not fit, keeping room for the terminator, and returns false if anything
// was cut. Null is stored as an empty name.
bool AudioPlayerStatus::setFileName(const char* name) {
  const char* from = name ? name : "";
  const std::size_t length = std::strlen(from);
  const std::size_t kept = std::min(length, kFileNameSize - 1);
  std::memcpy(file_name, from, kept);
  file_name[kept] = '\0';
  return kept == length;
}

// The stack starts with one default status and is refilled wherever it is cleared, so that
// status() has an entry to return.
AudioPlayer::AudioPlayer() : stack_(kStackName) { stack_.push_back(AudioPlayerStatus()); }

void AudioPlayer::bind(OggDecoder* decoder, IAudiodDstination* output) {
  decoder_ = decoder;
  output_ = output;
  setup();
}

void AudioPlayer::setup() {
  if (!decoder_) debug::writeErrorLog(kSource, 60, "rk::audio::AudioPlayer::setup");
  if (!output_) debug::writeErrorLog(kSource, 64, "rk::audio::AudioPlayer::setup");
  if (!decoder_) return;
  decoder_->setOutput(output_);
  decoder_->stop();
}

float* AudioPlayer::getStaticStatus() {
  if (!static_status_) debug::writeErrorLog(kSource, 75, "rk::audio::AudioPlayer::getStaticStatus");
  return static_status_;
}

void AudioPlayer::setActive(bool active) {
  status().active = active ? 1 : 0;
  if (decoder_) decoder_->setPlaying(active);
}

// The output gets the player's own volume times the shared total: 0.5 with a total of 0.8 gives
// 0.4. The total is read through its pointer at this moment, so a changed total is heard at the
// next call.
void AudioPlayer::applyVolume() {
  const float* total = getStaticStatus();
  if (total && output_) output_->setVolume(status().volume * *total);
}

void AudioPlayer::setVolume(float volume) {
  status().volume = volume;
  applyVolume();
}

// Nothing is decoded here: the request is left for notify, which opens the slot on the next tick.
// The slot is kept by pointer, so a slot about to be freed must first be taken from its players
// (see usesSlot).
void AudioPlayer::openMemory(SoundSlot* slot) {
  if (!slot) {
    debug::writeErrorLog(kSource, 110, "rk::audio::AudioPlayer::openMemory");
    return;
  }
  if (decoder_) decoder_->close();
  AudioPlayerStatus& s = status();
  s.setFileName(slot->name.c_str());
  s.sound_slot = slot;
  setActive(true);
  s.play = 1;
  s.request = kRequestOpenMemory;
}

void AudioPlayer::play() {
  AudioPlayerStatus& s = status();
  // A prepared sound has not been opened yet, so it is sent through notify; any other is resumed
  // where the decoder and output stand.
  if (s.request == kRequestPrepared) {
    s.request = kRequestOpenMemory;
  } else {
    if (!output_) return;
    if (decoder_) decoder_->resume();
    output_->start(0);
  }
  setActive(true);
  s.play = 1;
}

void AudioPlayer::applyStatus() {
  AudioPlayerStatus& s = status();
  if (s.active && s.play == 1) {
    play();
    return;
  }
  if (output_) output_->stop();
  s.play = 0;
}

// Fades from the current volume. The stop flag is cleared here, so a caller that wants the sound
// to stop at the end sets it after this call.
void AudioPlayer::startFade(float target, float seconds) {
  AudioPlayerStatus& s = status();
  s.fader = util::Fader();
  s.fader.start(s.volume, target, seconds);
  s.stop_at_fade_end = 0;
}

// Drops every pushed status, not just the top one, and leaves a default one. Callers read what
// they want to keep beforehand and call status() again afterwards.
void AudioPlayer::stop() {
  if (output_) output_->release();
  if (decoder_) decoder_->stop();
  stack_.clear();
  stack_.push_back(AudioPlayerStatus());
}

// Stops the player once no reservation is left, which includes a call made when the count was
// already zero.
void AudioPlayer::unlock() {
  // Never below zero: a release without a reservation must not swallow the
  // next reservation's count.
  if (lock_count_ > 0) --lock_count_;
  if (lock_count_ != 0) return;
  setActive(false);
  stop();
}

void AudioPlayer::resetOutput() {
  if (decoder_) decoder_->setPlaying(false);
  if (output_) output_->setPosition({0.0f, 0.0f, 0.0f, 0.0f});
}

void AudioPlayer::reset() {
  AudioPlayerStatus& s = status();
  if (!s.sound_slot) {
    debug::writeErrorLog(kSource, 190, "rk::audio::AudioPlayer::reset");
    return;
  }
  s.request = kRequestOpenMemory;
}

void AudioPlayer::setPos(const math::Vector4& position) {
  if (!output_) {
    debug::writeErrorLog(kSource, 200, "rk::audio::AudioPlayer::setPos");
    return;
  }
  output_->setPosition(position);
}

void AudioPlayer::stopVoice() {
  if (output_) output_->stop();
  AudioPlayerStatus& s = status();
  s.play = 0;
  // A sound given but not opened yet would open and sound on the next tick,
  // through the pause: it waits as prepared, and play opens it.
  if (s.request == kRequestOpenMemory) s.request = kRequestPrepared;
}

// ------------------------------------------------------------------ the tick

void AudioPlayer::notify() {
  AudioPlayerStatus& s = status();
  if (!s.active) return;
  switch (s.request) {
    case kRequestPrepared:
    case kRequestEnded:
      return;
    case kRequestOpenFile:
      openFile();
      return;
    case kRequestOpenMemory:
      openSlot();
      return;
    case kRequestPlaying:
      feed();
      return;
    default:  // kRequestNone and anything unknown
      s.play = 0;
      return;
  }
}

// Unbound players (before the audio thread starts) keep their request for later.
void AudioPlayer::openFile() {
  if (!decoder_ || !output_) return;
  AudioPlayerStatus& s = status();
  decoder_->close();
  if (!decoder_->open(s.file_name)) {
    endSound();
    return;
  }
  s.request = kRequestPlaying;
  decoder_->setup();
  s.play = 1;
  notify();  // the first buffer is decoded and queued at once
  output_->start(0);
}

void AudioPlayer::openSlot() {
  if (!decoder_ || !output_) return;
  AudioPlayerStatus& s = status();
  decoder_->close();
  SoundSlot* slot = s.sound_slot;
  auto* memory = dynamic_cast<OggMemoryDecoder*>(decoder_);
  if (!slot || !memory) {
    debug::writeErrorLog(kSource, 260, "rk::audio::AudioPlayer::notify");
    // Ended rather than retried every tick: nothing will give it a sound.
    endSound();
    return;
  }
  // The source has to be set before open, as the decoder works on the slot's bytes where they lie.
  memory->setSource(slot, slot->bytes.data(), static_cast<std::uint32_t>(slot->bytes.size()));
  if (!decoder_->open(slot->name.c_str())) {
    endSound();
    return;
  }
  s.request = kRequestPlaying;
  decoder_->setup();
  s.play = 1;
  applyVolume();
  // The request is now kRequestPlaying, so this nested call goes to feed and queues a buffer
  // before the output starts.
  notify();
  output_->start(0);
}

// The volume is applied even while paused; decoding is not done then. A false from the decoder's
// play ends the sound.
void AudioPlayer::feed() {
  applyVolume();
  if (!status().play) return;
  if (decoder_ && decoder_->play()) return;
  endSound();
}

void AudioPlayer::endSound() {
  AudioPlayerStatus& s = status();
  // Lock and slot are saved first because stop below replaces the status that holds them.
  const bool locked = s.lock != 0;
  SoundSlot* slot = s.sound_slot;
  s.request = kRequestEnded;
  s.play = 0;
  setActive(false);
  stop();
  if (decoder_) decoder_->close();
  if (!locked) return;
  // A reserved player keeps its sound, so that reset can start it again.
  AudioPlayerStatus& kept = status();
  setActive(true);
  kept.lock = 1;
  kept.sound_slot = slot;
  kept.setFileName(slot ? slot->name.c_str() : "");
}

void AudioPlayer::update(float step) {
  AudioPlayerStatus& s = status();
  // A paused player does not advance its fade, so a fade-out goes on from the same volume after
  // the pause.
  if (!s.active || !s.play || !s.fader.isFading()) return;
  s.fader.update(step);
  s.volume = s.fader.getValue();
  applyVolume();
  if (s.fader.isFading()) return;

  const bool locked = s.lock != 0;
  s.fader = util::Fader();
  if (s.stop_at_fade_end) {
    setActive(false);
    s.stop_at_fade_end = 0;
    stop();
    resetOutput();
    setup();
  }
  if (locked) {
    // A reserved player stays reserved after its fade-out, without its sound.
    setActive(true);
    status().lock = 1;
  }
}

// ------------------------------------------------------------ status stack

void AudioPlayer::pushStatus() {
  const AudioPlayerStatus top = status();
  stack_.push_back(top);
}

// The last status stays. The one uncovered then decides whether the voice starts again or stops.
void AudioPlayer::popStatus() {
  if (stack_.size() > 1) stack_.pop_back();
  applyStatus();
}

void AudioPlayer::clearStatus() {
  stack_.clear();
  stack_.push_back(AudioPlayerStatus());
  applyStatus();
}

// Looks through the whole stack, since a covered status would bring the slot back when popped, and
// at the decoder, which may still have it as its source.
bool AudioPlayer::usesSlot(const SoundSlot* slot) const {
  if (!slot) return false;
  for (const AudioPlayerStatus& s : stack_)
    if (s.sound_slot == slot) return true;
  const auto* memory = dynamic_cast<const OggMemoryDecoder*>(decoder_);
  return memory && memory->soundSlot() == slot;
}

}  // namespace rk::audio
