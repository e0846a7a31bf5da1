// Files and folders: Windows text modes, name lookup, folders, the app-data folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/fs.h"
#include "host/text.h"
#include "save_under_way.h"
#include "support/env_guard.h"
#include "support/permission_checks.h"
#include "support/pipe_watch.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;

// A fresh folder per test; `path` is ASCII, so it is both a native and a program path.
class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = stdfs::path(RK_BINARY_DIR) / "test-fs" / (std::string(info->name()) + "-" + std::to_string(getpid()));
    stdfs::remove_all(root_);
    stdfs::create_directories(root_);
  }
  void TearDown() override { stdfs::remove_all(root_); }

  std::string path(const std::string& name) const { return root_.string() + "/" + name; }

  void writeRaw(const std::string& name, const std::string& bytes) const {
    std::ofstream out(root_ / stdfs::u8path(name), std::ios::binary);
    out << bytes;
  }
  std::string readRaw(const std::string& name) const {
    std::ifstream in(root_ / stdfs::u8path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Reads a stream to its end with fread, in small pieces.
  static std::string readAll(std::FILE* f) {
    std::string out;
    char buffer[3];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    return out;
  }

  stdfs::path root_;
};

TEST_F(FsTest, TextWriteTurnsLfIntoCrLf) {
  std::FILE* f = host::fs::open(path("out.txt"), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("a\nb\r\nc", f);
  std::fprintf(f, "%d\n", 42);
  std::fclose(f);
  EXPECT_EQ(readRaw("out.txt"), "a\r\nb\r\r\nc42\r\n");
}

TEST_F(FsTest, TextReadTurnsCrLfIntoLfAndKeepsLoneCr) {
  writeRaw("in.txt", "x\ry\r\n\r\nz\r\r\nend\r");
  for (const char* mode : {"r", "rt"}) {
    std::FILE* f = host::fs::open(path("in.txt"), mode);
    ASSERT_NE(f, nullptr) << mode;
    EXPECT_EQ(readAll(f), "x\ry\n\nz\r\nend\r") << mode;
    std::fclose(f);
  }
  // Counting with getc sees the translated characters.
  std::FILE* f = host::fs::open(path("in.txt"), "r");
  int count = 0;
  while (std::getc(f) != EOF) ++count;
  std::fclose(f);
  EXPECT_EQ(count, 12);
}

TEST_F(FsTest, BinaryModesPassBytesThrough) {
  const std::string bytes("a\r\nb\n\r\0c", 8);
  std::FILE* f = host::fs::open(path("bin"), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  EXPECT_EQ(readRaw("bin"), bytes);
  f = host::fs::open(path("bin"), "rb");
  EXPECT_EQ(readAll(f), bytes);
  std::fclose(f);
}

TEST_F(FsTest, TextTextRoundTripIsExact) {
  const std::string text = "line\r\n\n\r\rlast";
  std::FILE* f = host::fs::open(path("t.txt"), "wt");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  f = host::fs::open(path("t.txt"), "r");
  EXPECT_EQ(readAll(f), text);
  std::fclose(f);
}

TEST_F(FsTest, AppendModesAddToTheEnd) {
  writeRaw("log.txt", "one\r\n");
  std::FILE* f = host::fs::open(path("log.txt"), "a");
  ASSERT_NE(f, nullptr);
  std::fputs("two\n", f);
  std::fclose(f);
  f = host::fs::open(path("log.txt"), "ab");
  std::fputs("three\n", f);
  std::fclose(f);
  EXPECT_EQ(readRaw("log.txt"), "one\r\ntwo\r\nthree\n");
  // "a" makes the file when it is missing.
  f = host::fs::open(path("new.txt"), "a");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(stdfs::exists(root_ / "new.txt"));
}

TEST_F(FsTest, TextStreamPositionsAreRawFilePositions) {
  writeRaw("pos.txt", "ab\r\ncd\r\n");
  std::FILE* f = host::fs::open(path("pos.txt"), "r");
  char line[16];
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "ab\n");
  EXPECT_EQ(std::ftell(f), 4);
  ASSERT_EQ(std::fseek(f, 0, SEEK_END), 0);
  EXPECT_EQ(std::ftell(f), 8);
  ASSERT_EQ(std::fseek(f, 4, SEEK_SET), 0);
  EXPECT_EQ(readAll(f), "cd\n");
  std::fclose(f);
}

TEST_F(FsTest, ModesAreCheckedLikeTheWindowsRuntime) {
  writeRaw("m.txt", "x");
  for (const char* good : {"r", "rb", "rt", "r+", "r+b", "rb+", "w+t", "a+"}) {
    std::FILE* f = host::fs::open(path("m.txt"), good);
    EXPECT_NE(f, nullptr) << good;
    if (f) std::fclose(f);
    writeRaw("m.txt", "x");
  }
  for (const char* bad : {"", "x", "rw", "r++", "rbt", "bb", "+r"}) {
    EXPECT_EQ(host::fs::open(path("m.txt"), bad), nullptr) << bad;
  }
  EXPECT_EQ(host::fs::open(path("m.txt"), nullptr), nullptr);
  EXPECT_EQ(host::fs::open(path("missing.txt"), "r"), nullptr);
}

// Reading opens regular files only: a named pipe would wait for a writer that
// never comes, a device may never answer, and a folder is no file. Each is
// refused at once, with the reason in errno.
TEST_F(FsTest, ReadingRefusesWhatIsNoRegularFileWithoutWaiting) {
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  stdfs::create_directories(root_ / "folder");
  struct Case {
    std::string path;
    int error;
  } cases[] = {{path("pipe"), ENXIO}, {path("PIPE"), ENXIO}, {path("folder"), EISDIR}, {"/dev/null", ENXIO}};
  rktest::PipeWatch watch({path("pipe")});
  for (const Case& c : cases) {
    for (const char* mode : {"r", "rb", "rt", "r+", "r+b"}) {
      SCOPED_TRACE(c.path + " " + mode);
      errno = 0;
      std::FILE* f = host::fs::open(c.path, mode);
      EXPECT_EQ(f, nullptr);
      EXPECT_EQ(errno, c.error);
      if (f) std::fclose(f);
    }
  }
  EXPECT_EQ(watch.stop(), 0) << "the pipe was opened to be read";
  // A regular file still reads and updates as before.
  writeRaw("file", "abc");
  std::FILE* f = host::fs::open(path("file"), "r+b");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fputc('X', f), 'X');
  std::fclose(f);
  EXPECT_EQ(readRaw("file"), "Xbc");
}

// Writing opens regular files only too: a named pipe is never written into,
// even with a reader there that would let an open go through, and a folder
// or a device is refused; each at once, the reason in errno.
TEST_F(FsTest, WritingRefusesWhatIsNoRegularFile) {
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  stdfs::create_directories(root_ / "folder");
  rktest::PipeReader reader({path("pipe")});
  ASSERT_TRUE(reader.reading());
  struct Case {
    std::string path;
    int error;
  } cases[] = {{path("pipe"), ENXIO}, {path("folder"), EISDIR}, {"/dev/null", ENXIO}};
  for (const Case& c : cases) {
    for (const char* mode : {"w", "wb", "wt", "w+", "a", "ab", "a+b"}) {
      SCOPED_TRACE(c.path + " " + mode);
      errno = 0;
      std::FILE* f = host::fs::open(c.path, mode);
      EXPECT_EQ(f, nullptr);
      EXPECT_EQ(errno, c.error);
      if (f) {
        std::fputs("written", f);
        std::fclose(f);
      }
    }
  }
  EXPECT_EQ(reader.stop(), 0u) << "bytes written into the pipe";
  EXPECT_TRUE(stdfs::is_fifo(path("pipe")));
}

// A save beside whatever stands at the names earlier versions gave their
// temporaries (`<file>.tmp`, `.tmp.1` … `.tmp.99`): an empty folder, a folder
// with a file in it, a link to another file, a dangling link, a named pipe
// with a reader (so a writer's open would go through), files saves cut short
// left (at the first name, or at later ones while the first is free or held;
// one read-only, which the user's own save may remove though not write), a
// save such a version is writing now, names that are not the temporaries'.
// The saves run as a user's would, held by the files' permissions. The save
// always succeeds; the bytes reach the file and nothing else; what a save did
// not make is left as it was, and so is a running save's file; every
// left-over at a temporary's name is removed; no temporary of the save
// remains.
TEST_F(FsTest, ASaveTakesATemporaryNameNothingHoldsAndLeavesNone) {
  writeRaw("elsewhere", "kept");
  enum Kind { kFolder, kFolderWithAFile, kLink, kDanglingLink, kPipe, kLeftOverFile, kReadOnly, kSaveUnderWay };
  struct Held {
    std::string name;
    Kind kind;
  };
  struct Case {
    const char* name;
    std::vector<Held> held;
    std::vector<std::string> kept;  // what stands beside the file afterwards
  } cases[] = {
      {"empty-folder", {{"empty-folder.tmp", kFolder}}, {"empty-folder.tmp"}},
      {"full-folder", {{"full-folder.tmp", kFolderWithAFile}}, {"full-folder.tmp"}},
      {"link", {{"link.tmp", kLink}}, {"link.tmp"}},
      {"dangling", {{"dangling.tmp", kDanglingLink}}, {"dangling.tmp"}},
      {"pipe", {{"pipe.tmp", kPipe}}, {"pipe.tmp"}},
      {"left-over", {{"left-over.tmp", kLeftOverFile}}, {}},
      {"read-only", {{"read-only.tmp", kReadOnly}, {"read-only.tmp.4", kReadOnly}}, {}},
      {"two-held", {{"two-held.tmp", kFolder}, {"two-held.tmp.1", kLink}}, {"two-held.tmp", "two-held.tmp.1"}},
      {"held-then-left", {{"held-then-left.tmp", kFolder}, {"held-then-left.tmp.1", kLeftOverFile}},
       {"held-then-left.tmp"}},
      {"free-then-left", {{"free-then-left.tmp.1", kLeftOverFile}}, {}},
      {"left-far-on",
       {{"left-far-on.tmp.7", kLeftOverFile}, {"left-far-on.tmp.99", kLeftOverFile}, {"left-far-on.tmp.3", kPipe}},
       {"left-far-on.tmp.3"}},
      {"under-way", {{"under-way.tmp", kSaveUnderWay}}, {"under-way.tmp"}},
      {"under-way-and-left",
       {{"under-way-and-left.tmp", kLeftOverFile}, {"under-way-and-left.tmp.1", kSaveUnderWay},
        {"under-way-and-left.tmp.2", kLeftOverFile}},
       {"under-way-and-left.tmp.1"}},
      {"not-its-names",
       {{"not-its-names.tmp.100", kLeftOverFile}, {"not-its-names.tmp.01", kLeftOverFile},
        {"not-its-names.tmp.", kLeftOverFile}, {"not-its-names.tmpx", kLeftOverFile},
        {"not-its-names.tmp.1x", kLeftOverFile}, {"not-its-names.tmp.0", kLeftOverFile},
        {"not-its-names.tmp.2", kLink}},
       {"not-its-names.tmp.", "not-its-names.tmp.0", "not-its-names.tmp.01", "not-its-names.tmp.100",
        "not-its-names.tmp.1x", "not-its-names.tmp.2", "not-its-names.tmpx"}},
  };
  std::vector<std::string> pipes;
  std::vector<std::unique_ptr<rktest::SaveUnderWay>> underWay;
  for (const Case& c : cases) {
    writeRaw(c.name, "the old save");
    for (const Held& held : c.held) {
      const std::string at = path(held.name);
      switch (held.kind) {
        case kFolder: stdfs::create_directories(at); break;
        case kFolderWithAFile:
          stdfs::create_directories(at);
          writeRaw(held.name + "/inside", "inside");
          break;
        case kLink: ASSERT_EQ(symlink(path("elsewhere").c_str(), at.c_str()), 0); break;
        case kDanglingLink: ASSERT_EQ(symlink(path("nowhere").c_str(), at.c_str()), 0); break;
        case kPipe: ASSERT_EQ(mkfifo(at.c_str(), 0600), 0), pipes.push_back(at); break;
        case kLeftOverFile: writeRaw(held.name, "an interrupted save, longer than the new one"); break;
        case kReadOnly:
          writeRaw(held.name, "an interrupted save");
          ASSERT_EQ(chmod(at.c_str(), 0444), 0);
          break;
        case kSaveUnderWay:
          ASSERT_TRUE(underWay.emplace_back(std::make_unique<rktest::SaveUnderWay>(at))->holding()) << at;
          break;
      }
    }
  }
  rktest::PipeReader reader(pipes);
  ASSERT_TRUE(reader.reading());
  const rktest::PermissionChecks asAUser;
  ASSERT_TRUE(asAUser.held());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_TRUE(host::fs::replaceWithNewFile(path(c.name), "saved", 5)) << std::strerror(errno);
    EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(path(c.name))));
    EXPECT_EQ(readRaw(c.name), "saved");
    EXPECT_EQ(rktest::namesBeginningWith(root_, std::string(c.name) + "."), c.kept);
  }
  EXPECT_EQ(reader.stop(), 0u) << "bytes written into the pipe";
  EXPECT_EQ(readRaw("elsewhere"), "kept");
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(root_ / "nowhere")));
  EXPECT_EQ(readRaw("full-folder.tmp/inside"), "inside");
  EXPECT_TRUE(stdfs::is_fifo(path("pipe.tmp")));
  EXPECT_TRUE(stdfs::is_symlink(path("link.tmp")));
  EXPECT_EQ(readRaw("under-way.tmp"), "half") << "a running save's file as it wrote it";
  EXPECT_EQ(readRaw("under-way-and-left.tmp.1"), "half");
  EXPECT_EQ(readRaw("not-its-names.tmp.100"), "an interrupted save, longer than the new one");
}

