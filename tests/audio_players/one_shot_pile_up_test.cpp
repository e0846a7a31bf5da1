// Fire-and-forget starts of one sound before the same tick: the tick would
// open them on the same sample, where they add up (several hits in one frame
// clipped the mix), so only the loudest plays. Every start still gets a player
// and an index of its own; starts in different ticks each play, and starts
// that someone steers are left alone.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "audio_players_support.h"

namespace {

using rk::audio::AudioContext;
using Guard = boost::lock_guard<boost::mutex>;

constexpr const char* kHit = "se/hit.ogg";

// The two ways to fire a one-shot: the normal pool with a pan, the 3D pool at
// a place (the listener is the identity, so the place's x is the pan).
enum class Pool { Normal, ThreeD };

struct Request {
  float volume;
  float x;  // the pan, or the place's x
};

class OneShotPileUp : public ::testing::TestWithParam<Pool> {
 protected:
  void SetUp() override {
    rktest::fillSlot(ctx(), 0, kHit, rktest::toneOgg(8820));  // 0.2 s at half scale
    rktest::fillSlot(ctx(), 1, "se/other.ogg", rktest::toneOgg(8820));
    ctx()->setListenerMatrix(rk::math::matrixIdentity());
  }
  AudioContext* ctx() const { return audio_.context(); }
  AudioContext::SoundEffectPool& pool() {
    return GetParam() == Pool::Normal ? ctx()->normalSoundEffects() : ctx()->soundEffects3D();
  }

  int start(const Request& r, const char* name = kHit) {
    if (GetParam() == Pool::Normal) return ctx()->playOneShotSoundEffect(name, r.x, r.volume);
    return ctx()->playOneShot3DSoundEffect(name, {r.x, 0.0f, 0.0f, 0.0f}, r.volume, false);
  }
  // The loudest sample of the first 0.1 s after the tick that opens `starts`,
  // once every earlier sound has ended.
  float peakOf(const std::function<void()>& starts) {
    EXPECT_TRUE(audio_.playUntil([&] { return activePlayers().empty(); })) << "an earlier sound never ended";
    starts();
    audio_.tick();
    return rktest::peak(audio_.render(4410));
  }
  std::set<int> activePlayers() {
    Guard guard(ctx()->lock());
    std::set<int> active;
    for (int i = 0; i < AudioContext::SoundEffectPool::kSize; ++i)
      if (pool().player(i)->status().active) active.insert(i);
    return active;
  }

