// A save's temporary file beside the file it replaces, and what saves cut
// short left of them. Another copy of the game may save into the same folder
// at the same time, on this machine or on another that shares the folder, and
// the file system's locks may not reach from one copy to the other (NFS
// without its lock service, FUSE) or may fail (ENOLCK). So nothing here rests
// on a lock: each save makes its temporary under a name of its own that says
// which machine and process made it, `<file>.tmp.<machine>.<pid>.<n>`, so no
// save ever writes, renames or replaces another's; and a left-over is told by
// that name, by whether its process still runs here, and by its age. A file
// whose name leaves too little room for that within the folder's limit on a
// name's length has its temporaries in a short form,
// `<head>.tmp.<hash>.<machine>.<pid>.<n>`: the head of its name, and a hash of
// the whole name that tells it from every other file with that head.
#pragma once
#include <sys/stat.h>

#include <string>

namespace host::fs::detail {

// The most bytes a name may hold in the folder of `native` (a native path),
// never taken as more than 255.
long nameLimitOf(const std::string& native);

// The first bytes of `name`, up to `size`, cut before a character of several
// bytes rather than within it.
std::string headOf(const std::string& name, std::size_t size);

// The machine this process runs on, as a temporary's name gives it.
const std::string& machineName();

// The name of the temporary numbered `number` that process `pid` of
// `machine` makes for the file named `file` (a last component) in a folder
// whose names hold at most `nameMax` bytes: within that limit whatever the
// file's name, for a machine and pid as this version writes them. A limit
// above 255 counts as 255: vfat and exfat answer 1530 (255 characters of up
// to six bytes each) but hold no more than 255 characters.
std::string temporaryName(const std::string& file, const std::string& machine, pid_t pid, unsigned number,
                          long nameMax);

// Makes a new temporary for `native` (a native path) under a name no other
// save takes, never through a link. Its descriptor, open for writing, with
// its name in `temporary`; -1 with errno set when none could be made.
int makeTemporary(const std::string& native, std::string& temporary);

// Whether `name` still names the regular file open at `fd`: nothing removed
// it or put another file in its place. When not, errno is ENOENT.
bool stillNamed(int fd, const std::string& name);

// Removes every temporary of `native` in its folder that a save cut short
// left: a regular file of this user's at one of its temporaries' names whose
// save can no longer be running. One of this machine's is that once its
// process is gone; one of another machine's once it is a day old, judged
// against `now`, the time the file system gave the temporary this save just
// made (its clock, not this machine's). One at the names earlier versions
// used (`<file>.tmp`, `<file>.tmp.1` … `.tmp.99`) is that once its lock can
// be taken, or once it is a day old. Anything else at those names (a folder,
// a link, a named pipe, another user's file) is left as it is.
void removeLeftOverTemporaries(const std::string& native, const timespec& now);

}  // namespace host::fs::detail
