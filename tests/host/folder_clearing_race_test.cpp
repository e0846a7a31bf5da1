// Two copies of the program saving the same file at once while a folder
// stands at its name: both clear it, one moving or removing it and the other
// finding it gone (or already replaced by the first one's save). Each round
// starts both copies from one gate, so that their clearing overlaps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/fs.h"
#include "support/temp_dir.h"  // readBytes, writeBytes

namespace {

namespace stdfs = std::filesystem;

// Rounds per case: each one is two saves and a few files in memory; the
// faults this catches showed in about one round of a hundred.
constexpr int kRounds = 1000;

const char* const kSaves[] = {"saved by the first copy", "saved by the second copy"};

// A fresh folder for one round, in memory where the system has such a
// folder: a save's flushes then cost nothing, the rounds are quick and the
// copies' clearing overlaps more often. Empty when none can be made.
std::string roundFolder() {
  const stdfs::path memory("/dev/shm");
  std::error_code error;
  std::string pattern =
      ((stdfs::is_directory(memory, error) && access(memory.c_str(), W_OK) == 0 ? memory
                                                                                : stdfs::temp_directory_path()) /
       "rk-folder-race-XXXXXX")
          .string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Whether both copies' saves succeeded. Each copy is a thread of its own
// (the host layer keeps no state between saves that a second process would
// not have too); both wait at one gate and start together.
bool saveTwiceAtOnce(const std::string& path) {
  std::atomic<bool> open{false};
  std::atomic<int> saved{0};
  std::vector<std::thread> copies;
  for (const char* bytes : kSaves)
    copies.emplace_back([&, bytes] {
      while (!open.load()) std::this_thread::yield();
      if (host::fs::replaceWithNewFile(path, bytes, std::strlen(bytes))) ++saved;
    });
  open = true;
  for (std::thread& copy : copies) copy.join();
  return saved == 2;
}

// What is wrong with the folder after a round, or empty: the save's name holds
// one copy's file, the folder that held files is at `<name>.folder-1` with
// all of them, and nothing else is there (no temporary, no second move, no
// saved file moved aside as if it were the folder).
std::string misplacement(const stdfs::path& root, bool filled) {
  const stdfs::path save = root / "save";
  if (!stdfs::is_regular_file(stdfs::symlink_status(save))) return "no file at the save's name";
  const std::string saved = rktest::readBytes(save.string());
  if (saved != kSaves[0] && saved != kSaves[1]) return "the save's name holds \"" + saved + "\"";
  std::set<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(root)) names.insert(entry.path().filename().string());
  const std::set<std::string> expected = filled ? std::set<std::string>{"save", "save.folder-1"}
                                                : std::set<std::string>{"save"};
  if (names != expected) {
    std::string listed;
    for (const std::string& name : names) listed += " " + name;
    return "the folder holds" + listed;
  }
  if (filled && (!stdfs::is_directory(stdfs::symlink_status(root / "save.folder-1")) ||
                 rktest::readBytes((root / "save.folder-1" / "inside").string()) != "the player's"))
    return "the folder moved aside lost what it held";
  return std::string();
}

TEST(FolderClearingRace, TwoCopiesSavingOverOneFolderAtOnceBothSaveAndMisplaceNothing) {
  const struct {
    const char* name;
    bool filled;
  } cases[] = {{"an empty folder", false}, {"a folder holding a file", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int failed = 0, misplaced = 0;
    std::string firstFault;
    for (int round = 0; round < kRounds; ++round) {
      const stdfs::path root(roundFolder());
      ASSERT_FALSE(root.empty()) << std::strerror(errno);
      stdfs::create_directory(root / "save");
      if (c.filled) rktest::writeBytes((root / "save" / "inside").string(), "the player's");
      if (!saveTwiceAtOnce((root / "save").string())) ++failed;
      const std::string fault = misplacement(root, c.filled);
      if (!fault.empty()) {
        ++misplaced;
        if (firstFault.empty()) firstFault = "round " + std::to_string(round) + ": " + fault;
      }
      stdfs::remove_all(root);
    }
    EXPECT_EQ(failed, 0) << "saves that failed, of " << kRounds << " rounds";
    EXPECT_EQ(misplaced, 0) << "rounds with misplaced files, of " << kRounds << "; first: " << firstFault;
  }
}

}  // namespace
