// Saves into a folder that other copies of the program share, on this machine
// or on others, over file systems whose locks are shared, kept on each
// machine, or refused: the temporaries' names, what counts as left over, a
// temporary taken away from its save, and copies saving at once while one is
// cut short and a reader looks on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/fs.h"
#include "host/fs/save_temporary.h"
#include "save_under_way.h"
#include "storage_stand_in.h"
#include "support/permission_checks.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using rktest::storage::Locks;

constexpr Locks kEveryLocks[] = {Locks::kShared, Locks::kGrantedToEach, Locks::kFailing};

// The file open at `fd`.
std::string pathOf(int fd) {
  char target[4096];
  const ssize_t size = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  return size > 0 ? std::string(target, static_cast<std::size_t>(size)) : std::string();
}

// Sets the time of the last write to `path` so many hours back.
void makeOld(const std::string& path, int hours) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= hours * 3600;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The name of the temporary a save of `file` by this process writes; empty
// when the save failed.
std::string temporaryOfASave(const std::string& file) {
  std::string seen;
  const rktest::storage::Scope watching(Locks::kShared, [&](int fd, std::size_t size) {
    if (seen.empty()) seen = pathOf(fd);
    return size;
  });
  return host::fs::replaceWithNewFile(file, "saved", 5) ? stdfs::path(seen).filename().string() : std::string();
}

