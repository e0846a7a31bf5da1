// The save loader: the registry of objects that own a saved file. It knows the
// save folder, runs every loader at boot, every reflector after them, and every
// saver at shut-down, each list in registration order; a saver also runs in
// play when the player has made something worth keeping.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host::ui { class Window; }

namespace rk::res {

// `savePath` is null when the program has no save folder: a loader then takes
// its defaults without looking for a file.
class IResLoder {
 public:
  virtual ~IResLoder() = default;
  virtual bool load(const char* savePath) = 0;
};

// False when the file could not be written (the saver reports how itself).
class IResSaver {
 public:
  virtual ~IResSaver() = default;
  virtual bool save(const char* savePath) = 0;
};

class IResReflect {
 public:
  virtual ~IResReflect() = default;
  virtual void reflect(host::ui::Window* window) = 0;
};

// A saved file as a loader reads it (readSavedFile).
struct SavedFile {
  enum Kind {
    kRead,        // all of it is in `bytes`
    kMissing,     // nothing at the name
    kUnreadable,  // there, but no regular file, not permitted, or a read failed
                  // (`bytes` then holds what was read before the failure)
    kTooLarge,    // more than its owner's bound: nothing was read
  };
  Kind kind = kMissing;
  std::string bytes;
  std::uint64_t size = 0;  // the size of the file as it was opened
  int error = 0;           // kUnreadable: the system's reason (EISDIR for a folder)
};

// Reads the saved file at `path` whole, as binary, when it holds at most
// `limit` bytes. Its size is taken from the opened file before a byte is read,
// so a file far larger than its owner ever writes (a damaged one, a sparse one
// of gigabytes) costs neither the time to read it nor the memory to hold it;
// nothing is ever allocated by that size, and a file that grows while it is
// read is cut off after `limit` + 1 bytes and is too large as well. The
// loader takes a file too large as a damaged one, and reports it with
// tooLargeEntry.
SavedFile readSavedFile(const std::string& path, std::size_t limit);

// The error-log text for a saved file that readSavedFile found too large:
// the loader's function, the file's name and its size, and the bound.
std::string tooLargeEntry(const char* function, const std::string& path, const SavedFile& file,
                          std::size_t limit);

// The error-log text for a saved file read as a damaged one: the loader's
// function, the file's name and what was wrong with it (`reason`).
std::string damagedEntry(const char* function, const std::string& path, const std::string& reason);

// What readSavedFile itself found wrong with a file, in a few words: not
// readable (a folder, a pipe or a device, the system's reason), too large
// (its size and `limit`), or empty. Empty when it was read whole and holds
// bytes, and for a missing file: only the loader can judge those.
std::string savedFileFault(const SavedFile& file, std::size_t limit);

// Whether readSavedFile found a file at the name that it could not open or
// read for a reason other than what stands there (a folder, a named pipe or
// a device, a loop of links): no permission, an I/O error, a failing system.
// Such a file may hold all the player's data: its owner plays with the
// defaults, tells it with reportHeldFile and never writes over, moves or
// removes it in this run.
bool savedFileHeld(const SavedFile& file);

// Tells once, at start-up, that the file at `path` cannot be read for
// `reason` (savedFileFault's words) and is left as it is: an error-log entry
// (the loader's `function`, the file and the reason) and a line on standard
// error that names the file by its real path.
void reportHeldFile(const char* function, const std::string& path, const std::string& reason);

class RkResSaveLoader {
 public:
  static RkResSaveLoader* createInstance();
  static RkResSaveLoader* getInstance();
  static void destroyInstance();

  RkResSaveLoader() = default;
  virtual ~RkResSaveLoader() = default;
  RkResSaveLoader(const RkResSaveLoader&) = delete;
  RkResSaveLoader& operator=(const RkResSaveLoader&) = delete;

  void setFolderName(const std::string& name) { folder_name_ = name; }
  const std::string& folderName() const { return folder_name_; }
  // The full save folder; empty until prepareSaveFolder has found or made it.
  const std::string& savePath() const { return save_path_; }
  bool hasSaveFolder() const { return !save_path_.empty(); }

  // The lists do not own their targets.
  void addLoadTarget(IResLoder* target) { loaders_.push_back(target); }
  void addSaveTarget(IResSaver* target) { savers_.push_back(target); }
  void addReflectTarget(IResReflect* target) { reflectors_.push_back(target); }

  // Computes the save folder (application-data folder + "/" + folder name) and
  // creates it when it is missing. When there is no application-data folder,
  // or the save folder cannot be made, the program has no save folder: one
  // error-log entry, the loaders take their defaults and nothing is saved.
  // Files never go to the root. A folder that cannot be made is also told on
  // standard error, with its real path and the system's reason.
  void prepareSaveFolder(host::ui::Window* window);
  void loadAll();
  void reflectAll();
  // False when a saver failed; without a save folder no saver runs. A failed
  // saver, or a save folder that could not be made, marks the save progress
  // failed (the game's exit status says so). A saver that is also a load
  // target here is skipped until loadAll has read its file: it would write
  // its defaults over the player's file (a close before the boot's loading).
  bool saveAll();
  // Saves one registered saver now, in play (what the player made, as it is
  // made): false without a save folder, for a target that is no saver here,
  // for one whose file is not read yet (as saveAll skips it), or when the
  // saver failed (it reports how itself). The save progress is left to the
  // shut-down, which saves again and has the last word on the run's exit
  // status.
  bool saveNow(IResSaver* target);
  // The save folder for a save about to be written: made again when it has
  // gone since the start (a cleaner, the player), every missing level, as
  // the start makes it. Every save goes through here, so that each one finds
  // its folder. Empty without a save folder.
  const std::string& folderForSave();

 private:
  // A saver that loads here too and whose file has not been read yet.
  bool unread(IResSaver* target) const;

  std::string save_path_;
  std::string folder_name_;
  bool folder_unmade_ = false;  // the folder was named but could not be made
  std::vector<IResLoder*> loaders_;
  std::vector<IResSaver*> savers_;
  std::vector<IResReflect*> reflectors_;
  std::vector<IResLoder*> loaded_;  // the load targets loadAll has run
  host::ui::Window* window_ = nullptr;
};

}  // namespace rk::res