// Two saves of one file at once, as two copies of the program sharing a home
// folder make them, over and over: each call opens its own files, as another
// process's would. Every save succeeds, a reader meanwhile only ever finds a
// whole file (one save's bytes, never an empty or torn file), and after each
// round the file is one of the two and no temporary remains. The files are
// large, so that a save whose temporary another one removed or replaced
// while it wrote would put a torn file in place.
TEST_F(FsTest, TwoSavesAtOnceEachPutAWholeFileInPlace) {
  const std::string file = path("shared");
  const std::string saves[2] = {std::string(256 * 1024, 'a'), std::string(256 * 1024, 'b')};
  writeRaw("shared", saves[0]);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::string torn;  // the first file found that is neither save's, in short
  std::thread reader([&] {
    while (!done) {
      const std::string found = readRaw("shared");
      ++reads;
      if (found != saves[0] && found != saves[1] && torn.empty())
        torn = std::to_string(found.size()) + " bytes, beginning \"" + found.substr(0, 1) + "\"";
    }
  });
  constexpr int kRounds = 200;
  int failures = 0, notWhole = 0, leftBehind = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> ready{0};
    bool saved[2] = {false, false};
    auto save = [&](int which) {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      saved[which] = host::fs::replaceWithNewFile(file, saves[which].data(), saves[which].size());
    };
    std::thread first(save, 0), second(save, 1);
    first.join();
    second.join();
    failures += !saved[0] + !saved[1];
    const std::string found = readRaw("shared");
    notWhole += found != saves[0] && found != saves[1];
    leftBehind += !rktest::namesBeginningWith(root_, "shared.").empty();
  }
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0) << "saves that failed";
  EXPECT_EQ(notWhole, 0) << "rounds that ended with a file neither save wrote";
  EXPECT_EQ(leftBehind, 0) << "rounds that left a temporary";
  EXPECT_EQ(torn, "") << "found by the reader, in " << reads << " reads";
}

