/*
 * Owns the audio engine, its mastering voice, the audio thread and the players for music and sound
 * effects. init creates the engine, then the voice, and then either starts the thread or, for
 * manual ticks, binds the players itself. stop takes this down again: first the thread, then the
 * players, the voice and the engine. lock_ guards the state that callers share with the thread,
 * and it is not recursive, so a method holding it must not call one that takes it.
 */
#include "audio/rk_audio_context.h"

#include <cstring>
#include <utility>

#include "host/thread_start.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_hr_exception.h"
#include "kernel/rk_instance_table.h"

namespace rk::audio {

namespace {

constexpr const char* kSource = "src/audio/rk_audio_context";
const SingletonReport kReport{kSource, "rk::audio::AudioContext", 86, 110, 0};

// The pan matrices of the sound-effect outputs hold eight speakers.
constexpr std::uint32_t kMaxMasteringChannels = 8;

void copyName(char (&to)[AudioContext::kNameSize], const char* from) {
  std::strncpy(to, from ? from : "", AudioContext::kNameSize - 1);
  // strncpy writes no terminator when the source fills the space. Longer names are cut to
  // kNameSize - 1 characters, and null becomes an empty name.
  to[AudioContext::kNameSize - 1] = '\0';
}

}  // namespace

AudioContext* AudioContext::getInstance() { return singletonGet<AudioContext>(InstanceSlot::AudioContext, kReport); }

AudioContext::AudioContext() : listener_matrix_(math::matrixIdentity()) {
  if (instanceSlot(InstanceSlot::AudioContext)) debug::writeErrorLog(kSource, kReport.createLine, "rk::audio::AudioContext::AudioContext");
  // A second instance is logged but still takes over the slot; the destructor therefore clears the
  // slot only if it still holds this object.
  instanceSlot(InstanceSlot::AudioContext) = this;
  // Each player scales its voice by its group's total volume.
  for (MusicChannel* channel : {&main_music_, &sub_music_})
    for (AudioPlayer& player : channel->players) player.setStaticStatus(&music_total_volume_);
  normal_.setStaticStatus(&sound_effect_total_volume_);
  three_d_.setStaticStatus(&sound_effect_total_volume_);
  system_.setStaticStatus(&sound_effect_total_volume_);
  music_total_volume_ = 1.0f;
  sound_effect_total_volume_ = 1.0f;
}

AudioContext::~AudioContext() {
  // A thread left running would go on using this object after it is gone.
  stop();
  if (instanceSlot(InstanceSlot::AudioContext) == this) instanceSlot(InstanceSlot::AudioContext) = nullptr;
}

void AudioContext::init(TickMode mode) {
  // A second start begins from a clean state instead of leaking the first engine
  // and thread.
  stop();
  host::audio::Engine* engine = nullptr;
  host::HResult hr = host::audio::create(&engine, 0, host::audio::XAUDIO2_DEFAULT_PROCESSOR);
  if (host::failed(hr)) throw HrException(hr, kSource, 165, L"XAudio2Create");
  // Stored at once, so that stop() can release the engine if a later step throws. The mastering
  // voice is handled the same way.
  xaudio2_ = engine;

  host::audio::MasteringVoice* master = nullptr;
  hr = xaudio2_->createMasteringVoice(&master, host::audio::XAUDIO2_DEFAULT_CHANNELS,
                                      host::audio::XAUDIO2_DEFAULT_SAMPLERATE, 0, nullptr, nullptr,
                                      host::audio::AudioCategory_GameEffects);
  if (host::failed(hr)) throw HrException(hr, kSource, 174, L"xaudio2_->CreateMasteringVoice");
  mastering_voice_ = master;

  host::audio::VoiceDetails details;
  mastering_voice_->getVoiceDetails(&details);
  if (details.inputChannels > kMaxMasteringChannels) {
    debug::writeErrorLog(kSource, 183, "rk::audio::AudioContext::init");
    throw HrException(host::E_FAIL, kSource, 184, L"チャンネル数が足りない");
  }

  // Takes lock_ itself, so it has to run before the guard of the manual branch.
  setListenerMatrix(math::matrixIdentity());
  // Set before the thread is started: if that throws, stop() still resets the players.
  started_ = true;
  if (mode == TickMode::Manual) {
    boost::lock_guard<boost::mutex> guard(lock_);
    bindPlayers();
    return;
  }
  // Raised before the thread exists, so the thread cannot find it still false; a failed start
  // lowers it again.
  running_ = true;
  try {
    boost::thread thread = host::startThread([this] { return boost::thread(&AudioContext::AudioTrhead, this); });
    thread_.swap(thread);
  } catch (...) {
    running_ = false;
    throw;
  }
}

void AudioContext::stop() {
  {
    boost::lock_guard<boost::mutex> guard(lock_);
    running_ = false;
  }
  // The guard is released before the join. Held across it, a thread waiting for lock_ could never
  // finish. In manual mode there is nothing to join.
  if (thread_.joinable()) thread_.join();
  // The thread stops the players on its way out; one that ended by a failure, or
  // manual ticks, left them playing. No voice outlives the engine.
  if (started_) {
    boost::lock_guard<boost::mutex> guard(lock_);
    stopAllPlayers();
    resetState();
    started_ = false;
  }
  // The voice goes before the engine it belongs to. Both pointers are nulled, so a repeated stop()
  // does nothing here.
  if (mastering_voice_) {
    mastering_voice_->destroyVoice();
    mastering_voice_ = nullptr;
  }
  if (xaudio2_) {
    xaudio2_->release();
    xaudio2_ = nullptr;
  }
}

// The caller holds lock_ and has already joined the thread.
void AudioContext::resetState() {
  for (MusicChannel* channel : {&main_music_, &sub_music_}) {
    for (int i = 0; i < 2; ++i) {
      channel->players[i].stop();
      channel->players[i].clearLocks();
      channel->decoders[i].close();
      channel->decoders[i].setLoop(false);
    }
    channel->index = 0;
  }
  normal_.resetPlayers();
  three_d_.resetPlayers();
  system_.resetPlayers();
  for (BspData& group : groups_) {
    group.sounds.clear();
    group.reference_count = 0;
    group.hash = 0;
    group.name.clear();
  }
  // Slots are cleared after the players have been reset, because memory decoders keep plain
  // pointers to slots and their data.
  for (SoundSlot& slot : slots_) slot.clear();
  load_request_ = false;
  load_request_name_[0] = '\0';
  sound_effect_root_[0] = '\0';
  listener_camera_ = 0;
  // Written directly, as setListenerMatrix would wait for the lock already held.
  listener_matrix_ = math::matrixIdentity();
  ticks_ = 0;
  failure_ = nullptr;
  failed_ = false;
}

void AudioContext::setListenerMatrix(const math::Matrix& matrix) {
  boost::lock_guard<boost::mutex> guard(lock_);
  listener_matrix_ = matrix;
}

math::Matrix AudioContext::listenerMatrix() {
  boost::lock_guard<boost::mutex> guard(lock_);
  return listener_matrix_;
}

void AudioContext::setMasterVolume(float volume) {
  master_volume_ = volume;
  // The voice gets the square, so 0.5 plays at an amplitude of 0.25, while master_volume_ keeps
  // the value as given.
  if (mastering_voice_) mastering_voice_->setVolume(volume * volume);
}

void AudioContext::postLoadRequest(const char* groupName) {
  boost::lock_guard<boost::mutex> guard(lock_);
  // There is room for one request: a second post replaces the name of one not yet taken.
  copyName(load_request_name_, groupName);
  load_request_ = true;
}

void AudioContext::setSoundEffectRootFolder(const char* folder) {
  boost::lock_guard<boost::mutex> guard(lock_);
  copyName(sound_effect_root_, folder);
}

void AudioContext::addEntrySE(const char* name, const math::Vector4& position, float volume, std::uint8_t flag) {
  SEEntry entry;
  entry.name = name ? name : "";
  entry.position = position;
  entry.volume = volume;
  entry.flag = flag;
  entry_se_.push_back(std::move(entry));
}

}  // namespace rk::audio
