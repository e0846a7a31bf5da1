// Ogg decoders on generated files: length, loop points and the loop jump, the
// byte sources' seeks, damaged files, and feeding an output's two buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/ogg_decoder/rk_oggmemorydecoder.h"
#include "audio/ogg_decoder/rk_oggstreamdecoder.h"
#include "audio/xaudio/rk_xaudio_normal_output.h"
#include "audio_test_support.h"
#include "ogg_fixture.h"
#include "support/error_log_capture.h"
#include "support/temp_dir.h"

namespace {

using rk::audio::OggDecoder;
using rk::audio::OggMemoryDecoder;
using rk::audio::OggStreamDecoder;

// Loop comments count samples, so dividing by this rate turns them into the seconds the decoder
// reports: 88200 samples are 2.0 s.
constexpr long kRate = 44100;

// A decoder of either kind on the given file bytes; the stream decoder reads a
// copy written to a temporary folder.
struct Source {
  std::unique_ptr<OggDecoder> decoder;
  // The memory decoder is handed a pointer into this string, so it must be neither changed nor
  // moved while the decoder is in use.
  std::string bytes;
  // For the memory decoder this is just a name to pass to open(); for the stream decoder it is the
  // file that is read.
  std::string path;
};

enum class Kind { Memory, Stream };

// Keeps each decoder together with its bytes until the test ends, so the raw pointers that make()
// and open() return need no cleanup and stay valid throughout a test.
class Decoders : public ::testing::Test {
 protected:
  // Leaves the decoder unopened, for tests in which open() may or should fail.
  OggDecoder* make(Kind kind, const std::string& bytes) {
    // Each Source has its own allocation, so growing the vector does not move the bytes an earlier
    // decoder points at.
    sources_.push_back(std::make_unique<Source>());
    Source& s = *sources_.back();
    s.bytes = bytes;
    if (kind == Kind::Memory) {
      auto memory = std::make_unique<OggMemoryDecoder>();
      // Points into the stored copy, not the parameter, which may be a temporary that dies with
      // the caller's statement.
      memory->setSource(nullptr, reinterpret_cast<const std::uint8_t*>(s.bytes.data()),
                        static_cast<std::uint32_t>(s.bytes.size()));
      s.decoder = std::move(memory);
      s.path = "sound.ogg";
    } else {
      // The count already includes the new entry, so names start at 1 and stay distinct within a
      // test.
      s.path = dir_.file("music" + std::to_string(sources_.size()) + ".ogg");
      rktest::writeBytes(s.path, s.bytes);
      s.decoder = std::make_unique<OggStreamDecoder>();
    }
    return s.decoder.get();
  }
  OggDecoder* open(Kind kind, const std::string& bytes) {
    OggDecoder* d = make(kind, bytes);
    // A failure here is recorded but does not stop the test; the decoder is returned either way.
    EXPECT_TRUE(d->open(sources_.back()->path.c_str()));
    return d;
  }
  // Everything the decoder gives before its data ends (at most `limit` bytes).
  static std::vector<std::int16_t> decodeAll(OggDecoder* d, std::uint32_t limit = 40 * 88200) {
    // The default limit of 3,528,000 bytes holds 40 seconds of 16-bit mono at 44100 Hz. It also
    // bounds a looping decoder, which could otherwise fill without end.
    std::vector<std::uint8_t> bytes(limit);
    std::uint8_t ended = 0;
    const std::uint32_t n = d->getPCM(bytes.data(), limit, d->isLoop(), ended);
    // getPCM() counts bytes, and a sample takes two of them.
    std::vector<std::int16_t> samples(n / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);  // no data: no pointer
    return samples;
  }

  rktest::TempDir dir_;
  rktest::ErrorLogCapture log_;
  std::vector<std::unique_ptr<Source>> sources_;
};

// The length expected is frames * channels * 2 bytes: 60000 for mono and 120000 for stereo. Both
// fit well inside the buffer, so one call reaches the end.
TEST_F(Decoders, DecodeTheWholeFileFromMemoryAndFromDisk) {
  for (Kind kind : {Kind::Memory, Kind::Stream}) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "stream " << (kind == Kind::Stream) << ", channels " << channels);
      rktest::OggRecipe recipe;
      recipe.channels = channels;
      recipe.rate = 22050;
      recipe.frames = 30000;
      OggDecoder* d = open(kind, rktest::makeOgg(recipe));
      ASSERT_TRUE(d->isOpen());
      ASSERT_NE(d->info(), nullptr);
      EXPECT_EQ(d->info()->channels, channels);
      EXPECT_EQ(d->info()->rate, 22050);
      EXPECT_FALSE(d->isLoop());