// A process that runs until the object goes, and one that has ended and
// been reaped: a process id that names no process now.
class RunningProcess {
 public:
  RunningProcess() {
    int ends[2];
    if (pipe(ends) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      char byte;
      ::close(ends[1]);
      while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    ::close(ends[0]);
    hold_ = ends[1];
  }
  ~RunningProcess() {
    if (hold_ >= 0) ::close(hold_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
};

pid_t endedProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return pid;
}

// A save's temporary is named after the machine and the process that made
// it: `<file>.tmp.<host>-<id>.<pid>.<n>`, the host name as far as it is
// letters, digits and '-', and an id of this machine's boot and process-id
// space. Two processes of this machine differ only in their ids.
TEST(SharedSaves, ATemporarysNameSaysWhichMachineAndProcessMadeIt) {
  rktest::TempDir dir;
  char host[65] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::string plain;
  for (const char* c = host; *c && plain.size() < 20; ++c)
    plain += std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' ? *c : '_';
  const std::string name = temporaryOfASave(dir.file("settings"));
  const std::regex form(R"(settings\.tmp\.([A-Za-z0-9_-]+-[0-9a-f]{12})\.([0-9]+)\.[0-9]+)");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(name, parts, form)) << name;
  EXPECT_EQ(parts[1].str().substr(0, plain.size() + 1), plain + "-") << name;
  EXPECT_EQ(parts[2].str(), std::to_string(getpid())) << name;

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t child = fork();
  if (child == 0) {
    const std::string named = temporaryOfASave(dir.file("settings"));
    _exit(::write(ends[1], named.data(), named.size()) == static_cast<ssize_t>(named.size()) ? 0 : 1);
  }
  ::close(ends[1]);
  char got[512];
  const ssize_t size = ::read(ends[0], got, sizeof got);
  ::close(ends[0]);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  ASSERT_GT(size, 0);
  const std::string named(got, static_cast<std::size_t>(size));
  EXPECT_EQ(named.substr(0, named.rfind('.') + 1), "settings.tmp." + parts[1].str() + "." + std::to_string(child) + ".")
      << "another process of this machine";
}

// What a save removes beside its file, whatever the locks do: of the
// temporaries named as this version names them, one whose process is gone
// from this machine (read-only too), one of this machine's a day old, one of
// another machine's a day old (read-only too); of the names earlier versions
// used, a file whose lock can be taken (read-only too), or a day old. It keeps
// a temporary of a process still running here (this one's included), one of
// another machine's younger than a day whatever its process id, a save of an
// earlier version that holds its lock (where locks reach, or fail), anything
// that is no regular file of this user's, and names that are not its
// temporaries'. The saves run as a user's would, held by the files'
// permissions.
TEST(SharedSaves, OnlyLeftOversWhoseSaveCannotStillRunAreRemoved) {
  const std::string here = [] {
    rktest::TempDir dir;
    const std::string name = temporaryOfASave(dir.file("f"));  // f.tmp.<machine>.<pid>.<n>
    const std::size_t end = name.find('.' + std::to_string(getpid()) + '.');
    return end == std::string::npos || end < 6 ? std::string() : name.substr(6, end - 6);
  }();
  ASSERT_FALSE(here.empty());
  const RunningProcess running;
  ASSERT_GT(running.pid(), 0);
  const std::string gone = std::to_string(endedProcess()), alive = std::to_string(running.pid()),
                    self = std::to_string(getpid()), elsewhere = "elsewhere-0123456789ab";
  enum Kind { kFile, kReadOnly, kDayOld, kReadOnlyDayOld, kNearlyADayOld, kFolder, kLink, kPipe, kOthers, kHeld };
  struct Fixture {
    std::string name;
    Kind kind;
    bool kept[3];  // with the locks shared, granted to each, failing
  };
  const std::vector<Fixture> fixtures = {
      {"f.tmp." + here + "." + gone + ".0", kFile, {false, false, false}},
      {"f.tmp." + here + "." + gone + ".1", kReadOnly, {false, false, false}},
      {"f.tmp." + here + "." + gone + ".2", kFolder, {true, true, true}},
      {"f.tmp." + here + "." + gone + ".3", kLink, {true, true, true}},
      {"f.tmp." + here + "." + gone + ".4", kPipe, {true, true, true}},
      {"f.tmp." + here + "." + gone + ".5", kOthers, {true, true, true}},
      {"f.tmp." + here + "." + alive + ".0", kFile, {true, true, true}},
      {"f.tmp." + here + "." + alive + ".1", kNearlyADayOld, {true, true, true}},
      {"f.tmp." + here + "." + alive + ".2", kDayOld, {false, false, false}},
      {"f.tmp." + here + "." + self + ".99999", kFile, {true, true, true}},
      {"f.tmp." + elsewhere + "." + gone + ".0", kFile, {true, true, true}},
      {"f.tmp." + elsewhere + "." + alive + ".1", kNearlyADayOld, {true, true, true}},
      {"f.tmp." + elsewhere + "." + alive + ".2", kDayOld, {false, false, false}},
      {"f.tmp." + elsewhere + ".7.3", kReadOnlyDayOld, {false, false, false}},
      {"f.tmp", kFile, {false, false, true}},
      {"f.tmp.1", kReadOnly, {false, false, true}},
      {"f.tmp.2", kHeld, {true, false, true}},
      {"f.tmp.3", kDayOld, {false, false, false}},
      {"f.tmp.4", kFolder, {true, true, true}},
      {"f.tmp.99", kPipe, {true, true, true}},
      {"f.tmp.100", kFile, {true, true, true}},
      {"f.tmp.0", kFile, {true, true, true}},
      {"f.tmp." + here + "." + gone, kFile, {true, true, true}},
      {"f.tmp." + here + ".0.1", kFile, {true, true, true}},
      {"f.tmp.else where." + gone + ".0", kFile, {true, true, true}},
  };
  for (std::size_t row = 0; row < std::size(kEveryLocks); ++row) {
    SCOPED_TRACE(rktest::storage::describe(kEveryLocks[row]));
    rktest::TempDir dir;
    rktest::writeBytes(dir.file("elsewhere"), "kept");
    std::vector<std::unique_ptr<rktest::SaveUnderWay>> underWay;
    std::vector<std::string> kept;
    for (const Fixture& fixture : fixtures) {
      const std::string at = dir.file(fixture.name);
      switch (fixture.kind) {
        case kFolder: stdfs::create_directory(at); break;
        case kLink: ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), at.c_str()), 0); break;
        case kPipe: ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); break;
        case kHeld: ASSERT_TRUE(underWay.emplace_back(std::make_unique<rktest::SaveUnderWay>(at))->holding()); break;
        default: rktest::writeBytes(at, "an interrupted save");
      }
      if (fixture.kind == kReadOnly || fixture.kind == kReadOnlyDayOld) {
        ASSERT_EQ(chmod(at.c_str(), 0444), 0);
      }
      if (fixture.kind == kDayOld || fixture.kind == kReadOnlyDayOld) makeOld(at, 25);
      if (fixture.kind == kNearlyADayOld) makeOld(at, 23);
      // Another user's file, where the test may give it away.
      if (fixture.kind == kOthers && chown(at.c_str(), 65534, 65534) != 0) continue;
      if (fixture.kind == kOthers || fixture.kept[row]) kept.push_back(fixture.name);
    }
    std::sort(kept.begin(), kept.end());
    {
      const rktest::storage::Scope locks(kEveryLocks[row]);
      const rktest::PermissionChecks asAUser;
      ASSERT_TRUE(asAUser.held());
      errno = 0;
      EXPECT_TRUE(host::fs::replaceWithNewFile(dir.file("f"), "saved", 5)) << std::strerror(errno);
    }
    EXPECT_EQ(rktest::readBytes(dir.file("f")), "saved");
    EXPECT_EQ(rktest::namesBeginningWith(dir.path(), "f."), kept);
    EXPECT_EQ(rktest::readBytes(dir.file("elsewhere")), "kept");
  }
}

