#include "host/fs/folder_refusal.h"

#include <climits>
#include <cstring>

namespace host::fs::detail {
namespace {

// The last folder makeDirectories could not make on this thread, and why.
// Plain bytes: a thread-local object with a destructor registers it on first
// use, which allocates and aborts the process when memory has run out. A
// path too long for it is not noted (it could not be made either).
thread_local char refusedFolder[PATH_MAX];
thread_local int refusedError = 0;

bool isNoted(const std::string& native) {
  return refusedError != 0 && native.size() < sizeof refusedFolder && native == refusedFolder;
}

}  // namespace

void noteFolderRefusal(const std::string& native, int error) {
  if (native.size() >= sizeof refusedFolder || native.find('\0') != std::string::npos) {
    refusedError = 0;
    return;
  }
  std::memcpy(refusedFolder, native.c_str(), native.size() + 1);
  refusedError = error;
}

void clearFolderRefusal(const std::string& native) {
  if (isNoted(native)) refusedError = 0;
}

int folderRefusal(const std::string& native) { return isNoted(native) ? refusedError : 0; }

}  // namespace host::fs::detail
