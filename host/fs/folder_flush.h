// Flushing a folder's entries to storage. A file renamed into a folder, or a
// folder made in one, reaches storage only when the folder that holds it is
// flushed too: a power cut before then can lose the entry, whatever was
// flushed inside it.
#pragma once
#include <string>

namespace host::fs::detail {

// Flushes the folder that holds `native` (a native path, '/'-separated), so
// that its entry for the last component survives a power cut. A folder that
// cannot be flushed (a file system without it) is passed by: the entry is
// there all the same.
void flushFolderHolding(const std::string& native);

}  // namespace host::fs::detail
