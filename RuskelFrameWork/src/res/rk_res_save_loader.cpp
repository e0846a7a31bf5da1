#include "res/rk_res_save_loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/fs.h"
#include "kernel/rk_close_watch.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_instance_table.h"

namespace rk::res {

namespace {
const SingletonReport kReport{"src/res/rk_res_save_loader", "rk::res::RkResSaveLoader", 68, 86, 77};
}

RkResSaveLoader* RkResSaveLoader::createInstance() {
  return singletonCreate<RkResSaveLoader>(InstanceSlot::SaveLoader, kReport);
}

RkResSaveLoader* RkResSaveLoader::getInstance() {
  return singletonGet<RkResSaveLoader>(InstanceSlot::SaveLoader, kReport);
}

void RkResSaveLoader::destroyInstance() { singletonDestroy<RkResSaveLoader>(InstanceSlot::SaveLoader, kReport); }

SavedFile readSavedFile(const std::string& path, std::size_t limit) {
  SavedFile saved;
  errno = 0;
  std::FILE* file = host::fs::open(path, "rb");
  if (!file) {
    saved.kind = errno == ENOENT ? SavedFile::kMissing : SavedFile::kUnreadable;
    saved.error = errno;
    return saved;
  }
  // The open file's own size: the name may have been replaced since the open.
  struct stat st;
  if (fstat(fileno(file), &st) != 0) {
    saved.error = errno;
    std::fclose(file);
    saved.kind = SavedFile::kUnreadable;
    return saved;
  }
  saved.size = static_cast<std::uint64_t>(st.st_size);
  if (saved.size > limit) {
    std::fclose(file);
    saved.kind = SavedFile::kTooLarge;
    return saved;
  }
  // Read in pieces, never more than one byte past the bound.
  char buffer[4096];
  std::size_t n;
  while (saved.bytes.size() <= limit &&
         (n = std::fread(buffer, 1, std::min(sizeof buffer, limit + 1 - saved.bytes.size()), file)) > 0)
    saved.bytes.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  if (failed) saved.error = errno;
  std::fclose(file);
  if (saved.bytes.size() > limit) {
    saved.size = std::max<std::uint64_t>(saved.size, saved.bytes.size());
    saved.bytes.clear();
    saved.kind = SavedFile::kTooLarge;
  } else {
    saved.kind = failed ? SavedFile::kUnreadable : SavedFile::kRead;
  }
  return saved;
}

std::string tooLargeEntry(const char* function, const std::string& path, const SavedFile& file,
                          std::size_t limit) {
  return damagedEntry(function, path, savedFileFault(file, limit));
}

std::string damagedEntry(const char* function, const std::string& path, const std::string& reason) {
  return std::string(function) + "\n" + path + "\n" + reason + ": read as a damaged one";
}

std::string savedFileFault(const SavedFile& file, std::size_t limit) {
  switch (file.kind) {
    case SavedFile::kMissing: return std::string();
    case SavedFile::kTooLarge:
      return std::to_string(file.size) + " bytes, more than the " + std::to_string(limit) + " this file can hold";
    case SavedFile::kUnreadable:
      if (file.error == EISDIR) return "a folder stands at its name, not a file";
      if (file.error == ENXIO) return "no regular file (a named pipe or a device) stands at its name";
      return std::string("cannot be read (") + std::strerror(file.error ? file.error : EIO) + ")";
    case SavedFile::kRead: return file.bytes.empty() ? "empty: 0 bytes" : std::string();
  }
  return std::string();
}

bool savedFileHeld(const SavedFile& file) {
  if (file.kind != SavedFile::kUnreadable) return false;
  // What stands at the name is no file of the player's: the save replaces it
  // (a folder is moved aside whole), as before.
  return file.error != EISDIR && file.error != ENXIO && file.error != ELOOP;
}

void reportHeldFile(const char* function, const std::string& path, const std::string& reason) {
  debug::writeErrorLog("src/res/rk_res_save_loader", __LINE__,
                       (std::string(function) + "\n" + path + "\n" + reason +
                        ": played with the defaults; the file is kept as it is and not saved in this run")
                           .c_str());
  std::fprintf(stderr,
               "The saved file \"%s\" %s: the game plays with the defaults and does not save over it in this "
               "run.\n",
               host::fs::nativePath(path).c_str(), reason.c_str());
  std::fflush(stderr);
}

void RkResSaveLoader::prepareSaveFolder(host::ui::Window* window) {
  window_ = window;
  save_path_.clear();
  folder_unmade_ = false;
  const std::string appData = host::fs::appDataFolder();
  if (appData.empty()) {
    debug::writeErrorLog("src/res/rk_res_save_loader", 31,
                         "rk::res::RkResSaveLoader::prepareSaveFolder\n"
                         "no application-data folder was found: settings and scores are not kept in this run");
    return;
  }
  const std::string path = folder_name_.empty() ? appData : appData + "/" + folder_name_;
  // On a fresh system the application-data folder itself may be missing too.
  errno = 0;
  if (!host::fs::isDirectory(path) && !host::fs::makeDirectories(path)) {
    const int error = errno;
    // The entry names the folder and the reason, as standard error does (the
    // log keeps the program's own form of the path, as its other entries do).
    const std::string reason = std::strerror(error ? error : EIO);
    debug::writeErrorLog("src/res/rk_res_save_loader", 37,
                         ("rk::res::RkResSaveLoader::prepareSaveFolder\n" + path + "\nthe save folder cannot be made (" +
                          reason + "): settings and scores are not kept in this run")
                             .c_str());
    // The game runs on, but the player must learn now that nothing of this
    // session will be kept; the end of the run reports it as a failed save.
    folder_unmade_ = true;
    std::fprintf(stderr, "Settings and scores cannot be kept: the save folder \"%s\" cannot be made (%s).\n",
                 host::fs::nativePath(path).c_str(), reason.c_str());
    std::fflush(stderr);
    return;
  }
  save_path_ = path;
}

void RkResSaveLoader::loadAll() {
  for (IResLoder* target : loaders_) {
    target->load(hasSaveFolder() ? save_path_.c_str() : nullptr);
    loaded_.push_back(target);
  }
}

bool RkResSaveLoader::unread(IResSaver* target) const {
  // The same object under its other interface.
  IResLoder* loader = dynamic_cast<IResLoder*>(target);
  auto holds = [loader](const std::vector<IResLoder*>& list) {
    return std::find(list.begin(), list.end(), loader) != list.end();
  };
  return loader && holds(loaders_) && !holds(loaded_);
}

void RkResSaveLoader::reflectAll() {
  for (IResReflect* target : reflectors_) target->reflect(window_);
}

bool RkResSaveLoader::saveAll() {
  if (!hasSaveFolder()) {
    // Reported once, when the folder was sought. A folder that could not be
    // made loses this session's settings and scores: the run ends as failed.
    if (folder_unmade_) setSaveProgress(SaveProgress::Failed);
    return false;
  }
  setSaveProgress(SaveProgress::Writing);
  bool saved = true;
  for (IResSaver* target : savers_)
    if (!unread(target)) saved = target->save(folderForSave().c_str()) && saved;
  setSaveProgress(saved ? SaveProgress::Written : SaveProgress::Failed);
  return saved;
}

bool RkResSaveLoader::saveNow(IResSaver* target) {
  if (!hasSaveFolder() || std::find(savers_.begin(), savers_.end(), target) == savers_.end() || unread(target))
    return false;
  return target->save(folderForSave().c_str());
}

const std::string& RkResSaveLoader::folderForSave() {
  // Made as the start made it. One that cannot be made now fails the save
  // itself, which reports it as any failed save, with the reason the making
  // met (the host layer gives a save into a folder it could not make that
  // reason, not the "no such file" of the missing folder).
  if (hasSaveFolder() && !host::fs::isDirectory(save_path_)) host::fs::makeDirectories(save_path_);
  return save_path_;
}

}  // namespace rk::res
