// A folder standing where a save puts its file. The save takes its place as
// it takes any damaged file's, but nothing the folder holds is lost: an empty
// one is removed, one holding anything is moved to a name of its own beside
// it, `<name>.folder-<n>` (n from 1 to 100), where nothing stood.
#pragma once
#include <string>

namespace host::fs::detail {

// Clears the name `native` (a native path) of the folder standing there: true
// when the name is free of it, with the folder's new path in `movedTo` when
// it was moved aside (empty when it was empty and is gone, or when no folder
// stands there now). False, with errno set, when it could be neither removed
// nor moved: it then stays as it was.
bool clearFolderAt(const std::string& native, std::string& movedTo);

}  // namespace host::fs::detail