// A save that cannot be written whole (the file-size limit stops its write,
// its folder may not be written into): false with the reason, the old file
// as it was, and no temporary left behind. The limit is set in a child
// process of its own, which reports by its exit status.
TEST_F(FsTest, ASaveThatFailsLeavesTheOldFileAndNoTemporary) {
  writeRaw("limited", "the old save");
  const std::string big(64 * 1024, 'x');
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    const bool refused = setrlimit(RLIMIT_FSIZE, &limit) == 0 &&
                         !host::fs::replaceWithNewFile(path("limited"), big.data(), big.size()) && errno == EFBIG;
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write past the limit was not refused";
  EXPECT_EQ(readRaw("limited"), "the old save");
  EXPECT_EQ(rktest::namesBeginningWith(root_, "limited."), std::vector<std::string>{});

  stdfs::create_directory(root_ / "refusing");
  writeRaw("refusing/file", "the old save");
  {
    const rktest::UnwritableFolder refusing(path("refusing"));
    ASSERT_TRUE(refusing.held());
    errno = 0;
    EXPECT_FALSE(host::fs::replaceWithNewFile(path("refusing/file"), "saved", 5));
    EXPECT_EQ(errno, EACCES);
  }
  EXPECT_EQ(readRaw("refusing/file"), "the old save");
  EXPECT_EQ(rktest::namesBeginningWith(path("refusing"), ""), std::vector<std::string>{"file"});
}