// Whether `text` is whole UTF-8: no character cut short or begun amiss.
bool isWholeUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t size = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (size == 0 || i + size > text.size()) return false;
    for (std::size_t k = 1; k < size; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += size;
  }
  return true;
}

// A temporary's name stays within the folder's limit on a name's length
// whatever the file's name (up to that limit), host name, pid and number, and
// still ends in the machine, pid and number that made it; the form of long
// names cuts the name only between characters. Names made by different
// processes, numbers or machines differ, and so do those of two files that
// share the head the short form keeps. A limit above 255 bytes is held to
// 255: vfat and exfat answer 1530 (255 characters of six bytes) but take no
// more than 255 characters, which names of plain letters reach at 255 bytes.
TEST(SharedSaves, ATemporarysNameStaysWithinTheFoldersLimit) {
  const std::string machines[] = {"vm-0123456789ab", "a-very-long-host-nam-0123456789ab",
                                  std::string(20, '_') + "-ffffffffffff"};
  const pid_t pids[] = {1, 4194304, INT_MAX};
  const unsigned numbers[] = {0, 10, 4294967295u};
  for (const long limit : {255L, 143L, 1530L}) {
    const std::size_t held = static_cast<std::size_t>(std::min(limit, 255L));
    const std::set<std::size_t> sizes = {1, 100, std::size_t(limit - 60), std::size_t(limit - 59), 196, 228,
                                         248, 255, std::size_t(limit - 1), std::size_t(limit)};
    for (const std::size_t size : sizes) {
      if (size > static_cast<std::size_t>(limit)) continue;
      for (const std::string& letter : {std::string("s"), std::string("\xE3\x81\x82")}) {  // 'あ', three bytes
        std::string file;
        while (file.size() + letter.size() <= size) file += letter;
        file += std::string(size - file.size(), 'x');
        std::string other = file;
        other.back() = other.back() == 'x' ? 'y' : 'x';
        SCOPED_TRACE("limit " + std::to_string(limit) + ", a name of " + std::to_string(size) + " bytes of " + letter);
        std::vector<std::string> names;
        for (const std::string& machine : machines)
          for (const pid_t pid : pids)
            for (const unsigned number : numbers) {
              const std::string name = host::fs::detail::temporaryName(file, machine, pid, number, limit);
              EXPECT_LE(name.size(), held) << name;
              const std::string end = "." + machine + "." + std::to_string(pid) + "." + std::to_string(number);
              EXPECT_EQ(name.substr(name.size() - std::min(name.size(), end.size())), end) << name;
              EXPECT_TRUE(isWholeUtf8(name)) << name;
              EXPECT_NE(name, host::fs::detail::temporaryName(other, machine, pid, number, limit));
              names.push_back(name);
            }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "two saves would share a name";
      }
    }
  }
}

