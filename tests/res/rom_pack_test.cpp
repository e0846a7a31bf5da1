#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fs/load_fixture.h"
#include "host/text.h"
#include "kernel/rk_hr_exception.h"
#include "res/rk_pack_writer.h"

namespace {

using rk::res::PackEntry;
using rk::res::ResourcePtr;
using rk::res::RomPack;
using rktest::Bytes;

std::uint32_t u32At(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

class RomPackTest : public rktest::LoadFixture {
 protected:
  // Writes the content as a pack file and loads it through the file manager.
  std::unique_ptr<RomPack> loadPack(const std::string& name, const Bytes& content) {
    auto pack = std::make_unique<RomPack>();
    EXPECT_TRUE(pack->load(write(name, rktest::containerOf(content)).c_str()));
    EXPECT_TRUE(pumpUntilLoaded(pack->pack()));
    EXPECT_TRUE(pack->isReady());
    return pack;
  }

  // Notes of lost names outlive a pack: a case that counts them starts with
  // fresh managers and an empty log.
  void freshManagers() {
    rk::fs::FileManager::destroyInstance();
    rk::res::ResourceManager::destroyInstance();
    resources_ = rk::res::ResourceManager::createInstance();
    files_ = rk::fs::FileManager::createInstance(resources_, false);
    log_.clear();
  }
};

TEST(PackWriter, DirectoryEntriesStartOnMultiplesOfSixteen) {
  const Bytes content = rk::res::buildPackContent(
      {{"seven77", rktest::toBytes("A")}, {"eight888", rktest::toBytes("BB")}, {"x", rktest::toBytes("CCC")}});
  EXPECT_EQ(u32At(content, 0), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&content[16 + 8])), "seven77");
  // 16 + 8 + 7 + 1 = 32: the next entry follows without padding.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&content[32 + 8])), "eight888");
  // 32 + 8 + 8 + 1 = 49, padded to 64.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&content[64 + 8])), "x");
  const std::uint32_t offset = u32At(content, 32);
  EXPECT_EQ(u32At(content, 36), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&content[offset]), 2), "BB");
}

TEST_F(RomPackTest, EntriesBecomeViewsAndKnownNamesNeedNoFile) {
  const Bytes content = rk::res::buildPackContent({{"script/autoexec.a", rktest::toBytes("print(1)")},
                                                   {"seven77", rktest::toBytes("seven")},
                                                   {"eight888", rktest::toBytes("eight")}});
  auto pack = loadPack("script.pkp", content);
  pack->setup(true);
  ASSERT_EQ(pack->entries().size(), 3u);
  for (const ResourcePtr& entry : pack->entries()) {
    EXPECT_TRUE(entry->isView());
    EXPECT_TRUE(entry->isLoaded());
    EXPECT_TRUE(entry->isRunnable());
  }
  // No such file exists: the request is answered from the pack.
  ResourcePtr script = files_->loadFile("script/autoexec.a", "rb", true, nullptr);
  EXPECT_EQ(rktest::toString(rktest::resourceBytes(*script)), "print(1)");
  EXPECT_EQ(rktest::toString(rktest::resourceBytes(*resources_->findResource("eight888"))), "eight");
  EXPECT_EQ(files_->queuedCount(), 0u);
  EXPECT_TRUE(log_.empty()) << log_.text();
}

TEST_F(RomPackTest, AResourceWithBytesKeepsThemAnEmptyOneBecomesAView) {
  ResourcePtr loaded = resources_->getResourceData("tex/a.dds");
  loaded->ownedBytes() = rktest::toBytes("from file");
  loaded->setReady(true);
  ResourcePtr empty = resources_->getResourceData("tex/b.dds");
  auto pack = loadPack("textures.pkp", rk::res::buildPackContent({{"tex/a.dds", rktest::toBytes("from pack a")},
                                                                  {"tex/b.dds", rktest::toBytes("from pack b")}}));
  pack->setup(false);
  EXPECT_FALSE(loaded->isView());
  EXPECT_EQ(rktest::toString(rktest::resourceBytes(*loaded)), "from file");
  EXPECT_TRUE(empty->isView());
  EXPECT_FALSE(empty->isRunnable());
  EXPECT_EQ(rktest::toString(rktest::resourceBytes(*empty)), "from pack b");
  EXPECT_EQ(loaded->count(), 2);  // ours and the pack's list
}

