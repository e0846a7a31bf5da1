// A save's temporary file beside the file it replaces, and what saves cut
// short left of them. Another copy of the game may save into the same folder
// at the same time (a home shared by two machines), so each temporary is held
// while it is written: an advisory lock on its open file, from just after it
// is made until it has been renamed into place or removed. A temporary no
// save holds is a left-over, and only a left-over is ever removed, under the
// same lock: no copy's file is removed or replaced while that copy writes it.
#pragma once
#include <string>

namespace host::fs::detail {

// Makes and holds a new temporary for `native` (a native path), under the
// first of its names (`<file>.tmp`, `<file>.tmp.1` and on) that nothing
// holds, never through a link. Its descriptor, open for writing, with its
// name in `temporary`; -1 with errno set when none could be made. The lock
// lasts while a descriptor of that open file stays open.
int makeHeldTemporary(const std::string& native, std::string& temporary);

// Removes every temporary of `native` in its folder that a save cut short
// left: a regular file of this user's at one of those names that no running
// save holds. Anything else at them (a folder, a link, a named pipe, a file
// another save is writing, another user's file) is left as it is.
void removeLeftOverTemporaries(const std::string& native);

}  // namespace host::fs::detail
