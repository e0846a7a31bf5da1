#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fs/rk_save_file.h"
#include "host/fs.h"
#include "kernel/rk_close_watch.h"
#include "res/rk_res_save_loader.h"
#include "support/env_guard.h"
#include "support/error_log_capture.h"
#include "support/permission_checks.h"
#include "support/temp_dir.h"

namespace {

using rk::res::RkResSaveLoader;

// Records every call in one shared journal.
struct Target : rk::res::IResLoder, rk::res::IResSaver, rk::res::IResReflect {
  Target(std::string name, std::vector<std::string>& journal) : name(std::move(name)), journal(journal) {}
  bool load(const char* path) override {
    journal.push_back(name + " load " + (path ? path : "(none)"));
    return true;
  }
  bool save(const char* path) override {
    journal.push_back(name + " save " + (path ? path : "(none)"));
    return saves;
  }
  void reflect(host::ui::Window* window) override {
    journal.push_back(name + " reflect " + (window ? "window" : "none"));
  }
  std::string name;
  std::vector<std::string>& journal;
  bool saves = true;
};

TEST(SaveLoader, RunsLoadersReflectorsAndSaversInRegistrationOrder) {
  rktest::ErrorLogCapture log;
  rktest::TempDir appData;
  host::fs::setAppDataFolderOverride(appData.file("missing/share"));  // fresh system: not there yet

  std::vector<std::string> journal;
  Target config("config", journal), score("score", journal);
  RkResSaveLoader* loader = RkResSaveLoader::createInstance();
  loader->setFolderName("装甲機兵クォルヴァンデル体験版");
  // The order the entry function registers them in.
  loader->addLoadTarget(&config);
  loader->addSaveTarget(&config);
  loader->addLoadTarget(&score);
  loader->addSaveTarget(&score);
  loader->addReflectTarget(&config);

  auto* window = reinterpret_cast<host::ui::Window*>(&journal);  // only passed through
  loader->prepareSaveFolder(window);
  // One separator throughout: the path shows as it is in log entries and boxes.
  const std::string savePath = appData.file("missing/share") + "/" + "装甲機兵クォルヴァンデル体験版";
  EXPECT_EQ(loader->savePath(), savePath);
  EXPECT_TRUE(host::fs::isDirectory(savePath));

  RkResSaveLoader::getInstance()->loadAll();
  loader->reflectAll();
  loader->saveAll();
  EXPECT_EQ(journal, (std::vector<std::string>{"config load " + savePath, "score load " + savePath,
                                               "config reflect window", "config save " + savePath,
                                               "score save " + savePath}));
  host::fs::setAppDataFolderOverride("");
  RkResSaveLoader::destroyInstance();
}

// Before the boot's loading (a close that came first) a saver whose file
// is read here too holds its defaults: neither the shut-down's saves nor a
// save in play may write them over the player's file. A saver that reads
// nothing here is saved at any time.
TEST(SaveLoader, ASaverThatLoadsIsWrittenOnlyOnceItsFileWasRead) {
  rktest::TempDir appData;
  host::fs::setAppDataFolderOverride(appData.path());
  rk::setSaveProgress(rk::SaveProgress::NotStarted);
  std::vector<std::string> journal;
  Target config("config", journal), log("log", journal);
  RkResSaveLoader* loader = RkResSaveLoader::createInstance();
  loader->setFolderName("save");
  loader->addLoadTarget(&config);
  loader->addSaveTarget(&config);
  loader->addSaveTarget(&log);
  loader->prepareSaveFolder(nullptr);
  const std::string folder = loader->savePath();

  EXPECT_TRUE(loader->saveAll()) << "nothing failed: the unread file stays as it is";
  EXPECT_FALSE(loader->saveNow(&config));
  EXPECT_TRUE(loader->saveNow(&log));
  EXPECT_EQ(journal, (std::vector<std::string>{"log save " + folder, "log save " + folder}));

  journal.clear();
  loader->loadAll();
  EXPECT_TRUE(loader->saveNow(&config));
  EXPECT_TRUE(loader->saveAll());
  EXPECT_EQ(journal, (std::vector<std::string>{"config load " + folder, "config save " + folder,
                                               "config save " + folder, "log save " + folder}));
  host::fs::setAppDataFolderOverride("");
  RkResSaveLoader::destroyInstance();
  rk::setSaveProgress(rk::SaveProgress::NotStarted);
}

using rktest::EnvGuard;

// Without a usable save folder nothing may be read from or written to the
// file-system root, and shut-down must not fail noisily every time: one
// error-log entry, loaders told there is no folder, savers not run. A folder
// that was named but cannot be made is told at once on standard error (its
// real path and the system's reason), and the save counts as failed, so that
// the run does not end as if all were kept.
TEST(SaveLoader, WithoutASaveFolderLoadersGetNoneAndNothingIsSaved) {
  rktest::TempDir appData;
  rktest::writeBytes(appData.file("file"), "not a folder");
  // UTF-8 "é" has no CP932 form: the program names the folder by a stand-in,
  // and the player is shown the real path.
  const std::string underAFile = appData.file("file/Jos\xC3\xA9");
  struct Case {
    const char* name;
    std::string override_;  // the application-data folder; empty: as the environment gives it
    std::string told;       // what standard error says
    rk::SaveProgress progress;
  } cases[] = {
      {"a data folder without a CP932 name below a file", "",
       "Settings and scores cannot be kept: the save folder \"" + underAFile + "/save\" cannot be made (" +
           std::strerror(ENOTDIR) + ").\n",
       rk::SaveProgress::Failed},
      {"a file where the folder should be made", appData.file("file"),
       "Settings and scores cannot be kept: the save folder \"" + appData.file("file/save") +
           "\" cannot be made (" + std::strerror(ENOTDIR) + ").\n",
       rk::SaveProgress::Failed},
      {"a file above the folder", appData.file("file/share"),
       "Settings and scores cannot be kept: the save folder \"" + appData.file("file/share/save") +
           "\" cannot be made (" + std::strerror(ENOTDIR) + ").\n",
       rk::SaveProgress::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With no usable data folder the error log itself falls back to the
    // current folder.
    rktest::TempDir cwd;
    rktest::CurrentDirGuard inCwd(cwd.path());
    EnvGuard home("HOME", underAFile.c_str()), xdg("XDG_DATA_HOME", underAFile.c_str());
    host::fs::setAppDataFolderOverride(c.override_);
    rk::setSaveProgress(rk::SaveProgress::NotStarted);
    std::vector<std::string> journal;
    Target config("config", journal);
    RkResSaveLoader* loader = RkResSaveLoader::createInstance();
    loader->setFolderName("save");
    loader->addLoadTarget(&config);
    loader->addSaveTarget(&config);
    testing::internal::CaptureStderr();
    loader->prepareSaveFolder(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.told);
    EXPECT_FALSE(loader->hasSaveFolder());
    EXPECT_EQ(loader->savePath(), "");
    loader->loadAll();
    EXPECT_FALSE(loader->saveAll());
    EXPECT_FALSE(loader->saveAll());
    EXPECT_EQ(rk::saveProgress(), c.progress);
    EXPECT_EQ(journal, (std::vector<std::string>{"config load (none)"}));
    std::string log = rktest::readBytes(cwd.file("error_log.txt"));
    log.erase(std::remove(log.begin(), log.end(), '\r'), log.end());  // written in text mode
    // One entry, naming the folder (in the program's own form of its path,
    // which stands for the real one) and the reason, as standard error does.
    const std::vector<std::string> entries = rktest::errorLogTexts(log);
    ASSERT_EQ(entries.size(), 1u) << log;
    const std::string head = "rk::res::RkResSaveLoader::prepareSaveFolder\n";
    const std::string tail = std::string("\nthe save folder cannot be made (") + std::strerror(ENOTDIR) +
                             "): settings and scores are not kept in this run";
    ASSERT_GT(entries[0].size(), head.size() + tail.size()) << entries[0];
    EXPECT_EQ(entries[0].substr(0, head.size()), head);
    EXPECT_EQ(entries[0].substr(entries[0].size() - tail.size()), tail);
    const std::string folder = entries[0].substr(head.size(), entries[0].size() - head.size() - tail.size());
    EXPECT_NE(c.told.find("\"" + host::fs::nativePath(folder) + "\""), std::string::npos) << folder;
    host::fs::setAppDataFolderOverride("");
    RkResSaveLoader::destroyInstance();
  }
  rk::setSaveProgress(rk::SaveProgress::NotStarted);
}

// A home folder whose path has no CP932 form (XDG_DATA_HOME unset, as on an
// ordinary desktop): the save folder is made in it and the loaders and savers
// get a path the program can write that reaches it. Nothing is told.
TEST(SaveLoader, AHomeFolderWithoutACp932NameKeepsTheSaves) {
  rktest::TempDir root;
  const std::string home = root.file("Jos\xC3\xA9");
  EnvGuard homeVariable("HOME", home.c_str()), xdg("XDG_DATA_HOME", nullptr);
  rk::setSaveProgress(rk::SaveProgress::NotStarted);
  std::vector<std::string> journal;
  Target config("config", journal);
  RkResSaveLoader* loader = RkResSaveLoader::createInstance();
  loader->setFolderName("装甲機兵クォルヴァンデル体験版");
  loader->addLoadTarget(&config);
  loader->addSaveTarget(&config);
  testing::internal::CaptureStderr();
  loader->prepareSaveFolder(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(loader->hasSaveFolder());
  const std::string real = home + "/.local/share/" + u8"装甲機兵クォルヴァンデル体験版";
  EXPECT_EQ(host::fs::nativePath(loader->savePath()), real);
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(real)));
  loader->loadAll();
  EXPECT_TRUE(loader->saveAll());
  EXPECT_EQ(rk::saveProgress(), rk::SaveProgress::Written);
  EXPECT_EQ(journal, (std::vector<std::string>{"config load " + loader->savePath(),
                                               "config save " + loader->savePath()}));
  RkResSaveLoader::destroyInstance();
  rk::setSaveProgress(rk::SaveProgress::NotStarted);
}

TEST(SaveLoader, SaveAllReportsASaverThatFailedAndStillRunsTheOthers) {
  rktest::TempDir appData;
  host::fs::setAppDataFolderOverride(appData.path());
  std::vector<std::string> journal;
  Target config("config", journal), score("score", journal);
  config.saves = false;
  RkResSaveLoader* loader = RkResSaveLoader::createInstance();
  loader->addSaveTarget(&config);
  loader->addSaveTarget(&score);
  loader->prepareSaveFolder(nullptr);
  EXPECT_EQ(loader->savePath(), appData.path()) << "no folder name: the data folder itself, no separator";
  EXPECT_FALSE(loader->saveAll());
  EXPECT_EQ(journal.size(), 2u);
  score.saves = false, config.saves = true;
  EXPECT_FALSE(loader->saveAll());
  score.saves = true;
  EXPECT_TRUE(loader->saveAll());
  host::fs::setAppDataFolderOverride("");
  RkResSaveLoader::destroyInstance();
}

// The save folder removed after the start, with the data folder above it (a
// cleaner, the player): each save, in play and at the end, finds it made
// again. Where it cannot be made again (a file stands in its way) the saver
// meets no folder and fails, as any save that cannot be written does.
TEST(SaveLoader, EachSaveFindsItsFolderMadeAgainAfterItWasRemoved) {
  rktest::TempDir appData;
  const std::string share = appData.file("share");
  host::fs::setAppDataFolderOverride(share);
  rk::setSaveProgress(rk::SaveProgress::NotStarted);
  // Notes whether its folder was there; saves only where it was.
  struct FolderSaver : rk::res::IResSaver {
    bool save(const char* path) override { return found.emplace_back(host::fs::isDirectory(path)); }
    std::vector<bool> found;
  } config, score;
  RkResSaveLoader* loader = RkResSaveLoader::createInstance();
  loader->setFolderName("save");
  loader->addSaveTarget(&config);
  loader->addSaveTarget(&score);
  loader->prepareSaveFolder(nullptr);
  ASSERT_TRUE(loader->hasSaveFolder());
  std::filesystem::remove_all(share);
  EXPECT_TRUE(loader->saveNow(&config));
  std::filesystem::remove_all(share);
  EXPECT_TRUE(loader->saveAll());
  EXPECT_EQ(config.found, (std::vector<bool>{true, true}));
  EXPECT_EQ(score.found, (std::vector<bool>{true}));
  EXPECT_EQ(rk::saveProgress(), rk::SaveProgress::Written);
  // The folder a save of its own is given (the desktop's full screen).
  std::filesystem::remove_all(share);
  EXPECT_TRUE(host::fs::isDirectory(loader->folderForSave()));

  std::filesystem::remove_all(share);
  rktest::writeBytes(share, "a file");
  EXPECT_FALSE(loader->saveAll());
  EXPECT_EQ(score.found.back(), false);
  EXPECT_EQ(rk::saveProgress(), rk::SaveProgress::Failed);
  host::fs::setAppDataFolderOverride("");
  RkResSaveLoader::destroyInstance();
  rk::setSaveProgress(rk::SaveProgress::NotStarted);
}

// The save folder removed, and unable to be made again: its parent made
// read-only (the saves run as a user's would), or a file put at its parent's
// name. The save fails with the reason the folder's making met, as the saver
// reads it to tell the player, not with the "no such file" of the folder it
// left missing; the run's saves count as failed.
TEST(SaveLoader, ASaveFolderThatCannotBeMadeAgainFailsTheSaveWithItsReason) {
  // Saves a file into the folder it is given, and keeps the reason it failed.
  struct FileSaver : rk::res::IResSaver {
    bool save(const char* path) override {
      errno = 0;
      const bool saved = rk::fs::saveFileReplacing(std::string(path) + "/config.dat", "saved", 5);
      error = saved ? 0 : errno;
      return saved;
    }
    int error = 0;
  };
  const struct {
    const char* name;
    bool readOnly;  // else a file at the parent's name
    int error;
  } cases[] = {
      {"its parent read-only", true, EACCES},
      {"a file at its parent's name", false, ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::TempDir appData;
    const std::string share = appData.file("share");
    host::fs::setAppDataFolderOverride(share);
    rk::setSaveProgress(rk::SaveProgress::NotStarted);
    FileSaver saver;
    RkResSaveLoader* loader = RkResSaveLoader::createInstance();
    loader->setFolderName("save");
    loader->addSaveTarget(&saver);
    loader->prepareSaveFolder(nullptr);
    ASSERT_TRUE(loader->hasSaveFolder());
    std::filesystem::remove_all(share);
    if (c.readOnly) {
      std::filesystem::create_directory(share);
      std::filesystem::permissions(share, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    } else {
      rktest::writeBytes(share, "a file");
    }
    {
      const rktest::PermissionChecks asAUser;
      ASSERT_TRUE(asAUser.held());
      EXPECT_FALSE(loader->saveNow(&saver));
      EXPECT_EQ(saver.error, c.error) << std::strerror(saver.error);
      saver.error = 0;
      EXPECT_FALSE(loader->saveAll());
      EXPECT_EQ(saver.error, c.error) << std::strerror(saver.error);
    }
    EXPECT_EQ(rk::saveProgress(), rk::SaveProgress::Failed);
    std::filesystem::permissions(share, std::filesystem::perms::owner_all);
    host::fs::setAppDataFolderOverride("");
    RkResSaveLoader::destroyInstance();
  }
  rk::setSaveProgress(rk::SaveProgress::NotStarted);
}

// What a loader learns of a saved file. A file there that cannot be opened
// or read (no permission; a read the system fails, as /proc/self/mem fails at
// its start with EIO for anyone) is held: it may hold all the player's data.
// What stands at the name but is no file (a folder, a named pipe, a loop of
// links), a file too large and an empty one are damaged instead, and a save
// replaces them as before. Only a held file's fault is no damage.
TEST(SavedFiles, AFileThatCannotBeOpenedOrReadIsHeldAndWhatIsNoFileIsDamaged) {
  rktest::TempDir dir;
  rktest::writeBytes(dir.file("player"), "the player's bytes");
  rktest::writeBytes(dir.file("unreadable"), "the player's bytes");
  rktest::writeBytes(dir.file("large"), std::string(65, 'x'));
  rktest::writeBytes(dir.file("empty"), "");
  std::filesystem::create_directory(dir.file("folder"));
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink(dir.file("loop").c_str(), dir.file("loop").c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/mem", dir.file("failing-read").c_str()), 0);
  const rktest::UnreadableFile unreadable(dir.file("unreadable"));
  ASSERT_TRUE(unreadable.held()) << "this thread still reads a file of mode 000";
  using rk::res::SavedFile;
  const struct Case {
    const char* name;
    SavedFile::Kind kind;
    bool held;
    std::string fault;
  } cases[] = {
      {"player", SavedFile::kRead, false, ""},
      {"missing", SavedFile::kMissing, false, ""},
      {"unreadable", SavedFile::kUnreadable, true, "cannot be read (Permission denied)"},
      {"failing-read", SavedFile::kUnreadable, true, "cannot be read (Input/output error)"},
      {"folder", SavedFile::kUnreadable, false, "a folder stands at its name, not a file"},
      {"pipe", SavedFile::kUnreadable, false, "no regular file (a named pipe or a device) stands at its name"},
      {"loop", SavedFile::kUnreadable, false, "cannot be read (Too many levels of symbolic links)"},
      {"large", SavedFile::kTooLarge, false, "65 bytes, more than the 64 this file can hold"},
      {"empty", SavedFile::kRead, false, "empty: 0 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SavedFile file = rk::res::readSavedFile(dir.file(c.name), 64);
    EXPECT_EQ(file.kind, c.kind);
    EXPECT_EQ(rk::res::savedFileHeld(file), c.held);
    EXPECT_EQ(rk::res::savedFileFault(file, 64), c.fault);
  }
}

TEST(SaveLoader, MisusedSingletonIsReported) {
  rktest::ErrorLogCapture log;
  RkResSaveLoader* first = RkResSaveLoader::createInstance();
  RkResSaveLoader::createInstance();  // reported, then replaces the first
  EXPECT_EQ(log.entries("rk::res::RkResSaveLoader::createInstance"), 1u);
  RkResSaveLoader::destroyInstance();
  delete first;
  RkResSaveLoader::destroyInstance();
  EXPECT_EQ(log.entries("rk::res::RkResSaveLoader::destroyInstance"), 1u);
  EXPECT_EQ(RkResSaveLoader::getInstance(), nullptr);
  EXPECT_EQ(log.entries("rk::res::RkResSaveLoader::getInstance"), 1u);
}

}  // namespace
