/*
 * Decodes an Ogg Vorbis stream to 16-bit PCM and keeps an output's buffer queue filled. vorbisfile
 * calls back into the decoder for its bytes, so a subclass only has to supply a source that can be
 * read, sought and closed. A successful open must come before setup, which takes the channel count
 * and rate from the stream. After that play tops up the queue through getPCM, and playFromTime
 * refills the buffer from a chosen second. open_ tells whether vorbis_file_ holds a live stream;
 * info_ points into that stream and is dropped with it.
 */
#include "audio/ogg_decoder/rk_oggdecoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/rk_audio_context.h"
#include "kernel/rk_error_log.h"

namespace rk::audio {

namespace {

constexpr const char* kSource = "src/audio/ogg_decoder/rk_oggdecoder";

// The source pointer is the decoder that open passed to ov_open_callbacks, so the cast back is
// valid for all four callbacks.
std::size_t readCallback(void* pointer, std::size_t size, std::size_t count, void* source) {
  return static_cast<OggDecoder*>(source)->oggVRRead(pointer, size, count);
}
int seekCallback(void* source, ogg_int64_t offset, int whence) {
  return static_cast<OggDecoder*>(source)->oggVRSeek(offset, whence);
}
int closeCallback(void* source) { return static_cast<OggDecoder*>(source)->oggVRClose(); }
long tellCallback(void* source) { return static_cast<OggDecoder*>(source)->oggVRTell(); }

// Reads "<key><number>" the way sscanf's "%d" would (leading blanks, a sign,
// decimal digits), without its undefined result on overflow: the number is kept
// modulo 2^32. False when the comment is not of that form.
bool readTagNumber(const char* comment, const char* key, std::uint32_t& value) {
  const std::size_t keyLength = std::strlen(key);
  if (std::strncmp(comment, key, keyLength) != 0) return false;
  const char* digits = comment + keyLength;
  char* end = nullptr;
  const long long number = std::strtoll(digits, &end, 10);
  // strtoll leaves end at its start when it converts nothing, so "LOOPSTART=" and "LOOPSTART=abc"
  // are refused, while "LOOPSTART=100x" gives 100.
  if (end == digits) return false;
  value = static_cast<std::uint32_t>(static_cast<unsigned long long>(number));
  return true;
}

}  // namespace

OggDecoder::OggDecoder() { std::memset(&vorbis_file_, 0, sizeof vorbis_file_); }

OggDecoder::~OggDecoder() {
  // Subclasses close their source; whatever is left is freed without it.
  if (open_) {
    // The subclass part is already destroyed here. With a null close_func, ov_clear frees its own
    // memory without calling oggVRClose on it.
    vorbis_file_.callbacks.close_func = nullptr;
    ov_clear(&vorbis_file_);
  }
}

// Meant for subclass destructors: ov_clear closes the source through closeCallback while the
// subclass still exists, and the cleared open_ makes the base destructor skip its own cleanup.
void OggDecoder::clearStream() {
  if (!open_) return;
  ov_clear(&vorbis_file_);
  open_ = 0;
  info_ = nullptr;
}

bool OggDecoder::open(const char* name) {
  if (open_) close();
  const bool sourceOpen = name && openSource(name);
  saved_queue_count_ = 0;
  started_ = 1;
  if (sourceOpen) {
    const ov_callbacks callbacks = {readCallback, seekCallback, closeCallback, tellCallback};
    if (ov_open_callbacks(this, &vorbis_file_, nullptr, 0, callbacks) == 0)
      open_ = 1;
    else
      oggVRClose();  // a failed open leaves the source to its owner
  }
  // Covers a missing source, a refused header and an unsuitable format alike. close() takes back
  // started_ as well, so the decoder ends up idle.
  if (!open_ || !acceptStream()) {
    close();
    debug::writeErrorLog(kSource, 230, "rk::audio::OggDecoder::open");
    return false;
  }
  // The name and the flag must be set before sourceEndsEarly is asked, because reportDamage uses
  // both.
  name_ = name;
  damage_reported_ = false;
  if (sourceEndsEarly()) reportDamage("the file ends before its stream does");
  readLoopPoints();
  bitstream_ = 0;
  ov_time_seek(&vorbis_file_, 0.0);
  return true;
}

bool OggDecoder::sourceEndsEarly() {
  // The sum is 27 + 255 + 65025 = 65307 bytes, the largest an Ogg page can be, so a complete last
  // page always fits in the tail.
  constexpr long kPageMax = 27 + 255 + 255 * 255;  // header, segment table, body
  const long position = oggVRTell();
  if (position < 0 || oggVRSeek(0, SEEK_END) != 0) return false;
  const long size = oggVRTell();
  // A source of 100000 bytes is read from 34693 on; one of 5000 bytes is read whole.
  const long from = std::max(0L, size - kPageMax);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(std::max(0L, size - from)));
  if (oggVRSeek(from, SEEK_SET) == 0) tail.resize(oggVRRead(tail.data(), 1, tail.size()));
  // vorbisfile keeps its own record of the source offset and knows nothing of these reads, so the
  // source goes back to where it was.
  oggVRSeek(position, SEEK_SET);
  // The last page found from the end must fit the bytes there exactly and
  // carry the end-of-stream flag.
  for (std::size_t at = tail.size() >= 4 ? tail.size() - 4 + 1 : 0; at-- > 0;) {
    if (std::memcmp(tail.data() + at, "OggS", 4) != 0) continue;
    if (at + 27 > tail.size()) return true;
    const std::size_t segments = tail[at + 26];
    if (at + 27 + segments > tail.size()) return true;
    std::size_t end = at + 27 + segments;
    // Each table byte is the length of one segment. A page with segments 255, 255 and 10 ends 27 +
    // 3 + 520 = 550 bytes after its start.
    for (std::size_t i = 0; i < segments; ++i) end += tail[at + 27 + i];
    return end != tail.size() || (tail[at + 5] & 0x04) == 0;
  }
  return false;  // no page in reach: nothing to tell
}