TEST_F(RomPackTest, AViewKeepsThePackBytesAliveAfterThePackIsGone) {
  auto pack = loadPack("shaders.pkp", rk::res::buildPackContent({{"shaders/a.vs", rktest::toBytes("void main(){}")}}));
  pack->setup(false);
  ResourcePtr shader = resources_->findResource("shaders/a.vs");
  const std::string packName = pack->name();
  pack.reset();
  EXPECT_TRUE(resources_->findResource(packName));  // held by the view
  EXPECT_EQ(rktest::toString(rktest::resourceBytes(*shader)), "void main(){}");
  shader.reset();
  EXPECT_EQ(resources_->count(), 0u);
}

TEST_F(RomPackTest, APackWithViewsIsNotReloadedUnderThem) {
  auto pack = loadPack("script.pkp", rk::res::buildPackContent({{"m.a", rktest::toBytes("module")}}));
  pack->setup(true);
  pack->pack()->reload();
  EXPECT_TRUE(pack->pack()->isLoaded());
  EXPECT_EQ(files_->queuedCount(), 0u);
  EXPECT_EQ(log_.entries("rk::fs::FileManager::reloadFile"), 1u);
  EXPECT_EQ(rktest::toString(rktest::resourceBytes(*pack->entries()[0])), "module");
}

