// Why a folder is missing. A save into a folder that makeDirectories could not
// make fails only on opening its temporary there, with the bare "no such file"
// of a missing folder; the reason worth telling is the one the folder's
// making met (a read-only parent, a file in its way).
#pragma once
#include <string>

namespace host::fs::detail {

// makeDirectories notes each folder it could not make, with the reason, on
// the thread that asked; a folder it then makes is no longer noted.
void noteFolderRefusal(const std::string& native, int error);
void clearFolderRefusal(const std::string& native);
// The reason noted on this thread for the folder `native`, or 0.
int folderRefusal(const std::string& native);

}  // namespace host::fs::detail