      // A nonzero fill lets the checks below tell a tail that getPCM() zeroed from one it never
      // touched.
      std::vector<std::uint8_t> buffer(400000, 0xAB);
      std::uint8_t ended = 0;
      const std::uint32_t n = d->getPCM(buffer.data(), static_cast<std::uint32_t>(buffer.size()), false, ended);
      EXPECT_EQ(n, 30000u * channels * 2);
      EXPECT_EQ(ended, 1);
      EXPECT_EQ(buffer[n], 0) << "the rest of the buffer is zeroed";
      EXPECT_EQ(buffer.back(), 0);
      // Asking again after the end is allowed: it gives no bytes and reports the end once more.
      EXPECT_EQ(d->getPCM(buffer.data(), 100, false, ended), 0u);
      EXPECT_EQ(ended, 1);

      d->close();
      EXPECT_FALSE(d->isOpen());
      EXPECT_EQ(d->info(), nullptr);
      if (kind == Kind::Stream) {
        EXPECT_EQ(static_cast<OggStreamDecoder*>(d)->file(), nullptr);
      }
    }
  }
  EXPECT_TRUE(log_.empty()) << log_.text();
}

// A loop needs both comments, in either order, and its end is start plus length: 4410 and 4410
// samples give 0.1 s and 0.2 s. Numbers are reduced to unsigned 32 bits, so 4294967297 becomes 1
// and -1 becomes 4294967295. The sum is not reduced: -1 with length 1 ends at 4294967296 samples.
TEST_F(Decoders, LoopPointsComeFromBothComments) {
  struct Case {
    const char* name;
    std::vector<std::string> comments;
    bool loop;
    double start, end;
  } cases[] = {
      {"both", {"TITLE=x", "LOOPSTART=44100", "LOOPLENGTH=88200"}, true, 1.0, 3.0},
      {"length first", {"LOOPLENGTH=22050", "LOOPSTART=0"}, true, 0.0, 0.5},
      {"start only", {"LOOPSTART=44100"}, false, 0.0, 0.0},
      {"length only", {"LOOPLENGTH=44100"}, false, 0.0, 0.0},
      {"not a number", {"LOOPSTART=abc", "LOOPLENGTH=44100"}, false, 0.0, 0.0},
      {"first match wins", {"LOOPSTART=4410", "LOOPSTART=8820", "LOOPLENGTH=4410"}, true, 0.1, 0.2},
      {"blank before the number", {"LOOPSTART= 22050", "LOOPLENGTH=+22050"}, true, 0.5, 1.0},
      {"lower case is no tag", {"loopstart=44100", "LOOPLENGTH=44100"}, false, 0.0, 0.0},
      {"negative is unsigned", {"LOOPSTART=-1", "LOOPLENGTH=1"}, true, 4294967295.0 / kRate, 4294967296.0 / kRate},
      {"huge wraps", {"LOOPSTART=4294967297", "LOOPLENGTH=0"}, true, 1.0 / kRate, 1.0 / kRate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::OggRecipe recipe;
    // A tenth of a second, shorter than most of the loops above: opening takes the points as
    // written without comparing them to the file's length.
    recipe.frames = 4410;
    recipe.comments = c.comments;
    OggDecoder* d = open(Kind::Memory, rktest::makeOgg(recipe));
    EXPECT_EQ(d->isLoop(), c.loop);
    EXPECT_NEAR(d->loopStart(), c.start, 1e-9);
    EXPECT_NEAR(d->loopEnd(), c.end, 1e-9);
  }
}

// Silent for a second, a tone from 1 s to 3 s, silent again to 4 s; the loop
// points cover the tone.
std::string toneBetweenSilences(const std::vector<std::string>& comments) {
  rktest::OggRecipe recipe;
  recipe.frames = 4 * kRate;
  recipe.comments = comments;
  // The tone covers frames 44100 to 132299, exactly the range that LOOPSTART=44100 with
  // LOOPLENGTH=88200 names.
  recipe.signal = [](int, long frame) { return frame >= kRate && frame < 3 * kRate ? rktest::toneAt(frame, kRate) : 0.0f; };
  return rktest::makeOgg(recipe);
}

// Longest stretch of quiet 64-sample windows, in samples, from `from` on.
long longestQuiet(const std::vector<std::int16_t>& s, std::size_t from) {
  // A window is quiet when its root mean square is below 2000, not when it is all zero, because
  // lossy coding leaves traces around silence. Results are multiples of 64, and a tail shorter
  // than a window is ignored.
  long longest = 0, run = 0;
  for (std::size_t at = from; at + 64 <= s.size(); at += 64) {
    double sum = 0;
    for (std::size_t i = at; i < at + 64; ++i) sum += double(s[i]) * s[i];
    const bool quiet = std::sqrt(sum / 64) < 2000.0;
    run = quiet ? run + 64 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

TEST_F(Decoders, LoopJumpsBackWithinOneReadPastTheLoopEnd) {
  OggDecoder* d = open(Kind::Memory, toneBetweenSilences({"LOOPSTART=44100", "LOOPLENGTH=88200"}));
  ASSERT_TRUE(d->isLoop());
  // Eight seconds, 705600 bytes: one second of silence, then the two-second tone three and a half
  // times. The later check starts 0.05 s into the tone to skip its blurred onset, and its 128
  // extra samples allow for two windows that straddle an edge.
  const std::uint32_t length = 8 * kRate * 2;
  std::vector<std::uint8_t> bytes(length);
  // Starts at 1 so that the 0 expected below must have been written by getPCM().
  std::uint8_t ended = 1;
  EXPECT_EQ(d->getPCM(bytes.data(), length, true, ended), length);
  EXPECT_EQ(ended, 0);
  std::vector<std::int16_t> s(length / 2);
  std::memcpy(s.data(), bytes.data(), length);
  EXPECT_GE(longestQuiet(s, 0), kRate - 1000) << "the silent first second plays once";
  // Past the loop end at most one read of 4096 bytes (2048 samples) of the
  // silence after it gets through before the jump.
  EXPECT_LE(longestQuiet(s, kRate + kRate / 20), 2048 + 128);

  // The same file without its loop ends after its four seconds, silence and all.
  OggDecoder* plain = open(Kind::Memory, toneBetweenSilences({}));
  const std::vector<std::int16_t> once = decodeAll(plain);
  EXPECT_EQ(once.size(), std::size_t(4 * kRate));
  // Shows that the quiet stretch measured above can fail: without the jump the last second of
  // silence is heard almost whole.
  EXPECT_GE(longestQuiet(once, kRate + kRate / 20), kRate - 2000);
}

// Here the loop is switched on by hand in a file without loop comments, so the jump is caused by
// the data running out and goes back to the very first sample.
TEST_F(Decoders, LoopingAtTheEndOfDataGoesOnInTheSameFill) {
  rktest::OggRecipe recipe;
  recipe.frames = kRate / 4;
  OggDecoder* d = open(Kind::Memory, rktest::makeOgg(recipe));
  // One pass from a separate decoder, because decoding moves the position of the one under test.
  const std::vector<std::int16_t> once = decodeAll(open(Kind::Memory, rktest::makeOgg(recipe)));
  ASSERT_EQ(once.size(), std::size_t(kRate / 4));

  d->setLoop(true);
  const std::uint32_t length = kRate * 2;  // one second: four passes
  std::vector<std::int16_t> s(kRate);
  std::uint8_t ended = 1;
  EXPECT_EQ(d->getPCM(reinterpret_cast<std::uint8_t*>(s.data()), length, true, ended), length);
  EXPECT_EQ(ended, 0);
  // The second pass has to begin right at sample 11025. Exact equality there rules out a gap, a
  // repeated sample or zero padding at the seam.
  for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(s[once.size() + i], once[i]) << "second pass, sample " << i;
}

// A jump to a place without data could be repeated for ever. The starts lie at 100 s and at
// exactly 4 s in a four-second file, and in the last case beyond the quarter of the bytes that is
// kept.
TEST_F(Decoders, LoopThatYieldsNoDataEndsTheSound) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"loop start past the end", toneBetweenSilences({"LOOPSTART=4410000", "LOOPLENGTH=100"})},
      {"loop start at the very end", toneBetweenSilences({"LOOPSTART=176400", "LOOPLENGTH=100"})},
      {"data cut before the loop start", [] {
         std::string b = toneBetweenSilences({"LOOPSTART=150000", "LOOPLENGTH=20000"});
         return b.substr(0, b.size() / 4);
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OggDecoder* d = make(Kind::Memory, c.bytes);
    if (!d->open("sound.ogg")) continue;  // a cut file may not open at all
    // Two guards for two kinds of hang: the time limit catches a getPCM() call that never returns,
    // the count of 100 fills catches calls that return but never report the end.
    rktest::mustFinishWithin(20.0, [&] {
      std::vector<std::uint8_t> buffer(88200);
      std::uint8_t ended = 0;
      int fills = 0;
      while (!ended && fills < 100) {
        d->getPCM(buffer.data(), static_cast<std::uint32_t>(buffer.size()), d->isLoop(), ended);
        ++fills;
      }
      EXPECT_EQ(ended, 1);
    });
  }
}

TEST_F(Decoders, ByteSourcesClipSeeksToTheirData) {
  rktest::OggRecipe recipe;
  recipe.frames = 2000;
  const std::string ogg = rktest::makeOgg(recipe);
  const long size = static_cast<long>(ogg.size());
  // The rows depend on their order, as each seek starts where the one before ended: 10, then 5
  // further is 15, then 20 back would be -5, which is clipped to 0 and returns -1. An unknown
  // `whence` of 7 fails and stays put. The low 32 bits of 1 << 40 are zero, so an offset cut to 32
  // bits would wrongly succeed at position 0.
  struct Case {
    ogg_int64_t offset;
    int whence;
    int result;
    long position;
  } cases[] = {
      {10, SEEK_SET, 0, 10},         {5, SEEK_CUR, 0, 15},           {-20, SEEK_CUR, -1, 0},
      {-1, SEEK_END, 0, size - 1},   {1, SEEK_END, -1, size},        {0, SEEK_END, 0, size},
      {-1, SEEK_SET, -1, 0},         {size + 5, SEEK_SET, -1, size}, {3, 7, -1, size},
      {-size, SEEK_END, 0, 0},       {1LL << 40, SEEK_CUR, -1, size},
  };
  for (Kind kind : {Kind::Memory, Kind::Stream}) {
    OggDecoder* d = open(kind, ogg);
    // Opening has already read from the source, so the position is brought to a known start.
    d->oggVRSeek(0, SEEK_SET);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "stream " << (kind == Kind::Stream) << ", offset " << c.offset << " whence "
                                      << c.whence);
      EXPECT_EQ(d->oggVRSeek(c.offset, c.whence), c.result);
      EXPECT_EQ(d->oggVRTell(), c.position);
      if (kind == Kind::Stream) {
        // The C file's own position must agree with the one the decoder reports.
        EXPECT_EQ(std::ftell(static_cast<OggStreamDecoder*>(d)->file()), c.position);
      }
    }
    // Reads stop at the end of the data.
    char bytes[16];
    // Four bytes are left and sixteen are asked for, so the first read is short and the next gives
    // nothing.
    d->oggVRSeek(-4, SEEK_END);
    EXPECT_EQ(d->oggVRRead(bytes, 1, sizeof bytes), 4u);
    EXPECT_EQ(d->oggVRRead(bytes, 1, sizeof bytes), 0u);
    d->oggVRSeek(0, SEEK_SET);
    EXPECT_EQ(d->oggVRRead(bytes, 3, 2), 2u);  // items, not bytes
    // Two items of three bytes each: the read returned 2, but the position moved by 6.
    EXPECT_EQ(d->oggVRTell(), 6);
    // An item size of zero gives zero items.
    EXPECT_EQ(d->oggVRRead(bytes, 0, 2), 0u);
  }
}