// A folder at a save's name is taken as a damaged file and nothing in it is
// lost: an empty one goes, one holding files and folders is moved whole to
// `<name>.folder-<n>`, the first such name nothing holds (a file, an empty
// folder, a dangling link stand at the first ones and are left as they
// were), cut to the folder's limit on a name. A link at the name (to a
// folder or a file) or a named pipe is replaced itself, as before, and what
// the link led to is untouched. Each save succeeds with the bytes in place.
TEST_F(FsTest, ASaveOverAFolderRemovesItWhenEmptyAndElseMovesItAsideWhole) {
  enum Kind { kEmptyFolder, kFullFolder, kLinkToAFolder, kLinkToAFile, kPipe };
  const std::string longName(250, 'n');
  struct Case {
    std::string name;
    Kind kind;
    std::string movedTo;  // where the folder went, when it was moved
  } cases[] = {
      {"empty", kEmptyFolder, ""},
      {"full", kFullFolder, "full.folder-1"},
      {"taken", kFullFolder, "taken.folder-4"},
      {longName, kFullFolder, longName.substr(0, 246) + ".folder-1"},
      {"link-to-folder", kLinkToAFolder, ""},
      {"link-to-file", kLinkToAFile, ""},
      {"pipe", kPipe, ""},
  };
  writeRaw("elsewhere", "kept");
  stdfs::create_directories(root_ / "elsewhere-folder" / "inner");
  writeRaw("elsewhere-folder/inner/file", "kept inside");
  writeRaw("taken.folder-1", "a file of the player's");
  stdfs::create_directory(root_ / "taken.folder-2");
  ASSERT_EQ(symlink(path("nowhere").c_str(), path("taken.folder-3").c_str()), 0);
  const std::string inside = std::string("bytes\0\r\n\xff of its own", 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    const std::string at = path(c.name);
    switch (c.kind) {
      case kEmptyFolder: stdfs::create_directory(at); break;
      case kFullFolder:
        stdfs::create_directories(stdfs::path(at) / "sub" / "deeper");
        writeRaw(c.name + "/file", inside);
        writeRaw(c.name + "/sub/deeper/file", inside + "2");
        break;
      case kLinkToAFolder: ASSERT_EQ(symlink(path("elsewhere-folder").c_str(), at.c_str()), 0); break;
      case kLinkToAFile: ASSERT_EQ(symlink(path("elsewhere").c_str(), at.c_str()), 0); break;
      case kPipe: ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); break;
    }
    std::vector<std::string> moved;
    errno = 0;
    EXPECT_TRUE(host::fs::replaceWithNewFile(at, "saved", 5, &moved)) << std::strerror(errno);
    EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(at)));
    EXPECT_EQ(readRaw(c.name), "saved");
    EXPECT_EQ(moved, c.movedTo.empty() ? std::vector<std::string>{} : std::vector<std::string>{path(c.movedTo)});
    if (!c.movedTo.empty()) {
      EXPECT_EQ(readRaw(c.movedTo + "/file"), inside);
      EXPECT_EQ(readRaw(c.movedTo + "/sub/deeper/file"), inside + "2");
    }
  }
  EXPECT_EQ(rktest::namesBeginningWith(root_, "empty"), std::vector<std::string>{"empty"});
  EXPECT_EQ(readRaw("taken.folder-1"), "a file of the player's");
  EXPECT_TRUE(stdfs::is_directory(root_ / "taken.folder-2") && stdfs::is_empty(root_ / "taken.folder-2"));
  EXPECT_TRUE(stdfs::is_symlink(root_ / "taken.folder-3"));
  EXPECT_EQ(readRaw("elsewhere"), "kept");
  EXPECT_EQ(readRaw("elsewhere-folder/inner/file"), "kept inside");
  EXPECT_EQ(rktest::namesBeginningWith(root_, "link-to-folder"), std::vector<std::string>{"link-to-folder"});
}

