// What the game says on standard error (UTF-8) when it cannot start as asked:
// another copy is already running, or the folder it was started in does not
// hold its data, or holds only part of it.
#pragma once

namespace common {

// Takes the game's single-instance lock for the rest of the process. When
// another copy holds it, says so and returns false: this copy must end.
bool holdSingleInstance();

// After a run that failed: when the folder the game was started in lacks all
// of its packs, says which folder it looked in and how to start the game; when
// it lacks only some, names them as missing from the data folder.
void tellWhenTheDataIsMissing();

}  // namespace common
