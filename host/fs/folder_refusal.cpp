#include "host/fs/folder_refusal.h"

namespace host::fs::detail {
namespace {

// The last folder makeDirectories could not make on this thread, and why.
thread_local std::string refusedFolder;
thread_local int refusedError = 0;

}  // namespace

void noteFolderRefusal(const std::string& native, int error) {
  refusedFolder = native;
  refusedError = error;
}

void clearFolderRefusal(const std::string& native) {
  if (refusedFolder == native) refusedFolder.clear(), refusedError = 0;
}

int folderRefusal(const std::string& native) { return refusedFolder == native ? refusedError : 0; }

}  // namespace host::fs::detail