void OggDecoder::reportDamage(const char* what) {
  // One report per opened file: a loop that meets the same bad spot on every pass would otherwise
  // fill the log.
  if (damage_reported_) return;
  damage_reported_ = true;
  const std::string text = "rk::audio::OggDecoder : " + std::string(what) + "\n" + name_;
  debug::writeErrorLog(kSource, 240, text.c_str());
}

// The voices take 1 to 8 channels at 1 kHz to 200 kHz; anything else is refused
// here rather than failing the voice's creation on the audio thread.
bool OggDecoder::acceptStream() {
  info_ = ov_info(&vorbis_file_, -1);
  return info_ && info_->channels >= 1 && info_->channels <= kMaxChannels &&
         info_->rate >= static_cast<long>(host::audio::XAUDIO2_MIN_SAMPLE_RATE) &&
         info_->rate <= static_cast<long>(host::audio::XAUDIO2_MAX_SAMPLE_RATE);
}

void OggDecoder::readLoopPoints() {
  const vorbis_comment* comments = ov_comment(&vorbis_file_, -1);
  if (!comments || !comments->user_comments) return;
  bool haveStart = false, haveLength = false;
  std::uint32_t start = 0, length = 0;
  for (int i = 0; i < comments->comments; ++i) {
    const char* comment = comments->user_comments[i];
    if (!comment) continue;
    if (!haveStart) haveStart = readTagNumber(comment, "LOOPSTART=", start);
    if (!haveLength) haveLength = readTagNumber(comment, "LOOPLENGTH=", length);
  }
  // Both tags are needed; with one alone the loop settings stay as they were.
  if (!haveStart || !haveLength) return;
  const double rate = static_cast<double>(info_->rate);
  loop_ = 1;
  // The tags count samples, the members hold seconds. At 44100 Hz, LOOPSTART=88200 and
  // LOOPLENGTH=441000 give a loop from 2.0 to 12.0.
  loop_start_ = start / rate;
  loop_end_ = loop_start_ + length / rate;
}

void OggDecoder::setLoop(bool loop) {
  loop_ = loop ? 1 : 0;
  // An end of 0.0 means no loop point: getPCM then goes back to the beginning only when the data
  // runs out.
  loop_start_ = 0.0;
  loop_end_ = 0.0;
}

void OggDecoder::stop() {
  playing_ = 0;
  close();
}

// Also works without an open stream, when only the flags and the output are reset. ov_clear closes
// the source through closeCallback.
void OggDecoder::close() {
  if (open_) ov_clear(&vorbis_file_);
  info_ = nullptr;
  ended_ = 0;
  open_ = 0;
  started_ = 0;
  loop_ = 0;
  if (output_) {
    output_->stop();
    output_->restore(0);
    saved_queue_count_ = 0;
  }
}

void OggDecoder::getSwapBufferDesc(SwapBufferDesc* desc, std::uint32_t seconds) {
  if (!desc) return;
  *desc = SwapBufferDesc{};
  desc->bufferBytes = seconds * wave_format_.avgBytesPerSec;
  // The description points at the member, so it must not outlive the decoder. setup fills the
  // format first, since the size is computed from it: two seconds of 44100 Hz stereo take 2 *
  // 176400 = 352800 bytes.
  desc->format = &wave_format_;
}

void OggDecoder::setup() {
  if (!AudioContext::getInstance()) return;
  // A decoder whose open failed has no stream to describe.
  if (!output_ || !open_ || !info_) {
    debug::writeErrorLog(kSource, 290, "rk::audio::OggDecoder::setup");
    return;
  }
  const auto channels = static_cast<std::uint16_t>(info_->channels);
  const auto rate = static_cast<std::uint32_t>(info_->rate);
  wave_format_ = host::audio::WaveFormat{};
  wave_format_.formatTag = host::audio::WAVE_FORMAT_PCM;
  wave_format_.channels = channels;
  wave_format_.samplesPerSec = rate;
  wave_format_.bitsPerSample = 16;
  // Two bytes per sample, matching the word size that getPCM asks of ov_read; a stereo frame takes
  // 4 bytes.
  wave_format_.blockAlign = static_cast<std::uint16_t>(channels * 2);
  wave_format_.avgBytesPerSec = rate * channels * 2;
  SwapBufferDesc desc;
  getSwapBufferDesc(&desc, 2);
  output_->createSwapBuffer(desc);
  output_->stop();
  output_->restore(0);
  ended_ = 0;
  saved_queue_count_ = 0;
}

