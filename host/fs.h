// Files and folders. Stands in for the Windows file API, the runtime's fopen
// modes and the shell's application-data folder.
// Every path taken or returned here is a program (CP932) path; '\' and '/' both
// separate. The layer converts to UTF-8 for the operating system, tries the exact
// name first and then a case-insensitive match of every component.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace host::fs {

// The user's application-data folder: $XDG_DATA_HOME when it is an absolute path,
// else $HOME/.local/share. Empty when neither can be had. No trailing separator.
// A folder whose path has no CP932 form of its own (letters outside the code
// page, a '\' inside a name, bytes that are no UTF-8) is given to the program
// by a stand-in: the path with each such character written as '?'. Every path
// that begins with the stand-in reaches the real folder through this layer.
std::string appDataFolder();
// Tests point the application-data folder elsewhere; an empty string removes the
// override. A path given here is used as it is, even when it does not exist.
void setAppDataFolderOverride(const std::string& path);

// The native (UTF-8, '/'-separated) path for a program path, after the
// case-insensitive lookup of the components that exist. A path that begins
// with the application-data folder's stand-in begins with the real folder.
// Throws std::bad_alloc when memory runs out.
std::string nativePath(const std::string& path);

// Text for the player, already UTF-8 (a message, a box): where it names the
// application-data folder by its stand-in, it names the real folder instead.
std::string withRealFolders(const std::string& utf8);

bool exists(const std::string& path);
bool isDirectory(const std::string& path);
// One level, like _mkdir: the parent must exist. True when the folder was made.
// Each folder made here is flushed in its parent, so that it survives a power
// cut with the files saved into it.
bool makeDirectory(const std::string& path);
// Every missing level. True when the folder is there afterwards; else errno
// says why, and a save into that folder on this thread (replaceWithNewFile)
// fails with the same reason, not with the "no such file" of its absence.
bool makeDirectories(const std::string& path);
bool removeFile(const std::string& path);
// Replaces `to` by `from` in one step (rename).
bool replaceFile(const std::string& from, const std::string& to);
// Saves `path` as a database commits: a new regular file holding exactly these
// bytes is made beside it, never through a link, flushed to storage, renamed
// over `path`, and then the folder is flushed, so a power cut after the call
// finds the new file. The new file's name is the save's own and says which
// machine and process made it, `<name>.tmp.<host>-<id>.<pid>.<n>` (the id
// tells this boot of the machine and its process-id space apart from any
// other), so another copy of the program saving into the same folder at once,
// on this machine or on another that shares the folder, never writes or
// renames it, whatever the file system's locks do (none are needed). Just
// before the rename the name must still name the file written: only this
// save's own file, whole, is ever put in place. A regular file of this user's
// at such a name whose save cannot still be running is what a save cut short
// left, and is removed: one of this machine's once its process is gone, one
// of another machine's once its last write is a day old by the file system's
// clock (a save held up that long then fails); one at the names earlier
// versions used (`<name>.tmp`, `<name>.tmp.1` … `.tmp.99`) once its lock can
// be taken or it is a day old. Anything else at those names (a folder, a
// link, a named pipe) is left alone, and none of it ever makes a save fail.
// A folder at `path` is taken as a damaged file too, and nothing in it is
// lost: an empty one is removed, one holding anything is moved to the first
// name nothing held beside it (`<name>.folder-1` … `.folder-100`), whose
// native path is added to `movedAside`, whether the save then succeeds or not;
// with all those names taken the save fails (EEXIST) and the folder stays. A link, a named pipe or
// a device at `path` is replaced itself, never written through.
// False when the file cannot be saved whole: the old one is then unchanged,
// no temporary is left behind and errno says why.
bool replaceWithNewFile(const std::string& path, const void* bytes, std::size_t size,
                        std::vector<std::string>* movedAside = nullptr);
// Size in bytes, or -1 when the file cannot be read.
long long fileSize(const std::string& path);

// fopen with the Windows runtime's modes: "r", "w", "a", "r+", "w+", "a+", each
// optionally with "b" (binary) or "t" (text, the default). In text mode reads turn
// CR LF into LF and writes turn LF into CR LF, so files stay byte-compatible with
// the original program. Null when the file cannot be opened; errno says why
// (ENOMEM when memory ran out along the open; the path's conversion throws
// std::bad_alloc instead). Every mode opens regular files only: a folder (EISDIR), a named pipe or a
// device (ENXIO) is refused at once, never waited on and never written into.
std::FILE* open(const std::string& path, const char* mode);
// As open, for the files the program writes beside its saves (the error log):
// a symbolic link at the last component of the path is refused (ELOOP), never
// followed, so the bytes reach no file elsewhere.
std::FILE* openNoFollow(const std::string& path, const char* mode);

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed. First thing in the process: what it opens later then never takes
// those numbers, and its standard output and error reach nothing else.
void openClosedStandardStreams();

// Current directory as a program path, and changing it.
std::string currentDirectory();
bool setCurrentDirectory(const std::string& path);

// Joins two program paths with one '\\' when needed.
std::string join(const std::string& folder, const std::string& name);

}  // namespace host::fs