// Every name up to the folder's limit saves, over and over (the numbers in
// the temporaries' names growing a digit), and leaves nothing beside it.
TEST(SharedSaves, LongNamesSaveOverAndOver) {
  rktest::TempDir dir;
  const long limit = pathconf(dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(limit, 0);
  for (const long size : {limit - 60, limit - 59, 227L, 228L, 248L, limit}) {
    if (size > limit) continue;
    SCOPED_TRACE("a name of " + std::to_string(size) + " bytes");
    const std::string name = std::string(static_cast<std::size_t>(size) - 1, 'n') + "e";
    for (int save = 1; save <= 12; ++save) {
      const std::string bytes = "save " + std::to_string(save);
      errno = 0;
      ASSERT_TRUE(host::fs::replaceWithNewFile(dir.file(name), bytes.data(), bytes.size()))
          << "save " << save << ": " << std::strerror(errno);
      EXPECT_EQ(rktest::readBytes(dir.file(name)), bytes);
    }
    EXPECT_EQ(rktest::namesBeginningWith(dir.path(), ""), std::vector<std::string>{name});
    stdfs::remove(dir.file(name));
  }
}

// The same saves in a fresh copy of these tests on a machine whose host name
// is as long as a host name can be (a host name of its own, in a namespace
// of its own): its temporaries' names hold the most of it they ever hold.
TEST(SharedSaves, LongNamesSaveOverAndOverUnderALongHostName) {
  const std::string hostName(64, 'h');
  const std::string ids[] = {"/proc/self/uid_map", std::to_string(getuid()) + " " + std::to_string(getuid()) + " 1",
                             "/proc/self/gid_map", std::to_string(getgid()) + " " + std::to_string(getgid()) + " 1"};
  rktest::TempDir dir;
  const std::string output = dir.file("output");
  const pid_t child = fork();
  if (child == 0) {
    // Only calls that are safe after a fork of a threaded process, up to exec.
    auto put = [](const char* path, const std::string& text) {
      const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
      const bool put = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      return put;
    };
    if (unshare(CLONE_NEWUTS) != 0 &&
        (unshare(CLONE_NEWUSER | CLONE_NEWUTS) != 0 || !put("/proc/self/setgroups", "deny") ||
         !put(ids[0].c_str(), ids[1]) || !put(ids[2].c_str(), ids[3])))
      _exit(77);
    if (sethostname(hostName.data(), hostName.size()) != 0) _exit(77);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(78);
    execl("/proc/self/exe", "test_host", "--gtest_filter=SharedSaves.LongNamesSaveOverAndOver", nullptr);
    _exit(78);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no host name of its own can be given to a process here";
  const std::string said = rktest::readBytes(output);
  EXPECT_EQ(WEXITSTATUS(status), 0) << said;
  EXPECT_NE(said.find("[  PASSED  ] 1 test"), std::string::npos) << said;
}

// The temporaries of a file whose name is too long for the usual form: a
// save of it removes the left-overs of its own saves in the short form, as
// it removes those of the usual form, and keeps those a save may still be
// writing. It never takes another file's for its own, nor does a save of
// another file take its: not one of a file with the same head, nor one of
// the file named as that head.
TEST(SharedSaves, LeftOversOfLongNamesAreTheirFilesOnly) {
  rktest::TempDir dir;
  const long limit = pathconf(dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(limit, 100);
  const RunningProcess running;
  ASSERT_GT(running.pid(), 0);
  const pid_t gone = endedProcess(), alive = running.pid();
  const std::string& here = host::fs::detail::machineName();
  const std::string elsewhere = "elsewhere-0123456789ab";
  const std::string file = std::string(static_cast<std::size_t>(limit) - 1, 'f') + "1";
  const std::string sameHead = std::string(static_cast<std::size_t>(limit) - 1, 'f') + "2";
  // The head the short form keeps of both, a file of its own.
  const std::string shortForm = host::fs::detail::temporaryName(file, here, 1, 0, limit);
  const std::string head = shortForm.substr(0, shortForm.find(".tmp."));
  ASSERT_TRUE(head.size() < file.size() && head == std::string(head.size(), 'f')) << shortForm;
  auto of = [&](const std::string& name, const std::string& machine, pid_t pid, unsigned n) {
    return host::fs::detail::temporaryName(name, machine, pid, n, limit);
  };
  struct LeftOver {
    std::string name;
    bool old;
    bool keptBySaveOf[3];  // file, sameHead, head
  };
  const std::vector<LeftOver> leftOvers = {
      {of(file, here, gone, 0), false, {false, true, true}},
      {of(file, here, gone, 11), false, {false, true, true}},
      {of(file, here, alive, 1), false, {true, true, true}},
      {of(file, elsewhere, gone, 2), false, {true, true, true}},
      {of(file, elsewhere, alive, 3), true, {false, true, true}},
      {of(sameHead, here, gone, 4), false, {true, false, true}},
      {of(sameHead, elsewhere, gone, 5), true, {true, false, true}},
      {of(head, here, gone, 6), false, {true, true, false}},
      {of(head, elsewhere, gone, 7), true, {true, true, false}},
  };
  const std::string saved[] = {file, sameHead, head};
  for (std::size_t column = 0; column < std::size(saved); ++column) {
    SCOPED_TRACE("a save of " + saved[column].substr(0, 3) + "... of " + std::to_string(saved[column].size()) +
                 " bytes");
    std::vector<std::string> kept;
    for (const LeftOver& leftOver : leftOvers) {
      ASSERT_LE(leftOver.name.size(), static_cast<std::size_t>(limit)) << leftOver.name;
      rktest::writeBytes(dir.file(leftOver.name), "an interrupted save");
      if (leftOver.old) makeOld(dir.file(leftOver.name), 25);
      if (leftOver.keptBySaveOf[column]) kept.push_back(leftOver.name);
    }
    errno = 0;
    ASSERT_TRUE(host::fs::replaceWithNewFile(dir.file(saved[column]), "saved", 5)) << std::strerror(errno);
    stdfs::remove(dir.file(saved[column]));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(rktest::namesBeginningWith(dir.path(), ""), kept);
    for (const auto& entry : stdfs::directory_iterator(dir.path())) stdfs::remove(entry.path());
  }
}

// A save whose temporary is taken away while it writes it, as a copy that
// judged it left over would (removed), or with another file put at its name
// (one that name a save of some other copy's): the save fails with ENOENT and
// puts nothing in place; the old file stays, and the other file is neither
// removed nor renamed.
TEST(SharedSaves, ASaveWhoseTemporaryWasTakenAwayFailsAndPutsNothingInPlace) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "another file put at its name" : "removed");
    rktest::TempDir dir;
    const std::string file = dir.file("settings");
    rktest::writeBytes(file, "the old save");
    std::string taken;
    bool saved;
    {
      const rktest::storage::Scope storage(Locks::kShared, [&](int fd, std::size_t size) {
        if (taken.empty()) {
          taken = pathOf(fd);
          unlink(taken.c_str());
          if (replaced) rktest::writeBytes(taken, "another copy's save");
        }
        return size;
      });
      errno = 0;
      saved = host::fs::replaceWithNewFile(file, "the new save", 12);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(errno, ENOENT) << std::strerror(errno);
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(rktest::readBytes(file), "the old save");
    if (replaced) {
      EXPECT_EQ(rktest::readBytes(taken), "another copy's save");
    } else {
      EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(taken)));
    }
  }
}