// A folder holding files whose every name aside (`.folder-1` … `.folder-100`)
// is taken can be neither replaced nor moved: the save fails with EEXIST, the
// folder and what holds those names stay as they were, no temporary remains.
TEST_F(FsTest, ASaveOverAFolderThatCannotBeMovedFailsAndKeepsIt) {
  stdfs::create_directory(root_ / "full");
  writeRaw("full/file", "inside");
  for (int n = 1; n <= 100; ++n) writeRaw("full.folder-" + std::to_string(n), "taken");
  std::vector<std::string> moved;
  errno = 0;
  EXPECT_FALSE(host::fs::replaceWithNewFile(path("full"), "saved", 5, &moved));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(moved, std::vector<std::string>{});
  EXPECT_EQ(readRaw("full/file"), "inside");
  EXPECT_EQ(readRaw("full.folder-100"), "taken");
  EXPECT_EQ(rktest::namesBeginningWith(root_, "full.").size(), 100u) << "a temporary left, or a name added";
}

// The program's own files beside the saves (the error log) are opened never
// through a link: a link at the name, to a file or to nothing, is refused in
// every mode with ELOOP, and the file it points to stays as it was. The
// ordinary open still follows links.
TEST_F(FsTest, OpeningWithoutFollowingRefusesALinkInEveryMode) {
  writeRaw("elsewhere", "kept");
  ASSERT_EQ(symlink(path("elsewhere").c_str(), path("link").c_str()), 0);
  ASSERT_EQ(symlink(path("nowhere").c_str(), path("dangling").c_str()), 0);
  for (const char* name : {"link", "dangling", "LINK"}) {
    for (const char* mode : {"r", "rb", "r+", "w", "wb", "w+", "a", "ab", "a+"}) {
      SCOPED_TRACE(std::string(name) + " " + mode);
      errno = 0;
      std::FILE* f = host::fs::openNoFollow(path(name), mode);
      EXPECT_EQ(f, nullptr);
      EXPECT_EQ(errno, ELOOP);
      if (f) {
        std::fputs("written", f);
        std::fclose(f);
      }
    }
  }
  EXPECT_EQ(readRaw("elsewhere"), "kept");
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(root_ / "nowhere")));
  // A regular file opens as with open; open itself still goes through a link.
  std::FILE* own = host::fs::openNoFollow(path("own"), "a");
  ASSERT_NE(own, nullptr);
  std::fputs("line\n", own);
  std::fclose(own);
  EXPECT_EQ(readRaw("own"), "line\r\n");
  std::FILE* through = host::fs::open(path("link"), "rb");
  ASSERT_NE(through, nullptr);
  EXPECT_EQ(readAll(through), "kept");
  std::fclose(through);
}

