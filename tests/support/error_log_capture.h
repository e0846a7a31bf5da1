// Points the error log at a temporary folder for the length of a test and reads
// back what was written (CR LF folded to LF).
#pragma once
#include <sstream>
#include <string>
#include <vector>

#include "host/fs.h"
#include "kernel/rk_error_log.h"
#include "support/temp_dir.h"

namespace rktest {

// The log's bytes with each CR LF folded to LF.
inline std::string foldLineEnds(const std::string& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) out += raw[i];
  return out;
}

// "<file>(<line>)": no space, a number in brackets at the end.
inline bool isErrorLogHead(const std::string& line) {
  const std::size_t open = line.rfind('(');
  if (line.empty() || line.back() != ')' || open == std::string::npos || open == 0 || open + 2 >= line.size())
    return false;
  if (line.find(' ') != std::string::npos) return false;
  for (std::size_t i = open + 1; i + 1 < line.size(); ++i)
    if (line[i] < '0' || line[i] > '9') return false;
  return true;
}

// Each entry's text in a log's bytes: the lines between its "<file>(<line>)"
// head and the empty line before its stack trace.
inline std::vector<std::string> errorLogTexts(const std::string& raw) {
  std::vector<std::string> out;
  std::istringstream lines(foldLineEnds(raw));
  std::string line;
  bool inText = false;
  while (std::getline(lines, line)) {
    if (inText && line.empty()) {
      inText = false;
    } else if (inText) {
      out.back() += (out.back().empty() ? "" : "\n") + line;
    } else if (isErrorLogHead(line)) {
      out.emplace_back();
      inText = true;
    }
  }
  return out;
}

class ErrorLogCapture {
 public:
  ErrorLogCapture() {
    host::fs::setAppDataFolderOverride(dir_.path());
    rk::debug::setErrorLogFolder("log");
  }
  ~ErrorLogCapture() {
    host::fs::setAppDataFolderOverride("");
    rk::debug::setErrorLogFolder("");
  }

  std::string path() const { return dir_.path() + "/log/error_log.txt"; }
  std::string raw() const { return readBytes(path()); }
  std::string text() const { return foldLineEnds(raw()); }
  // How many entries carry exactly this text line.
  std::size_t entries(const std::string& entryText) const { return countOf(text(), ")\n" + entryText + "\n"); }
  // Each entry's text (see errorLogTexts).
  std::vector<std::string> texts() const { return errorLogTexts(raw()); }
  bool empty() const { return raw().empty(); }
  void clear() const { writeBytes(path(), ""); }

 private:
  TempDir dir_;
};

}  // namespace rktest