// Damaged input may be refused or may open. A refusal must leave one log entry and a closed
// decoder; whatever opens must reach its end when not looping and must return from each call when
// looping.
TEST_F(Decoders, DamagedFilesNeverCrashOrHang) {
  rktest::OggRecipe recipe;
  recipe.frames = 5 * kRate;
  recipe.comments = {"LOOPSTART=11025", "LOOPLENGTH=22050"};
  const std::string good = rktest::makeOgg(recipe);
  const std::size_t audio = good.size() / 4;  // the headers lie before this
  // A fixed seed makes the same noise in each run, so a failure can be repeated.
  std::mt19937 random(7);
  // Changes a copy and leaves `good` intact for the cases after it.
  auto damaged = [&](auto change) {
    std::string b = good;
    change(b);
    return b;
  };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"first bytes", good.substr(0, 20)},
      {"cut in the headers", good.substr(0, 3000)},
      {"cut at 40%", good.substr(0, good.size() * 4 / 10)},
      {"cut at 90%", good.substr(0, good.size() * 9 / 10)},
      {"zeroed middle", damaged([](std::string& b) { std::fill(b.begin() + b.size() * 4 / 10, b.begin() + b.size() * 6 / 10, 0); })},
      {"flipped bits", damaged([&](std::string& b) { for (std::size_t i = audio; i < b.size(); i += 37) b[i] ^= 0x5A; })},
      {"noise", [&] {
         std::string b(5000, '\0');
         for (char& c : b) c = static_cast<char>(random());
         return b;
       }()},
      {"noise after the headers", damaged([&](std::string& b) { for (std::size_t i = audio; i < b.size(); ++i) b[i] = static_cast<char>(random()); })},
      {"audio pages doubled", good.substr(0, good.size() / 2) + good.substr(audio)},
  };
  // Without this count the test would still pass if each file were refused and nothing were ever
  // decoded.
  int opened = 0;
  for (const Case& c : cases) {
    for (Kind kind : {Kind::Memory, Kind::Stream}) {
      SCOPED_TRACE(testing::Message() << c.name << (kind == Kind::Stream ? " (disk)" : " (memory)"));
      // The log is shared by the whole test, so it is emptied for the counts to concern this one
      // decoder.
      log_.clear();
      OggDecoder* d = make(kind, c.bytes);
      if (!d->open(sources_.back()->path.c_str())) {
        EXPECT_EQ(log_.entries("rk::audio::OggDecoder::open"), 1u);
        EXPECT_FALSE(d->isOpen());
        continue;
      }
      ++opened;
      rktest::mustFinishWithin(30.0, [&] {
        std::vector<std::uint8_t> buffer(88200);
        std::uint8_t ended = 0;
        // A fill is one second of mono sound, so 60 of them are far more than the five seconds
        // encoded, even with pages doubled.
        for (int fill = 0; fill < 60 && !ended; ++fill) d->getPCM(buffer.data(), 88200, false, ended);
        EXPECT_EQ(ended, 1) << "without a loop the data ends";
        d->setLoop(true);
        // No result is checked here: damaged data may or may not loop, but each fill has to
        // return.
        for (int fill = 0; fill < 5; ++fill) d->getPCM(buffer.data(), 88200, true, ended);
      });
    }
  }
  EXPECT_GT(opened, 0) << "damage in the audio pages still opens";
}

