// Inside the host layer only: what an X display's opening writes to standard
// error, held while it runs (open_reason.cpp). libxcb writes the reason a
// server refused the game ("Authorization required, ...") straight to
// standard error and gives its caller no more than a failed connection; Xlib
// then leaves an errno of its inner workings. The reason is taken from there.
#pragma once
#include <cstddef>

namespace host::ui::detail {

// Holds what is written to standard error (descriptor 2) in memory from its
// construction on, and writes it all to the real standard error when it ends
// (or when a close comes first: noteCloseUnderWay releases it). Holds nothing
// where another hold is under way, a close already is, or no memory file can
// be made.
class StandardErrorHold {
 public:
  StandardErrorHold();
  ~StandardErrorHold();
  StandardErrorHold(const StandardErrorHold&) = delete;
  StandardErrorHold& operator=(const StandardErrorHold&) = delete;

  // Ends the hold and copies the last line written meanwhile (its line break
  // left out, cut to fit) to `line`, `room` bytes with its end; "" for none.
  void end(char* line, std::size_t room);

 private:
  int memory_ = -1;
};

// Puts the real standard error back at once, with what was held written to
// it, so that nothing said while a display opening stalls is lost if the
// process ends meanwhile. Any thread; async-signal-safe: a close noted from
// the termination signals' handler calls it.
void releaseStandardErrorHold();

}  // namespace host::ui::detail