// Standard descriptors found closed are opened on /dev/null, whichever of
// them are closed; the open ones are left as they are. Each case runs in a
// child process of its own, which reports by its exit status.
TEST(StandardStreams, ClosedOnesAreOpenedOnDevNull) {
  struct stat devNull;
  ASSERT_EQ(stat("/dev/null", &devNull), 0);
  const std::vector<std::vector<int>> cases = {{0, 1, 2}, {1}, {0, 2}, {}};
  for (const std::vector<int>& closed : cases) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    const pid_t child = fork();
    if (child == 0) {
      struct stat before[3];
      for (int fd = 0; fd <= 2; ++fd)
        if (fstat(fd, &before[fd]) != 0) before[fd] = devNull;  // closed already when the test began
      for (int fd : closed) close(fd);
      host::fs::openClosedStandardStreams();
      for (int fd = 0; fd <= 2; ++fd) {
        struct stat now;
        if (fstat(fd, &now) != 0) _exit(20 + fd);
        const bool wasClosed = std::find(closed.begin(), closed.end(), fd) != closed.end();
        const struct stat& expected = wasClosed ? devNull : before[fd];
        if (now.st_dev != expected.st_dev || now.st_ino != expected.st_ino || now.st_rdev != expected.st_rdev)
          _exit(30 + fd);
      }
      _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2x: descriptor x is closed after; 3x: it is not what it should be";
  }
}