// Damaged directories: bad entries are reported and skipped, nothing outside the
// content is read (the sanitizer build checks that).
TEST_F(RomPackTest, DamagedDirectoriesAreReportedAndSkipped) {
  const Bytes good = rk::res::buildPackContent(
      {{"one", rktest::toBytes("1111")}, {"two", rktest::toBytes("2222")}, {"three", rktest::toBytes("3333")}});
  // Directory records at 16, 32, 48; data from 64.
  struct Case {
    const char* what;
    Bytes content;
    std::vector<std::string> kept;
  };
  auto patched = [&](std::size_t at, std::uint32_t value) {
    Bytes b = good;
    putU32(b, at, value);
    return b;
  };
  Bytes unterminated = good;  // "three" runs into bytes that never end it
  std::fill(unterminated.begin() + 48 + 8, unterminated.end(), 'z');
  const std::vector<Case> cases = {
      {"count far too large", patched(0, 0xFFFFFFFFu), {"one", "two", "three"}},
      {"offset past the end", patched(32, 0x7FFFFFFFu), {"one", "three"}},
      {"size past the end", patched(36, 0xFFFFFFF0u), {"one", "three"}},
      {"offset of all ones", patched(16, 0xFFFFFFFFu), {"two", "three"}},
      {"name without terminator", unterminated, {"one", "two"}},
      {"directory cut mid-record", Bytes(good.begin(), good.begin() + 36), {}},
      {"shorter than the head", Bytes(good.begin(), good.begin() + 12), {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    log_.clear();
    auto pack = loadPack("bad" + std::to_string(n++) + ".pkp", c.content);
    pack->setup(false);
    std::vector<std::string> kept;
    for (const ResourcePtr& entry : pack->entries()) {
      kept.push_back(entry->name());
      EXPECT_EQ(entry->size(), 4u) << c.what;
    }
    EXPECT_EQ(kept, c.kept) << c.what;
    EXPECT_GE(log_.entries("rk::res::RomPack::setup"), 1u) << c.what;
  }
}

// Damaged pack files, cut or flipped in the container or in the directory:
// every entry the load and the setup write names the pack as it was given and
// says what is wrong; a load that fails says both in its exception too.
TEST_F(RomPackTest, EveryReportOfADamagedPackNamesThePackAndTheFault) {
  const Bytes content = rk::res::buildPackContent({{"one", rktest::toBytes(std::string(300, '1'))},
                                                   {"two", rktest::toBytes(std::string(300, '2'))},
                                                   {"three", rktest::toBytes(std::string(300, '3'))}});
  const Bytes good = rktest::containerOf(content);
  const std::uint32_t stated = u32At(good, 0), packed = u32At(good, 4);
  ASSERT_EQ(stated, content.size());
  auto withWord = [](Bytes b, std::size_t at, std::uint32_t value) {
    putU32(b, at, value);
    return b;
  };
  auto flipped = [](Bytes b, std::size_t at) {
    b[at] ^= 0x04;
    return b;
  };
  auto cut = [](const Bytes& b, std::size_t length) { return Bytes(b.begin(), b.begin() + length); };
  const std::string S = std::to_string(stated), C = std::to_string(packed);
  struct Case {
    const char* what;
    Bytes file;
    std::string fault;  // what the entries say after "<pack>: "
    bool loads;         // the load completes and the setup reports
  };
  const std::vector<Case> cases = {
      {"empty file", {}, "truncated: 0 bytes, less than the 16-byte container header", false},
      {"cut inside the container header", cut(good, 9), "truncated: 9 bytes, less than the 16-byte container header",
       false},
      {"cut inside the compressed data", cut(good, 16 + packed / 2),
       "truncated: header says " + C + " bytes of compressed data, file has " + std::to_string(packed / 2) +
           " after the header",
       false},
      {"stated stream one byte short", withWord(good, 4, packed - 1),
       "bad compressed data: the stream stops before its end", false},
      {"flipped checksum", flipped(good, good.size() - 1), "bad compressed data: incorrect data check", false},
      {"flipped deflate data", flipped(good, 16 + packed / 2), "bad compressed data: ", false},
      {"stated size one too big", withWord(good, 0, stated + 1),
       "inflates to " + S + " bytes, header says " + std::to_string(stated + 1), false},
      {"stated size one too small", withWord(good, 0, stated - 1),
       "inflates to more than the " + std::to_string(stated - 1) + " bytes the header says", false},
      {"stated size beyond deflate", withWord(good, 0, 0xFFFFFFFFu),
       "bad header: 4294967295 bytes cannot inflate from " + C + " compressed bytes", false},
      {"not a container", rktest::toBytes("this is a text file, no pack at all\n"),
       "unknown format: not a compressed container", false},
      {"content without its head", rktest::containerOf(cut(content, 12)),
       "truncated: content has 12 bytes, less than the 16-byte header", true},
      {"empty content", rktest::containerOf({}), "empty: the container holds 0 bytes", true},
      {"directory cut mid-record", rktest::containerOf(cut(content, 36)),
       "truncated: header says 3 entries, content has 36 bytes and ends inside the record of entry 2", true},
      {"entry cut short", rktest::containerOf(cut(content, content.size() - 10)),
       "entry 3 \"three\": bytes " + std::to_string(content.size() - 300) + " to " + S + " run past the end (content has " +
           std::to_string(content.size() - 10) + " bytes)",
       true},
      {"entry offset past the end", rktest::containerOf(withWord(content, 32, 0x7FFFFFFFu)),
       "entry 2 \"two\": offset 2147483647 past the end (content has " + S + " bytes)", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A failed load stops its manager: each case gets a fresh one.
    rk::fs::FileManager::destroyInstance();
    files_ = rk::fs::FileManager::createInstance(resources_, false);
    log_.clear();
    // The name as the program holds it (CP932); the file system sees UTF-8.
    const std::string name = path("壊れた" + std::to_string(n++) + ".pkp");
    rktest::writeBytes(host::text::cp932ToUtf8(name), rktest::toString(c.file));
    RomPack pack;
    ASSERT_TRUE(pack.load(name.c_str())) << c.what;
    std::string failure;
    for (int i = 0; i < 50 && failure.empty() && !pack.isReady(); ++i) {
      try {
        pass();
      } catch (const HrException& e) {
        failure = e.what();
      }
    }
    EXPECT_EQ(pack.isReady(), c.loads) << c.what;
    if (pack.isReady()) pack.setup(false);

    const std::vector<std::string> texts = log_.texts();
    EXPECT_FALSE(texts.empty()) << c.what;
    for (const std::string& text : texts) EXPECT_NE(text.find(name + ": "), std::string::npos) << c.what << "\n" << text;
    EXPECT_NE(log_.text().find(name + ": " + c.fault), std::string::npos) << c.what << "\n" << log_.text();
    if (c.loads) {
      EXPECT_EQ(failure, "") << c.what;
    } else {
      EXPECT_NE(failure.find("ファイルロードエラー\n" + name + ": " + c.fault), std::string::npos) << c.what << "\n"
                                                                                              << failure;
    }
  }
}

// A file that a damaged directory lost says so when it is asked for and not
// found: by its own record, or by the cut that took the names with it.
TEST_F(RomPackTest, AFileLostWithADamagedDirectoryNamesThePackWhenNotFound) {
  Bytes content = rk::res::buildPackContent({{"one", rktest::toBytes("1111")}, {"two", rktest::toBytes("2222")}});
  putU32(content, 32, 0x7FFFFFFFu);  // "two" lies past the end
  auto skipped = loadPack("skipped.pkp", content);
  skipped->setup(false);
  auto notFound = [this](const std::string& name) {
    try {
      files_->loadFile(name, "rb", false, nullptr);
    } catch (const HrException& e) {
      return std::string(e.what());
    }
    return std::string("found");
  };
  EXPECT_NE(notFound("two").find("「two」が見つかりません。\nqueue = 0\n" + skipped->name() +
                                 ": entry 2 \"two\": offset 2147483647 past the end"),
            std::string::npos)
      << notFound("two");
  EXPECT_EQ(notFound("one"), "found");
  EXPECT_EQ(notFound("other").find(skipped->name()), std::string::npos);

  auto cut = loadPack("cut.pkp", Bytes(content.begin(), content.begin() + 36));
  cut->setup(false);
  EXPECT_NE(notFound("other").find("\n" + cut->name() + ": truncated: header says 2 entries, content has 36 bytes"),
            std::string::npos)
      << notFound("other");
}

// Directories damaged so that records still read, but no longer fit the
// pack: a record replaced or inserted (the names after it shift onto other
// records' bytes), the count in the head changed. A name that is then not
// found says which pack was damaged and how; the setup's entries say the same,
// in a few lines, unless all that shows is bytes no entry holds (no damage on
// their own); the entries that still read are registered as before.
TEST_F(RomPackTest, ARecordReplacedOrInsertedNamesThePackWhenANameIsNotFound) {
  const std::string one(40, '1'), two(40, '2'), three(40, '3');
  const Bytes good = rk::res::buildPackContent(
      {{"one", rktest::toBytes(one)}, {"two", rktest::toBytes(two)}, {"three", rktest::toBytes(three)}});
  // Records at 16, 32 and 48; data at 64, 112 and 160; 200 bytes in all.
  ASSERT_EQ(good.size(), 200u);
  auto record = [](std::uint32_t offset, std::uint32_t size, const std::string& name) {
    Bytes r(16, 0);
    putU32(r, 0, offset);
    putU32(r, 4, size);
    std::copy(name.begin(), name.end(), r.begin() + 8);
    return r;
  };
  auto replaced = [&](std::size_t at, const Bytes& bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + at);
    return b;
  };
  auto inserted = [&](const Bytes& bytes, std::uint32_t count) {
    Bytes b = good;
    b.insert(b.begin() + 32, bytes.begin(), bytes.end());
    putU32(b, 0, count);
    return b;
  };
  auto withCount = [&](std::uint32_t count) {
    Bytes b = good;
    putU32(b, 0, count);
    return b;
  };
  struct Case {
    const char* what;
    Bytes content;
    std::string lost;                // a name the damage took
    std::vector<std::string> found;  // names that still read
    std::string fault;               // the first fault, after "<pack>: "
    bool logged;                     // whether the setup writes it to the log
  };
  const std::vector<Case> cases = {
      {"record replaced by zeros", replaced(32, Bytes(16, 0)), "two", {"one", "three"},
       "entry 2 \"\": data at 0 lies inside the directory, before the end of its own record at 41", true},
      {"record replaced by random bytes", replaced(32, rktest::randomBytes(16, 7)), "two", {"one"}, "", true},
      {"record replaced by a copy of another", replaced(32, Bytes(good.begin() + 16, good.begin() + 32)), "two",
       {"one", "three"}, "entry 2 \"one\": listed again (first as entry 1)", true},
      {"record replaced by one of another name", replaced(32, record(64, 40, "six")), "two",
       {"one", "six", "three"}, "bytes 104 to 160 belong to no entry (header says 3 entries)", false},
      {"record inserted, count kept", inserted(record(64, 40, "new"), 3), "three", {"one", "new", "two"},
       "bytes 152 to 216 belong to no entry (header says 3 entries)", false},
      {"record inserted, count raised", inserted(record(64, 40, "new"), 4), "other", {"one", "new", "two", "three"},
       "entry 1 \"one\": data at 64 lies inside the directory, which ends at 80", true},
      {"garbage record inserted", inserted(Bytes(16, 0xFF), 3), "two", {"one", "three"},
       "entry 2 \"????????p\": offset 4294967295 past the end (content has 216 bytes)", true},
      {"count lowered", withCount(1), "two", {"one"}, "bytes 32 to 64 belong to no entry (header says 1 entries)",
       false},
      {"count zeroed", withCount(0), "one", {}, "bytes 16 to 200 belong to no entry (header says 0 entries)", false},
      // Record 4 reads from the first entry's bytes: its name is readable, so
      // the directory's end inside the data is what tells other names.
      {"count raised", withCount(4), "other", {"one", "two", "three"},
       "entry 1 \"one\": data at 64 lies inside the directory, which ends at 112", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshManagers();
    auto pack = loadPack("moved" + std::to_string(n++) + ".pkp", c.content);
    pack->setup(false);
    const std::string named = pack->name() + ": ";

    const std::vector<std::string> texts = log_.texts();
    if (c.logged) {
      EXPECT_GE(texts.size(), 1u);
      EXPECT_LE(texts.size(), 4u) << log_.text();
      for (const std::string& text : texts)
        EXPECT_EQ(text.rfind("rk::res::RomPack::setup\n" + named, 0), 0u) << text;
      EXPECT_NE(log_.text().find(named + c.fault), std::string::npos) << log_.text();
    } else {
      EXPECT_TRUE(log_.empty()) << log_.text();
    }

    std::string failure = "found";
    try {
      files_->loadFile(c.lost, "rb", false, nullptr);
    } catch (const HrException& e) {
      failure = e.what();
    }
    EXPECT_NE(failure.find("「" + c.lost + "」が見つかりません。\nqueue = 0\n" + named + c.fault), std::string::npos)
        << failure;
    for (const std::string& name : c.found) {
      ResourcePtr entry = resources_->findResource(name);
      EXPECT_TRUE(entry && entry->isView()) << name;
    }
  }
}

// A record whose offset (and size) were zeroed still reads, but its data
// would start inside the directory: the entry is not registered, so its name
// is not found and says which pack lost it and why; the other entries keep
// their bytes. Each record of a small pack in turn.
TEST_F(RomPackTest, ARecordWhoseOffsetWasZeroedIsNotRegisteredAndNamesThePack) {
  const std::vector<std::string> names = {"script/a.a", "script/bb.a", "c"};
  std::vector<PackEntry> entries;
  for (const std::string& name : names) entries.push_back({name, rktest::toBytes("bytes of " + name)});
  const Bytes good = rk::res::buildPackContent(entries);
  const struct {
    const char* what;
    std::size_t zeroed;  // bytes zeroed from the record's start
  } kinds[] = {{"offset and size zeroed", 8}, {"offset zeroed", 4}};
  int n = 0;
  for (const auto& kind : kinds) {
    std::size_t record = 16;
    for (std::size_t lost = 0; lost < names.size(); ++lost) {
      SCOPED_TRACE(std::string(kind.what) + ", record " + std::to_string(lost + 1));
      Bytes content = good;
      std::fill(content.begin() + record, content.begin() + record + kind.zeroed, 0);
      const std::uint64_t recordEnd = record + 8 + names[lost].size() + 1;
      record = (recordEnd + 15) & ~std::uint64_t(15);

      freshManagers();
      auto pack = loadPack("zeroed" + std::to_string(n++) + ".pkp", content);
      pack->setup(true);

      const std::string fault = pack->name() + ": entry " + std::to_string(lost + 1) + " \"" + names[lost] +
                                "\": data at 0 lies inside the directory, before the end of its own record at " +
                                std::to_string(recordEnd);
      const std::vector<std::string> texts = log_.texts();
      ASSERT_EQ(texts.size(), 1u) << log_.text();
      EXPECT_EQ(texts[0], "rk::res::RomPack::setup\n" + fault);
      EXPECT_FALSE(resources_->findResource(names[lost])) << "the lost entry was registered";
      std::string failure = "found";
      try {
        files_->loadFile(names[lost], "rb", false, nullptr);
      } catch (const HrException& e) {
        failure = e.what();
      }
      EXPECT_NE(failure.find("「" + names[lost] + "」が見つかりません。\nqueue = 0\n" + fault), std::string::npos)
          << failure;
      for (const std::string& name : names) {
        if (name == names[lost]) continue;
        ResourcePtr entry = resources_->findResource(name);
        ASSERT_TRUE(entry && entry->isView()) << name;
        EXPECT_EQ(rktest::toString(rktest::resourceBytes(*entry)), "bytes of " + name);
      }
    }
  }
}

// Packs laid out with more room than the tools leave: a gap after the
// directory, entries aligned to 64 bytes, padding at the end. Unused bytes
// alone are no damage: every entry loads and the setup writes nothing; only a
// name then not found is told of them, as a hint of where it may have gone.
TEST_F(RomPackTest, UnusedBytesAloneLogNothingAndAreToldBesideANameNotFound) {
  const std::vector<PackEntry> entries = {{"first", rktest::toBytes("1")},
                                          {"second", rktest::toBytes(std::string(70, '2'))},
                                          {"third", rktest::toBytes("333")}};
  // The directory as the tools write it, then the data where asked.
  auto laidOut = [&](std::size_t gap, std::size_t alignment, std::size_t tail) {
    std::size_t directoryEnd = 16;
    for (const PackEntry& e : entries) directoryEnd = (directoryEnd + 8 + e.name.size() + 1 + 15) & ~std::size_t(15);
    Bytes content(directoryEnd, 0);
    putU32(content, 0, static_cast<std::uint32_t>(entries.size()));
    std::size_t record = 16;
    for (const PackEntry& e : entries) {
      std::size_t data = (std::max(content.size(), directoryEnd + gap) + alignment - 1) / alignment * alignment;
      content.resize(data, 0);
      content.insert(content.end(), e.bytes.begin(), e.bytes.end());
      putU32(content, record, static_cast<std::uint32_t>(data));
      putU32(content, record + 4, static_cast<std::uint32_t>(e.bytes.size()));
      std::copy(e.name.begin(), e.name.end(), content.begin() + record + 8);
      record = (record + 8 + e.name.size() + 1 + 15) & ~std::size_t(15);
    }
    content.resize(content.size() + tail, 0);
    return content;
  };
  const struct {
    const char* what;
    Bytes content;
    std::string unused;  // the first run no entry holds, as a name not found is told it
  } cases[] = {
      {"a gap after the directory", laidOut(48, 16, 0), "bytes 64 to 112 belong to no entry"},
      {"entries aligned to 64 bytes", laidOut(0, 64, 0), "bytes 65 to 128 belong to no entry"},
      {"padding at the end", laidOut(0, 16, 100), "bytes 163 to 263 belong to no entry"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    freshManagers();
    auto pack = loadPack("roomy" + std::to_string(n++) + ".pkp", c.content);
    pack->setup(false);
    EXPECT_TRUE(log_.empty()) << log_.text();
    for (const PackEntry& e : entries) {
      ResourcePtr entry = resources_->findResource(e.name);
      ASSERT_TRUE(entry && entry->isView()) << e.name;
      EXPECT_EQ(rktest::resourceBytes(*entry), e.bytes) << e.name;
    }
    std::string failure = "found";
    try {
      files_->loadFile("other", "rb", false, nullptr);
    } catch (const HrException& e) {
      failure = e.what();
    }
    EXPECT_NE(failure.find("「other」が見つかりません。\nqueue = 0\n" + pack->name() + ": " + c.unused),
              std::string::npos)
        << failure;
  }
}

// A count far too large walks the records into the entries' bytes; a few of
// the records skipped there are told one by one, the rest in one entry.
TEST_F(RomPackTest, ADirectoryDamagedThroughoutIsToldInAFewEntries) {
  // 200 blocks that each read as a record past the end with an empty name.
  std::string blocks;
  for (int i = 0; i < 200; ++i) blocks += std::string(4, '\xFF') + std::string(12, '\0');
  Bytes content = rk::res::buildPackContent({{"kept", rktest::toBytes(blocks)}});
  putU32(content, 0, 0xFFFFFFFFu);
  auto pack = loadPack("flood.pkp", content);
  pack->setup(false);
  ASSERT_EQ(pack->entries().size(), 1u);
  EXPECT_EQ(pack->entries()[0]->name(), "kept");
  const std::vector<std::string> texts = log_.texts();
  EXPECT_LE(texts.size(), 10u);
  EXPECT_EQ(rktest::countOf(log_.text(), ": offset 4294967295 past the end"), 8u) << log_.text();
  EXPECT_NE(log_.text().find(pack->name() + ": 192 more damaged directory records skipped"), std::string::npos)
      << log_.text();
  EXPECT_NE(log_.text().find(pack->name() + ": truncated: header says 4294967295 entries"), std::string::npos);
}

// Records that read but do not fit, by the hundred (one name listed again and
// again): a few are told one by one, the rest in one entry, and a name not
// found is told the pack's first fault only.
TEST_F(RomPackTest, ManyRecordsThatDoNotFitAreToldInAFewEntries) {
  std::vector<PackEntry> same(300, PackEntry{"same", rktest::toBytes("0123456789abcdef")});
  auto pack = loadPack("copies.pkp", rk::res::buildPackContent(same));
  pack->setup(false);
  EXPECT_EQ(pack->entries().size(), 300u) << "every record that reads is registered as before";
  const std::vector<std::string> texts = log_.texts();
  EXPECT_LE(texts.size(), 10u);
  EXPECT_EQ(rktest::countOf(log_.text(), ": listed again (first as entry 1)"), 8u) << log_.text();
  EXPECT_NE(log_.text().find(pack->name() + ": 291 more directory records that do not fit"), std::string::npos)
      << log_.text();

  std::string failure;
  try {
    files_->loadFile("other", "rb", false, nullptr);
  } catch (const HrException& e) {
    failure = e.what();
  }
  EXPECT_EQ(rktest::countOf(failure, pack->name() + ": "), 1u) << failure;
  EXPECT_NE(failure.find(pack->name() + ": entry 2 \"same\": listed again (first as entry 1)"), std::string::npos)
      << failure;
}

}  // namespace