// A file that ends before its stream does leaves one error-log entry, however
// much of it is decoded; a whole file leaves none.
TEST_F(Decoders, AFileCutShortIsReportedOnce) {
  rktest::OggRecipe recipe;
  recipe.frames = 3 * kRate;
  const std::string good = rktest::makeOgg(recipe);
  // Each Ogg page begins with these four characters, so the last match is where the final page
  // starts. Cutting there leaves complete pages, and what is missing is the page that marks the
  // end of the stream; a check for torn pages alone would not notice.
  const std::size_t lastPage = good.rfind("OggS");
  ASSERT_NE(lastPage, std::string::npos);
  const struct {
    const char* name;
    std::string bytes;
    std::size_t entries;
  } cases[] = {
      {"whole", good, 0},
      {"cut at 60%", good.substr(0, good.size() * 6 / 10), 1},
      {"cut at 99%", good.substr(0, good.size() - good.size() / 100), 1},
      {"cut before its last page", good.substr(0, lastPage), 1},
  };
  for (const auto& c : cases) {
    for (Kind kind : {Kind::Memory, Kind::Stream}) {
      SCOPED_TRACE(testing::Message() << c.name << (kind == Kind::Stream ? " (disk)" : " (memory)"));
      log_.clear();
      // The samples do not matter here; decoding to the end gives the decoder the chance to meet
      // the cut more than once.
      decodeAll(open(kind, c.bytes));
      EXPECT_EQ(rktest::countOf(log_.text(), "rk::audio::OggDecoder : "), c.entries) << log_.text();
    }
  }
}

