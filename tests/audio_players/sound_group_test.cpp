// Sound groups read by the audio tick: slots filled from the files a group
// names, reference counts, the failure boxes, and group files that lie about
// their sizes or offsets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio_players_support.h"
#include "kernel/failing_allocation.h"

namespace {

using rk::audio::AudioContext;
using rk::audio::AudioPlayer;

using Guard = boost::lock_guard<boost::mutex>;

// folder_ is declared first and audio_ after it, so the audio context is gone before the temporary
// folder and the recorders are. Each test writes its group files, loads them through ticks and
// looks at the slots, the boxes and the log.
class SoundGroups : public ::testing::Test {
 protected:
  void SetUp() override {
    ogg_ = rktest::toneOgg(4410);
    // The three files have the same content, so a test tells them apart by name and not by bytes.
    for (const char* name : {"se/a.ogg", "se/b.ogg", "se/c.ogg"}) rktest::writeFileAt(name, ogg_);
  }
  AudioContext* ctx() const { return audio_.context(); }
  std::vector<std::string> names(const char* group) {
    std::vector<std::string> out;
    ctx()->getSoundEffectName(out, group);
    return out;
  }
  // Counts over the whole table, so a slot left behind by a failed or released load shows even
  // when no group names it.
  int usedSlots() {
    Guard guard(ctx()->lock());
    int used = 0;
    for (int i = 0; i < AudioContext::kSoundSlotCount; ++i) used += !ctx()->soundSlot(i).isFree();
    return used;
  }
  // Takes the stored name, which ends in .bpa, while loading and releasing are asked for with
  // .bsp.
  rk::audio::BspData* group(const char* stored) {
    Guard guard(ctx()->lock());
    return ctx()->findBspData(stored);
  }