  rktest::ErrorLogCapture log_;
  rktest::ManualAudio audio_;
};

TEST_P(OneShotPileUp, ThreeStartsBeforeOneTickPeakNoHigherThanOne) {
  const Request full{1.0f, -1.0f};  // all to the left: one start peaks at half scale
  const float one = peakOf([&] { start(full); });
  ASSERT_GT(one, 0.4f);
  std::vector<int> indices;
  const float three = peakOf([&] {
    for (int i = 0; i < 3; ++i) indices.push_back(start(full));
  });
  EXPECT_LE(three, one * 1.001f) << "three starts added up";
  EXPECT_LT(three, 1.0f);
  EXPECT_EQ(std::set<int>(indices.begin(), indices.end()).size(), 3u) << "each start got an index of its own";
  EXPECT_EQ(activePlayers().size(), 1u) << "one of them plays";
  EXPECT_TRUE(log_.empty()) << log_.text();
}

TEST_P(OneShotPileUp, OnlyTheLoudestStartPlaysWithItsOwnPlace) {
  struct Case {
    const char* name;
    std::vector<Request> requests;
    std::size_t loudest;  // the request that plays
  } cases[] = {
      {"loudest first", {{1.0f, -1.0f}, {0.5f, 1.0f}, {0.25f, 0.5f}}, 0},
      {"loudest in the middle", {{0.25f, 0.5f}, {0.8f, 1.0f}, {0.5f, -1.0f}}, 1},
      {"loudest last", {{0.25f, 1.0f}, {0.5f, 0.5f}, {0.6f, -0.5f}}, 2},
      {"a negative volume is as loud as its size", {{0.5f, 1.0f}, {-0.7f, -1.0f}}, 1},
      {"of equally loud starts the first", {{0.5f, 1.0f}, {0.5f, -1.0f}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Request loudest = c.requests[c.loudest];
    const float alone = peakOf([&] { start(loudest); });
    std::vector<int> indices;
    const float several = peakOf([&] {
      for (const Request& r : c.requests) indices.push_back(start(r));
    });
    EXPECT_NEAR(several, alone, alone * 0.001f);
    EXPECT_EQ(activePlayers(), std::set<int>{indices[c.loudest]});
    Guard guard(ctx()->lock());
    EXPECT_FLOAT_EQ(pool().player(indices[c.loudest])->status().volume, loudest.volume);
    EXPECT_FLOAT_EQ(pool().output(indices[c.loudest])->pan(), loudest.x);
  }
  EXPECT_TRUE(log_.empty()) << log_.text();
}

TEST_P(OneShotPileUp, StartsInDifferentTicksEachPlay) {
  const Request full{1.0f, -1.0f};
  const float one = peakOf([&] { start(full); });
  int first = -1;
  int second = -1;
  const float two = peakOf([&] {
    first = start(full);
    audio_.tick();
    audio_.render(706);  // one tick of mix later
    second = start(full);
  });
  EXPECT_NE(first, second);
  EXPECT_EQ(activePlayers(), (std::set<int>{first, second}));
  EXPECT_GT(two, one * 1.5f) << "the later start is heard beside the first";
  const float twoSounds = peakOf([&] {
    start(full, "se/other.ogg");
    start(full);
  });
  EXPECT_EQ(activePlayers().size(), 2u) << "another sound before the same tick plays beside it";
  EXPECT_GT(twoSounds, one * 1.5f);
}

INSTANTIATE_TEST_SUITE_P(Pools, OneShotPileUp, ::testing::Values(Pool::Normal, Pool::ThreeD),
                         [](const ::testing::TestParamInfo<Pool>& info) {
                           return info.param == Pool::Normal ? std::string("Normal") : std::string("ThreeD");
                         });

// A start that someone took over before the tick is not a plain one-shot any
// more: it and the next start of its sound before the same tick both play.
TEST(OneShotTakenOver, ItAndTheNextStartOfItsSoundBothPlay) {
  rktest::ErrorLogCapture log;
  rktest::ManualAudio audio;
  AudioContext* ctx = audio.context();
  const rk::math::Vector4 at{0.0f, 0.0f, 0.0f, 0.0f};
  auto start3D = [&] { return ctx->playOneShot3DSoundEffect(kHit, at, 1.0f, false); };
  auto startNormal = [&] { return ctx->playOneShotSoundEffect(kHit, 0.0f, 1.0f); };
  struct Case {
    const char* name;
    Pool pool;
    std::function<int()> first;  // the first start and what is done with it: the player it holds, or -1
    std::function<int()> second;
  } cases[] = {
      {"a reserving 3D start", Pool::ThreeD, [&] { return ctx->playOneShot3DSoundEffect(kHit, at, 1.0f, true); },
       [&] { return ctx->playOneShot3DSoundEffect(kHit, at, 1.0f, true); }},
      {"a 3D start locked and looped by its owner", Pool::ThreeD,
       [&] {
         const int i = start3D();
         ctx->lock3DSoundEffect(i);
         ctx->set3DSoundEffectLoop(i, true);
         return i;
       },
       start3D},
      {"a 3D start ended at once", Pool::ThreeD,
       [&] {
         ctx->release3DSoundEffect(start3D());
         return -1;
       },
       start3D},
      {"a reserved normal player", Pool::Normal, [&] { return ctx->createSoundEffect(kHit); }, startNormal},
      {"a normal start paused", Pool::Normal,
       [&] {
         const int i = startNormal();
         Guard guard(ctx->lock());
         ctx->normalSoundEffects().pause(i, true);
         return i;
       },
       startNormal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::fillSlot(ctx, 0, kHit, rktest::toneOgg(8820));
    const int first = c.first();
    const int second = c.second();
    ASSERT_GE(second, 0);
    audio.tick();
    {
      Guard guard(ctx->lock());
      auto& pool = c.pool == Pool::Normal ? ctx->normalSoundEffects() : ctx->soundEffects3D();
      EXPECT_NE(pool.output(second)->voice(), nullptr) << "the second start plays";
      if (first >= 0) {
        EXPECT_TRUE(pool.player(first)->status().active) << "the first keeps its sound";
      }
    }
    ctx->stop();  // clean pools for the next case
    ctx->init(AudioContext::TickMode::Manual);
  }
  EXPECT_TRUE(log.empty()) << log.text();
}

}  // namespace