TEST_F(Decoders, StreamsTheVoicesCannotPlayAreRefused) {
  rktest::OggRecipe recipe;
  recipe.channels = 9;
  recipe.frames = 4000;
  const std::string nine = rktest::makeOgg(recipe);
  if (nine.empty()) GTEST_SKIP() << "the encoder makes no nine-channel stream";
  // Uses make(), since open() of the fixture would count the expected refusal as a failure.
  OggDecoder* d = make(Kind::Memory, nine);
  EXPECT_FALSE(d->open("nine.ogg"));
  EXPECT_EQ(log_.entries("rk::audio::OggDecoder::open"), 1u);
}

// Two Ogg streams one after the other, with distinct serial numbers as chaining requires. The
// sound stops after the 10000 mono frames because the rest has another channel count than the
// format announced at opening. With equal formats both parts are given, 20000 samples.
TEST_F(Decoders, ChainedStreamEndsWhereItsFormatChanges) {
  rktest::OggRecipe mono;
  mono.frames = 10000;
  rktest::OggRecipe stereo = mono;
  stereo.channels = 2;
  stereo.serial = 2;
  OggDecoder* d = open(Kind::Memory, rktest::makeOgg(mono) + rktest::makeOgg(stereo));
  ASSERT_EQ(d->info()->channels, 1);
  EXPECT_EQ(decodeAll(d).size(), 10000u);

  // Links of the same format play through.
  rktest::OggRecipe second = mono;
  second.serial = 3;
  OggDecoder* same = open(Kind::Memory, rktest::makeOgg(mono) + rktest::makeOgg(second));
  EXPECT_EQ(decodeAll(same).size(), 20000u);
}

