/*
 * Drives the ten-record score table through its file and back: a unit is loaded from a temporary
 * folder, changed, saved, then loaded again by a second unit that stands for a restart. Other
 * files are built by hand from 12-byte records, lowest score first, wrapped in a compressed
 * container, so a layout or a kind of damage can be set byte by byte. An unusable file must give
 * the default table, 40000 down to 78, and one error-log entry. Entries pile up within a test, so
 * those that load repeatedly clear the log before counting again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fs/rk_compressed_container.h"
#include "game_settings/settings_fixture.h"
#include "status/score_unit.h"
#include "support/error_log_capture.h"
#include "support/permission_checks.h"
#include "support/pipe_watch.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using status::ScoreUnit;

// Unsigned bytes let the tests join header bytes with shifts; a plain char of 0x80 or more could
// be negative and spoil the result.
Bytes fileBytes(const std::string& path) {
  const std::string s = rktest::readBytes(path);
  return Bytes(s.begin(), s.end());
}

void writeFile(const std::string& path, const Bytes& bytes) {
  rktest::writeBytes(path, std::string(bytes.begin(), bytes.end()));
}

// EXPECT is used because gtest's ASSERT macros can only stand in a function returning void; a
// failed compression is recorded and the bytes are still returned.
Bytes containerOf(const Bytes& content) {
  Bytes out;
  EXPECT_EQ(rk::fs::compressContainer(content.data(), content.size(), out), 0);
  return out;
}

// One record as the file keeps it: eight name bytes padded with zeros, then the score low byte
// first, so 312 (0x138) ends in 38 01 00 00. A name of eight bytes or more fills the field and
// leaves no terminator.
Bytes record(const std::string& name, std::uint32_t score) {
  Bytes r(12, 0);
  for (std::size_t i = 0; i < name.size() && i < 8; ++i) r[i] = static_cast<std::uint8_t>(name[i]);
  for (int b = 0; b < 4; ++b) r[8 + b] = static_cast<std::uint8_t>(score >> (8 * b));
  return r;
}

class ScoreFile : public testing::Test {
 protected:
  std::string scorePath() const { return dir_.file("score_data.sca"); }
  // Each call makes a fresh unit, so what it shows came from the disk or the defaults, never from
  // an earlier unit. The result of load is ignored, which lets damaged files go through here too.
  std::unique_ptr<ScoreUnit> loaded() {
    auto unit = std::make_unique<ScoreUnit>();
    unit->load(dir_.path().c_str());
    return unit;
  }

  rktest::ErrorLogCapture log_;
  rktest::BoxRecorder boxes_;
  rktest::TempDir dir_;
};

TEST_F(ScoreFile, NoFileGivesTheDefaultTable) {
  auto unit = loaded();
  ASSERT_EQ(unit->count(), 10u);
  EXPECT_EQ(unit->getScoreData(1).name, "＊＊＊");
  EXPECT_EQ(unit->getScoreData(1).score, 40000u);
  EXPECT_EQ(unit->getScoreData(10).score, 78u);
  // Ranks outside 1 to 10 are held to the nearest end: 0 reads as the first and 11 as the last.
  EXPECT_EQ(unit->getScoreData(0).score, 40000u);
  EXPECT_EQ(unit->getScoreData(11).score, 78u);
  EXPECT_EQ(unit->getScoreData(4).score, 5000u);
  // A score ranks below those equal to it, so 40000 would come second and 40001 first. One that
  // does not beat the lowest, 78, has no rank and gives 0.
  const std::pair<std::uint32_t, unsigned> ranks[] = {{40000, 2}, {40001, 1}, {78, 0}, {79, 10}, {0, 0}};
  for (auto [score, rank] : ranks) EXPECT_EQ(unit->getNowRank(score), rank) << score;
  EXPECT_TRUE(log_.empty());
}

TEST_F(ScoreFile, SavedTableIsTenRecordsLowestFirstAndReadsBack) {
  auto unit = loaded();
  unit->insertRankIn(5, "LOW");  // lower than all: still replaces the lowest
  EXPECT_EQ(unit->getScoreData(10).name, "LOW");
  unit->insertRankIn(3000, "AB");
  unit->insertRankIn(3000, "CD");  // the later equal score ranks above
  // 78, then LOW and 156 went: 312 625 1250 2500 AB CD 5000 ...
  EXPECT_EQ(unit->getScoreData(5).name, "CD");
  EXPECT_EQ(unit->getScoreData(6).name, "AB");
  unit->save(dir_.path().c_str());

  const Bytes file = fileBytes(scorePath());
  ASSERT_GE(file.size(), 16u);
  // The header's first four bytes are the unpacked size, low byte first: ten records of 12 bytes
  // make 120. Its last eight bytes stay zero.
  EXPECT_EQ(file[0] | file[1] << 8 | file[2] << 16 | file[3] << 24, 120);
  EXPECT_EQ(file[8] | file[9] | file[10] | file[11] | file[12] | file[13] | file[14] | file[15], 0);
  Bytes payload;
  ASSERT_TRUE(rk::fs::inflateContainer(file.data(), file.size(), payload));
  EXPECT_EQ(payload, unit->payload());
  Bytes expectedStart = record("＊＊＊", 312);
  const Bytes second = record("＊＊＊", 625);
  expectedStart.insert(expectedStart.end(), second.begin(), second.end());
  // The two lowest survivors open the payload. The three inserts pushed out 78, 5 and 156 in turn,
  // which leaves 312 and 625 at the bottom.
  EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 24), expectedStart);
  EXPECT_EQ(rktest::namesBeginningWith(dir_.path(), "score_data.sca."), std::vector<std::string>{}) << "a temporary left";

  auto again = loaded();
  EXPECT_EQ(again->payload(), payload);
  EXPECT_EQ(again->getScoreData(5).name, "CD");
  EXPECT_EQ(again->getScoreData(1).score, 40000u);
  EXPECT_TRUE(log_.empty());
}

TEST_F(ScoreFile, LongNamesAreKeptAsSevenBytesWithoutSplittingACharacter) {
  auto unit = loaded();
  unit->insertRankIn(90000, "ABCDEFGHIJ");
  // Two bytes a character, so a cut at seven bytes would halve the fourth; three whole characters,
  // six bytes, are kept.
  unit->insertRankIn(80000, "ＡＢＣＤ");  // 8 bytes
  const Bytes payload = unit->payload();
  // The highest score is the last record, so 90000 fills the final 12 bytes and 80000 the 12
  // before them.
  EXPECT_EQ(Bytes(payload.end() - 12, payload.end()), record("ABCDEFG", 90000));
  EXPECT_EQ(Bytes(payload.end() - 24, payload.end() - 12), record("ＡＢＣ", 80000));
  // The ranking shows the names as the file keeps them, before and after a restart.
  unit->save(dir_.path().c_str());
  auto again = loaded();
  for (const ScoreUnit* u : {unit.get(), again.get()}) {
    EXPECT_EQ(u->getScoreData(1).name, "ABCDEFG");
    EXPECT_EQ(u->getScoreData(2).name, "ＡＢＣ");
  }
}

TEST_F(ScoreFile, NameFillingItsWholeFieldIsReadWithoutOverrun) {
  Bytes payload;
  for (int i = 0; i < 10; ++i) {
    // The score follows the name directly. Reading the top record's name until a zero would take
    // in its low score byte, 109, and give "12345678m".
    Bytes r = record("12345678", 100 + i);  // no terminator inside the field
    payload.insert(payload.end(), r.begin(), r.end());
  }
  writeFile(scorePath(), containerOf(payload));
  auto unit = loaded();
  EXPECT_EQ(unit->getScoreData(1).name, "12345678");
  EXPECT_EQ(unit->getScoreData(1).score, 109u);
  EXPECT_TRUE(log_.empty());
}

TEST_F(ScoreFile, LongerPayloadKeepsItsFirstTenRecords) {
  Bytes payload;
  for (int i = 0; i < 11; ++i) {
    // Scores rise from 1000 to 11000. Dropping the eleventh record drops the highest, so the first
    // rank is 10000.
    Bytes r = record("N", 1000 * (i + 1));
    payload.insert(payload.end(), r.begin(), r.end());
  }
  writeFile(scorePath(), containerOf(payload));
  auto unit = loaded();
  EXPECT_EQ(unit->count(), 10u);
  EXPECT_EQ(unit->getScoreData(1).score, 10000u);
}

// The name becomes the end of the gtest test name, so it must be unique among the cases and hold
// only letters, digits or underscores.
struct DamagedCase {
  const char* name;
  Bytes file;
};

// Five records' worth of bytes in a well-formed container: unpacking works, and it is the length,
// 60 instead of 120, that makes the file damaged.
Bytes shortPayloadFile() { return containerOf(Bytes(60, 'x')); }
Bytes emptyPayloadFile() { return containerOf(Bytes()); }
// A full 16-byte header that promises 120 bytes unpacked, with no stream behind it.
Bytes headerOnly() { return Bytes{120, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }
// Adds 40 bytes, the number held in the header's second field, so the sizes agree and only the
// content of the stream is wrong.
Bytes garbageStream() {
  Bytes b = headerOnly();
  for (int i = 0; i < 40; ++i) b.push_back(static_cast<std::uint8_t>(i * 37));
  return b;
}
// The unpacked size becomes 0xFFFFFFFF, one byte short of 4 GiB. The load must end in the ordinary
// damage report whatever size the header claims.
Bytes hugeClaim() {
  Bytes b = garbageStream();
  b[0] = b[1] = b[2] = b[3] = 0xFF;
  return b;
}

class DamagedScoreFile : public ScoreFile, public testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedScoreFile, IsReportedAndGivesTheDefaultTable) {
  writeFile(scorePath(), GetParam().file);
  auto unit = loaded();
  ASSERT_EQ(unit->count(), 10u);
  EXPECT_EQ(unit->getScoreData(1).name, "＊＊＊");
  EXPECT_EQ(unit->getScoreData(1).score, 40000u);
  EXPECT_EQ(unit->getScoreData(10).score, 78u);
  EXPECT_EQ(log_.entries("status::ScoreUnit::load"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedScoreFile,
                         testing::Values(DamagedCase{"EmptyFile", {}}, DamagedCase{"ShortHeader", {120, 0, 0}},
                                         DamagedCase{"HeaderOnly", headerOnly()},
                                         DamagedCase{"GarbageStream", garbageStream()},
                                         DamagedCase{"HugeSizeClaim", hugeClaim()},
                                         DamagedCase{"ShortPayload", shortPayloadFile()},
                                         DamagedCase{"EmptyPayload", emptyPayloadFile()}),
                         [](const testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

// A score file that is no regular file (a named pipe, a folder) is read at
// once as a damaged one: reported, the default table. The save then puts a
// regular file in place of the pipe or the empty folder.
TEST_F(ScoreFile, AScoreFileThatIsNoRegularFileIsReadAtOnceAsDamaged) {
  for (const bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "a named pipe" : "a folder");
    // The first turn ends with a regular file saved at this path; it has to go before the second
    // turn can make a folder there.
    std::filesystem::remove_all(scorePath());
    if (pipe)
      ASSERT_EQ(mkfifo(scorePath().c_str(), 0600), 0);
    else
      std::filesystem::create_directory(scorePath());
    log_.clear();
    // Opening a named pipe for reading normally waits for a writer, so a load that opened it could
    // hang. The watch must stand before the load to notice such an open.
    rktest::PipeWatch watch({scorePath()});
    auto unit = loaded();
    EXPECT_EQ(watch.stop(), 0) << "the pipe was opened to be read";
    EXPECT_EQ(log_.entries("status::ScoreUnit::load"), 1u) << log_.text();
    const std::string why = pipe ? "no regular file (a named pipe or a device)" : "a folder stands at its name";
    EXPECT_NE(log_.text().find("status::ScoreUnit::load\n" + scorePath() + "\n" + why), std::string::npos)
        << log_.text();
    ASSERT_EQ(unit->count(), 10u);
    EXPECT_EQ(unit->getScoreData(1).score, 40000u);
    EXPECT_TRUE(unit->save(dir_.path().c_str()));
    EXPECT_TRUE(std::filesystem::is_regular_file(scorePath()));
    EXPECT_EQ(loaded()->getScoreData(1).score, 40000u);
  }
  EXPECT_TRUE(boxes_.boxes.empty());
}

// Ten records of `score` each, in a container.
Bytes tableOf(std::uint32_t score) {
  Bytes payload;
  for (int i = 0; i < 10; ++i) {
    const Bytes r = record("TOP", score);
    payload.insert(payload.end(), r.begin(), r.end());
  }
  return containerOf(payload);
}

// A score file far larger than any the game writes (1 GiB, sparse, that
// begins as a score file) is taken as a damaged one without being read: the
// default table, one error-log entry naming the file and its size, no box;
// the next save replaces it.
TEST_F(ScoreFile, AFileFarLargerThanAnyTheGameWritesIsNotReadAndTheSaveReplacesIt) {
  // The head is a valid table topped by 90000, so a load that used the start of the file would
  // show 90000 instead of the default 40000.
  const Bytes head = tableOf(90000);
  ASSERT_TRUE(rktest::makeSparseFile(scorePath(), 1ull << 30, std::string(head.begin(), head.end())));
  const long long readBefore = rktest::bytesReadByProcess();
  auto unit = loaded();
  // A negative count means the kernel keeps none, and the check is skipped. Otherwise 1 MiB is
  // allowed for unrelated reads, far below the file's 1 GiB.
  if (readBefore >= 0) {
    EXPECT_LT(rktest::bytesReadByProcess() - readBefore, 1 << 20) << "the file was read";
  }
  ASSERT_EQ(unit->count(), 10u);
  EXPECT_EQ(unit->getScoreData(1).score, 40000u);
  EXPECT_EQ(log_.entries("status::ScoreUnit::load"), 1u) << log_.text();
  EXPECT_NE(log_.text().find("status::ScoreUnit::load\n" + scorePath() + "\n1073741824 bytes"), std::string::npos)
      << log_.text();
  EXPECT_TRUE(boxes_.boxes.empty());
  ASSERT_TRUE(unit->save(dir_.path().c_str()));
  // What save writes must stay within the size load accepts, or the game would reject its own file
  // at the next start.
  EXPECT_LE(fileBytes(scorePath()).size(), ScoreUnit::kLargestFile);
  log_.clear();
  EXPECT_EQ(loaded()->getScoreData(1).score, 40000u);
  EXPECT_TRUE(log_.empty()) << log_.text();
}

// A score file of the largest size read (a table with bytes after its
// stream) is read; one a byte longer is taken as a damaged one.
TEST_F(ScoreFile, AFileAtTheBoundIsReadAndOneByteLongerIsDamaged) {
  for (const std::size_t size : {ScoreUnit::kLargestFile, ScoreUnit::kLargestFile + 1}) {
    const bool read = size == ScoreUnit::kLargestFile;
    SCOPED_TRACE(std::to_string(size) + " bytes");
    Bytes file = tableOf(7000);
    // Zeros after the stream bring the file to the exact size and leave the table intact, so the
    // size alone decides between 7000 and the default 40000.
    file.resize(size, 0);
    writeFile(scorePath(), file);
    log_.clear();
    EXPECT_EQ(loaded()->getScoreData(1).score, read ? 7000u : 40000u);
    EXPECT_EQ(log_.entries("status::ScoreUnit::load"), read ? 0u : 1u) << log_.text();
  }
}

TEST_F(ScoreFile, AFailedSaveKeepsTheOldFile) {
  auto unit = loaded();
  EXPECT_TRUE(unit->save(dir_.path().c_str()));
  const Bytes before = fileBytes(scorePath());
  rktest::UnwritableFolder unwritable(dir_.path());  // the temporary cannot be made
  // The rest proves something only if the folder really refuses new files, so the test stops here
  // when it does not.
  ASSERT_TRUE(unwritable.held());
  // Changes the table, so that a save reaching the old file would alter its bytes and show in the
  // comparison.
  unit->insertRankIn(99999, "NEW");
  EXPECT_FALSE(unit->save(dir_.path().c_str()));
  EXPECT_EQ(fileBytes(scorePath()), before);
  ASSERT_EQ(boxes_.boxes.size(), 1u);  // the compressor's own box
  // Box and log entry name the file that is on disk, one separator throughout.
  const std::string told = "「" + scorePath() + "」の作成に失敗しました。";
  EXPECT_EQ(boxes_.boxes[0].text, told);
  EXPECT_EQ(rktest::countOf(log_.text(), told + "\n"), 1u) << log_.text();
}

// A null folder is a normal case for load, which succeeds with the defaults. Save returns false
// but shows no box, although the table is full by then.
TEST_F(ScoreFile, WithoutASaveFolderTheDefaultTableIsUsedAndNothingIsWritten) {
  ScoreUnit unit;
  EXPECT_TRUE(unit.load(nullptr));
  EXPECT_EQ(unit.count(), 10u);
  EXPECT_EQ(unit.getScoreData(1).score, 40000u);
  EXPECT_FALSE(unit.save(nullptr));
  EXPECT_TRUE(boxes_.boxes.empty());
}

// The unit is never loaded, so it has no records. A file saved from it would be an empty payload,
// which the next load reports as damage.
TEST_F(ScoreFile, AnEmptyTableWritesNothing) {
  ScoreUnit unit;
  unit.save(dir_.path().c_str());
  EXPECT_FALSE(std::filesystem::exists(scorePath()));
}

// Needs a process with no instance yet, since the first two calls check what happens without one:
// both are logged, and getInstance gives null.
TEST(ScoreUnitSingleton, MisuseIsReportedUnderTheQualifiedName) {
  rktest::ErrorLogCapture log;
  EXPECT_EQ(ScoreUnit::getInstance(), nullptr);
  ScoreUnit::destroyInstance();
  EXPECT_EQ(log.entries("status::ScoreUnit::getInstance"), 1u);
  EXPECT_EQ(log.entries("status::ScoreUnit::destroyInstance"), 1u);
  ScoreUnit* first = ScoreUnit::createInstance();
  ScoreUnit* second = ScoreUnit::createInstance();
  EXPECT_EQ(log.entries("status::ScoreUnit::createInstance"), 1u);
  EXPECT_EQ(ScoreUnit::getInstancePtr(), second);
  // The second create took over the instance pointer, so destroyInstance no longer reaches the
  // first object and the test must delete it itself.
  delete first;
  ScoreUnit::destroyInstance();
  EXPECT_EQ(ScoreUnit::getInstancePtr(), nullptr);
}

}  // namespace