  rktest::InTempFolder folder_;
  rktest::ErrorLogCapture log_;
  rktest::BoxRecorder boxes_;
  rktest::ManualAudio audio_;
  std::string ogg_;
};

TEST_F(SoundGroups, LoadingTwiceCountsTwoReferencesAndKeepsOneCopy) {
  rktest::writeGroup("stage1", {"se/a.ogg", "se/b.ogg"});
  rktest::loadGroup(audio_, "stage1.bsp");
  EXPECT_FALSE(ctx()->isLoadRequested());
  ASSERT_NE(group("stage1.bpa"), nullptr);
  EXPECT_EQ(group("stage1.bpa")->reference_count, 1);
  EXPECT_EQ(names("stage1.bsp"), (std::vector<std::string>{"se/a.ogg", "se/b.ogg"}));
  {
    Guard guard(ctx()->lock());
    rk::audio::SoundSlot* a = ctx()->findSoundFile("se/a.ogg");
    ASSERT_NE(a, nullptr);
    // The slot holds the file as it is on disk, still encoded; decoding is left to the player that
    // opens it.
    EXPECT_EQ(std::string(a->bytes.begin(), a->bytes.end()), ogg_);
    EXPECT_EQ(a->group, ctx()->findBspData("stage1.bpa"));
  }

  // The second load finds the group already there and raises its count to 2 without taking more
  // slots, so it needs a release of its own.
  rktest::loadGroup(audio_, "stage1.bsp");
  EXPECT_EQ(group("stage1.bpa")->reference_count, 2);
  EXPECT_EQ(usedSlots(), 2);

  ctx()->releaseSoundEffectGroup("stage1.bsp");
  // One reference is left after the first release, so the sound is still found, and player 0, the
  // first idle one, takes it.
  EXPECT_EQ(ctx()->playOneShotSoundEffect("se/a.ogg", 0.0f, 1.0f), 0) << "still loaded";
  EXPECT_TRUE(ctx()->releaseSoundEffectGroup("stage1.bsp"));
  EXPECT_EQ(group("stage1.bpa"), nullptr);
  EXPECT_EQ(usedSlots(), 0);
  EXPECT_EQ(ctx()->playOneShotSoundEffect("se/a.ogg", 0.0f, 1.0f), -1);
  // Releasing an unknown group counts as success and, as the last check shows, writes nothing to
  // the log.
  EXPECT_TRUE(ctx()->releaseSoundEffectGroup("stage1.bsp")) << "a group that is not loaded";
  EXPECT_TRUE(boxes_.texts.empty());
  EXPECT_TRUE(log_.empty()) << log_.text();
}

// A sound named by two groups is read once and held by both: releasing one
// group leaves it loaded, and playing, for the other.
TEST_F(SoundGroups, ASoundNamedByTwoGroupsIsReadOnceAndHeldByBoth) {
  rktest::writeGroup("first", {"se/a.ogg", "se/b.ogg"});
  // b is named twice here and is also in the first group. Five names in all lead to three slots,
  // and b appears once in this group's list.
  rktest::writeGroup("second", {"se/b.ogg", "se/c.ogg", "se/b.ogg"});
  rktest::writeGroup("empty", {});
  rktest::loadGroup(audio_, "first.bsp");
  rktest::loadGroup(audio_, "second.bsp");
  rktest::loadGroup(audio_, "empty.bsp");
  EXPECT_EQ(names("second.bsp"), (std::vector<std::string>{"se/b.ogg", "se/c.ogg"}));
  // A group without names is still a loaded group with its own entry, so it can be found and
  // released like the others.
  ASSERT_NE(group("empty.bpa"), nullptr);
  EXPECT_TRUE(names("empty.bsp").empty());
  EXPECT_EQ(usedSlots(), 3);

  const int shared = ctx()->playOneShotSoundEffect("se/b.ogg", 0.0f, 1.0f);
  ASSERT_GE(shared, 0);
  audio_.tick();
  ctx()->releaseSoundEffectGroup("first.bsp");
  EXPECT_EQ(ctx()->playOneShotSoundEffect("se/a.ogg", 0.0f, 1.0f), -1) << "only in the first group";
  EXPECT_EQ(usedSlots(), 2);
  EXPECT_EQ(names("second.bsp"), (std::vector<std::string>{"se/b.ogg", "se/c.ogg"}));
  {
    Guard guard(ctx()->lock());
    rk::audio::SoundSlot* b = ctx()->findSoundFile("se/b.ogg");
    ASSERT_NE(b, nullptr) << "still held by the second group";
    // The slot pointed to the first group while that was loaded. Releasing that group has to hand
    // the slot over to the remaining holder, or the pointer would refer to a group that is gone.
    EXPECT_EQ(b->group, ctx()->findBspData("second.bpa"));
    EXPECT_TRUE(ctx()->normalSoundEffects().isPlay(shared)) << "its player goes on";
  }
  EXPECT_GE(ctx()->playOneShotSoundEffect("se/b.ogg", 0.0f, 1.0f), 0);

  ctx()->releaseSoundEffectGroup("second.bsp");
  EXPECT_EQ(usedSlots(), 0);
  EXPECT_EQ(ctx()->playOneShotSoundEffect("se/b.ogg", 0.0f, 1.0f), -1);
  Guard guard(ctx()->lock());
  EXPECT_FALSE(ctx()->normalSoundEffects().isPlay(shared)) << "stopped with the last holder";
}

// Memory running out part way through a load leaves no trace of the group:
// the slots it took are free again, a sound it shares with a loaded group is
// held as before, the request is cleared and the failure is kept, once, for
// the caller. A missing file is not what it says. The next load is whole.
TEST_F(SoundGroups, MemoryRunningOutPartWayLeavesNoTraceOfTheGroupAndIsKeptForTheCaller) {
  constexpr std::size_t kOddSize = 12347;  // the one read of this size fails
  rktest::writeFileAt("se/odd.ogg", std::string(kOddSize, 'o'));
  // A released slot keeps its bytes' capacity for the next load, so the read
  // allocates only in a slot that has not held as much before in this process.
  {
    Guard guard(ctx()->lock());
    for (int i = 0; i < AudioContext::kSoundSlotCount; ++i) {
      ASSERT_TRUE(ctx()->soundSlot(i).isFree());
      // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
      std::vector<std::uint8_t>().swap(ctx()->soundSlot(i).bytes);
    }
  }
  rktest::writeGroup("first", {"se/a.ogg"});
  // The order puts the failure in the middle: b has taken a new slot and a has gained a holder
  // before the odd file fails. Both steps have to be undone.
  rktest::writeGroup("second", {"se/b.ogg", "se/a.ogg", "se/odd.ogg", "se/c.ogg"});
  rktest::loadGroup(audio_, "first.bsp");
  rktest::failAllocationOf(kOddSize);
  rktest::loadGroup(audio_, "second.bsp");
  // Switched off before the checks and the second load, which reads the same file again and must
  // succeed this time.
  rktest::failAllocationOf(0);

  EXPECT_FALSE(ctx()->isLoadRequested());
  // The failure happens during the tick, so it is stored and thrown in the thread that asks.
  // Asking clears it, and the second call throws nothing.
  EXPECT_THROW(ctx()->rethrowFailure(), std::bad_alloc);
  EXPECT_NO_THROW(ctx()->rethrowFailure()) << "told once";
  EXPECT_EQ(group("second.bpa"), nullptr);
  // The slot left is the first group's a; the one taken for b is free again.
  EXPECT_EQ(usedSlots(), 1);
  {
    Guard guard(ctx()->lock());
    const rk::audio::SoundSlot* a = ctx()->findSoundFile("se/a.ogg");
    ASSERT_NE(a, nullptr);
    // The failed load had raised this to 2. Left there, releasing the first group would not free
    // the slot.
    EXPECT_EQ(a->holders, 1);
    EXPECT_EQ(a->group, ctx()->findBspData("first.bpa"));
  }
  EXPECT_TRUE(boxes_.texts.empty());

  rktest::loadGroup(audio_, "second.bsp");
  EXPECT_NO_THROW(ctx()->rethrowFailure());
  // The names come in slot order, not in the order the group lists them: a has sat in the first
  // slot since the first load.
  EXPECT_EQ(names("second.bsp"), (std::vector<std::string>{"se/a.ogg", "se/b.ogg", "se/odd.ogg", "se/c.ogg"}));
  ctx()->releaseSoundEffectGroup("second.bsp");
  ctx()->releaseSoundEffectGroup("first.bsp");
  EXPECT_EQ(usedSlots(), 0);
  EXPECT_TRUE(log_.empty()) << log_.text();
}

// A separator is added only when the root is not empty and does not already end in one. The joined
// text becomes the sound's name, so the expected names differ although the first two roots lead to
// the same file.
TEST_F(SoundGroups, TheRootFolderIsJoinedWithABackslash) {
  rktest::writeGroup("rooted", {"a.ogg"});
  struct Case {
    const char* root;
    const char* path;
  } cases[] = {{"se", "se\\a.ogg"}, {"se/", "se/a.ogg"}, {"", "a.ogg"}};
  rktest::writeFileAt("a.ogg", ogg_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    ctx()->setSoundEffectRootFolder(c.root);
    rktest::loadGroup(audio_, "rooted.bsp");
    EXPECT_EQ(names("rooted.bsp"), std::vector<std::string>{c.path});
    // The release makes the next pass read the group again under the new root, instead of adding a
    // reference to the one already loaded.
    ctx()->releaseSoundEffectGroup("rooted.bsp");
  }
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(SoundGroups, MissingFilesAndAFullTableAreShownAndTheRequestIsCleared) {
  rktest::writeGroup("partial", {"se/a.ogg", "se/missing.ogg"});
  rktest::loadGroup(audio_, "nothing.bsp");
  rktest::loadGroup(audio_, "partial.bsp");
  // The boxes come in the order of the loads. A missing group is shown under the .bsp name that
  // was asked for, and a missing sound under its own path.
  EXPECT_EQ(boxes_.texts,
            (std::vector<std::string>{"nothing.bsp が見つかりません", "se/missing.ogg が見つかりません"}));
  EXPECT_EQ(boxes_.captions, (std::vector<std::string>{"エラー", "エラー"}));
  // One missing sound does not undo the group; the others it names stay loaded.
  EXPECT_EQ(names("partial.bsp"), std::vector<std::string>{"se/a.ogg"});
  EXPECT_FALSE(ctx()->isLoadRequested());

  // Counting starts at 1 because partial already holds one place in the table, while nothing.bsp,
  // which was not found, took none.
  for (int i = 1; i < AudioContext::kSoundGroupCount; ++i) {
    rktest::writeGroup("g" + std::to_string(i), {});
    rktest::loadGroup(audio_, "g" + std::to_string(i) + ".bsp");
  }
  rktest::writeGroup("one_too_many", {"se/b.ogg"});
  rktest::loadGroup(audio_, "one_too_many.bsp");
  EXPECT_EQ(boxes_.texts.back(), "BSPバッファが一杯です");
  EXPECT_EQ(group("one_too_many.bpa"), nullptr);
  EXPECT_FALSE(ctx()->isLoadRequested());
}

TEST_F(SoundGroups, WhenEverySlotIsTakenTheRestOfTheGroupIsSkipped) {
  std::vector<std::string> many;
  // Two files more than there are slots. The log gets one entry for the load, not one for each
  // sound left out.
  for (int i = 0; i < AudioContext::kSoundSlotCount + 2; ++i) {
    many.push_back("se/many" + std::to_string(i) + ".ogg");
    rktest::writeFileAt(many.back(), ogg_);
  }
  rktest::writeGroup("huge", many);
  rktest::loadGroup(audio_, "huge.bsp");
  EXPECT_EQ(usedSlots(), AudioContext::kSoundSlotCount);
  EXPECT_EQ(log_.entries("rk::audio::AudioContext::processLoadRequest"), 1u);
  ctx()->releaseSoundEffectGroup("huge.bsp");
  EXPECT_EQ(usedSlots(), 0);
}

// Each file is damaged in one way; none may be read beyond its bytes (the
// sanitizer build checks). What the content validly names is still loaded.
TEST_F(SoundGroups, DamagedGroupFilesLoadOnlyWhatTheyValidlyName) {
  const std::string good = rktest::groupContent({"se/a.ogg", "se/b.ogg"});
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  // Changes one word of the content and packs it again, so the container is sound and only the
  // content is wrong. The word at 0 is the place of the name table, at 4 the number of names and
  // at 8 the offset of the first name.
  auto patched = [&](std::size_t at, std::uint32_t v) {
    std::string s = good;
    s.replace(at, 4, u32(v));
    return rktest::container(s);
  };
  const std::string packed = rktest::container(good);
  // Does the opposite of patched: the stream stays as it was, and the two sizes in front of it are
  // replaced.
  auto header = [&](std::uint32_t uncompressed, std::uint32_t compressed) {
    return u32(uncompressed) + u32(compressed) + std::string(8, '\0') + packed.substr(16);
  };
  // A count of 0x40000000 times 4 bytes is 2^32, which becomes 0 in 32 bits, so a size check done
  // in 32 bits would let it pass. With a count of 3, the third entry lies at 8 + 2 x 4 = 16, where
  // the first name's text begins, and those letters read as an offset far beyond the content. The
  // two real names still load.
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> loaded;
    bool failureBox;
  } cases[] = {
      {"intact", packed, {"se/a.ogg", "se/b.ogg"}, false},
      {"empty file", "", {}, true},
      {"header only", packed.substr(0, 16), {}, true},
      {"stream cut short", packed.substr(0, packed.size() - 5), {}, true},
      {"compressed size beyond the file", header(static_cast<std::uint32_t>(good.size()), 1u << 30), {}, true},
      {"uncompressed size beyond any stream", header(0xFFFFFFF0u, static_cast<std::uint32_t>(packed.size() - 16)), {},
       true},
      {"stated size too small", header(6, static_cast<std::uint32_t>(packed.size() - 16)), {}, true},
      // zlib's data error is one of its ordinary results: what it inflated (nothing) is used.
      {"not a zlib stream", u32(64) + u32(32) + std::string(8, '\0') + std::string(32, '\x77'), {}, false},
      {"table beyond the content", patched(0, 0xFFFFFFF0u), {}, true},
      {"huge count", patched(4, 0x40000000u), {}, true},
      {"count one too many", patched(4, 3), {"se/a.ogg", "se/b.ogg"}, true},
      {"first name beyond the content", patched(8, 5000), {"se/b.ogg"}, true},
      {"last name without its end", rktest::container(good.substr(0, good.size() - 1)), {"se/a.ogg"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.texts.clear();
    // The cases share one file name, so each must release its group before the next. Otherwise the
    // load would count another reference to the old group.
    rktest::writeFileAt("damaged.bpa", c.file);
    rktest::loadGroup(audio_, "damaged.bsp");
    EXPECT_EQ(names("damaged.bsp"), c.loaded);
    const std::vector<std::string> failure{"「damaged.bpa」のロードに失敗しました。"};
    if (c.failureBox) {
      EXPECT_EQ(boxes_.texts, failure);
    } else {
      EXPECT_TRUE(boxes_.texts.empty());
    }
    // Even a file that yields no sound leaves a group entry behind, so the release below is needed
    // in the failing cases as well.
    ASSERT_NE(group("damaged.bpa"), nullptr) << "the group itself is loaded";
    ctx()->releaseSoundEffectGroup("damaged.bsp");
    EXPECT_EQ(usedSlots(), 0);
  }
}

// A group file damaged on disk (cut, a byte changed, emptied) or written with
// a damaged name table: the load writes one error-log entry naming the file
// and what is wrong with it, and otherwise goes as before: the same box, the
// same sounds loaded.
TEST_F(SoundGroups, ADamagedGroupFileIsLoggedOnceByNameAndFault) {
  const std::string content = rktest::groupContent({"se/a.ogg", "se/b.ogg", "se/c.ogg"});
  const std::vector<std::uint8_t> written = rktools::soundGroupFile({"se/a.ogg", "se/b.ogg", "se/c.ogg"});
  const std::string good(written.begin(), written.end());
  // The container header takes 16 bytes; what follows is the compressed stream.
  const std::size_t stream = good.size() - 16;
  const std::string S = std::to_string(content.size()), C = std::to_string(stream);
  auto cut = [&](std::size_t length) { return good.substr(0, length); };
  // Changes a single bit. In the first byte of the stream it breaks the zlib header, in the last
  // one the checksum at the end.
  auto flipped = [&](std::size_t at) {
    std::string b = good;
    b[at] = static_cast<char>(b[at] ^ 0x04);
    return b;
  };
  // Writes the word byte by byte with the lowest first, as the header stores it: the uncompressed
  // size at 0 and the compressed size at 4.
  auto withWord = [](std::string b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    return b;
  };
  const std::vector<std::string> all{"se/a.ogg", "se/b.ogg", "se/c.ogg"};
  struct Case {
    const char* what;
    std::string file;
    std::string fault;  // what the entry says after "damaged.bpa: "
    std::vector<std::string> loaded;
    bool failureBox;
  };
  // Whether a box appears depends on the names, not on the log entry. Zlib gives out the whole
  // content before it reaches the checksum, so a bad or cut checksum is logged while all three
  // sounds load. In the last case the table ends at 20 and each name takes 9 bytes, so the content
  // has 47 bytes, 35 after the cut. Name 2 runs from 29 to 38 and has no end, name 3 would start
  // at 38, and only name 1 is whole.
  const std::vector<Case> cases = {
      {"emptied", "", "truncated: 0 bytes, less than the 16-byte container header", {}, true},
      {"cut in the container header", cut(9), "truncated: 9 bytes, less than the 16-byte container header", {}, true},
      {"cut after the header", cut(16),
       "truncated: header says " + C + " bytes of compressed data, file has 0 after the header", {}, true},
      {"cut in the stream", cut(16 + stream / 2),
       "truncated: header says " + C + " bytes of compressed data, file has " + std::to_string(stream / 2) +
           " after the header",
       {}, true},
      {"cut by one byte", cut(good.size() - 1),
       "truncated: header says " + C + " bytes of compressed data, file has " + std::to_string(stream - 1) +
           " after the header",
       {}, true},
      {"stated size one too big", withWord(good, 0, static_cast<std::uint32_t>(content.size() + 1)),
       "inflates to " + S + " bytes, header says " + std::to_string(content.size() + 1), all, false},
      {"stated size one too small", withWord(good, 0, static_cast<std::uint32_t>(content.size() - 1)),
       "inflates to more than the " + std::to_string(content.size() - 1) + " bytes the header says",
       {"se/a.ogg", "se/b.ogg"}, true},
      {"stated stream one byte short", withWord(good, 4, static_cast<std::uint32_t>(stream - 1)),
       "bad compressed data: the stream stops before its end", all, false},
      {"byte changed in the stream's head", flipped(16), "bad compressed data: incorrect header check", {}, false},
      {"byte changed in the checksum", flipped(good.size() - 1), "bad compressed data: incorrect data check", all,
       false},
      {"not a container", "no sounds here, just a line of text\n",
       "unknown format: not a compressed container (bytes 8 to 15 are not zero)", {}, true},
      {"empty content", rktest::container(""), "empty: the container holds 0 bytes", {}, true},
      {"content shorter than its head", rktest::container(content.substr(0, 6)),
       "truncated: content has 6 bytes, less than the 8-byte head", {}, true},
      {"name table past the end", rktest::container(content.substr(0, 16)),
       "name table of 3 names at 8 runs past the end (content has 16 bytes)", {}, true},
      {"names cut off", rktest::container(content.substr(0, content.size() - 12)),
       "name 2 at offset " + std::to_string(20 + 9) + " has no end (content has " +
           std::to_string(content.size() - 12) + " bytes); 1 more name damaged",
       {"se/a.ogg"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.texts.clear();
    // The check below compares the complete list of entries, so those of the previous case must be
    // gone.
    log_.clear();
    rktest::writeFileAt("damaged.bpa", c.file);
    rktest::loadGroup(audio_, "damaged.bsp");

    EXPECT_EQ(log_.texts(),
              std::vector<std::string>{"rk::audio::AudioContext::processLoadRequest\ndamaged.bpa: " + c.fault});
    EXPECT_EQ(names("damaged.bsp"), c.loaded);
    if (c.failureBox) {
      EXPECT_EQ(boxes_.texts, std::vector<std::string>{"「damaged.bpa」のロードに失敗しました。"});
    } else {
      // gtest evaluates the streamed text only when the check fails, so front() is not called on
      // an empty list.
      EXPECT_TRUE(boxes_.texts.empty()) << boxes_.texts.front();
    }
    ASSERT_NE(group("damaged.bpa"), nullptr) << "the group itself is loaded";
    ctx()->releaseSoundEffectGroup("damaged.bsp");
    EXPECT_EQ(usedSlots(), 0);
  }
  // The same file intact says nothing.
  log_.clear();
  // The undamaged file under the same name is the counter-check: without it, an entry written for
  // each load would go unnoticed.
  rktest::writeFileAt("damaged.bpa", good);
  rktest::loadGroup(audio_, "damaged.bsp");
  EXPECT_EQ(names("damaged.bsp"), all);
  EXPECT_TRUE(log_.empty()) << log_.text();
}

TEST_F(SoundGroups, ReleasingAGroupStopsThePlayersThatUseItsBytes) {
  rktest::writeGroup("live", {"se/a.ogg", "se/b.ogg"});
  rktest::loadGroup(audio_, "live.bsp");
  const int playing = ctx()->playOneShotSoundEffect("se/a.ogg", 0.0f, 1.0f);
  // The two players cover two ways of holding the group's bytes: one is sounding, the other is
  // paused with a saved status beneath its current one.
  const int saved = ctx()->playOneShotSoundEffect("se/b.ogg", 0.0f, 1.0f);
  audio_.tick();
  {
    Guard guard(ctx()->lock());
    // A saved status of another player still names b: it must not come back.
    ctx()->normalSoundEffects().player(saved)->pushStatus();
    ctx()->normalSoundEffects().player(saved)->stopVoice();
  }
  ctx()->releaseSoundEffectGroup("live.bsp");
  {
    Guard guard(ctx()->lock());
    for (int index : {playing, saved}) {
      const AudioPlayer& player = *ctx()->normalSoundEffects().player(index);
      EXPECT_FALSE(player.status().active);
      // The release has to go through the saved statuses as well as the top one. A saved status
      // left in place would point to a freed slot.
      EXPECT_EQ(player.stack().size(), 1u);
      EXPECT_EQ(ctx()->normalSoundEffects().output(index)->voice(), nullptr);
      // The decoder's source is the slot's own memory, so it has to be dropped before that memory
      // is given up.
      EXPECT_EQ(ctx()->normalSoundEffects().decoder(index)->data(), nullptr);
    }
  }
  // This pop would bring the saved sound back if its status had survived. The ticks and the second
  // of rendering after it give a wrong start time to show.
  ctx()->popNormalSoundEffect();
  audio_.tick(3);
  audio_.render(44100);
  EXPECT_FALSE(ctx()->isNormalSEPlay(saved));
}

TEST_F(SoundGroups, PostingWaitsForAPendingLoadOnlyWhileTheThreadRuns) {
  ctx()->postLoadRequest("first.bsp");
  ctx()->loadSEGroup("second.bsp");  // no audio thread: dropped at once
  {
    Guard guard(ctx()->lock());
    // The second name did not overwrite the request that was already waiting.
    EXPECT_STREQ(ctx()->loadRequestName(), "first.bsp");
  }
  // Takes the pending request, so the next part starts without one. first.bsp does not exist yet,
  // which brings up a box; the texts are cleared so that the last check sees only what comes
  // later.
  audio_.tick();
  boxes_.texts.clear();

  // With the thread, the second posting waits until the thread took the first.
  audio_.context()->stop();
  rktest::writeGroup("first", {"se/a.ogg"});
  rktest::writeGroup("second", {"se/b.ogg"});
  rktest::useManualAudio(2, 44100);
  const std::uint32_t ticks = ctx()->tickCount();
  ctx()->init();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // A tick count that moves proves that the thread is running. Until then loadSEGroup could drop a
  // request instead of waiting, as it did above.
  while (ctx()->tickCount() == ticks && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ctx()->loadSEGroup("first.bsp");
  // There is room for one request, so this call returns only after the thread has taken the first;
  // the last posting has nothing to wait behind it, so the loop below waits for it.
  ctx()->loadSEGroup("second.bsp");
  while (ctx()->isLoadRequested() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(names("first.bsp"), std::vector<std::string>{"se/a.ogg"});
  // A request that was dropped or overwritten would leave one of the two lists empty.
  EXPECT_EQ(names("second.bsp"), std::vector<std::string>{"se/b.ogg"});
  EXPECT_TRUE(boxes_.texts.empty());
}

}  // namespace