TEST_F(Decoders, MissingFileIsLoggedAndLeavesNothingToSetUpOrPlay) {
  rktest::StartedAudio audio(1, kRate);
  OggStreamDecoder d;
  rk::audio::XAudioNormalOutput out;
  d.setOutput(&out);
  EXPECT_FALSE(d.open(dir_.file("missing.ogg").c_str()));
  EXPECT_EQ(d.file(), nullptr);
  EXPECT_EQ(log_.entries("rk::audio::OggDecoder::open"), 1u);
  // Setting up after a failed open is allowed: it logs, creates no voice, and play() then reports
  // that there is nothing to play.
  d.setup();
  EXPECT_EQ(log_.entries("rk::audio::OggDecoder::setup"), 1u);
  EXPECT_EQ(out.voice(), nullptr);
  EXPECT_FALSE(d.play());
}

// Compares what the voice really plays with samples decoded separately. The device is mono at the
// file's own rate, so nothing is resampled or mixed down and the values can be compared exactly.
class Feeding : public Decoders {
 protected:
  // A mono file of `frames` frames, its reference samples, and a decoder on it
  // set up with an output on a mono mastering voice at the file's rate.
  void prepare(long frames) {
    rktest::OggRecipe recipe;
    recipe.frames = frames;
    const std::string ogg = rktest::makeOgg(recipe);
    // Decoded by a second decoder, so the one under test is still at its first sample.
    reference = decodeAll(open(Kind::Memory, ogg));
    // A failed ASSERT leaves prepare() but not the test that called it.
    ASSERT_EQ(reference.size(), std::size_t(frames));
    decoder = open(Kind::Memory, ogg);
    decoder->setOutput(&output);
    // Needs the open stream and the output, so it comes after both; the voice checked below exists
    // from here on.
    decoder->setup();
    ASSERT_NE(output.voice(), nullptr);
  }
  // The next frames the voice plays match the reference from `from` on (and are
  // silent past its end).
  void expectPlays(long from, long frames) {
    const std::vector<float> mix = audio.render(static_cast<std::uint32_t>(frames));
    for (long i = 0; i < frames; ++i) {
      // A 16-bit sample divided by 32768 has an exact float value, which is why the comparison
      // needs no tolerance.
      const float want = from + i < static_cast<long>(reference.size()) ? reference[from + i] / 32768.0f : 0.0f;
      if (mix[i] != want) {
        ADD_FAILURE() << "frame " << from + i << ": " << mix[i] << " instead of " << want;
        // Stops at the first mismatch; one shifted sample would otherwise report thousands.
        return;
      }
    }
  }