bool OggDecoder::formatChanged() {
  // Only a chained file, with several streams in a row, can change its format on the way. The
  // output was set up for info_, so data of another rate or channel count cannot be queued.
  if (vorbis_file_.links <= 1) return false;
  const vorbis_info* now = ov_info(&vorbis_file_, -1);
  return !now || now->channels != info_->channels || now->rate != info_->rate;
}

std::uint32_t OggDecoder::getPCM(std::uint8_t* buffer, std::uint32_t length, bool loop, std::uint8_t& ended) {
  if (!buffer) {
    ended = 1;
    return 0;
  }
  // Whatever is not filled stays zero, which is silence in signed 16-bit PCM. A short return can
  // still carry sound; ended tells that nothing follows it.
  std::memset(buffer, 0, length);
  ended = 0;
  if (!open_ || !info_) {
    ended = 1;
    return 0;
  }
  std::uint32_t chunk = std::min(length, kReadChunk);
  std::uint32_t total = 0;
  // Set by a jump back to the loop start until data follows it: a loop that gives
  // no data (a loop start past the end, a stream that fails there) ends the sound
  // instead of spinning here for ever.
  bool jumpedWithoutData = false;
  while (total < length) {
    // The arguments ask for little-endian, 16-bit, signed samples. ov_read may return less than
    // requested, hence the loop.
    long n = ov_read(&vorbis_file_, reinterpret_cast<char*>(buffer + total), static_cast<int>(chunk), 0, 2, 1,
                     &bitstream_);
    if (n > 0 && formatChanged()) {
      // Data in the new format is wiped and handled as the end of the stream, so it leads to the
      // loop start or ends the sound.
      std::memset(buffer + total, 0, static_cast<std::size_t>(n));
      n = 0;
    }
    if (n < 0) reportDamage("damaged data: the decoder stopped early");
    if (n <= 0) {
      if (!loop || jumpedWithoutData || ov_time_seek(&vorbis_file_, loop_start_) != 0) {
        ended = 1;
        return total;
      }
      jumpedWithoutData = true;
      continue;
    }
    jumpedWithoutData = false;
    // The test follows the read, so the bytes just decoded are kept even when they reach past
    // loop_end_.
    if (loop && loop_end_ > 0.0 && ov_time_tell(&vorbis_file_) >= loop_end_) ov_time_seek(&vorbis_file_, loop_start_);
    total += static_cast<std::uint32_t>(n);
    if (total >= length) break;
    // The last read is cut to the space left, so it cannot run over the buffer.
    chunk = std::min(length - total, kReadChunk);
  }
  if (total > length) debug::writeErrorLog(kSource, 380, "rk::audio::OggDecoder::getPCM");
  return total;
}

// Returns true while there is still sound to play. With more than one buffer queued there is
// nothing to do; once ended_ is set nothing more is decoded, and the result turns false when the
// queue has drained.
bool OggDecoder::play() {
  if (!output_) return false;
  const int queued = output_->getQueuedBufferCount();
  if (queued < 0) return false;
  if (queued > 1) return true;
  if (ended_) return queued != 0;
  std::uint8_t* buffer = nullptr;
  const std::uint32_t size = output_->getWriteBuffer(&buffer);
  // A null write buffer ends here too: getPCM then returns 0 bytes.
  const std::uint32_t bytes = getPCM(buffer, size, loop_ != 0, ended_);
  if (bytes == 0) {
    ended_ = 0;
    return false;
  }
  output_->pushQueue(buffer, bytes);
  output_->swapBuffer();
  return true;
}

void OggDecoder::pause() {
  if (!output_) return;
  output_->stop();
  // Counted after the stop; resume hands this number to restore.
  saved_queue_count_ = output_->getQueuedBufferCount();
}

void OggDecoder::resume() {
  if (ended_ || !output_) return;
  output_->start(start_flags_);
  output_->restore(saved_queue_count_);
  started_ = 1;
}

void OggDecoder::playFromTime(double seconds) {
  bitstream_ = 0;
  if (open_) ov_time_seek(&vorbis_file_, seconds);
  if (output_) {
    output_->stop();
    output_->restore(0);
  }
  void* locked = nullptr;
  std::uint32_t length = 0;
  // A failed lock becomes a null pointer, for which getPCM writes nothing and sets ended_.
  if (output_ && host::failed(output_->lockBuffer(0, 0, &locked, &length))) locked = nullptr;
  getPCM(static_cast<std::uint8_t*>(locked), length, loop_ != 0, ended_);
  if (output_) {
    output_->unlockBuffer();
    output_->start(start_flags_);
  }
  saved_queue_count_ = 0;
  started_ = 1;
}

}  // namespace rk::audio