// Two copies saving at once: the bytes of each save say which copy made it
// and its number, then one letter throughout, so that a reader tells a whole
// save from an empty or torn file.
constexpr std::size_t kSaveSize = 64 * 1024;

std::string saveOf(char copy, int number) {
  const std::string head = std::string(1, copy) + std::to_string(number) + "\n";
  return head + std::string(kSaveSize - head.size(), static_cast<char>('a' + (copy + number) % 26));
}

bool isWhole(const std::string& bytes) {
  const std::size_t end = bytes.find('\n');
  if (bytes.size() != kSaveSize || end == std::string::npos || end < 2 || end > 8) return false;
  const std::string number = bytes.substr(1, end - 1);
  return number.find_first_not_of("0123456789") == std::string::npos && bytes == saveOf(bytes[0], std::stoi(number));
}

// A copy of the program in a process of its own: it saves `file` over and
// over, its n-th save holding saveOf(letter, n), its writes slowed as a
// distant disk's, and reports each save on a pipe (its number, or minus it
// when it failed) until the test closes its orders. A copy cut at a save
// writes half of that one, reports 0 and waits there to be killed (or, where
// that save never wrote, ends after it).
class Copy {
 public:
  Copy(const std::string& file, char letter, Locks locks, int cutAt) {
    int reports[2], orders[2];
    if (pipe(reports) != 0 || pipe(orders) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(reports[0]);
      ::close(orders[1]);
      fcntl(orders[0], F_SETFL, O_NONBLOCK);
      run(file, letter, locks, cutAt, reports[1], orders[0]);
    }
    ::close(reports[1]);
    ::close(orders[0]);
    reports_ = reports[0];
    orders_ = orders[1];
  }
  ~Copy() {
    if (orders_ >= 0) ::close(orders_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (reports_ >= 0) ::close(reports_);
  }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  bool started() const { return pid_ > 0; }
  // The next report; false when there is none within a bound for a few
  // saves on a busy machine, or the copy ended.
  bool next(int& report, int waitMs = 120000) const {
    pollfd ready{reports_, POLLIN, 0};
    return poll(&ready, 1, waitMs) == 1 && ::read(reports_, &report, sizeof report) == sizeof report;
  }
  void cut() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Asks the copy to stop after the save under way; true when it ended of
  // itself.
  bool stop() {
    ::close(orders_);
    orders_ = -1;
    int status = 0;
    const bool ended = waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    pid_ = -1;
    return ended;
  }

 private:
  [[noreturn]] static void run(const std::string& file, char letter, Locks locks, int cutAt, int reports,
                               int orders) {
    int number = 0;
    std::size_t written = 0;
    const rktest::storage::Scope storage(locks, [&](int, std::size_t size) {
      const timespec slow{0, 200000};
      nanosleep(&slow, nullptr);
      const std::size_t piece = std::min<std::size_t>(size, 8192);
      written += piece;
      if (number == cutAt && written >= kSaveSize / 2) {
        const int inside = 0;
        if (::write(reports, &inside, sizeof inside) == sizeof inside)
          for (;;) pause();
      }
      return piece;
    });
    // A copy to be cut that passed its save without being cut ends there.
    for (char order; ::read(orders, &order, 1) != 0 && (cutAt == 0 || number < cutAt);) {
      ++number;
      written = 0;
      const std::string bytes = saveOf(letter, number);
      const int report = host::fs::replaceWithNewFile(file, bytes.data(), bytes.size()) ? number : -number;
      if (::write(reports, &report, sizeof report) != sizeof report) _exit(1);
    }
    _exit(0);
  }

  pid_t pid_ = -1;
  int reports_ = -1, orders_ = -1;
};

// Two copies save one file at once, over and over, with their writes slowed,
// whatever the locks do, while every name the temporaries of earlier versions
// took is taken (by their left-overs, and by folders, links and named pipes);
// a reader reads the file all the while. One copy is killed halfway through
// the write of one of its saves, and the other saves on. Every save either
// copy reported done succeeded and none failed; the reader never found the
// file empty or torn; once the other copy ends, the file is its last save.
// The killed copy's temporary is removed by the next saves, and so are the
// earlier versions' left-overs, at once where their locks can be taken, else
// once they are a day old; nothing else there is touched.
TEST(SharedSaves, TwoCopiesOneCutShortNeverPutATornFileInPlace) {
  constexpr int kCutAt = 15, kSavesAfterTheCut = 10;
  for (const Locks locks : kEveryLocks) {
    SCOPED_TRACE(rktest::storage::describe(locks));
    rktest::TempDir dir;
    const std::string file = dir.file("shared");
    const std::string first = saveOf('S', 1);
    rktest::writeBytes(file, first);
    std::vector<std::string> leftOvers, others;
    for (int n = 0; n < 100; ++n) {
      const std::string name = n == 0 ? "shared.tmp" : "shared.tmp." + std::to_string(n);
      const std::string at = dir.file(name);
      switch (n % 4) {
        case 0:
        case 2: rktest::writeBytes(at, "an interrupted save"), leftOvers.push_back(name); break;
        case 1: stdfs::create_directory(at), others.push_back(name); break;
        case 3:
          ASSERT_EQ(n % 8 == 3 ? symlink(file.c_str(), at.c_str()) : mkfifo(at.c_str(), 0600), 0);
          others.push_back(name);
          break;
      }
    }
    std::sort(leftOvers.begin(), leftOvers.end());
    std::sort(others.begin(), others.end());

    Copy steady(file, 'A', locks, 0), cut(file, 'B', locks, kCutAt);
    ASSERT_TRUE(steady.started() && cut.started());
    std::atomic<bool> reading{true};
    std::atomic<int> reads{0}, empty{0}, torn{0};
    std::thread reader([&] {
      while (reading) {
        const std::string found = rktest::readBytes(file);
        ++reads;
        if (found.empty()) ++empty;
        else if (!isWhole(found)) ++torn;
      }
    });
    int report = -1, steadyLast = 0, steadyFailed = 0, cutDone = 0, cutFailed = 0;
    auto heard = [](int told, int& last, int& failed) {
      if (told < 0) ++failed;
      last = told < 0 ? -told : told;
    };
    while (cut.next(report) && report != 0) heard(report, cutDone, cutFailed);
    const bool cutInside = report == 0;
    cut.cut();
    // What the steady copy saved meanwhile; the save it may be in began
    // before the cut, the ones after it began after.
    while (steady.next(report, 0)) heard(report, steadyLast, steadyFailed);
    const int atTheCut = steadyLast + 1;
    while (steadyLast < atTheCut + kSavesAfterTheCut && steady.next(report)) heard(report, steadyLast, steadyFailed);
    const int afterTheCut = steadyLast - atTheCut;
    const bool stopped = steady.stop();
    while (steady.next(report)) heard(report, steadyLast, steadyFailed);
    reading = false;
    reader.join();

    EXPECT_TRUE(cutInside) << "the cut copy never reached its save " << kCutAt;
    EXPECT_EQ(cutDone, kCutAt - 1);
    EXPECT_EQ(cutFailed, 0) << "saves that failed";
    EXPECT_TRUE(stopped);
    EXPECT_GE(afterTheCut, kSavesAfterTheCut);
    EXPECT_EQ(steadyFailed, 0) << "saves that failed, of " << steadyLast;
    EXPECT_EQ(empty, 0) << "empty reads, of " << reads;
    EXPECT_EQ(torn, 0) << "torn reads, of " << reads;
    EXPECT_GT(reads, 0);
    EXPECT_TRUE(rktest::readBytes(file) == saveOf('A', steadyLast)) << "the last save is not in place";

    std::vector<std::string> remaining = others;
    if (locks == Locks::kFailing) remaining.insert(remaining.end(), leftOvers.begin(), leftOvers.end());
    std::sort(remaining.begin(), remaining.end());
    EXPECT_EQ(rktest::namesBeginningWith(dir.path(), "shared."), remaining);
    if (locks != Locks::kFailing) continue;
    // Without locks the earlier versions' left-overs go once they are a day old.
    for (const std::string& name : leftOvers) makeOld(dir.file(name), 25);
    const rktest::storage::Scope failing(locks);
    const std::string last = saveOf('C', 1);
    EXPECT_TRUE(host::fs::replaceWithNewFile(file, last.data(), last.size()));
    EXPECT_EQ(rktest::namesBeginningWith(dir.path(), "shared."), others);
  }
}

}  // namespace