TEST_F(FsTest, NamesMatchIgnoringCaseWithEitherSeparator) {
  stdfs::create_directories(root_ / "Data");
  writeRaw("Data/Foo.TXT", "content");
  const std::string asked = path("data\\foo.txt");
  EXPECT_EQ(host::fs::nativePath(asked), root_.string() + "/Data/Foo.TXT");
  EXPECT_TRUE(host::fs::exists(path("DATA/FOO.txt")));
  EXPECT_TRUE(host::fs::isDirectory(path("dAtA")));
  EXPECT_EQ(host::fs::fileSize(asked), 7);
  std::FILE* f = host::fs::open(asked, "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readAll(f), "content");
  std::fclose(f);

  // A new file lands in the folder that exists under another case.
  f = host::fs::open(path("data\\New.txt"), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(stdfs::exists(root_ / "Data" / "New.txt"));
  EXPECT_FALSE(host::fs::exists(path("data\\nothing.txt")));
}

TEST_F(FsTest, ProgramPathsWithDoubleByteNamesReachTheRightFile) {
  // "表" is 0x95 0x5C in CP932: its second byte must not act as a separator.
  ASSERT_TRUE(host::fs::makeDirectory(path("表")));
  EXPECT_TRUE(stdfs::is_directory(root_ / stdfs::u8path(u8"表")));
  std::FILE* f = host::fs::open(host::fs::join(path("表"), "エラー.txt"), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(stdfs::exists(root_ / stdfs::u8path(u8"表") / stdfs::u8path(u8"エラー.txt")));
  // Invalid CP932 names nothing.
  EXPECT_EQ(host::fs::nativePath("bad\x81"), "");
  EXPECT_EQ(host::fs::open(path("bad\x81"), "w"), nullptr);
}

TEST(FsJoin, AddsOneSeparatorWhereNeeded) {
  EXPECT_EQ(host::fs::join("a", "b"), "a\\b");
  EXPECT_EQ(host::fs::join("a\\", "b"), "a\\b");
  EXPECT_EQ(host::fs::join("a/", "b"), "a/b");
  EXPECT_EQ(host::fs::join("", "b"), "b");
  EXPECT_EQ(host::fs::join("a", "\\b"), "a\\b");
  // The folder ends with a character whose second byte is 0x5C.
  EXPECT_EQ(host::fs::join("C:\\表", "x"), "C:\\表\\x");
}

TEST_F(FsTest, MakeDirectoryMakesOneLevelAndMakeDirectoriesAll) {
  EXPECT_FALSE(host::fs::makeDirectory(path("p\\q")));
  EXPECT_FALSE(stdfs::exists(root_ / "p"));
  EXPECT_TRUE(host::fs::makeDirectories(path("p\\q\\r\\")));
  EXPECT_TRUE(stdfs::is_directory(root_ / "p" / "q" / "r"));
  EXPECT_TRUE(host::fs::makeDirectories(path("P/Q")));  // exists already, other case
  EXPECT_FALSE(host::fs::makeDirectory(path("p")));     // exists: nothing made
  EXPECT_TRUE(host::fs::makeDirectory(path("p\\s")));

  writeRaw("file", "x");
  EXPECT_FALSE(host::fs::makeDirectories(path("file\\sub")));
  EXPECT_FALSE(host::fs::isDirectory(path("file")));
}

// A save folder that cannot be made again (its parent read-only, a file at
// its parent's name or at its own): a save into it fails with the reason the
// making met, as the player is to be told, not with the "no such file" of the
// folder it left missing. A folder made since then is no longer blamed.
TEST_F(FsTest, ASaveIntoAFolderThatCouldNotBeMadeTellsWhy) {
  const rktest::PermissionChecks asAUser;
  ASSERT_TRUE(asAUser.held());
  stdfs::create_directories(root_ / "read-only");
  ASSERT_EQ(chmod(path("read-only").c_str(), 0555), 0);
  writeRaw("a-file", "x");
  const struct {
    const char* folder;
    int error;
  } cases[] = {
      {"read-only/save", EACCES},
      {"a-file/save", ENOTDIR},
      {"a-file", EEXIST},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    errno = 0;
    EXPECT_FALSE(host::fs::makeDirectories(path(c.folder)));
    EXPECT_EQ(errno, c.error) << std::strerror(errno);
    errno = 0;
    EXPECT_FALSE(host::fs::replaceWithNewFile(path(c.folder) + "/config.dat", "saved", 5));
    EXPECT_EQ(errno, c.error) << std::strerror(errno);
  }
  ASSERT_EQ(chmod(path("read-only").c_str(), 0755), 0);
  EXPECT_TRUE(host::fs::makeDirectories(path("read-only/save")));
  stdfs::remove(root_ / "read-only" / "save");
  errno = 0;
  EXPECT_FALSE(host::fs::replaceWithNewFile(path("read-only/save/config.dat"), "saved", 5));
  EXPECT_EQ(errno, ENOENT) << std::strerror(errno);
}

TEST_F(FsTest, RemoveReplaceAndSize) {
  writeRaw("target", "old");
  writeRaw("target.tmp", "newer");
  EXPECT_TRUE(host::fs::replaceFile(path("target.tmp"), path("TARGET")));
  EXPECT_EQ(readRaw("target"), "newer");
  EXPECT_FALSE(stdfs::exists(root_ / "target.tmp"));
  EXPECT_FALSE(stdfs::exists(root_ / "TARGET"));
  EXPECT_FALSE(host::fs::replaceFile(path("target.tmp"), path("target")));

  EXPECT_EQ(host::fs::fileSize(path("target")), 5);
  EXPECT_EQ(host::fs::fileSize(path("missing")), -1);
  EXPECT_EQ(host::fs::fileSize(root_.string()), -1);  // a folder

  EXPECT_TRUE(host::fs::removeFile(path("Target")));
  EXPECT_FALSE(host::fs::exists(path("target")));
  EXPECT_FALSE(host::fs::removeFile(path("target")));
}

TEST_F(FsTest, CurrentDirectoryFollowsChanges) {
  stdfs::create_directories(root_ / "Work");
  std::string before = host::fs::currentDirectory();
  ASSERT_TRUE(host::fs::setCurrentDirectory(path("work")));
  EXPECT_EQ(host::fs::currentDirectory(), stdfs::canonical(root_ / "Work").string());
  // Relative names now resolve against it.
  writeRaw("Work/rel.txt", "r");
  EXPECT_TRUE(host::fs::exists("REL.TXT"));
  ASSERT_TRUE(host::fs::setCurrentDirectory(before));
  EXPECT_FALSE(host::fs::setCurrentDirectory(path("missing")));
}

using rktest::EnvGuard;

TEST(FsAppData, FollowsXdgDataHomeOnlyWhenAbsolute) {
  EnvGuard home("HOME", "/home/player");
  {
    EnvGuard xdg("XDG_DATA_HOME", "/srv/data//");
    EXPECT_EQ(host::fs::appDataFolder(), "/srv/data");
  }
  {
    EnvGuard xdg("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(host::fs::appDataFolder(), "/home/player/.local/share");
  }
  {
    EnvGuard xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(host::fs::appDataFolder(), "/home/player/.local/share");
  }
  {
    // UTF-8 from the environment becomes a program (CP932) path.
    EnvGuard xdg("XDG_DATA_HOME", u8"/srv/データ");
    EXPECT_EQ(host::fs::appDataFolder(), "/srv/データ");
  }
}

// A data folder whose path has no CP932 form of its own: letters outside the
// code page, a letter with only a look-alike in it (U+301C), a '\' inside a
// name, a byte that is no UTF-8. The program gets a CP932 name it can write,
// and everything it does with paths under that name reaches the real folder;
// nothing is made anywhere else. Paths with a CP932 form keep it.
TEST(FsAppData, EveryFolderTheSystemCanOpenIsReachedUnderTheProgramsName) {
  struct Case {
    const char* home;  // under the test's folder; UTF-8 or raw bytes
    const char* xdg;   // the same for XDG_DATA_HOME; null: unset
    bool ownName;      // the program's name is the path's own CP932 form
  } cases[] = {
      {u8"jos\u00E9", nullptr, false},         {u8"Zo\u00EB", nullptr, false},
      {u8"bj\u00F6rk", nullptr, false},        {u8"\U0001F600", nullptr, false},
      {u8"\uD55C\uAE00", nullptr, false},     {u8"wave\u301Cdash", nullptr, false},
      {"back\\slash", nullptr, false},         {"latin1-jos\xE9", nullptr, false},
      {"player", u8"donn\u00E9es", false},     {u8"\u65E5\u672C\u8A9E", nullptr, true},
      {u8"\u043F\u043B\u044E\u0441", nullptr, true},
  };
  const std::string folderName = "装甲機兵クォルヴァンデル体験版";  // CP932, as the game names it
  const stdfs::path folderNative = stdfs::u8path(u8"装甲機兵クォルヴァンデル体験版");
  const stdfs::path root = stdfs::path(RK_BINARY_DIR) / "test-fs" / ("appdata-" + std::to_string(getpid()));
  const auto check = [&](const Case& c) {
    EnvGuard home("HOME", (root / c.home).c_str());
    EnvGuard xdg("XDG_DATA_HOME", c.xdg ? (root / c.xdg).c_str() : nullptr);
    const stdfs::path real = c.xdg ? root / c.xdg : root / c.home / ".local" / "share";

    const std::string appData = host::fs::appDataFolder();
    ASSERT_FALSE(appData.empty());
    EXPECT_FALSE(host::text::cp932ToWide(appData).empty()) << "a name in the program's code page";
    if (c.ownName) {
      EXPECT_EQ(appData, host::text::utf8ToCp932(real.string()));
    }
    EXPECT_EQ(host::fs::nativePath(appData), real.string());

    // The save folder made, a save written through a temporary and renamed,
    // found again under another case, measured, listed and removed.
    const std::string folder = appData + "/" + folderName;
    ASSERT_TRUE(host::fs::makeDirectories(folder));
    EXPECT_TRUE(stdfs::is_directory(real / folderNative));
    EXPECT_TRUE(host::fs::isDirectory(folder));
    std::FILE* f = host::fs::open(host::fs::join(folder, "config.dat.tmp"), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("saved\n", f);
    std::fclose(f);
    EXPECT_TRUE(host::fs::replaceFile(host::fs::join(folder, "config.dat.tmp"), folder + "/config.dat"));
    std::ifstream written(real / folderNative / "config.dat", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "saved\r\n");
    f = host::fs::open(folder + "\\CONFIG.DAT", "r");
    ASSERT_NE(f, nullptr);
    char line[16] = {};
    EXPECT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "saved\n");
    std::fclose(f);
    EXPECT_TRUE(host::fs::exists(folder + "/config.dat"));
    EXPECT_EQ(host::fs::fileSize(folder + "/config.dat"), 7);
    EXPECT_EQ(host::fs::nativePath(folder + "/config.dat"), (real / folderNative / "config.dat").string());
    EXPECT_TRUE(host::fs::removeFile(folder + "/config.dat"));
    EXPECT_FALSE(stdfs::exists(real / folderNative / "config.dat"));

    // Text for the player names the real folder.
    const std::string shown = host::text::cp932ToUtf8("「" + folder + "/score_data.sca」");
    EXPECT_EQ(host::fs::withRealFolders(shown),
              u8"「" + (real / folderNative / "score_data.sca").string() + u8"」");

    // Nothing was made beside the real folder's own top level.
    std::vector<std::string> made;
    for (const auto& entry : stdfs::directory_iterator(root)) made.push_back(entry.path().filename().string());
    EXPECT_EQ(made, std::vector<std::string>{stdfs::path(c.xdg ? c.xdg : c.home).begin()->string()});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.home) + (c.xdg ? std::string(" / ") + c.xdg : ""));
    stdfs::remove_all(root);
    stdfs::create_directories(root);
    check(c);
  }
  stdfs::remove_all(root);
}

TEST(FsAppData, OverrideWinsUntilCleared) {
  EnvGuard xdg("XDG_DATA_HOME", "/srv/data");
  host::fs::setAppDataFolderOverride("/tmp/elsewhere");
  EXPECT_EQ(host::fs::appDataFolder(), "/tmp/elsewhere");
  host::fs::setAppDataFolderOverride("");
  EXPECT_EQ(host::fs::appDataFolder(), "/srv/data");
}

}  // namespace