  // Declared before the output so that it is destroyed after it: the voice goes while the audio
  // context is still running.
  rktest::StartedAudio audio{1, kRate};
  rk::audio::XAudioNormalOutput output;
  OggDecoder* decoder = nullptr;
  std::vector<std::int16_t> reference;
};

// Each play() call decodes at most one buffer of 88200 bytes, one second of mono sound. The
// 2.5-second file therefore needs three: two full ones and a half-filled one.
TEST_F(Feeding, KeepsTwoOneSecondBuffersQueued) {
  prepare(kRate * 5 / 2);
  EXPECT_EQ(output.bufferSize(), std::uint32_t(kRate * 2));
  EXPECT_EQ(output.getQueuedBufferCount(), 0);
  EXPECT_TRUE(decoder->play());
  EXPECT_TRUE(decoder->play());
  EXPECT_EQ(output.getQueuedBufferCount(), 2);
  EXPECT_TRUE(decoder->play()) << "two queued: nothing to decode";
  EXPECT_EQ(output.getQueuedBufferCount(), 2);

  output.start(0);
  expectPlays(0, kRate);
  // A second of playback has used up one buffer, which frees it for the next play() call.
  EXPECT_EQ(output.getQueuedBufferCount(), 1);
  EXPECT_TRUE(decoder->play());  // the last half second, into the first buffer again
  // Ended means that the data is decoded, not that it has been heard: two buffers are still
  // waiting here.
  EXPECT_TRUE(decoder->isEnded());
  EXPECT_EQ(output.getQueuedBufferCount(), 2);
  expectPlays(kRate, kRate);
  EXPECT_TRUE(decoder->play()) << "the last buffer still plays";
  // The last buffer holds half a second of sound, so the second half of this stretch is compared
  // with silence.
  expectPlays(2 * kRate, kRate);
  EXPECT_EQ(output.getQueuedBufferCount(), 0);
  // False comes when both hold: the data has ended and no buffer is queued.
  EXPECT_FALSE(decoder->play());
}

// Half a second fits into one buffer, so the first play() already reaches the end of the data. The
// second call must not submit that buffer again, yet still returns true because it has not been
// played.
TEST_F(Feeding, ShortSoundIsSubmittedOnceAndEndsWhenPlayed) {
  prepare(kRate / 2);
  EXPECT_TRUE(decoder->play());
  EXPECT_TRUE(decoder->isEnded());
  EXPECT_EQ(output.getQueuedBufferCount(), 1);
  EXPECT_TRUE(decoder->play());
  EXPECT_EQ(output.getQueuedBufferCount(), 1);
  output.start(0);
  expectPlays(0, kRate);
  EXPECT_FALSE(decoder->play());
}

// The 500 frames rendered during the pause are silent and do not count: playback resumes at frame
// 1000, not at 1500. The one buffer queued at the pause is what savedQueueCount() remembers.
TEST_F(Feeding, PauseKeepsThePlaceAndResumeGoesOn) {
  prepare(kRate);
  decoder->play();
  output.start(0);
  expectPlays(0, 1000);
  decoder->pause();
  EXPECT_EQ(decoder->savedQueueCount(), 1);
  const std::vector<float> paused = audio.render(500);
  EXPECT_EQ(paused[0], 0.0f);
  EXPECT_EQ(paused[499], 0.0f);
  decoder->resume();
  expectPlays(1000, 1000);
}

TEST_F(Feeding, CloseStopsTheVoiceAndKeepsTheLoopPointsOnly) {
  prepare(kRate);
  decoder->setLoop(true);
  decoder->play();
  output.start(0);
  // Closed while a buffer is still queued and playing, so the silence below comes from stopping
  // the voice and not from running out of data.
  decoder->close();
  EXPECT_FALSE(decoder->isLoop());
  EXPECT_EQ(audio.render(10)[0], 0.0f) << "stopped";
  EXPECT_FALSE(decoder->play()) << "closed: nothing more to decode";
  // Half a second lies inside the one-second sound, so the end reported next is not due to a time
  // out of range.
  decoder->playFromTime(0.5);
  EXPECT_TRUE(decoder->isEnded()) << "a voice output has no buffer to lock";
}

}  // namespace
